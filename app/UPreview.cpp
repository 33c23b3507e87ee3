#include "app/UPreview.h"

#include <QHeaderView>
#include <QVBoxLayout>

#include "session/PreviewRows.h"
#include "session/SessionTexts.h"
#include "ui/UControls.h"
#include "ui/ULookAndFeel.h"
#include "ui/UQtText.h"

namespace {

// A value on one line, its line breaks shown as the field list shows them.
QString Text(const std::string& ansi) {
  return TListBox::DisplayText(kv::AnsiToQString(ansi));
}

}  // namespace

TPreviewGrid::TPreviewGrid(QWidget* parent) : QTableWidget(parent) {}

QColor TPreviewForm::FlagColor() {
  return QColor(220, 0, 0);
}

QString TPreviewForm::SummaryText(int lines, int flagged) {
  return QStringLiteral("%1 %2 übertragen, %3 %4 markiert.")
      .arg(lines)
      .arg(lines == 1 ? QStringLiteral("Zeile wird") : QStringLiteral("Zeilen werden"))
      .arg(flagged)
      .arg(flagged == 1 ? QStringLiteral("Wert") : QStringLiteral("Werte"));
}

TPreviewForm::TPreviewForm(const kv::TPrintedLines& rows, const kv::TOrderValue& taxRate,
                           const QString& source, QWidget* parent, const QString& note)
    : QDialog(parent) {
  setObjectName(QStringLiteral("PreviewForm"));
  setWindowTitle(QStringLiteral("Vorschau der Bestellzeilen"));
  resize(640, 360);
  const kv::TPreview preview = kv::PreviewOf(rows, taxRate);
  Fill(preview);
  Arrange();
  QString summary = SummaryText(Lines, Flagged);
  if (!source.isEmpty())
    summary += QStringLiteral("<br><b>") + source.toHtmlEscaped() + QStringLiteral("</b>");
  // The document's notes and its sum check, a line each.
  for (const std::string& line : preview.Notes)
    summary += QStringLiteral("<br>") + Text(line).toHtmlEscaped();
  if (!preview.SumCheck.empty())
    summary += QStringLiteral("<br>") + Text(preview.SumCheck).toHtmlEscaped();
  if (!note.isEmpty())
    summary += QStringLiteral("<br>") +
               note.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
  Summary->SetHTMLText(summary);
}

TPreviewForm::TPreviewForm(const std::vector<kv::TEDocRow>& rows, const std::string& sumCheck,
                           QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("PreviewForm"));
  setWindowTitle(QStringLiteral("Vorschau der Bestellzeilen"));
  resize(760, 360);
  const kv::TPreview preview = kv::PreviewOf(rows, sumCheck);
  Fill(preview);
  Arrange();
  Summary->SetHTMLText(
      SummaryText(Lines, Flagged) + QStringLiteral("<br><b>") +
      kv::AnsiToQString(kv::LinesFromFooterText(kv::TLinesFrom::EDocument)).toHtmlEscaped() +
      QStringLiteral("</b><br>") + Text(preview.SumCheck).toHtmlEscaped());
}

void TPreviewForm::Fill(const kv::TPreview& preview) {
  Grid = new TPreviewGrid(this);
  Grid->setObjectName(QStringLiteral("Grid"));
  QStringList headings;
  for (const kv::TPreviewColumn column : preview.Columns)
    headings.append(Text(kv::PreviewHeading(column)));
  Grid->setColumnCount(static_cast<int>(headings.size()));
  Grid->setHorizontalHeaderLabels(headings);
  Grid->setRowCount(static_cast<int>(preview.Rows.size()));
  Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid->horizontalHeader()->setSectionResizeMode(preview.ColumnOf(kv::TPreviewColumn::Text),
                                                 QHeaderView::Stretch);
  for (int r = 0; r < Grid->rowCount(); ++r) {
    const kv::TPreviewRow& row = preview.Rows[static_cast<size_t>(r)];
    for (int c = 0; c < Grid->columnCount(); ++c) {
      const kv::TPreviewCell& cell = row.Cells[static_cast<size_t>(c)];
      auto* item = new QTableWidgetItem(Text(cell.Shown));
      if (!cell.Tip.empty()) item->setToolTip(Text(cell.Tip));
      // A row without a line is greyed, but what goes into every line stays
      // marked.
      if (cell.Marked) {
        item->setBackground(FlagColor());
        item->setForeground(Qt::white);
      } else if (!row.GivesLine) {
        item->setForeground(Qt::gray);
      } else if (cell.Flag == kv::TPreviewFlag::Missing) {
        item->setForeground(FlagColor());
      }
      Grid->setItem(r, c, item);
    }
  }
  Lines = preview.Lines;
  Flagged = preview.Flagged;
}

void TPreviewForm::Arrange() {
  // Every cell on one line and whole; the table only shows, so no cell
  // opens as the current one.
  Grid->setWordWrap(false);
  Grid->resizeColumnsToContents();
  Grid->setFocusPolicy(Qt::NoFocus);
  Grid->setSelectionMode(QAbstractItemView::NoSelection);
  Grid->setCurrentItem(nullptr);

  Summary = new THTMLabel(this);
  Summary->setObjectName(QStringLiteral("Summary"));
  Summary->SetBorderWidth(6);

  btnClose = new TFlatButton(QStringLiteral("Schließen"), this);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  btnClose->setFixedSize(97, 30);
  connect(btnClose, &QAbstractButton::clicked, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Grid, 1);
  layout->addWidget(Summary);
  layout->addWidget(btnClose, 0, Qt::AlignRight);
  // The dialog wears the current look like the main window.
  kv::ApplyLook(*this);
}

#include "app/UPreview.h"

#include <algorithm>

#include <QHeaderView>
#include <QVBoxLayout>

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

QString TPreviewForm::SummaryText(int lines, int flagged, bool unsaved) {
  QString text =
      QStringLiteral("%1 %2 übertragen, %3 %4 markiert.")
          .arg(lines)
          .arg(lines == 1 ? QStringLiteral("Zeile wird") : QStringLiteral("Zeilen werden"))
          .arg(flagged)
          .arg(flagged == 1 ? QStringLiteral("Wert") : QStringLiteral("Werte"));
  if (unsaved)
    text += QStringLiteral(
        " <b>Nicht gespeichert: die Übernahme verwendet die gespeicherte Zuweisung</b>");
  return text;
}

TPreviewForm::TPreviewForm(const std::vector<kv::TOrderRow>& rows, const kv::TOrderValue& taxRate,
                           bool unsaved, QWidget* parent, const QString& note)
    : QDialog(parent) {
  setObjectName(QStringLiteral("PreviewForm"));
  setWindowTitle(QStringLiteral("Vorschau der Bestellzeilen"));
  resize(640, 360);

  Grid = new TPreviewGrid(this);
  Grid->setObjectName(QStringLiteral("Grid"));
  // A table's rows may carry units; a form's never do.
  const bool units = std::any_of(rows.begin(), rows.end(),
                                 [](const kv::TOrderRow& row) { return !row.Unit.empty(); });
  const int unitColumn = units ? 1 : -1;
  const int textColumn = units ? 2 : 1;
  const int priceColumn = textColumn + 1;
  const int rateColumn = priceColumn + 1;
  QStringList headings = {QStringLiteral("Menge"), QStringLiteral("Text"), QStringLiteral("Preis"),
                          QStringLiteral("Steuersatz")};
  if (units) headings.insert(1, QStringLiteral("Einheit"));
  Grid->setColumnCount(static_cast<int>(headings.size()));
  Grid->setHorizontalHeaderLabels(headings);
  Grid->setRowCount(static_cast<int>(rows.size()));
  Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid->horizontalHeader()->setSectionResizeMode(textColumn, QHeaderView::Stretch);

  // A number cell: the value as sent, or the reason it is missing. An
  // unreadable value is marked where it gives a line: elsewhere nothing is
  // sent, so nothing is lost (the transfer counts the same way).
  auto numberCell = [this](const kv::TOrderValue& value, bool line) {
    if (value.Unreadable && line)
      return UnreadableCell(QStringLiteral("Nicht als Zahl lesbar: %1").arg(Text(value.Raw)));
    auto* item = new QTableWidgetItem(Text(value.Text));
    if (value.Missing()) {
      item->setText(QStringLiteral("Feld nicht gefunden"));
      item->setForeground(FlagColor());
      item->setToolTip(QStringLiteral("Kein Formularfeld heißt \"%1\"").arg(Text(value.Title)));
    } else if (value.Unreadable) {
      item->setText(QStringLiteral("nicht lesbar"));
      item->setToolTip(QStringLiteral("Nicht als Zahl lesbar: %1").arg(Text(value.Raw)));
    } else if (!value.Title.empty()) {
      item->setToolTip(QStringLiteral("%1 = %2").arg(Text(value.Title), Text(value.Raw)));
    }
    return item;
  };

  for (int r = 0; r < Grid->rowCount(); ++r) {
    const kv::TOrderRow& row = rows[static_cast<size_t>(r)];
    auto* text = new QTableWidgetItem(Text(row.Text.Text));
    if (row.Text.Missing()) {
      text->setText(QStringLiteral("Feld nicht gefunden"));
      text->setToolTip(QStringLiteral("Kein Formularfeld heißt \"%1\"").arg(Text(row.Text.Title)));
    } else if (!row.GivesLine()) {
      text->setText(QStringLiteral("keine Zeile: Textfeld leer"));
    }
    Grid->setItem(r, textColumn, text);
    Grid->setItem(r, 0, numberCell(row.Quantity, row.GivesLine()));
    if (units) Grid->setItem(r, unitColumn, new QTableWidgetItem(Text(row.Unit)));
    Grid->setItem(r, priceColumn, numberCell(row.Price, row.GivesLine()));
    Grid->setItem(r, rateColumn, new QTableWidgetItem(Text(taxRate.Text)));
    if (row.GivesLine()) {
      ++Lines;
    } else {
      for (int c = 0; c < Grid->columnCount(); ++c) {
        QTableWidgetItem* item = Grid->item(r, c);
        if (item->background().style() == Qt::NoBrush) item->setForeground(Qt::gray);
      }
    }
  }
  if (taxRate.Unreadable) {
    for (int r = 0; r < Grid->rowCount(); ++r) {
      QTableWidgetItem* item = Grid->item(r, rateColumn);
      item->setText(QStringLiteral("nicht lesbar"));
      item->setBackground(FlagColor());
      item->setForeground(Qt::white);
      item->setToolTip(QStringLiteral("Steuersatz von Korvesta nicht als Zahl lesbar: %1")
                           .arg(Text(taxRate.Raw)));
    }
  }

  Arrange();
  QString summary = SummaryText(Lines, Flagged, unsaved);
  if (!note.isEmpty())
    summary += QStringLiteral("<br>") +
               note.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
  Summary->SetHTMLText(summary);
}

QTableWidgetItem* TPreviewForm::UnreadableCell(const QString& tip) {
  auto* item = new QTableWidgetItem(QStringLiteral("nicht lesbar"));
  item->setBackground(FlagColor());
  item->setForeground(Qt::white);
  item->setToolTip(tip);
  ++Flagged;
  return item;
}

TPreviewForm::TPreviewForm(const std::vector<kv::TEDocRow>& rows, const std::string& sumCheck,
                           QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("PreviewForm"));
  setWindowTitle(QStringLiteral("Vorschau der Bestellzeilen"));
  resize(760, 360);
  Grid = new TPreviewGrid(this);
  Grid->setObjectName(QStringLiteral("Grid"));
  Grid->setColumnCount(6);
  Grid->setHorizontalHeaderLabels({QStringLiteral("Menge"), QStringLiteral("Einheit"),
                                   QStringLiteral("Art.-Nr."), QStringLiteral("Text"),
                                   QStringLiteral("Preis"), QStringLiteral("Steuersatz")});
  Grid->setRowCount(static_cast<int>(rows.size()));
  Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
  auto numberCell = [this](const kv::TEDocValue& value) {
    return value.Unreadable
               ? UnreadableCell(QStringLiteral("Keine Dezimalzahl: %1").arg(Text(value.Raw)))
               : new QTableWidgetItem(Text(value.Text));
  };
  for (int r = 0; r < Grid->rowCount(); ++r) {
    const kv::TEDocRow& row = rows[static_cast<size_t>(r)];
    Grid->setItem(r, 0, numberCell(row.Quantity));
    Grid->setItem(r, 1, new QTableWidgetItem(Text(row.Unit)));
    Grid->setItem(r, 2, new QTableWidgetItem(Text(row.Number)));
    Grid->setItem(r, 3, new QTableWidgetItem(Text(row.Description)));
    Grid->setItem(r, 4, numberCell(row.Price));
    Grid->setItem(r, 5, numberCell(row.TaxRate));
  }
  Lines = Grid->rowCount();
  Arrange();
  Summary->SetHTMLText(SummaryText(Lines, Flagged, false) + QStringLiteral("<br>") +
                       Text(sumCheck).toHtmlEscaped());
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

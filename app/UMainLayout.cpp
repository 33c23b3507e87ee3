// The window's controls as designed, and their wiring to the handlers.
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/UMain.h"
#include "ui/UControls.h"

namespace {

QVBoxLayout* ColumnLayout(QWidget* parent) {
  auto* layout = new QVBoxLayout(parent);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return layout;
}

// The column layout of the page text needs a fixed-pitch font: Courier New,
// else a font with its metrics.
QFont DocumentFont() {
  QFont font(QFontDatabase::hasFamily(QStringLiteral("Courier New"))
                 ? QStringLiteral("Courier New")
                 : QStringLiteral("Liberation Mono"));
  font.setStyleHint(QFont::TypeWriter);
  font.setPointSize(10);
  return font;
}

}  // namespace

int TMain::StripHeightFor(int labelHeight) {
  return static_cast<int>(std::lround(labelHeight * 1.2));
}

void TMain::CreateControls() {
  QVBoxLayout* windowLayout = ColumnLayout(this);

  Panel1 = new TPanel(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFixedHeight(53);
  windowLayout->addWidget(Panel1);
  auto* barLayout = new QHBoxLayout(Panel1);
  barLayout->setContentsMargins(0, 0, 0, 0);
  barLayout->setSpacing(0);

  Panel3 = new TPanel(Panel1);
  Panel3->setObjectName(QStringLiteral("Panel3"));
  barLayout->addWidget(Panel3, 1);
  HTMLabel1 = new THTMLabel(Panel3);
  HTMLabel1->setObjectName(QStringLiteral("HTMLabel1"));
  HTMLabel1->SetBorderWidth(6);
  HTMLabel1->SetHTMLText(QStringLiteral("PDF laden...."));
  ColumnLayout(Panel3)->addWidget(HTMLabel1);

  Panel4 = new TPanel(Panel1);
  Panel4->setObjectName(QStringLiteral("Panel4"));
  Panel4->setFixedWidth(285);
  barLayout->addWidget(Panel4);
  FFBAPPLAY = new TFlatButton(QStringLiteral("Nur übernehmen"), Panel4);
  FFBAPPLAY->setObjectName(QStringLiteral("FFBAPPLAY"));
  FFBAPPLAY->setGeometry(15, 6, 121, 35);
  FFBAPPLAYCLOSE = new TFlatButton(QStringLiteral("Übernehmen und Fertig!"), Panel4);
  FFBAPPLAYCLOSE->setObjectName(QStringLiteral("FFBAPPLAYCLOSE"));
  FFBAPPLAYCLOSE->setGeometry(147, 6, 121, 35);

  Panel2 = new TPanel(this);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  windowLayout->addWidget(Panel2, 1);
  QVBoxLayout* bodyLayout = ColumnLayout(Panel2);

  FlatPanel2 = new TFlatPanel(Panel2);
  FlatPanel2->setObjectName(QStringLiteral("FlatPanel2"));
  FlatPanel2->setFixedHeight(28);
  bodyLayout->addWidget(FlatPanel2);
  HTMLabel6 = new THTMLabel(FlatPanel2);
  HTMLabel6->setObjectName(QStringLiteral("HTMLabel6"));
  HTMLabel6->SetBorderWidth(6);
  HTMLabel6->SetHTMLText(PlainStripText());
  QVBoxLayout* stripLayout = ColumnLayout(FlatPanel2);
  stripLayout->addWidget(HTMLabel6);
  stripLayout->addStretch(1);

  FlatPanel1 = new TFlatPanel(Panel2);
  FlatPanel1->setObjectName(QStringLiteral("FlatPanel1"));
  FlatPanel1->resize(732, 451);
  FlatPanel1->setFixedHeight(451);
  FlatPanel1->hide();
  bodyLayout->addWidget(FlatPanel1);

  HTMLabel2 = new THTMLabel(FlatPanel1);
  HTMLabel2->setObjectName(QStringLiteral("HTMLabel2"));
  HTMLabel2->SetBorderWidth(6);
  HTMLabel2->SetHTMLText(InstructionsText());
  HTMLabel2->setGeometry(0, 0, 732, 62);
  // The text keeps clear of the close button in the panel's top right corner.
  HTMLabel2->setContentsMargins(0, 0, 30, 0);

  FHIDE = new TFlatSpeedButton(FlatPanel1);
  FHIDE->setObjectName(QStringLiteral("FHIDE"));
  FHIDE->setGeometry(699, 6, 25, 25);

  FMCONTENT = new TListBox(FlatPanel1);
  FMCONTENT->setObjectName(QStringLiteral("FMCONTENT"));
  FMCONTENT->setGeometry(8, 69, 285, 373);
  FMCONTENT->SetItemHeight(14);

  struct THeading {
    THTMLabel*& Label;
    const char* Name;
    QString Text;
    int Left;
  };
  const THeading headings[] = {{lblText, "lblText", QStringLiteral("Menge"), 305},
                               {HTMLabel3, "HTMLabel3", QStringLiteral("Text"), 429},
                               {HTMLabel4, "HTMLabel4", QStringLiteral("Preis"), 554}};
  for (const THeading& heading : headings) {
    heading.Label = new THTMLabel(FlatPanel1);
    heading.Label->setObjectName(QLatin1String(heading.Name));
    heading.Label->setWordWrap(false);
    heading.Label->SetHTMLText(heading.Text);
    heading.Label->move(heading.Left, 69);
    heading.Label->adjustSize();
  }

  struct TColumn {
    TRichEdit*& Memo;
    const char* Name;
    int Left;
  };
  const TColumn columns[] = {
      {FMSTOCK, "FMSTOCK", 304}, {FMTEXT, "FMTEXT", 428}, {FMPRICE, "FMPRICE", 552}};
  for (const TColumn& column : columns) {
    column.Memo = new TRichEdit(FlatPanel1);
    column.Memo->setObjectName(QLatin1String(column.Name));
    column.Memo->setGeometry(column.Left, 86, 113, 305);
  }

  btnOk = new TFlatButton(QStringLiteral("Anwenden"), FlatPanel1);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnOk->setGeometry(564, 405, 97, 30);

  btnSuggest = new TFlatButton(QStringLiteral("Vorschlag"), FlatPanel1);
  btnSuggest->setObjectName(QStringLiteral("btnSuggest"));
  btnSuggest->setGeometry(304, 405, 97, 30);

  btnPreview = new TFlatButton(QStringLiteral("Vorschau"), FlatPanel1);
  btnPreview->setObjectName(QStringLiteral("btnPreview"));
  btnPreview->setGeometry(460, 405, 97, 30);

  RV = new TRichView(Panel2);
  RV->setObjectName(QStringLiteral("RV"));
  RV->SetTextStyleFont(DocumentFont());
  bodyLayout->addWidget(RV, 1);

  TimerForeGround = new QTimer(this);
  TimerForeGround->setObjectName(QStringLiteral("TimerForeGround"));
  TimerForeGround->setInterval(100);

  // Wiring of the handlers.
  HTMLabel6->OnAnchorClick = [this](const QString& href) { HTMLabel6AnchorClick(href); };
  HTMLabel2->OnAnchorClick = [this](const QString& href) { HTMLabel2AnchorClick(href); };
  connect(FHIDE, &QAbstractButton::clicked, this, [this] { FHIDEClick(); });
  connect(btnOk, &QAbstractButton::clicked, this, [this] { btnOkClick(); });
  connect(btnPreview, &QAbstractButton::clicked, this, [this] { btnPreviewClick(); });
  connect(btnSuggest, &QAbstractButton::clicked, this, [this] { btnSuggestClick(); });
  for (TRichEdit* memo : {FMSTOCK, FMTEXT, FMPRICE}) {
    memo->LineInfo = [this](const QString& line, bool& known) {
      return ColumnLineInfo(line, known);
    };
    // Any other change of a column ends what one Ctrl+Z takes back.
    connect(memo, &QPlainTextEdit::textChanged, this, [this] {
      if (!Suggesting) SuggestedColumns.clear();
    });
    memo->installEventFilter(this);
  }
  // Ctrl+Z with the focus outside the columns (on "Vorschlag", say).
  auto* undo = new QShortcut(QKeySequence::Undo, this);
  connect(undo, &QShortcut::activated, this, [this] { UndoSuggestion(); });
  for (TFlatButton* button : {FFBAPPLAY, FFBAPPLAYCLOSE}) {
    connect(button, &QAbstractButton::clicked, this, [this, button] { FFBAPPLAYClick(button); });
  }
  FlatPanel1->OnResize = [this] {
    // Aligned to the top and sized to its text, at least as designed.
    const int width = FlatPanel1->contentsRect().width();
    HTMLabel2->setGeometry(FlatPanel1->contentsRect().left(), FlatPanel1->contentsRect().top(),
                           width, std::max(62, HTMLabel2->heightForWidth(width)));
    FlatPanel1Resize();
  };
  FlatPanel2->OnResize = [this] { FlatPanel1Resize(); };
  RV->OnMouseUp = [this] { RVRVMouseUp(); };
  RV->OnDropFiles = [this](const QStringList& files, bool& doDefault) {
    RVDropFiles(files, doDefault);
  };
  connect(TimerForeGround, &QTimer::timeout, this, [this] { TimerForeGroundTimer(); });

  // Tab goes through the window in reading order; in the columns and the
  // view Tab moves on and Enter keeps its line break.
  FHIDE->setFocusPolicy(Qt::StrongFocus);
  for (TRichEdit* memo : {FMSTOCK, FMTEXT, FMPRICE}) memo->setTabChangesFocus(true);
  RV->setTabChangesFocus(true);
  QWidget* const order[] = {FFBAPPLAY, FFBAPPLAYCLOSE, FHIDE,      FMCONTENT, FMSTOCK, FMTEXT,
                            FMPRICE,   btnSuggest,     btnPreview, btnOk,     RV};
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

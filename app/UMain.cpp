#include "app/UMain.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <optional>
#include <thread>

#include "app/UPreview.h"
#include "pdf/PdfStopText.h"
#include "ui/UBusyCursor.h"
#include "ui/UControls.h"
#include "ui/ULookAndFeel.h"
#include "ui/UMonitors.h"
#include "ui/UQtText.h"
#include "util/CodePage.h"
#include "util/Errors.h"
#include "util/Folders.h"
#include "util/Settings.h"
#include "util/StringList.h"
#include "util/TextUtils.h"

namespace {

const QString ApplicationTitle = QStringLiteral("PDF");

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

// Ends a load cycle whose window was closed during the load.
struct TClosing {};

// What a character in the view costs: its UTF-16 form, and the glyphs and
// positions of its laid-out line.
constexpr long long ViewBytesPerCharacter = 32;

bool IsBlankLine(const std::string& line) {
  for (const char c : line) {
    if (static_cast<unsigned char>(c) > 32) return false;
  }
  return true;
}

}  // namespace

TMainServices TMainServices::Defaults() {
  TMainServices services;
  services.MakeParser = [] {
    // Korvesta is asked for its data folder beside the first load, not before
    // the window.
    auto parser = std::make_unique<kv::TPDFParser>();
    parser->AskHostForFolder = true;
    return parser;
  };
  services.SetClipboardText = [](const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) {
      throw kv::EKVError(kv::WideToAnsi(u"Zwischenablage kann nicht geöffnet werden"));
    }
    clipboard->setText(text);
  };
  services.ShowMessage = [](QWidget* owner, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, ApplicationTitle, text, QMessageBox::Ok, owner);
    box.exec();
  };
  services.ShowError = [](QWidget* owner, const QString& text) {
    QMessageBox box(QMessageBox::Critical, ApplicationTitle, text, QMessageBox::Ok, owner);
    box.exec();
  };
  services.Ask = [](QWidget* owner, const QString& text, QMessageBox::StandardButtons buttons,
                    QMessageBox::StandardButton defaultButton) {
    QMessageBox box(QMessageBox::Question, ApplicationTitle, text, buttons, owner);
    const std::pair<QMessageBox::StandardButton, QString> names[] = {
        {QMessageBox::Yes, QStringLiteral("Ja")},
        {QMessageBox::No, QStringLiteral("Nein")},
        {QMessageBox::Cancel, QStringLiteral("Abbrechen")},
        {QMessageBox::Ok, QStringLiteral("OK")}};
    for (const auto& [button, name] : names)
      if (QAbstractButton* shown = box.button(button)) shown->setText(name);
    box.setDefaultButton(defaultButton);
    box.setEscapeButton(defaultButton);
    box.exec();
    const auto pressed =
        static_cast<QMessageBox::StandardButton>(box.standardButton(box.clickedButton()));
    return pressed == QMessageBox::NoButton ? defaultButton : pressed;
  };
  services.ShowPreview = [](QWidget*, TPreviewForm& form) { form.exec(); };
  services.BringToTop = [](QWidget* window) {
    window->raise();
    // A box of our own that is active stays above the window, as an owned
    // window stays above its owner.
    if (QWidget* active = QApplication::activeWindow(); active != nullptr && active != window) {
      active->raise();
    }
  };
  return services;
}

TMain::TMain(kv::TParams params, TMainServices services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint),
      Params(std::move(params)),
      Services(std::move(services)) {
  // Tahoma is a narrow Verdana; DejaVu Sans Condensed is the closest at hand.
  QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                             {QStringLiteral("DejaVu Sans Condensed"),
                              QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
  setObjectName(QStringLiteral("Main"));
  setWindowTitle(QStringLiteral("PDF Konverter"));
  setProperty("Position", QStringLiteral("poScreenCenter"));
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(12);
  setFont(font);
  setMinimumSize(750, 800);
  resize(734, 765);
  CreateControls();
  FormCreate();
}

TMain::~TMain() {
  // The question holds no part of the window, but its answer is posted here.
  if (HostQuestion.joinable()) HostQuestion.join();
}

QString TMain::PlainStripText() {
  return QStringLiteral(
      "<A href=\"x\">Hier klicken, um Formularfelder Feldern in Korvesta zuzuweisen.</A> Ohne "
      "Formularfelder können Sie nur Text aus dem PDF kopieren, oder per Drag and Drop nach "
      "Korvesta ziehen.");
}

QString TMain::FoundStripText() {
  return PlainStripText() +
         QStringLiteral(" <b><font color=\"clred\" font>Es wurden Zuweisungen erkannt!");
}

QString TMain::NearStripText() {
  return PlainStripText() +
         QStringLiteral(" <b>Ähnliche Zuweisung gefunden.</b> <A href=\"s\">Übernehmen</A>");
}

QString TMain::InstructionsText() {
  return QStringLiteral(
      "Tragen Sie <B>einmalig </B>für diese PDF-Datei die entsprechenden Formularfelder in die "
      "Zielspalten ein (Drag and Drop möglich). Mindestent <B>Text</B> wird benötigt.<br>Wenn "
      "sich die Formularfelder ändern, müssen Sie die Zuweisung wiederholen.  <A "
      "href=\"x\">Beispiel eintragen</A><br><b>Erkannter Inhalt:");
}

QString TMain::RefusalText() {
  return QStringLiteral("Auftrag muss auf \"Bearbeiten\" stehen!");
}

QString TMain::HostSilentText() {
  return QStringLiteral(
      "Korvesta antwortet nicht: Zuweisungen können weder geladen noch gespeichert werden.");
}

QString TMain::UnsavedColumnsText() {
  return QStringLiteral("Die Spalten sind nicht gespeichert. Jetzt anwenden und übernehmen?");
}

QString TMain::NoLineText() {
  return QStringLiteral("Die Übernahme ergibt keine Bestellzeile; es wird nichts gesendet.");
}

QString TMain::UnreadableValuesText(int count) {
  return count == 1 ? QStringLiteral(
                          "1 Wert ist nicht lesbar und wird leer übernommen. "
                          "Trotzdem übernehmen?")
                    : QStringLiteral(
                          "%1 Werte sind nicht lesbar und werden leer übernommen. "
                          "Trotzdem übernehmen?")
                          .arg(count);
}

QString TMain::NotDeliveredText(const QString& reason) {
  return kv::AnsiToQString(kv::NotReceivedText(kv::QStringToAnsi(reason))) +
         QStringLiteral(" Das Fenster bleibt offen.");
}

QString TMain::UnconfirmedText() {
  return kv::AnsiToQString(kv::UnconfirmedDeliveryText()) +
         QStringLiteral(" Das Fenster bleibt offen.");
}

QString TMain::DeliveredText(int lines, const QTime& at) {
  return QStringLiteral("%1 %2 an Korvesta übergeben, %3")
      .arg(lines)
      .arg(lines == 1 ? QStringLiteral("Bestellzeile") : QStringLiteral("Bestellzeilen"))
      .arg(at.toString(QStringLiteral("HH:mm")));
}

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
  HTMLabel2->OnAnchorClick = [this](const QString&) { HTMLabel2AnchorClick(); };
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
}

void TMain::FormCreate() {
  // A failure here must not end the process before there is a window: it is
  // shown once the window runs, and the tool stays usable.
  QString failure;
  try {
    Parser = Services.MakeParser();
  } catch (const std::exception& error) {
    failure = kv::AnsiToQString(error.what());
  }
  if (!Parser) Parser = std::make_unique<kv::TPDFParser>();
  try {
    kv::SetMonitorNumber(kv::ReadMonitorNumber(Params));
    kv::SetUpLookAndFeel(*this, true);
  } catch (const std::exception& error) {
    if (failure.isNull()) failure = kv::AnsiToQString(error.what());
  }
  if (!failure.isNull()) {
    QMetaObject::invokeMethod(
        this, [this, failure] { Services.ShowError(this, failure); }, Qt::QueuedConnection);
  }
  QCoreApplication::postEvent(this, new QEvent(WM_STARTCHECK));
  DragSource = std::make_unique<kv::TIDragDrop>(this);
  DragSource->OnGetDragText = [this](QWidget* control, std::string& text) {
    ContentDragText(control, text);
  };
  FMCONTENT->OnMouseDown = [this](Qt::MouseButton button, Qt::KeyboardModifiers shift,
                                  QPoint point) {
    FMCONTENTMouseDown(button, shift, point.x(), point.y());
  };
  const QColor tooltip = palette().color(QPalette::ToolTipBase);
  FlatPanel1->SetColor(tooltip);
  FlatPanel2->SetColor(tooltip);
  ApplyStripHeight();
}

bool TMain::event(QEvent* event) {
  if (event->type() == WM_STARTCHECK) {
    StartCheck();
    return true;
  }
  if (event->type() == WM_LOADPDF) {
    LoadPdf();
    return true;
  }
  return QWidget::event(event);
}

void TMain::StartCheck() {
  if (kv::EditStateAccepted(kv::ReadEditState(Params))) {
    TimerForeGround->start();
    PdfPath = kv::ReadPdfPath(Params);
    QCoreApplication::postEvent(this, new QEvent(WM_LOADPDF));
    return;
  }
  Closing = true;
  Services.ShowMessage(this, RefusalText());
  QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TMain::LoadPdf() {
  QString failure;
  QString notice;
  bool noticeIsInformation = false;  // a cancel the user asked for is no error
  TimerForeGround->stop();
  kv::BeginBusyCursor();
  TransferStatus.clear();
  if (Parser->AskHostForFolder) AskHostForFolder();
  try {
    RV->Clear();
    HTMLabel1->SetHTMLText(kv::AnsiToQString(PdfPath));
    if (kv::FileExistsLenient(PdfPath)) {
      LoadDocumentLive();
      if (CloseAfterLoad) throw TClosing();
      Services.SetClipboardText(kv::AnsiToQString(Parser->TextLines.Text()));
      ShownCharacters = 0;
      QStringList shown = ViewLines(Parser->TextLines.Strings);
      // A file that exists but cannot be read says why, in the view only.
      // An XML file says what is wrong with it in its own words, and so does
      // a reader process that ended before the document opened.
      const bool readerEnded = Parser->OpenFailure == kv::TPdfOpenFailure::ReaderEnded;
      if ((Parser->XmlFile || readerEnded) && !Parser->DocumentOpened)
        shown.append(kv::AnsiToQString(Parser->LoadError));
      else if (const QString reason = UnreadableText(Parser->OpenFailure); !reason.isEmpty())
        shown.append(reason);
      // What was left out or cut short is said after the text is shown; a
      // document that gave no page at all says it in the view instead.
      if (Parser->DocumentOpened && !Parser->LoadError.empty()) {
        if (shown.isEmpty())
          shown = kv::AnsiToQString(Parser->LoadError).split(QLatin1Char('\n'));
        else
          notice = kv::AnsiToQString(Parser->LoadError);
        noticeIsInformation = Parser->LoadCancelled;
      }
      RV->Clear();  // the pages shown while they came
      RV->AddLines(shown);
      RV->Format();
      RV->Deselect();
      RefreshAssignmentPanel();
    }
    FlatPanel2->show();
    FlatPanel1->hide();
    ApplyStripHeight();
  } catch (const TClosing&) {
    // The window was closed during the load: nothing more to show.
  } catch (const std::exception& error) {
    failure = kv::AnsiToQString(error.what());
  } catch (...) {
    failure = QStringLiteral("Unbekannter Fehler");
  }
  // The pages shown while they came belong to the steps a failure skipped.
  if (!failure.isNull()) RV->Clear();
  // Closing steps: always run, also after a failure.
  kv::EndBusyCursor();
  if (CloseAfterLoad) {
    close();
    Q_EMIT LoadCycleDone();
    return;
  }
  // An answer of Korvesta's that came during the load.
  if (HostAnswerPending) ApplyHostFolderAnswer();
  QCoreApplication::processEvents();
  TimerForeGround->start();
  if (!failure.isNull())
    Services.ShowError(this, failure);
  else if (!notice.isEmpty() && noticeIsInformation)
    Services.ShowMessage(this, notice);
  else if (!notice.isEmpty())
    Services.ShowError(this, notice);
  Q_EMIT LoadCycleDone();
}

QString TMain::ViewCutText() {
  return QStringLiteral(
      "… Die Ansicht endet hier: der Seitentext ist länger, als sie zeigt. Die "
      "Zwischenablage enthält ihn ganz.");
}

QStringList TMain::ViewLines(const std::vector<std::string>& lines) {
  QStringList shown;
  for (const std::string& line : lines) {
    if (ShownCharacters >= ViewCharacterLimit) break;
    // Leading blanks stay: they keep the page's columns.
    if (IsBlankLine(line)) continue;
    QString text = kv::AnsiToQString(line);
    ShownCharacters += text.size();
    if (ShownCharacters >= ViewCharacterLimit) {
      shown.append(ViewCutText());
      break;
    }
    shown.append(std::move(text));
  }
  return shown;
}

QString TMain::UnreadableText(kv::TPdfOpenFailure failure) {
  switch (failure) {
    case kv::TPdfOpenFailure::Password:
      return QStringLiteral("Die PDF-Datei ist kennwortgeschützt und kann nicht gelesen werden.");
    case kv::TPdfOpenFailure::Damaged:
      return QStringLiteral("Die PDF-Datei ist beschädigt und kann nicht gelesen werden.");
    case kv::TPdfOpenFailure::NotPdf:
      return QStringLiteral("Die Datei ist keine PDF-Datei und kann nicht gelesen werden.");
    default:
      return {};
  }
}

void TMain::LoadDocumentLive() {
  Loading = true;
  Parser->CancelRequested = false;
  // First page first: each page is shown as it comes and the strip says how
  // far the load is; LoadPdf shows the whole text once more at the end.
  const QString strip = HTMLabel6->HTMLText();
  ShownCharacters = 0;
  Parser->PageArrived = [this](int pageNumber, int pageCount, const std::string& text) {
    kv::TStringList page;
    page.SetText(text);
    // The window holds the page again for the clipboard (the text and its
    // UTF-16 form) and the view: counted with what the parser holds, so that
    // the reader is stopped before the whole passes the memory limit.
    const qsizetype before = ShownCharacters;
    QStringList lines = ViewLines(page.Strings);
    Parser->HeldBytes += static_cast<long long>(text.size()) * 3 +
                         static_cast<long long>(ShownCharacters - before) * ViewBytesPerCharacter;
    QMetaObject::invokeMethod(
        this,
        [this, lines, pageNumber, pageCount] {
          if (!Loading) return;  // came after the load's end
          RV->AddLines(lines);
          RV->Format();
          HTMLabel6->SetHTMLText(
              QStringLiteral("Seite %1 von %2 …").arg(pageNumber).arg(pageCount));
        },
        Qt::QueuedConnection);
  };
  RunOffThread([parser = Parser.get(), path = PdfPath] {
    try {
      parser->LoadDocument(path);
    } catch (...) {
      // Only memory can run out here; what was read stays.
    }
  });
  Parser->PageArrived = nullptr;
  Loading = false;
  HTMLabel6->SetHTMLText(strip);
}

std::string TMain::HostTaxRate() {
  // A silent Korvesta takes a whole pipe deadline: the window keeps painting
  // and drops input meanwhile; the worker touches nothing of the parser.
  std::string tax;
  kv::BeginBusyCursor();
  AskingHost = true;
  RunOffThread([&tax, ask = Parser->Host.ReadSetting] {
    try {
      if (ask) tax = ask("TAXH");
    } catch (...) {
      // No answer, as from a Korvesta that does not run.
    }
  });
  AskingHost = false;
  kv::EndBusyCursor();
  if (CloseAfterQuestion) {
    CloseAfterQuestion = false;
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  }
  return tax;
}

void TMain::RunOffThread(const std::function<void()>& work) {
  qApp->installEventFilter(this);
  QEventLoop loop;
  // The parser is the worker's alone until it is done; this thread only
  // paints and watches for Escape and close.
  std::thread worker([&work, &loop] {
    work();
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  qApp->removeEventFilter(this);
}

bool TMain::eventFilter(QObject* watched, QEvent* event) {
  if (!Loading && !Transferring && !AskingHost) {
    // In a column the edit takes Ctrl+Z itself: a suggestion goes back whole.
    if (event->type() == QEvent::KeyPress && !SuggestedColumns.empty() &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Undo) &&
        qobject_cast<TRichEdit*>(watched) != nullptr)
      return UndoSuggestion();
    return QWidget::eventFilter(watched, event);
  }
  switch (event->type()) {
    case QEvent::KeyPress:
      if (Loading && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        Parser->CancelRequested = true;
      return true;
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return true;
    default:
      // A load posted meanwhile (a drop just before this one) is dropped.
      return watched == this && event->type() == WM_LOADPDF;
  }
}

void TMain::closeEvent(QCloseEvent* event) {
  if (AskingHost) {
    // Korvesta's answer is still awaited on another thread: close after it.
    CloseAfterQuestion = true;
    event->ignore();
    return;
  }
  if (Transferring) {
    // The order lines are on their way: the window closes once it is known
    // whether they arrived.
    CloseAfterTransfer = true;
    event->ignore();
    return;
  }
  if (Loading) {
    // The parser must not be freed while it works: stop it, close after.
    CloseAfterLoad = true;
    Parser->CancelRequested = true;
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

void TMain::RefreshAssignmentPanel() {
  TableColumns = Parser->TableGivesColumns();
  QStringList entries;
  if (TableColumns) {
    // The table's header tokens stand where the fields stand, and the
    // columns hold the tokens in use; a form's fields follow the tokens, so
    // that its fields can still be assigned.
    const kv::TTable& table = Parser->Table;
    kv::TStringList titles;
    for (const std::string& token : table.Tokens) {
      entries.append(kv::AnsiToQString(token));
      titles.Add(token + "=");
    }
    for (const std::string& field : Parser->FormFields.Strings) {
      entries.append(kv::AnsiToQString(field));
      titles.Add(field);
    }
    FieldIndex = kv::TFieldIndex(titles);
    kv::TKVJSON columns(true);
    columns.SetStringByName("Stock", table.Columns.Stock);
    columns.SetStringByName("Text", table.Columns.Text);
    columns.SetStringByName("Price", table.Columns.Price);
    SetColumns(&columns);
  } else {
    for (const std::string& field : Parser->FormFields.Strings)
      entries.append(kv::AnsiToQString(field));
    // The fields changed: so did which titles are known. Looked up once per
    // line on every edit, so indexed.
    FieldIndex = kv::TFieldIndex(Parser->FormFields);
    SetColumns(Parser->Assignment.get());
  }
  FMCONTENT->SetItems(entries);
  ColumnsAsSet = ColumnsText();
  if (TableColumns)
    AnchorText = Parser->Table.FromStoredLayout || Parser->AssignmentFound ? FoundStripText()
                                                                           : PlainStripText();
  else if (Parser->Assignment)
    AnchorText = Parser->AssignmentFound ? FoundStripText() : PlainStripText();
  else
    AnchorText = Parser->NearAssignment ? NearStripText() : PlainStripText();
  DocumentStatus = DocumentStatusText();
  UpdateStrip();
}

QString TMain::UnreadableEDocumentNote() const {
  if (!Parser->EDocumentUnreadable) return {};
  return QStringLiteral("Die E-Rechnung im PDF ist nicht lesbar: ") +
         kv::AnsiToQString(Parser->EDocumentMessage);
}

QString TMain::DocumentStatusText() const {
  QStringList document;
  if (Parser->EDocument)
    document.append(kv::AnsiToQString(kv::EDocumentStripText(*Parser->EDocument)));
  else if (Parser->EDocumentUnreadable)
    document.append(UnreadableEDocumentNote());
  else if (!Parser->EDocumentMessage.empty())
    document.append(kv::AnsiToQString(Parser->EDocumentMessage));
  if (Parser->TableGivesColumns())
    document.append(kv::AnsiToQString(kv::TableFoundText(Parser->Table)));
  for (const std::string* problem : {&Parser->AssignmentProblem, &Parser->TableProblem})
    if (!problem->empty()) document.append(kv::AnsiToQString(*problem));
  return document.join(QLatin1Char('\n'));
}

QString TMain::ColumnLineInfo(const QString& line, bool& known) const {
  // Matched as the conversion matches a title: trimmed, without regard to case.
  const std::string title = kv::Trim(kv::QStringToAnsi(line));
  known = true;
  if (title.empty()) return {};
  const int index = FieldIndex.Find(title);
  known = index >= 0;
  const int tokens = TableColumns ? static_cast<int>(Parser->Table.Tokens.size()) : 0;
  if (known && index < tokens)
    return QStringLiteral("Spalte der Tabelle: %1")
        .arg(kv::AnsiToQString(Parser->Table.Tokens[static_cast<size_t>(index)]));
  if (!known)
    return TableColumns
               ? QStringLiteral("Keine Überschrift der Tabelle und kein Feld dieses Namens")
               : QStringLiteral("Kein Feld dieses Namens");
  // The whole title, which the narrow column may cut, and the field's value.
  const std::string& entry = Parser->FormFields[index - tokens];
  const size_t equals = entry.find('=');
  return kv::AnsiToQString(entry.substr(0, equals)) + QStringLiteral(" = ") +
         TListBox::DisplayText(kv::AnsiToQString(entry.substr(equals + 1)));
}

QString TMain::ColumnsText() const {
  QString text;
  for (const auto& [memo, member] : ColumnMemos()) text += memo->toPlainText() + QChar(0);
  return text;
}

void TMain::UpdateStrip() {
  QStringList lines;
  for (const QString* status : {&TransferStatus, &HostStatus, &DocumentStatus})
    if (!status->isEmpty())
      lines.append(status->toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
  lines.append(AnchorText.isNull() ? PlainStripText() : AnchorText);
  HTMLabel6->SetHTMLText(lines.join(QStringLiteral("<br>")));
  ApplyStripHeight();
}

void TMain::AskHostForFolder() {
  if (HostQuestionRunning) return;
  if (HostQuestion.joinable()) HostQuestion.join();
  HostQuestionRunning = true;
  HostQuestion = std::thread([this, ask = Parser->Host.ReadSetting] {
    std::string answer;
    try {
      if (ask) answer = ask("DBPATH");
    } catch (...) {
      // No answer, as from a Korvesta that does not run.
    }
    QMetaObject::invokeMethod(
        this, [this, answer] { HostFolderAnswered(answer); }, Qt::QueuedConnection);
  });
}

void TMain::HostFolderAnswered(const std::string& answer) {
  HostAnswer = answer;
  HostAnswerPending = true;
  HostQuestionRunning = false;
  // The parser is the load's while it runs: the answer waits for its end.
  if (!Loading && !Transferring) ApplyHostFolderAnswer();
}

void TMain::ApplyHostFolderAnswer() {
  HostAnswerPending = false;
  if (HostQuestion.joinable()) HostQuestion.join();
  if (HostAnswer.empty()) {
    HostStatus = HostSilentText();
    UpdateStrip();
    return;
  }
  HostStatus.clear();
  Parser->UseAssignmentFolder(kv::TPDFParser::AssignmentFolderFor(HostAnswer));
  // What the user typed meanwhile stays; untouched columns get the layout's
  // assignment.
  if (Parser->DocumentOpened && ColumnsText() == ColumnsAsSet)
    RefreshAssignmentPanel();
  else
    UpdateStrip();
}

std::array<std::pair<TRichEdit*, const char*>, 3> TMain::ColumnMemos() const {
  return {{{FMSTOCK, "Stock"}, {FMTEXT, "Text"}, {FMPRICE, "Price"}}};
}

void TMain::SetColumns(kv::TKVJSON* assignment) {
  for (const auto& [memo, member] : ColumnMemos()) {
    QStringList lines;
    if (assignment != nullptr) {
      kv::TStringList stored;
      stored.SetText(assignment->GetStringByName(member));
      for (const std::string& line : stored.Strings) lines.append(kv::AnsiToQString(line));
    }
    memo->SetLines(lines);
  }
}

void TMain::btnSuggestClick() {
  const kv::TSuggestedColumns suggestion = Parser->Suggestion();
  if (suggestion.Empty()) {
    Services.ShowMessage(this, QStringLiteral("Kein Vorschlag: Namen und Lage der Formularfelder "
                                              "lassen keine Bestellzeilen erkennen."));
    return;
  }
  const std::pair<TRichEdit*, const std::vector<std::string>*> columns[] = {
      {FMSTOCK, &suggestion.Stock}, {FMTEXT, &suggestion.Text}, {FMPRICE, &suggestion.Price}};
  // One undoable step per column, taken back together by one Ctrl+Z.
  std::vector<TRichEdit*> changed;
  Suggesting = true;
  for (const auto& [memo, lines] : columns) {
    QStringList text;
    for (const std::string& line : *lines) text.append(kv::AnsiToQString(line));
    if (memo->Lines() == text) continue;
    memo->ReplaceUndoably(text.join(QLatin1Char('\n')));
    changed.push_back(memo);
  }
  Suggesting = false;
  SuggestedColumns = std::move(changed);
}

bool TMain::UndoSuggestion() {
  if (SuggestedColumns.empty()) return false;
  const std::vector<TRichEdit*> columns = std::move(SuggestedColumns);
  SuggestedColumns.clear();
  Suggesting = true;
  for (TRichEdit* memo : columns) memo->undo();
  Suggesting = false;
  return true;
}

void TMain::FFBAPPLAYClick(QObject* sender) {
  if (Transferring) return;
  // A credit note gives no order lines, whatever the columns say.
  if (Parser->EDocument && Parser->EDocument->CreditNote) {
    Services.ShowMessage(this, kv::AnsiToQString(kv::CreditNoteText()));
    return;
  }
  // Nothing is sent unless the user agrees to what would go.
  const bool fromEDocument = Parser->EDocumentGivesLines();
  // The e-document in the PDF is what the supplier means; another source
  // stands in for it only when the user says so.
  if (!fromEDocument && Parser->EDocumentUnreadable &&
      Services.Ask(this,
                   kv::AnsiToQString(kv::UnreadableEDocumentQuestion(
                       Parser->EDocumentMessage, TableColumns || Parser->TableGivesColumns())),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
    return;
  if (!fromEDocument && ColumnsUnsaved()) {
    const QMessageBox::StandardButton answer =
        Services.Ask(this, UnsavedColumnsText(),
                     QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer == QMessageBox::Cancel) return;
    if (answer == QMessageBox::Yes && !ApplyColumns()) return;
  }
  int lines = 0, unreadable = 0;
  if (fromEDocument) {
    // Korvesta's tax rate, for lines without one, is read with the
    // transfer: only the document's own rates are counted here.
    for (const kv::TEDocRow& row : Parser->EDocumentOrderRows("")) {
      ++lines;
      unreadable += (row.Quantity.Unreadable ? 1 : 0) + (row.Price.Unreadable ? 1 : 0) +
                    (row.TaxRate.Unreadable ? 1 : 0) + (row.TextReplaced ? 1 : 0) +
                    (row.DescriptionUnreadable ? 1 : 0);
    }
  } else {
    const std::vector<kv::TOrderRow> rows = Parser->FormOrTableRows();
    lines = kv::OrderLineCount(rows);
    unreadable = kv::UnreadableValueCount(rows);
  }
  if (lines == 0) {
    Services.ShowMessage(this, NoLineText());
    return;
  }
  if (unreadable > 0 &&
      Services.Ask(this, UnreadableValuesText(unreadable), QMessageBox::Yes | QMessageBox::No,
                   QMessageBox::No) != QMessageBox::Yes)
    return;
  if (fromEDocument && Parser->EDocument->ForeignCurrency() &&
      Services.Ask(this, kv::AnsiToQString(kv::ForeignCurrencyQuestion(*Parser->EDocument)),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
    return;
  if (fromEDocument) {
    const std::string sumQuestion = kv::SumQuestion(kv::SumCheckOf(*Parser->EDocument));
    if (!sumQuestion.empty() &&
        Services.Ask(this, kv::AnsiToQString(sumQuestion), QMessageBox::Yes | QMessageBox::No,
                     QMessageBox::No) != QMessageBox::Yes)
      return;
  }

  // The exchanges with Korvesta can take long: the window keeps painting,
  // and clicks meanwhile are dropped, so that nothing is sent twice.
  QString failure;
  kv::TDeliveryResult delivery;
  Transferring = true;
  CloseAfterTransfer = false;
  kv::BeginBusyCursor();
  RunOffThread([this, &failure, &delivery] {
    try {
      delivery = Parser->ConvertAndTransfer({}, "PDF", kv::TransferSendToHost, 1);
    } catch (const std::exception& error) {
      failure = kv::AnsiToQString(error.what());
    } catch (...) {
      failure = QStringLiteral("Unbekannter Fehler");
    }
  });
  kv::EndBusyCursor();
  Transferring = false;
  if (HostAnswerPending) ApplyHostFolderAnswer();

  if (failure.isNull()) {
    switch (delivery.Delivery) {
      case kv::TDelivery::Delivered:
        TransferStatus = DeliveredText(lines, QTime::currentTime());
        UpdateStrip();
        if (sender == FFBAPPLAYCLOSE || CloseAfterTransfer) close();
        return;
      case kv::TDelivery::NotSent:
        failure = NotDeliveredText(kv::AnsiToQString(delivery.Reason));
        break;
      case kv::TDelivery::Unconfirmed:
        failure = UnconfirmedText();
        break;
    }
  }
  Services.ShowError(this, failure);
}

std::optional<kv::TTableColumns> TMain::TypedTableColumns() const {
  if (!TableColumns) return std::nullopt;
  try {
    return Parser->TableColumnsFor(FMSTOCK->Text(), FMTEXT->Text(), FMPRICE->Text());
  } catch (const kv::EKVError&) {
    // A form's fields may stand in the columns instead; without a form the
    // columns can only be the table's.
    if (Parser->FormFields.Count() == 0) throw;
    return std::nullopt;
  }
}

bool TMain::ColumnsUnsaved(kv::TKVJSON* columns) const {
  bool unsaved = false;
  const kv::TTableColumns& inUse = Parser->Table.Columns;
  for (const auto& [memo, name] : ColumnMemos()) {
    const std::string value = kv::TrimColumn(memo->Text());
    if (columns != nullptr) columns->SetStringByName(name, value);
    std::string stored;
    if (TableColumns)
      stored = memo == FMSTOCK ? inUse.Stock : memo == FMTEXT ? inUse.Text : inUse.Price;
    else if (Parser->Assignment)
      stored = Parser->Assignment->GetStringByName(name);
    unsaved = unsaved || value != stored;
  }
  return unsaved;
}

void TMain::btnPreviewClick() {
  if (Parser->EDocumentGivesLines()) {
    // The e-document's lines are what a transfer sends.
    const std::string tax = HostTaxRate();
    TPreviewForm form(Parser->EDocumentOrderRows(tax), kv::SumCheckOf(*Parser->EDocument).Text,
                      this);
    Services.ShowPreview(this, form);
    return;
  }
  // The columns as typed now, read by the same rules as the transfer.
  kv::TKVJSON columns;
  const bool unsaved = ColumnsUnsaved(&columns);
  std::vector<kv::TOrderRow> rows;
  try {
    if (const std::optional<kv::TTableColumns> table = TypedTableColumns())
      rows = Parser->TableOrderRows(Parser->TableWith(*table));
    else
      rows = Parser->OrderRows(columns);
  } catch (const std::exception& error) {
    Services.ShowError(this, kv::AnsiToQString(error.what()));
    return;
  }
  const std::string tax = HostTaxRate();
  TPreviewForm form(rows, kv::TaxRateOf(tax, kv::DecimalSeparator()), unsaved, this,
                    UnreadableEDocumentNote());
  Services.ShowPreview(this, form);
}

void TMain::btnOkClick() {
  if (ApplyColumns()) {
    FlatPanel1->hide();
    FlatPanel2->show();
  }
}

bool TMain::ApplyColumns() {
  // The panel stays open with what the user typed, so they can try again.
  if (Parser->AskHostForFolder) {
    Services.ShowError(this, HostSilentText());
    return false;
  }
  bool asTable = false;
  try {
    if (const std::optional<kv::TTableColumns> table = TypedTableColumns()) {
      Parser->SaveTableLayout(table->Stock, table->Text, table->Price);
      asTable = true;
    } else {
      Parser->SaveAssignment(FMSTOCK->Text(), FMTEXT->Text(), FMPRICE->Text());
    }
  } catch (const kv::EInOutError& error) {
    Services.ShowError(this, kv::AnsiToQString(kv::FileErrorText(error)));
    return false;
  } catch (const std::exception& error) {
    Services.ShowError(this, kv::AnsiToQString(error.what()));
    return false;
  }
  TransferStatus = QStringLiteral("Zuweisung gespeichert");
  if (asTable || TableColumns != Parser->TableGivesColumns()) {
    // The table was read again with the columns chosen, or a form's
    // assignment took its place: the list and the strip follow.
    RefreshAssignmentPanel();
    return true;
  }
  ColumnsAsSet = ColumnsText();
  // The form's trouble is gone with the new file.
  DocumentStatus.clear();
  UpdateStrip();
  return true;
}

void TMain::ApplyStripHeight() {
  if (layout() != nullptr) layout()->activate();
  if (Panel2->layout() != nullptr) Panel2->layout()->activate();
  HTMLabel6->resize(FlatPanel2->contentsRect().width(), HTMLabel6->height());
  FlatPanel2->setFixedHeight(StripHeightFor(HTMLabel6->MeasuredHeight()));
}

void TMain::RVDropFiles(const QStringList& files, bool& doDefault) {
  if (files.isEmpty()) return;
  doDefault = false;
  const std::string path = kv::OsQStringToAnsiPath(files.first());
  // A name the code page cannot hold would turn into "?" and name another
  // file, or none: say so instead of loading.
  if (kv::AnsiToQString(path) != files.first()) {
    Services.ShowError(this, QStringLiteral("Der Dateiname \"%1\" enthält Zeichen, die in der "
                                            "Codepage nicht darstellbar sind.")
                                 .arg(files.first()));
    return;
  }
  PdfPath = path;
  QCoreApplication::postEvent(this, new QEvent(WM_LOADPDF));
}

void TMain::RVRVMouseUp() {
  // With the blank as the only delimiter the view's word selection takes the
  // whole token: article numbers and amounts stay in one piece.
  const QString delimiters = RV->WordDelimiters();
  RV->SetWordDelimiters(QStringLiteral(" "));
  if (!RV->SelectedText().contains(QLatin1Char(' '))) RV->SelectWordAtCaret();
  RV->SetWordDelimiters(delimiters);
}

void TMain::TimerForeGroundTimer() {
  if (!Closing && isVisible() && QApplication::activeWindow() != this) {
    Services.BringToTop(this);
  }
}

void TMain::HTMLabel6AnchorClick(const QString& href) {
  // "Übernehmen" of a similar layout: its columns, stored only by "Anwenden".
  if (href == QLatin1String("s") && Parser->NearAssignment)
    SetColumns(Parser->NearAssignment.get());
  if (btnOk->icon().isNull()) {
    // Loading the icons loads the image plugins: a start that never opens
    // the panel does not wait for them.
    FHIDE->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    btnOk->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
  }
  FlatPanel1->show();
  FlatPanel2->hide();
}

void TMain::FHIDEClick() {
  FlatPanel1->hide();
  FlatPanel2->show();
}

void TMain::HTMLabel2AnchorClick() {
  for (const char* line : {"INPUT1", "INPUT3", "INPUT5", "INPUT7", "INPUT9"}) {
    FMSTOCK->AddLine(QLatin1String(line));
  }
  for (const char* line : {"INPUT2", "INPUT4", "INPUT6", "INPUT8", "INPUT10"}) {
    FMTEXT->AddLine(QLatin1String(line));
  }
}

void TMain::FlatPanel1Resize() {
  // Measured from the client area's right edge, inside the panel's frame.
  const QRect client = FlatPanel1->contentsRect();
  FHIDE->move(client.x() + client.width() - FHIDE->width() - 5, FHIDE->y());
}

void TMain::FMCONTENTMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
  if (!DragSource->DetectDrag(FMCONTENT, QPoint(x, y))) return;
  const auto record = std::make_unique<kv::TDragDataRecord>();
  record->Clear();
  DragSource->StartDrag(FMCONTENT, button, shift, x, y, *record);
}

void TMain::ContentDragText(QWidget* control, std::string& text) {
  text.clear();
  auto* list = qobject_cast<QListWidget*>(control);
  if (list == nullptr || FMCONTENT->count() == 0) return;
  const QListWidgetItem* current = FMCONTENT->currentItem();
  if (current == nullptr || !current->isSelected()) FMCONTENT->setCurrentRow(0);
  const QListWidgetItem* entry = list->item(FMCONTENT->currentRow());
  if (entry == nullptr) return;
  // The field's title; an entry without "=" has none. A table's token is
  // the entry itself.
  const std::string line = kv::QStringToAnsi(entry->text());
  if (TableColumns && FMCONTENT->currentRow() < static_cast<int>(Parser->Table.Tokens.size())) {
    text = line;
    return;
  }
  const std::size_t equals = line.find('=');
  if (equals != std::string::npos) text = line.substr(0, equals);
}

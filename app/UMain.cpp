#include "app/UMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMessageBox>
#include <QStyle>
#include <QTime>
#include <QTimer>
#include <array>
#include <exception>
#include <utility>

#include "app/UPreview.h"
#include "ui/UBusyCursor.h"
#include "ui/UControls.h"
#include "ui/ULookAndFeel.h"
#include "ui/UMonitors.h"
#include "ui/UOffThread.h"
#include "ui/UQtText.h"
#include "util/CodePage.h"
#include "util/Errors.h"
#include "util/Folders.h"
#include "util/Settings.h"
#include "util/StringList.h"
#include "util/TextUtils.h"

namespace {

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

TMain::~TMain() = default;

QString TMain::Q(const std::string& text) {
  return kv::AnsiToQString(text);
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

QString TMain::LinesStripText(bool table) {
  QString text = QStringLiteral("<A href=\"l\">Zeilen ansehen</A>");
  if (table) text += QStringLiteral(" · <A href=\"x\">Spalten ändern</A>");
  return text;
}

QString TMain::TableInstructionsText(bool withForm) {
  return QStringLiteral(
             "Die Bestellzeilen kommen aus der Tabelle im PDF. Ziehen Sie Überschriften der "
             "Tabelle in die Zielspalten, um die Spalten zu ändern, und speichern Sie sie mit "
             "<B>Anwenden</B> für alle PDFs dieser Tabelle. <B>Vorschlag</B> stellt die erkannten "
             "Spalten wieder her.%1<br><b>Überschriften der Tabelle und Formularfelder:")
      .arg(withForm ? QStringLiteral("  <A href=\"x\">Beispiel eintragen</A>") : QString());
}

QString TMain::EDocumentInstructionsText(const QString& kind) {
  return QStringLiteral(
             "Die Bestellzeilen kommen aus der %1 im PDF: keine Zuweisung nötig. "
             "<A href=\"l\">Zeilen ansehen</A><br><b>Formularfelder:")
      .arg(kind.toHtmlEscaped());
}

QString TMain::InstructionsText() {
  return QStringLiteral(
      "Tragen Sie <B>einmalig </B>für diese PDF-Datei die entsprechenden Formularfelder in die "
      "Zielspalten ein (Drag and Drop möglich). Mindestent <B>Text</B> wird benötigt.<br>Wenn "
      "sich die Formularfelder ändern, müssen Sie die Zuweisung wiederholen.  <A "
      "href=\"x\">Beispiel eintragen</A><br><b>Erkannter Inhalt:");
}

QString TMain::NotDeliveredText(const QString& reason) {
  return Q(kv::NotDeliveredText(kv::QStringToAnsi(reason)));
}

QString TMain::DeliveredText(int lines, const QTime& at) {
  return Q(kv::DeliveredText(lines, kv::QStringToAnsi(at.toString(QStringLiteral("HH:mm")))));
}

void TMain::FormCreate() {
  // A failure here must not end the process before there is a window: it is
  // shown once the window runs, and the tool stays usable.
  QString failure;
  std::unique_ptr<kv::TPDFParser> parser;
  try {
    parser = Services.MakeParser();
  } catch (const std::exception& error) {
    failure = Q(error.what());
  }
  if (!parser) parser = std::make_unique<kv::TPDFParser>();
  Use = std::make_unique<kv::TSession>(std::move(parser), static_cast<kv::ISessionOwner&>(*this));
  try {
    kv::SetMonitorNumber(kv::ReadMonitorNumber(Params));
    kv::SetUpLookAndFeel(*this, true);
  } catch (const std::exception& error) {
    if (failure.isNull()) failure = Q(error.what());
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

void TMain::FitToWorkArea() {
  kv::FitFormToWorkArea(*this);
}

bool TMain::event(QEvent* event) {
  if (event->type() == QEvent::Show && !property("FittedShown").toBool()) {
    // The frame is known a moment after the first show.
    setProperty("FittedShown", true);
    for (const int delay : {0, 300}) QTimer::singleShot(delay, this, [this] { FitToWorkArea(); });
  }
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
  kv::TLoadReport report{{}, {}, false};
  TimerForeGround->stop();
  kv::BeginBusyCursor();
  try {
    RV->Clear();
    HTMLabel1->SetHTMLText(Q(PdfPath));
    if (kv::FileExistsLenient(PdfPath)) {
      LoadDocumentLive();
      if (CloseAfterLoad) throw TClosing();
      const kv::TPDFParser& parser = Use->Parser();
      Services.SetClipboardText(Q(parser.TextLines.Text()));
      ShownCharacters = 0;
      QStringList shown = ViewLines(parser.TextLines.Strings);
      report = Use->LoadReport();
      // A file that exists but cannot be read says why, in the view only.
      if (!report.ViewNote.empty()) shown.append(Q(report.ViewNote));
      // What was left out or cut short is said after the text is shown; a
      // document that gave no page at all says it in the view instead.
      if (shown.isEmpty() && !report.Notice.empty()) {
        shown = Q(report.Notice).split(QLatin1Char('\n'));
        report.Notice.clear();
      }
      RV->Clear();  // the pages shown while they came
      RV->AddLines(shown);
      RV->Format();
      RV->Deselect();
      Use->RefreshPanel();
    }
    FlatPanel2->show();
    FlatPanel1->hide();
    ApplyStripHeight();
  } catch (const TClosing&) {
    // The window was closed during the load: nothing more to show.
  } catch (const std::exception& error) {
    failure = Q(error.what());
  } catch (...) {
    failure = Q(kv::UnknownErrorText());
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
  Use->ApplyPendingHostAnswer();
  QCoreApplication::processEvents();
  TimerForeGround->start();
  if (!failure.isNull())
    Services.ShowError(this, failure);
  else if (!report.Notice.empty() && !report.NoticeIsInformation)
    Services.ShowError(this, Q(report.Notice));
  Q_EMIT LoadCycleDone();
}

QStringList TMain::ViewLines(const std::vector<std::string>& lines) {
  QStringList shown;
  for (const std::string& line : lines) {
    if (ShownCharacters >= ViewCharacterLimit) break;
    // Leading blanks stay: they keep the page's columns.
    if (IsBlankLine(line)) continue;
    QString text = Q(line);
    ShownCharacters += text.size();
    if (ShownCharacters >= ViewCharacterLimit) {
      shown.append(ViewCutText());
      break;
    }
    shown.append(std::move(text));
  }
  return shown;
}

void TMain::LoadDocumentLive() {
  // First page first: each page is shown as it comes and the strip says how
  // far the load is; LoadPdf shows the whole text once more at the end.
  const QString strip = HTMLabel6->HTMLText();
  ShownCharacters = 0;
  kv::TPDFParser& parser = Use->Parser();
  Use->Load(PdfPath, [this, &parser](int pageNumber, int pageCount, const std::string& text) {
    kv::TStringList page;
    page.SetText(text);
    // The window holds the page again for the clipboard (the text and its
    // UTF-16 form) and the view: counted with what the parser holds, so that
    // the reader is stopped before the whole passes the memory limit.
    const qsizetype before = ShownCharacters;
    QStringList lines = ViewLines(page.Strings);
    parser.HeldBytes += static_cast<long long>(text.size()) * 3 +
                        static_cast<long long>(ShownCharacters - before) * ViewBytesPerCharacter;
    const QString progress = Q(kv::PageProgressText(pageNumber, pageCount));
    QMetaObject::invokeMethod(
        this,
        [this, lines, progress] {
          if (!Use->Loading()) return;  // came after the load's end
          RV->AddLines(lines);
          RV->Format();
          HTMLabel6->SetHTMLText(progress);
        },
        Qt::QueuedConnection);
  });
  HTMLabel6->SetHTMLText(strip);
}

void TMain::RunOffThread(const std::function<void()>& work) {
  // A load shows the busy cursor for its whole cycle, the rest while they run.
  const bool busy = !Use->Loading();
  if (busy) kv::BeginBusyCursor();
  // A load posted meanwhile (a drop just before this one) is dropped.
  kv::RunOffThread(
      work,
      [this] {
        if (Use->Loading()) Use->CancelLoad();
      },
      WM_LOADPDF);
  if (busy) kv::EndBusyCursor();
}

std::string TMain::HostTaxRate() {
  const std::string tax = Use->HostTaxRate();
  if (CloseAfterQuestion) {
    CloseAfterQuestion = false;
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  }
  return tax;
}

bool TMain::eventFilter(QObject* watched, QEvent* event) {
  // In a column the edit takes Ctrl+Z itself: a suggestion goes back whole.
  if (event->type() == QEvent::KeyPress && !SuggestedColumns.empty() &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Undo) &&
      qobject_cast<TRichEdit*>(watched) != nullptr)
    return UndoSuggestion();
  return QWidget::eventFilter(watched, event);
}

void TMain::closeEvent(QCloseEvent* event) {
  if (Use->AskingHost()) {
    // Korvesta's answer is still awaited on another thread: close after it.
    CloseAfterQuestion = true;
    event->ignore();
    return;
  }
  if (Use->Transferring()) {
    // The order lines are on their way: the window closes once it is known
    // that they arrived; the strip says so at once.
    CloseAfterTransfer = true;
    Use->CloseAfterTransfer();
    event->ignore();
    return;
  }
  if (Use->Loading()) {
    // The parser must not be freed while it works: stop it, close after.
    CloseAfterLoad = true;
    Use->CancelLoad();
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

kv::TColumns TMain::TypedColumns() const {
  return {FMSTOCK->Text(), FMTEXT->Text(), FMPRICE->Text()};
}

bool TMain::ColumnsUntouched() const {
  return ColumnsText() == ColumnsAsSet;
}

void TMain::PanelChanged() {
  QStringList entries;
  for (const std::string& entry : Use->PanelEntries()) entries.append(Q(entry));
  FMCONTENT->SetItems(entries);
  SetColumns(Use->ColumnsAsSet());
}

QString TMain::StripLinks() const {
  const kv::TStrip& strip = Use->Strip();
  switch (strip.Links) {
    case kv::TStripLinks::Form:
      return strip.Anchor == kv::TAnchor::Found  ? FoundStripText()
             : strip.Anchor == kv::TAnchor::Near ? NearStripText()
                                                 : PlainStripText();
    case kv::TStripLinks::Table: {
      QString text = LinesStripText(true);
      if (strip.Anchor == kv::TAnchor::Found)
        text += QStringLiteral(" <b><font color=\"clred\" font>Es wurden Zuweisungen erkannt!");
      if (strip.Anchor == kv::TAnchor::Near)
        text +=
            QStringLiteral(" · <b>Ähnliche Zuweisung gefunden.</b> <A href=\"s\">Übernehmen</A>");
      return text;
    }
    case kv::TStripLinks::EDocument:
      break;
  }
  return LinesStripText(false);
}

void TMain::StripChanged() {
  const kv::TStrip& strip = Use->Strip();
  // The transfer, the source with its sum, the warnings, then the links: at
  // most four lines, the last one left out said by "…".
  constexpr qsizetype MaxLines = 4;
  QStringList lines;
  for (const std::string* status :
       {&strip.TransferStatus, &strip.DocumentStatus, &strip.HostStatus})
    if (!status->empty())
      for (const QString& line : Q(*status).split(QLatin1Char('\n')))
        lines.append(line.toHtmlEscaped());
  const QString links = StripLinks();
  const qsizetype room = MaxLines - (links.isEmpty() ? 0 : 1);
  if (lines.size() > room) {
    lines = lines.mid(0, room - 1);
    lines.append(QStringLiteral("…"));
  }
  if (!links.isEmpty()) lines.append(links);
  HTMLabel6->SetHTMLText(lines.join(QStringLiteral("<br>")));
  ApplyStripHeight();
  ShowPanelText();
}

void TMain::ShowPanelText() {
  QString text;
  const kv::TStrip& strip = Use->Strip();
  // Strip and panel take turns: what the strip says of the last transfer
  // stands at the top of the open panel.
  if (!strip.TransferStatus.empty())
    text = QStringLiteral("<b>") + Q(strip.TransferStatus).toHtmlEscaped() +
           QStringLiteral("</b><br>");
  const kv::TPDFParser& parser = Use->Parser();
  if (strip.Links == kv::TStripLinks::EDocument && parser.EDocument)
    text += EDocumentInstructionsText(Q(parser.EDocument->KindText()));
  else if (Use->TableColumns())
    // A form's fields stand below the table's captions: its example too.
    text += TableInstructionsText(parser.FormFields.Count() > 0);
  else
    text += InstructionsText();
  HTMLabel2->SetHTMLText(text);
  if (FlatPanel1->OnResize) FlatPanel1->OnResize();
}

kv::TAnswer TMain::Ask(const kv::TQuestion& question) {
  const QMessageBox::StandardButtons buttons =
      QMessageBox::Yes | (question.WithNo ? QMessageBox::No : QMessageBox::NoButton) |
      (question.WithCancel ? QMessageBox::Cancel : QMessageBox::NoButton);
  const QMessageBox::StandardButton preset =
      question.Default == kv::TAnswer::Cancel ? QMessageBox::Cancel
      : question.Default == kv::TAnswer::Yes  ? QMessageBox::Yes
                                              : QMessageBox::No;
  switch (Services.Ask(this, Q(question.Text), buttons, preset, Q(question.YesText),
                       Q(question.NoText))) {
    case QMessageBox::Yes:
      return kv::TAnswer::Yes;
    case QMessageBox::No:
      return kv::TAnswer::No;
    default:
      return kv::TAnswer::Cancel;
  }
}

void TMain::Post(std::function<void()> work) {
  QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

QString TMain::ColumnLineInfo(const QString& line, bool& known) const {
  const kv::TColumnMark mark = Use->MarkOf(kv::QStringToAnsi(line));
  known = mark.Known;
  if (!mark.Field) return Q(mark.Info);
  return Q(mark.Info) + QStringLiteral(" = ") + TListBox::DisplayText(Q(mark.FieldValue));
}

QString TMain::ColumnsText() const {
  QString text;
  for (TRichEdit* memo : ColumnMemos()) text += memo->toPlainText() + QChar(0);
  return text;
}

std::array<QStringList, 3> TMain::ColumnLines(const kv::TColumns& columns) {
  std::array<QStringList, 3> lines;
  const std::array<const std::string*, 3> texts = {&columns.Stock, &columns.Text, &columns.Price};
  for (size_t i = 0; i < texts.size(); ++i) {
    kv::TStringList stored;
    stored.SetText(*texts[i]);
    for (const std::string& line : stored.Strings) lines[i].append(Q(line));
  }
  return lines;
}

void TMain::SetColumns(const kv::TColumns& columns) {
  const std::array<QStringList, 3> lines = ColumnLines(columns);
  for (size_t i = 0; i < lines.size(); ++i) ColumnMemos()[i]->SetLines(lines[i]);
  ColumnsAsSet = ColumnsText();
}

void TMain::btnSuggestClick() {
  const kv::TColumns suggestion = Use->Suggestion();
  if (suggestion.Text.empty()) {
    Services.ShowMessage(this, Q(kv::NoSuggestionText()));
    return;
  }
  const std::array<QStringList, 3> lines = ColumnLines(suggestion);
  // One undoable step per column, taken back together by one Ctrl+Z.
  std::vector<TRichEdit*> changed;
  Suggesting = true;
  for (size_t i = 0; i < lines.size(); ++i) {
    TRichEdit* memo = ColumnMemos()[i];
    if (memo->Lines() == lines[i]) continue;
    memo->ReplaceUndoably(lines[i].join(QLatin1Char('\n')));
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
  if (Use->Transferring()) return;
  CloseAfterTransfer = false;
  const kv::TTransferOutcome outcome = Use->Transfer(sender == FFBAPPLAYCLOSE);
  // A close asked for meanwhile is carried out only when Korvesta has the
  // lines; otherwise it is dropped, and the next close works at once.
  const bool closeNow = std::exchange(CloseAfterTransfer, false);
  if (outcome.End == kv::TTransferEnd::Delivered) {
    if (outcome.CloseWindow || closeNow) close();
    return;
  }
  if (outcome.Message.empty()) return;
  if (outcome.MessageIsError)
    Services.ShowError(this, Q(outcome.Message));
  else
    Services.ShowMessage(this, Q(outcome.Message));
}

void TMain::btnPreviewClick() {
  kv::TPDFParser& parser = Use->Parser();
  if (parser.EDocumentGivesLines()) {
    // The e-document's lines are what a transfer sends.
    const std::string tax = HostTaxRate();
    TPreviewForm form(parser.EDocumentOrderRows(tax), kv::SumCheckOf(*parser.EDocument).Text, this);
    Services.ShowPreview(this, form);
    return;
  }
  kv::TPrintedLines rows;
  try {
    rows = Use->PreviewLines();
  } catch (const std::exception& error) {
    Services.ShowError(this, Q(error.what()));
    return;
  }
  const std::string tax = HostTaxRate();
  const QString note = parser.EDocumentUnreadable
                           ? Q(kv::UnreadableEDocumentNote(parser.EDocumentMessage))
                           : QString();
  // Where the lines come from, or what goes while the columns are not stored.
  const kv::TLinesFrom from = Use->LinesFrom();
  const QString source =
      Use->ColumnsUnsaved() ? Q(kv::UnsavedPreviewText(from)) : Q(kv::LinesFromFooterText(from));
  TPreviewForm form(rows, kv::TaxRateOf(tax, kv::DecimalSeparator()), source, this, note);
  Services.ShowPreview(this, form);
}

void TMain::btnOkClick() {
  if (const std::string error = Use->Apply(); !error.empty()) {
    // The panel stays open with what the user typed, so they can try again.
    Services.ShowError(this, Q(error));
    return;
  }
  FlatPanel1->hide();
  FlatPanel2->show();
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
  if (Q(path) != files.first()) {
    Services.ShowError(this, Q(kv::UnmappableFileNameText("%1")).arg(files.first()));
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
  if (href == QLatin1String("l")) {
    btnPreviewClick();
    return;
  }
  // "Übernehmen" of a similar layout: its columns, stored only by "Anwenden".
  if (href == QLatin1String("s")) {
    if (const kv::TColumns near = Use->NearColumns(); !near.Empty()) SetColumns(near);
  }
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

void TMain::HTMLabel2AnchorClick(const QString& href) {
  if (href == QLatin1String("l")) {
    btnPreviewClick();
    return;
  }
  // "Beispiel eintragen": one step that one Ctrl+Z takes back, as "Vorschlag".
  const std::pair<TRichEdit*, std::array<const char*, 5>> examples[] = {
      {FMSTOCK, {"INPUT1", "INPUT3", "INPUT5", "INPUT7", "INPUT9"}},
      {FMTEXT, {"INPUT2", "INPUT4", "INPUT6", "INPUT8", "INPUT10"}}};
  std::vector<TRichEdit*> changed;
  Suggesting = true;
  for (const auto& [memo, lines] : examples) {
    QStringList text = memo->Lines();
    for (const char* line : lines) text.append(QLatin1String(line));
    memo->ReplaceUndoably(text.join(QLatin1Char('\n')));
    changed.push_back(memo);
  }
  Suggesting = false;
  SuggestedColumns = std::move(changed);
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
  if (entry != nullptr)
    text = Use->DragText(FMCONTENT->currentRow(), kv::QStringToAnsi(entry->text()));
}

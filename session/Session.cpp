#include "session/Session.h"

#include <ctime>
#include <exception>
#include <optional>

#include "edoc/EDocRows.h"
#include "session/PreviewRows.h"
#include "session/SessionTexts.h"
#include "util/Errors.h"
#include "util/Folders.h"
#include "util/StringList.h"
#include "util/TextUtils.h"

namespace kv {
namespace {

std::string LocalClockText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[8];
  std::strftime(text, sizeof text, "%H:%M", &local);
  return text;
}

}  // namespace

TSession::TSession(std::unique_ptr<TPDFParser> parser, ISessionOwner& owner)
    : ClockText(LocalClockText), Doc(std::move(parser)), Owner(owner) {}

TSession::~TSession() {
  // The question holds no part of the session, but its answer is posted
  // here: nobody waits for it any more, so its retries end at once.
  if (HostQuestion.joinable()) {
    if (Doc->Host.StopAsking) Doc->Host.StopAsking();
    HostQuestion.join();
  }
}

void TSession::Load(const std::string& path,
                    std::function<void(int, int, const std::string&)> pageArrived) {
  StripState.TransferStatus.clear();
  Delivered = 0;
  if (Doc->AskHostForFolder) AskHostForFolder();
  LoadRunning = true;
  Doc->CancelRequested = false;
  Doc->PageArrived = std::move(pageArrived);
  Owner.RunOffThread([parser = Doc.get(), &path] {
    try {
      parser->LoadDocument(path);
    } catch (...) {
      // Only memory can run out here; what was read stays.
    }
  });
  Doc->PageArrived = nullptr;
  LoadRunning = false;
  // A cancel the user asked for is no error: the strip says how far it came.
  if (Doc->LoadCancelled && Doc->TextLines.Count() > 0) StripState.TransferStatus = Doc->LoadError;
}

TLoadReport TSession::LoadReport() const {
  TLoadReport report{{}, {}, Doc->LoadCancelled};
  // An XML file says what is wrong with it in its own words, and so does a
  // reader process that ended before the document opened.
  const bool readerEnded = Doc->OpenFailure == TPdfOpenFailure::ReaderEnded;
  if ((Doc->XmlFile || readerEnded) && !Doc->DocumentOpened)
    report.ViewNote = Doc->LoadError;
  else
    report.ViewNote = UnreadableDocumentText(Doc->OpenFailure);
  // A cancel after some pages is said in the strip; before the first page
  // the view says it.
  if (Doc->DocumentOpened && (!Doc->LoadCancelled || Doc->TextLines.Count() == 0))
    report.Notice = Doc->LoadError;
  return report;
}

void TSession::AskHostForFolder() {
  if (HostQuestionRunning || !Doc->AskHostForFolder) return;
  if (HostQuestion.joinable()) HostQuestion.join();
  HostQuestionRunning = true;
  HostThreadDone = false;
  HostQuestion = std::thread([this, ask = Doc->Host.ReadSetting] {
    std::string answer;
    try {
      if (ask) answer = ask("DBPATH");
    } catch (...) {
      // No answer, as from a Korvesta that does not run.
    }
    {
      const std::lock_guard<std::mutex> lock(HostThreadLock);
      HostThreadAnswer = std::move(answer);
      HostThreadDone = true;
    }
    HostThreadEnded.notify_all();
    Owner.Post([this] { HostQuestionEnded(); });
  });
}

void TSession::HostQuestionEnded() {
  // Also reached by a wait for the answer: the posted call then finds it done.
  if (!HostQuestionRunning) return;
  HostQuestion.join();
  HostQuestionRunning = false;
  HostAnswer = std::move(HostThreadAnswer);
  HostAnswerPending = true;
  // The parser is the load's while it runs: the answer waits for its end.
  if (!LoadRunning && !TransferRunning) ApplyPendingHostAnswer();
}

bool TSession::WaitForHostFolder() {
  if (!Doc->AskHostForFolder) return true;
  AskHostForFolder();
  Owner.RunOffThread([this] {
    std::unique_lock<std::mutex> lock(HostThreadLock);
    HostThreadEnded.wait(lock, [this] { return HostThreadDone; });
  });
  HostQuestionEnded();
  ApplyPendingHostAnswer();
  return !Doc->AskHostForFolder;
}

void TSession::ApplyPendingHostAnswer() {
  if (!HostAnswerPending) return;
  HostAnswerPending = false;
  if (HostAnswer.empty()) {
    StripState.HostStatus = HostSilentText();
    Owner.StripChanged();
    return;
  }
  StripState.HostStatus.clear();
  Doc->UseAssignmentFolder(TPDFParser::AssignmentFolderFor(HostAnswer));
  // What the user typed meanwhile stays; untouched columns get the layout's
  // assignment.
  if (Doc->DocumentOpened && Owner.ColumnsUntouched())
    RefreshPanel();
  else
    Owner.StripChanged();
}

void TSession::RefreshPanel() {
  TableCols = Doc->TableGivesColumns();
  Entries.clear();
  if (TableCols) {
    // The table's header tokens stand where the fields stand, and the
    // columns hold the tokens in use; a form's fields follow the tokens, so
    // that its fields can still be assigned.
    TStringList titles;
    for (const std::string& token : Doc->Table.Tokens) {
      Entries.push_back(token);
      titles.Add(token + "=");
    }
    for (const std::string& field : Doc->FormFields.Strings) {
      Entries.push_back(field);
      titles.Add(field);
    }
    FieldIndex = TFieldIndex(titles);
    SetColumns = Doc->Table.Columns;
  } else {
    Entries = Doc->FormFields.Strings;
    // Looked up once per line on every edit, so indexed.
    FieldIndex = TFieldIndex(Doc->FormFields);
    SetColumns = Doc->Assignment ? ColumnsOf(*Doc->Assignment) : TColumns{};
  }
  StripState.Links = LinksNow();
  if (TableCols && (Doc->Table.FromStoredLayout || Doc->AssignmentFound))
    StripState.Anchor = TAnchor::Found;
  else if (!TableCols && Doc->Assignment)
    StripState.Anchor = Doc->AssignmentFound ? TAnchor::Found : TAnchor::Plain;
  else
    // A form that also prints a table may still have a similar layout's
    // assignment.
    StripState.Anchor = Doc->NearAssignment ? TAnchor::Near : TAnchor::Plain;
  StripState.DocumentStatus = DocumentStatusText();
  Owner.PanelChanged();
  Owner.StripChanged();
}

std::string TSession::DocumentStatusText() const {
  std::vector<std::string> lines;
  if (Doc->EDocument)
    lines.push_back(EDocumentStripText(*Doc->EDocument));
  else if (Doc->EDocumentUnreadable)
    lines.push_back(UnreadableEDocumentNote(Doc->EDocumentMessage));
  else if (!Doc->EDocumentMessage.empty())
    lines.push_back(Doc->EDocumentMessage);
  if (TableCols) {
    // The table's rows checked against its printed total, as an e-document's.
    const TPrintedLines printed = TableLines(Doc->Table);
    std::string line = TableFoundText(Doc->Table) + ", " + printed.Sum.Text;
    if (printed.GrossPrices) line += Utf8ToAnsi(u8", Bruttopreise (inkl. MwSt.)");
    lines.push_back(std::move(line));
  }
  for (const std::string* problem : {&Doc->AssignmentProblem, &Doc->TableProblem})
    if (!problem->empty()) lines.push_back(*problem);
  // An XML file that cannot be read says why here too, not only in the view.
  if (Doc->XmlFile && !Doc->DocumentOpened && !Doc->LoadError.empty())
    lines.push_back(Doc->LoadError);
  else if (Doc->DocumentOpened && !Doc->EDocument && !TableCols && Doc->FormFields.Count() == 0 &&
           !Doc->Assignment)
    lines.push_back(NothingFoundText());
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

TStripLinks TSession::LinksNow() const {
  if (Doc->EDocumentGivesLines()) return TStripLinks::EDocument;
  if (TableCols) return TStripLinks::Table;
  // The form's link says what holds without a form too: text can be copied.
  return TStripLinks::Form;
}

TColumnMark TSession::MarkOf(const std::string& line) const {
  // Matched as the conversion matches a title: trimmed, without regard to case.
  const std::string title = Trim(line);
  if (title.empty()) return {};
  const int index = FieldIndex.Find(title);
  if (index < 0) return {false, UnknownColumnInfo(TableCols), false, {}};
  const int tokens = TableCols ? static_cast<int>(Doc->Table.Tokens.size()) : 0;
  if (index < tokens)
    return {true, TableColumnInfo(Doc->Table.Tokens[static_cast<size_t>(index)]), false, {}};
  const std::string& entry = Doc->FormFields[index - tokens];
  const size_t equals = entry.find('=');
  return {true, entry.substr(0, equals), true,
          equals == std::string::npos ? std::string() : entry.substr(equals + 1)};
}

std::string TSession::DragText(int entry, const std::string& line) const {
  if (TableCols && entry < static_cast<int>(Doc->Table.Tokens.size())) return line;
  // A field's title; an entry without "=" has none.
  const size_t equals = line.find('=');
  return equals == std::string::npos ? std::string() : line.substr(0, equals);
}

TColumns TSession::Suggestion() const {
  TColumns suggestion = Doc->Suggestion();
  // A table's columns as detected come back the same way.
  if (suggestion.Text.empty() && TableCols) suggestion = Doc->Table.Columns;
  return suggestion;
}

TLinesFrom TSession::LinesFrom() const {
  switch (Doc->LineSource()) {
    case TLineSource::EDocument:
      return TLinesFrom::EDocument;
    case TLineSource::Assignment:
      return TLinesFrom::Assignment;
    case TLineSource::Table:
      return Doc->Table.FromStoredLayout ? TLinesFrom::TableStored : TLinesFrom::TableDetected;
    case TLineSource::None:
      break;
  }
  return TLinesFrom::None;
}

TColumns TSession::NearColumns() const {
  return Doc->NearAssignment ? ColumnsOf(*Doc->NearAssignment) : TColumns{};
}

std::optional<TColumns> TSession::TypedTableColumns() const {
  if (!TableCols) return std::nullopt;
  try {
    return Doc->TableColumnsFor(Owner.TypedColumns());
  } catch (const EKVError&) {
    // A form's fields may stand in the columns instead; without a form the
    // columns can only be the table's.
    if (Doc->FormFields.Count() == 0) throw;
    return std::nullopt;
  }
}

bool TSession::ColumnsUnsaved() const {
  const TColumns typed = Owner.TypedColumns();
  TColumns inUse;
  if (TableCols)
    inUse = Doc->Table.Columns;
  else if (Doc->Assignment)
    inUse = ColumnsOf(*Doc->Assignment);
  return TrimColumns(typed) != inUse;
}

std::string TSession::Apply() {
  // The panel stays open with what the user typed, so they can try again.
  if (!WaitForHostFolder()) return HostSilentText();
  bool asTable = false;
  try {
    if (const std::optional<TColumns> table = TypedTableColumns()) {
      Doc->SaveTableLayout(*table);
      asTable = true;
    } else {
      Doc->SaveAssignment(Owner.TypedColumns());
    }
  } catch (const EInOutError& error) {
    return FileErrorText(error);
  } catch (const std::exception& error) {
    return error.what();
  }
  StripState.TransferStatus = AssignmentSavedText();
  if (asTable || TableCols != Doc->TableGivesColumns()) {
    // The table was read again with the columns chosen, or a form's
    // assignment took its place: the list and the strip follow.
    RefreshPanel();
    return {};
  }
  SetColumns = Doc->Assignment ? ColumnsOf(*Doc->Assignment) : TColumns{};
  // The form's trouble is gone with the new file.
  StripState.DocumentStatus.clear();
  Owner.StripChanged();
  return {};
}

TPrintedLines TSession::PreviewLines() const {
  // The columns as typed now, read by the same rules as the transfer.
  if (const std::optional<TColumns> table = TypedTableColumns())
    return TableLines(Doc->TableWith(*table));
  TKVJSON columns;
  StoreColumns(columns, TrimColumns(Owner.TypedColumns()));
  return Doc->OrderLines(columns);
}

std::string TSession::HostTaxRate() {
  // A silent Korvesta takes a whole pipe deadline: the owner keeps painting
  // meanwhile; the worker touches nothing of the parser.
  std::string tax;
  HostAsked = true;
  Owner.RunOffThread([&tax, ask = Doc->Host.ReadSetting] {
    try {
      if (ask) tax = ask("TAXH");
    } catch (...) {
      // No answer, as from a Korvesta that does not run.
    }
  });
  HostAsked = false;
  // Korvesta answers again: its data folder may come now too.
  if (!tax.empty()) AskHostForFolder();
  return tax;
}

TAnswer TSession::Ask(TQuestionKind kind, std::string text, bool withCancel) {
  TQuestion question{};
  question.Kind = kind;
  question.Text = std::move(text);
  question.WithCancel = withCancel;
  question.Default = withCancel ? TAnswer::Cancel : TAnswer::No;
  return Owner.Ask(question);
}

void TSession::CloseAfterTransfer() {
  if (!TransferRunning) return;
  StripState.TransferStatus = TransferClosingText();
  Owner.StripChanged();
}

TTransferOutcome TSession::Transfer(bool andClose) {
  TTransferOutcome outcome;
  if (TransferRunning) return outcome;
  // A credit note gives no order lines, whatever the columns say.
  if (Doc->EDocument && Doc->EDocument->CreditNote)
    return {TTransferEnd::Refused, CreditNoteText()};
  // Nothing is sent unless the user agrees to what would go.
  const bool fromEDocument = Doc->EDocumentGivesLines();
  // The e-document in the PDF is what the supplier means; another source
  // stands in for it only when the user says so.
  if (!fromEDocument && Doc->EDocumentUnreadable &&
      Ask(TQuestionKind::UnreadableEDocument,
          UnreadableEDocumentQuestion(Doc->EDocumentMessage,
                                      TableCols || Doc->TableGivesColumns())) != TAnswer::Yes)
    return outcome;
  // The stored columns decide the lines: a data folder that Korvesta has not
  // named yet may come now.
  if (!fromEDocument) WaitForHostFolder();
  if (!fromEDocument && ColumnsUnsaved()) {
    // The second button says what goes instead of the typed columns.
    const TLinesFrom inUse = LinesFrom();
    const TQuestion question{.Kind = TQuestionKind::UnsavedColumns,
                             .Text = UnsavedColumnsText(),
                             .WithCancel = true,
                             .Default = TAnswer::Cancel,
                             .YesText = ApplyAndTransferText(),
                             .NoText = TransferInUseText(inUse),
                             .WithNo = inUse != TLinesFrom::None};
    const TAnswer answer = Owner.Ask(question);
    if (answer == TAnswer::Cancel || (answer == TAnswer::No && !question.WithNo)) return outcome;
    if (answer == TAnswer::Yes) {
      if (std::string error = Apply(); !error.empty())
        return {TTransferEnd::Failed, std::move(error), true};
    }
  }
  // Counted as the preview counts them: one rule for both.
  const TPrintedLines printed = fromEDocument ? TPrintedLines{} : Doc->FormOrTableLines();
  const TPreview preview = fromEDocument
                               // Korvesta's tax rate, for lines without one, is read with the
                               // transfer: only the document's own rates are counted here.
                               ? PreviewOf(Doc->EDocumentOrderRows(""), {})
                               : PreviewOf(printed, TOrderValue{});
  const int lines = preview.Lines, unreadable = preview.Flagged;
  if (lines == 0) return {TTransferEnd::NoLine, NoLineText()};
  if (unreadable > 0 &&
      Ask(TQuestionKind::UnreadableValues, UnreadableValuesText(unreadable)) != TAnswer::Yes)
    return outcome;
  if (fromEDocument && Doc->EDocument->ForeignCurrency() &&
      Ask(TQuestionKind::ForeignCurrency, ForeignCurrencyQuestion(*Doc->EDocument)) != TAnswer::Yes)
    return outcome;
  if (printed.GrossPrices && Ask(TQuestionKind::GrossPrices, GrossPricesQuestion()) != TAnswer::Yes)
    return outcome;
  // A sum in question, of any source.
  std::string question = SumQuestion(fromEDocument ? SumCheckOf(*Doc->EDocument) : printed.Sum);
  if (!question.empty() && Ask(TQuestionKind::Sum, std::move(question)) != TAnswer::Yes)
    return outcome;

  // The exchanges with Korvesta can take long: the owner keeps painting and
  // drops clicks meanwhile, so that nothing is sent twice.
  std::optional<std::string> failure;
  TDeliveryResult delivery;
  const std::string before = StripState.TransferStatus;
  StripState.TransferStatus = TransferRunningText();
  Owner.StripChanged();
  TransferRunning = true;
  Owner.RunOffThread([this, &failure, &delivery] {
    try {
      delivery = Doc->ConvertAndTransfer({}, "PDF", TransferSendToHost, 1);
    } catch (const std::exception& error) {
      failure = error.what();
    } catch (...) {
      failure = UnknownErrorText();
    }
  });
  TransferRunning = false;
  ApplyPendingHostAnswer();

  outcome.Lines = lines;
  StripState.TransferStatus = before;
  Owner.StripChanged();
  if (failure) return {TTransferEnd::Failed, std::move(*failure), true, false, lines};
  switch (delivery.Delivery) {
    case TDelivery::Delivered:
      StripState.TransferStatus = DeliveredText(lines, ClockText(), ++Delivered);
      Owner.StripChanged();
      // Korvesta answers again: its data folder may come now too.
      AskHostForFolder();
      return {TTransferEnd::Delivered, {}, false, andClose, lines};
    case TDelivery::NotSent:
      return {TTransferEnd::NotSent, NotDeliveredText(delivery.Reason), true, false, lines};
    case TDelivery::Unconfirmed:
      return {TTransferEnd::Unconfirmed, UnconfirmedText(), true, false, lines};
  }
  return outcome;
}

}  // namespace kv

#pragma once
// The window's use case without the window: the document on show and its
// parser, Korvesta's data-folder question, what the strip and the panel hold,
// the columns, and a transfer from its questions to its outcome. The window
// draws what the session holds and answers what it asks (ISessionOwner); the
// tests drive the same decisions without Qt. All texts are in the process
// code page. Runs on one thread, the owner's; only the parser's load, the
// delivery and Korvesta's questions run on others, through the owner.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "parser/UColumns.h"
#include "parser/UOrderLineRules.h"
#include "parser/UPDFParser.h"

namespace kv {

enum class TAnswer { Yes, No, Cancel };

// The questions before a transfer, in the order they are asked.
enum class TQuestionKind {
  UnreadableEDocument,
  UnsavedColumns,
  UnreadableValues,
  ForeignCurrency,
  GrossPrices,
  Sum
};

struct TQuestion {
  TQuestionKind Kind;
  std::string Text;
  bool WithCancel = false;        // Ja/Nein/Abbrechen, else Ja/Nein
  TAnswer Default = TAnswer::No;  // sends nothing
  // Buttons named by what they do; empty: "Ja" and "Nein". Without NoText
  // where WithNo is false: no such button.
  std::string YesText;
  std::string NoText;
  bool WithNo = true;
};

// The strip's lines as data, in their order; the links follow them.
// Links: Form, the form's assignment ("Hier klicken …", which also says
// that text can be copied without a form); Table, "Zeilen ansehen" and
// "Spalten ändern"; EDocument, "Zeilen ansehen". Anchor: Found, stored
// columns are in use; Near, a similar layout's assignment may be taken.
enum class TAnchor { Plain, Found, Near };
enum class TStripLinks { Form, Table, EDocument };
struct TStrip {
  std::string TransferStatus;  // the last transfer's or save's outcome, or one running
  std::string HostStatus;      // Korvesta gave no data folder
  std::string DocumentStatus;  // the source and the stored files' trouble, one per line
  TStripLinks Links = TStripLinks::Form;
  TAnchor Anchor = TAnchor::Plain;
};

// Where a transfer's lines come from, for the preview's footer.
enum class TLinesFrom { None, EDocument, TableDetected, TableStored, Assignment };

// A line of a column: whether it names a field (or a header token) of the
// document, and what its tooltip says.
struct TColumnMark {
  bool Known = true;
  std::string Info;  // a field's whole title, which the narrow column may cut
  bool Field = false;
  std::string FieldValue;
};

// What the view shows for the last load besides the page text, and what is
// said once it is shown.
struct TLoadReport {
  std::string ViewNote;      // one line after the text (why it could not be read)
  std::string Notice;        // parts left out or cut short, one per line
  bool NoticeIsInformation;  // a cancel the user asked for is no error
};

enum class TTransferEnd {
  Refused,   // a credit note: nothing to send
  Declined,  // a question answered so that nothing is sent
  NoLine,    // the source gives no line
  Delivered,
  NotSent,
  Unconfirmed,
  Failed,  // the columns could not be stored, or the conversion failed
};

struct TTransferOutcome {
  TTransferEnd End = TTransferEnd::Declined;
  std::string Message;  // shown to the user; empty for none
  bool MessageIsError = false;
  bool CloseWindow = false;  // "und Fertig" and Korvesta has the lines
  int Lines = 0;
};

class ISessionOwner {
 public:
  virtual ~ISessionOwner() = default;
  // The three columns as the user typed them, each line ending in CR LF.
  virtual TColumns TypedColumns() const = 0;
  // Whether nobody changed the columns since the session last set them.
  virtual bool ColumnsUntouched() const = 0;
  virtual void StripChanged() = 0;
  // The panel's entries and the columns to show changed.
  virtual void PanelChanged() = 0;
  virtual TAnswer Ask(const TQuestion& question) = 0;
  // Runs work on another thread while the window keeps painting and drops
  // input; returns when it is done.
  virtual void RunOffThread(const std::function<void()>& work) = 0;
  // Runs work on the owner's thread soon; called from any thread.
  virtual void Post(std::function<void()> work) = 0;
};

class TSession {
 public:
  TSession(std::unique_ptr<TPDFParser> parser, ISessionOwner& owner);
  ~TSession();
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  TPDFParser& Parser() { return *Doc; }
  const TPDFParser& Parser() const { return *Doc; }

  // Reads the document off the owner's thread (asking Korvesta for its data
  // folder beside it the first time); pageArrived as the parser's. The
  // panel is not refreshed: the owner shows the text first, then calls
  // RefreshPanel.
  void Load(const std::string& path,
            std::function<void(int page, int pageCount, const std::string& text)> pageArrived);
  bool Loading() const { return LoadRunning; }
  void CancelLoad() { Doc->CancelRequested = true; }
  TLoadReport LoadReport() const;
  // After a load or a transfer: Korvesta's answer that came meanwhile.
  void ApplyPendingHostAnswer();
  // While Korvesta has not named its data folder: asks again and waits for
  // the answer (the owner keeps painting), at most a pipe deadline. Whether
  // the folder is known now.
  bool WaitForHostFolder();

  // The panel's entries, the columns, the strip's document lines and
  // anchor from the document and its stored files; tells the owner.
  void RefreshPanel();
  const std::vector<std::string>& PanelEntries() const { return Entries; }
  // The columns as the document's stored assignment or table sets them.
  const TColumns& ColumnsAsSet() const { return SetColumns; }
  // The columns name tokens of the page text's table, not form fields.
  bool TableColumns() const { return TableCols; }
  const TStrip& Strip() const { return StripState; }
  TColumnMark MarkOf(const std::string& line) const;
  // What dragging the panel's entry (its index and text) gives: a field's
  // title, or a table's token.
  std::string DragText(int entry, const std::string& line) const;

  // "Vorschlag": the columns guessed from the form, else a table's detected
  // columns; empty when none.
  TColumns Suggestion() const;
  // What a transfer takes its lines from now, whatever the panel holds.
  TLinesFrom LinesFrom() const;
  // "Übernehmen" of the strip: a similar layout's columns; empty when none.
  TColumns NearColumns() const;

  // Whether the typed columns differ from those in use (the stored
  // assignment, or the table's columns).
  bool ColumnsUnsaved() const;
  // "Anwenden": stores the typed columns; the error to show, or empty.
  // Waits for Korvesta's data folder first while it may still come.
  std::string Apply();

  // The preview of the typed columns' rows (form or table), read and
  // checked as the transfer reads them. Raises EKVError for columns that
  // cannot be read.
  TPrintedLines PreviewLines() const;
  // Korvesta's tax rate, asked off the owner's thread.
  std::string HostTaxRate();
  bool AskingHost() const { return HostAsked; }

  // Both transfer buttons; andClose for "Übernehmen und Fertig!".
  TTransferOutcome Transfer(bool andClose);
  bool Transferring() const { return TransferRunning; }
  // The window is to close once the running transfer has ended: the strip
  // says so.
  void CloseAfterTransfer();
  // Transfers of this document that Korvesta received in this session.
  int TransfersDelivered() const { return Delivered; }
  // The clock of the delivered line ("HH:mm").
  std::function<std::string()> ClockText;

 private:
  void AskHostForFolder();
  void HostQuestionEnded();
  // Both after RefreshPanel has set TableCols.
  TStripLinks LinksNow() const;
  std::string DocumentStatusText() const;
  std::optional<TColumns> TypedTableColumns() const;
  TAnswer Ask(TQuestionKind kind, std::string text, bool withCancel = false);

  std::unique_ptr<TPDFParser> Doc;
  ISessionOwner& Owner;
  bool LoadRunning = false;
  bool TransferRunning = false;
  bool HostAsked = false;
  TStrip StripState;
  std::vector<std::string> Entries;
  TColumns SetColumns;
  TFieldIndex FieldIndex;
  bool TableCols = false;
  int Delivered = 0;

  // The data-folder question and its answer, waiting for the end of a load
  // or transfer.
  std::thread HostQuestion;
  bool HostQuestionRunning = false;
  bool HostAnswerPending = false;
  std::string HostAnswer;
  // Written by the question's thread before it ends.
  std::mutex HostThreadLock;
  std::condition_variable HostThreadEnded;
  bool HostThreadDone = false;
  std::string HostThreadAnswer;
};

}  // namespace kv

#pragma once
// The tool's one window. It owns the PDF parser for its whole life and is
// driven by two posted events: the start check after creation and the load
// cycle after an accepted start check or a file dropped on the document view.
// The controls are public members named as in the window's design, so that
// the look and the tests can reach them. Kept outside the kv namespace so
// that its class name is the form's class name.

#include <QEvent>
#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/UCommandLine.h"
#include "dragdrop/UBasisDragDropIntf.h"
#include "parser/UPDFParser.h"

class QTime;
class QTimer;
class TPanel;
class TFlatPanel;
class TFlatButton;
class TFlatSpeedButton;
class TListBox;
class TRichEdit;
class THTMLabel;
class TRichView;
class TPreviewForm;

inline constexpr QEvent::Type WM_STARTCHECK = static_cast<QEvent::Type>(1025);
inline constexpr QEvent::Type WM_LOADPDF = static_cast<QEvent::Type>(1026);

// What the window needs of the desktop; tests replace single entries.
struct TMainServices {
  std::function<std::unique_ptr<kv::TPDFParser>()> MakeParser;
  // Replaces the clipboard's text; raises when the clipboard cannot be used.
  std::function<void(const QString& text)> SetClipboardText;
  // A modal message box captioned with the application title.
  std::function<void(QWidget* owner, const QString& text)> ShowMessage;
  // The standard error box.
  std::function<void(QWidget* owner, const QString& text)> ShowError;
  // A question box with the buttons offered; Escape and Enter give the
  // default button. Returns the button pressed.
  std::function<QMessageBox::StandardButton(QWidget* owner, const QString& text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton)>
      Ask;
  // Shows the preview of the order lines (modal).
  std::function<void(QWidget* owner, TPreviewForm& form)> ShowPreview;
  // Brings the window above all others without activating it.
  std::function<void(QWidget* window)> BringToTop;

  static TMainServices Defaults();
};

class TMain : public QWidget {
  Q_OBJECT
 public:
  // params: the command-line parameters from parameter 1 on.
  explicit TMain(kv::TParams params, TMainServices services = TMainServices::Defaults(),
                 QWidget* parent = nullptr);
  ~TMain() override;

  // Strip text without and with a stored assignment.
  static QString PlainStripText();
  static QString FoundStripText();
  // A stored assignment of a similar layout fits this form.
  static QString NearStripText();
  static QString InstructionsText();
  static QString RefusalText();
  // Korvesta gave no data folder: nothing can be loaded or stored.
  static QString HostSilentText();
  // The questions and outcomes of a transfer.
  static QString UnsavedColumnsText();
  static QString NoLineText();
  static QString UnreadableValuesText(int count);
  static QString NotDeliveredText(const QString& reason);
  static QString UnconfirmedText();
  static QString DeliveredText(int lines, const QTime& at);
  // Height of the information strip for a label of the given height.
  static int StripHeightFor(int labelHeight);
  // The view shows at most this many characters of the page text (every
  // real document has far fewer); the clipboard gets all of it.
  qsizetype ViewCharacterLimit = qsizetype{8} << 20;
  // The view's last line when it ends there.
  static QString ViewCutText();

  std::string PdfPath;
  bool Closing = false;
  std::unique_ptr<kv::TPDFParser> Parser;
  // Drags field titles out of FMCONTENT; lives as long as the window.
  std::unique_ptr<kv::TIDragDrop> DragSource;

  TPanel* Panel1;
  TPanel* Panel4;
  TFlatButton* FFBAPPLAY;
  TFlatButton* FFBAPPLAYCLOSE;
  TPanel* Panel3;
  THTMLabel* HTMLabel1;
  TPanel* Panel2;
  TFlatPanel* FlatPanel2;
  THTMLabel* HTMLabel6;
  TFlatPanel* FlatPanel1;
  THTMLabel* HTMLabel2;
  TFlatSpeedButton* FHIDE;
  TListBox* FMCONTENT;
  THTMLabel* lblText;
  THTMLabel* HTMLabel3;
  THTMLabel* HTMLabel4;
  TRichEdit* FMSTOCK;
  TRichEdit* FMTEXT;
  TRichEdit* FMPRICE;
  TFlatButton* btnOk;
  TFlatButton* btnPreview;  // "Vorschau": the order lines of the columns as typed
  TFlatButton* btnSuggest;  // "Vorschlag": columns guessed from the form
  TRichView* RV;
  QTimer* TimerForeGround;

  // Handlers, public so that tests can drive them as the events would.
  void StartCheck();
  void LoadPdf();
  void RVDropFiles(const QStringList& files, bool& doDefault);
  void RVRVMouseUp();
  void TimerForeGroundTimer();
  void HTMLabel6AnchorClick(const QString& href = {});
  void btnSuggestClick();
  void HTMLabel2AnchorClick();
  void FHIDEClick();
  void btnOkClick();
  void btnPreviewClick();
  // Both transfer buttons; "Übernehmen und Fertig!" closes the window after it.
  void FFBAPPLAYClick(QObject* sender);
  void FlatPanel1Resize();
  void ApplyStripHeight();
  // Any button; x, y in FMCONTENT's coordinates.
  void FMCONTENTMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  // The title of FMCONTENT's selected entry (the first one when none is).
  void ContentDragText(QWidget* control, std::string& text);
  // Whether the parser is reading a document right now.
  bool LoadRunning() const { return Loading; }
  // Whether order lines are being handed to Korvesta right now.
  bool TransferRunning() const { return Transferring; }

 Q_SIGNALS:
  // A load cycle has run to its end (after its closing steps).
  void LoadCycleDone();

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateControls();
  void FormCreate();
  void RefreshAssignmentPanel();
  // The three columns with the member each one stands for.
  std::array<std::pair<TRichEdit*, const char*>, 3> ColumnMemos() const;
  // The columns from an assignment's members; nullptr empties them.
  void SetColumns(kv::TKVJSON* assignment);
  // Runs Parser->LoadDocument on a worker thread while the window keeps
  // painting; Escape cancels it, closing the window cancels it and closes
  // after it, other input is dropped. Returns when the parser is done.
  void LoadDocumentLive();
  // Runs work on a worker thread while the window keeps painting; input to
  // the tool's controls is dropped meanwhile. Returns when it is done.
  void RunOffThread(const std::function<void()>& work);
  // The columns as typed, trimmed as they are stored, into columns (when
  // given); whether they differ from the stored assignment (or the table's
  // columns in use).
  bool ColumnsUnsaved(kv::TKVJSON* columns = nullptr) const;
  // In the table's columns: the columns as typed when each holds one token
  // of its header; none when they name form fields instead (raises the
  // refusal for a PDF without a form). None outside the table's columns.
  std::optional<kv::TTableColumns> TypedTableColumns() const;
  // The document's line for the strip: its e-document, its table, or why it
  // gives none; then a stored assignment's trouble.
  QString DocumentStatusText() const;
  // "Die E-Rechnung im PDF ist nicht lesbar: ..." when it is not; else empty.
  QString UnreadableEDocumentNote() const;
  // "Anwenden": stores the columns; false (and said) when it could not.
  bool ApplyColumns();
  // Asks Korvesta for its data folder on a thread of its own, so that
  // neither the window nor the load waits for it.
  void AskHostForFolder();
  void HostFolderAnswered(const std::string& answer);
  void ApplyHostFolderAnswer();
  // The strip's lines, in their order, above the anchor text.
  void UpdateStrip();
  QString ColumnsText() const;
  // A column line's tooltip, and whether it names a field of the form.
  QString ColumnLineInfo(const QString& line, bool& known) const;
  // Takes "Vorschlag" back in all three columns at once; false when the last
  // change of the columns was not a suggestion.
  bool UndoSuggestion();
  // The one line the view shows for a document that could not be read.
  static QString UnreadableText(kv::TPdfOpenFailure failure);

  bool Loading = false;
  // Characters the view holds of the current load.
  qsizetype ShownCharacters = 0;
  // Of the lines given, those the view still takes (none once it is full),
  // and what the window then holds of the page for the parser's count.
  QStringList ViewLines(const std::vector<std::string>& lines);
  bool CloseAfterLoad = false;
  // Korvesta is asked for its tax rate off the window's thread (the preview).
  bool AskingHost = false;
  bool CloseAfterQuestion = false;
  std::string HostTaxRate();
  bool Transferring = false;
  bool CloseAfterTransfer = false;

  // The strip: transfer or save status, Korvesta status, the document's
  // state, then the anchor text.
  QString TransferStatus;
  QString HostStatus;
  QString DocumentStatus;
  QString AnchorText;
  // The columns as the last load or answer set them: an answer that comes
  // later fills them only while nobody has typed.
  QString ColumnsAsSet;
  // The columns that the last "Vorschlag" changed, while nothing changed
  // them since.
  std::vector<TRichEdit*> SuggestedColumns;
  // The loaded form's fields by title, for marking the columns' lines; the
  // table's header tokens when the columns are the table's.
  kv::TFieldIndex FieldIndex;
  // The columns name tokens of the page text's table, not form fields.
  bool TableColumns = false;
  bool Suggesting = false;

  // The data-folder question and its answer, waiting for the end of a load.
  std::thread HostQuestion;
  bool HostQuestionRunning = false;
  bool HostAnswerPending = false;
  std::string HostAnswer;

  kv::TParams Params;
  TMainServices Services;
};

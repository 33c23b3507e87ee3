#pragma once
// The tool's one window. It owns a session (the document's parser and the
// decisions about it) for its whole life and is driven by two posted events:
// the start check after creation and the load cycle after an accepted start
// check or a file dropped on the document view. It draws what the session
// holds and keeps the controls, the view and the drag and drop. Kept outside
// the kv namespace so that its class name is the form's class name.

#include <QEvent>
#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/UCommandLine.h"
#include "dragdrop/UBasisDragDropIntf.h"
#include "session/Session.h"
#include "session/SessionTexts.h"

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
  // default button. Returns the button pressed. yesText and noText name the
  // first two buttons by what they do; empty: "Ja" and "Nein".
  std::function<QMessageBox::StandardButton(
      QWidget* owner, const QString& text, QMessageBox::StandardButtons buttons,
      QMessageBox::StandardButton defaultButton, const QString& yesText, const QString& noText)>
      Ask;
  // Shows the preview of the order lines (modal).
  std::function<void(QWidget* owner, TPreviewForm& form)> ShowPreview;
  // Brings the window above all others without activating it.
  std::function<void(QWidget* window)> BringToTop;

  static TMainServices Defaults();
};

class TMain : public QWidget, private kv::ISessionOwner {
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
  // The links for lines that come from a table or an e-document.
  static QString LinesStripText(bool table);
  static QString InstructionsText();
  // The panel's text for a table's columns and for an e-document.
  // withForm: the document has form fields too ("Beispiel eintragen").
  static QString TableInstructionsText(bool withForm);
  static QString EDocumentInstructionsText(const QString& kind);
  // The session's texts as the window shows them.
  static QString RefusalText() { return Q(kv::RefusalText()); }
  static QString HostSilentText() { return Q(kv::HostSilentText()); }
  static QString UnsavedColumnsText() { return Q(kv::UnsavedColumnsText()); }
  static QString NoLineText() { return Q(kv::NoLineText()); }
  static QString UnreadableValuesText(int count) { return Q(kv::UnreadableValuesText(count)); }
  static QString NotDeliveredText(const QString& reason);
  static QString UnconfirmedText() { return Q(kv::UnconfirmedText()); }
  static QString DeliveredText(int lines, const QTime& at);
  static QString ViewCutText() { return Q(kv::ViewCutText()); }
  // Height of the information strip for a label of the given height.
  static int StripHeightFor(int labelHeight);
  // The view shows at most this many characters of the page text (every
  // real document has far fewer); the clipboard gets all of it.
  qsizetype ViewCharacterLimit = qsizetype{8} << 20;

  std::string PdfPath;
  bool Closing = false;
  // The document on show and the decisions about it.
  kv::TSession& Session() { return *Use; }
  // Drags field titles out of FMCONTENT; lives as long as the window.
  std::unique_ptr<kv::TIDragDrop> DragSource;

  // Handlers, public so that tests can drive them as the events would.
  void StartCheck();
  void LoadPdf();
  void RVDropFiles(const QStringList& files, bool& doDefault);
  void RVRVMouseUp();
  void TimerForeGroundTimer();
  void HTMLabel6AnchorClick(const QString& href = {});
  void btnSuggestClick();
  void HTMLabel2AnchorClick(const QString& href = {});
  void FHIDEClick();
  void btnOkClick();
  void btnPreviewClick();
  // Both transfer buttons; "Übernehmen und Fertig!" closes the window after it.
  void FFBAPPLAYClick(QObject* sender);
  void FlatPanel1Resize();
  void ApplyStripHeight();
  // The window within its monitor's work area, its frame included.
  void FitToWorkArea();
  // Any button; x, y in FMCONTENT's coordinates.
  void FMCONTENTMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  // The title of FMCONTENT's selected entry (the first one when none is).
  void ContentDragText(QWidget* control, std::string& text);
  // Whether the parser is reading a document right now.
  bool LoadRunning() const { return Use->Loading(); }
  // Whether order lines are being handed to Korvesta right now.
  bool TransferRunning() const { return Use->Transferring(); }

 Q_SIGNALS:
  // A load cycle has run to its end (after its closing steps).
  void LoadCycleDone();

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // The controls, named as in the window's design; tests and the look files
  // find them by these names.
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

  static QString Q(const std::string& text);
  void CreateControls();
  void FormCreate();
  // Reads the document while the window keeps painting; Escape cancels it,
  // closing the window cancels it and closes after it, other input is
  // dropped. Returns when the parser is done.
  void LoadDocumentLive();
  // Korvesta's tax rate for the preview; a close meanwhile waits for it.
  std::string HostTaxRate();
  // The panel's text: the last transfer's outcome above what the panel is for.
  void ShowPanelText();
  // The strip's links and notes for the session's strip.
  QString StripLinks() const;
  // The session runs work so, with the busy cursor.
  void RunOffThread(const std::function<void()>& work) override;
  // What the session asks of the window.
  kv::TColumns TypedColumns() const override;
  bool ColumnsUntouched() const override;
  void StripChanged() override;
  void PanelChanged() override;
  kv::TAnswer Ask(const kv::TQuestion& question) override;
  void Post(std::function<void()> work) override;

  // The columns' edits, in their order.
  std::array<TRichEdit*, 3> ColumnMemos() const { return {FMSTOCK, FMTEXT, FMPRICE}; }
  // Each column's lines, in the order of ColumnMemos.
  static std::array<QStringList, 3> ColumnLines(const kv::TColumns& columns);
  void SetColumns(const kv::TColumns& columns);
  QString ColumnsText() const;
  // A column line's tooltip, and whether it names a field of the form.
  QString ColumnLineInfo(const QString& line, bool& known) const;
  // Takes "Vorschlag" back in all three columns at once; false when the last
  // change of the columns was not a suggestion.
  bool UndoSuggestion();

  // Characters the view holds of the current load.
  qsizetype ShownCharacters = 0;
  // Of the lines given, those the view still takes (none once it is full).
  QStringList ViewLines(const std::vector<std::string>& lines);
  // The window was closed while the session worked off its thread: it
  // closes after a load, after Korvesta's answer, and after a delivery.
  bool CloseAfterLoad = false;
  bool CloseAfterQuestion = false;
  bool CloseAfterTransfer = false;

  // The columns as the last load or answer set them: an answer that comes
  // later fills them only while nobody has typed.
  QString ColumnsAsSet;
  // The columns that the last "Vorschlag" changed, while nothing changed
  // them since.
  std::vector<TRichEdit*> SuggestedColumns;
  bool Suggesting = false;

  kv::TParams Params;
  TMainServices Services;
  std::unique_ptr<kv::TSession> Use;
};

#pragma once
// Dragging out of the tool's window: TIDragDrop offers the dragged text and
// Korvesta's 64177-byte record (dragdrop/UDragDropKVFormat.h) through
// QDrag, with a drag image drawn by DrawMarkupText, and keeps a drop target
// registered on its owner's window. The window owns the object; the object
// owns its drop target. The tool assigns none of the drop-side callbacks.

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <Qt>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "dragdrop/UDragDropKVFormat.h"

class QDrag;
class QMimeData;

namespace kv {

// The MIME name of the record's format; on Windows Qt registers the
// clipboard format "CF_KVDragDropData" under it.
QString KVDragDropMimeType();
// The raw "Rich Text Format" clipboard format, which carries the plain text.
QString RichTextFormatMimeType();

// What a drag from the tool offers: the text (only when not empty) as plain
// text and, NUL-terminated as a clipboard text, under "Rich Text Format";
// always the record's 64177 bytes under KVDragDropMimeType.
std::unique_ptr<QMimeData> MakeDragData(std::string_view text, const TDragDataRecord& record);

// The drag image: 20 pixels high, text width + 35 wide (at most 200), blue
// grey with a raised edge, the text white and not antialiased.
QImage MakeDragImage(std::string_view text);
// The image's font: Tahoma 10 points at 96 pixels per inch, no antialiasing,
// no kerning and whole-pixel advances, as the platform's text drawer uses it,
// so that text drawn in pieces lines up as text drawn at once.
QFont DragImageFont();

// True when the user, holding the left or right button (held), starts
// dragging from point (widget coordinates): the pointer leaves the
// platform's drag distance around it, or the button rests for the platform's
// drag time. False on release, Escape, or without either button. Runs the
// event loop meanwhile and keeps the mouse moves from the widgets.
bool DragDetect(QWidget* widget, QPoint point, Qt::MouseButtons held);

class TDropTextTarget;

// Handed to OnDropOther: what a drop carried besides text.
struct TDropSetOtherStruct {
  std::string FileNames;   // one per line, each followed by CR LF
  std::string RichText;    // raw "Rich Text Format" bytes
  TDragDataRecord Record;  // at most 64177 bytes of the record, the rest zero
  const QMimeData* Storage = nullptr;
  bool Dragging = false;  // a drag of this object was running
};

class TIDragDrop {
 public:
  using TGetDragTextEvent = std::function<void(QWidget* control, std::string& text)>;
  using TDropTextEvent = std::function<void(QWidget* control, const std::string& text)>;
  using TDropOtherEvent = std::function<void(QWidget* control, TDropSetOtherStruct& data)>;
  using TDragOverControlEvent =
      std::function<void(QWidget* control, QPoint point, Qt::DropAction& effect)>;
  using TDragLeaveEvent = std::function<void(QObject* sender)>;

  // Registers the drop target on owner's window.
  explicit TIDragDrop(QWidget* owner);
  virtual ~TIDragDrop();
  TIDragDrop(const TIDragDrop&) = delete;
  TIDragDrop& operator=(const TIDragDrop&) = delete;

  // Runs a drag of the text OnGetDragText gives for control, with data as
  // the record, once a second drag detection from (x, y) reports a drag.
  // True when a drag was run; its outcome is not reported.
  bool StartDrag(QWidget* control, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x,
                 int y, const TDragDataRecord& data);
  // As StartDrag, with the record built from the dataset's current row.
  bool StartDataSetDrag(QWidget* control, Qt::MouseButton button, Qt::KeyboardModifiers shift,
                        int x, int y, const IDragDataSet* dataSet, std::string_view auxText1,
                        std::string_view auxText2, const TFillRecordEvent& onFillRecord = {});

  virtual std::string GetDragText();

  bool Dragging = false;
  // Where the last drag started; null before the first and after a refused one.
  QPointer<QWidget> DragControl;
  TGetDragTextEvent OnGetDragText;
  TDropTextEvent OnDropText;
  TDropOtherEvent OnDropOther;
  TDragOverControlEvent OnDragOverControl;
  TDragLeaveEvent OnDragLeave;
  // What OnFillRecord returned for the last dataset drag; kept, never read.
  int FillRecordResult = 0;

  // The platform steps, replaceable for tests: the drag detection and the
  // synchronous drag run (returns when the user drops or cancels).
  std::function<bool(QWidget* widget, QPoint point)> DetectDrag;
  std::function<Qt::DropAction(QDrag& drag)> RunDrag;

 private:
  bool Detected(QWidget* control, int x, int y);
  void RunSource(QWidget* control, const std::string& text, const TDragDataRecord& record);

  std::unique_ptr<TDropTextTarget> Target;
};

// Lets dropped files and copy-data messages reach a tool running with raised
// rights from less privileged programs; Windows only.
#ifdef WIN32
void AllowDropMessages();
#endif

}  // namespace kv

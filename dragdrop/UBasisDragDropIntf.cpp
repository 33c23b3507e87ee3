/*
 * Builds what a drag from the tool offers and runs that drag, detects whether a press becomes a
 * drag, and routes drops on the owner's window to the owner's callbacks. StartDrag and
 * StartDataSetDrag first run DragDetect through the replaceable DetectDrag, which records
 * DragControl. They then fetch the text through GetDragText, which asks OnGetDragText. RunSource
 * packs that text and the record with MakeDragData, adds the image from MakeDragImage and runs the
 * replaceable RunDrag while Dragging is set. TDropTextTarget reads Dragging and the callbacks
 * through its owner reference, so drops that arrive during the tool's own drag can tell.
 */
#include "dragdrop/UBasisDragDropIntf.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstring>

#include "dragdrop/UMarkupText.h"
#include "ui/UColorNames.h"
#include "ui/UQtText.h"

namespace kv {

// Qt maps this name to a named Windows clipboard format, so other programs can read the record by
// that format name.
QString KVDragDropMimeType() {
  return QStringLiteral("application/x-qt-windows-mime;value=\"CF_KVDragDropData\"");
}

QString RichTextFormatMimeType() {
  return QStringLiteral("application/x-qt-windows-mime;value=\"Rich Text Format\"");
}

std::unique_ptr<QMimeData> MakeDragData(std::string_view text, const TDragDataRecord& record) {
  auto data = std::make_unique<QMimeData>();
  // An empty text adds neither the plain text nor the "Rich Text Format" entry, but the record is
  // always added.
  if (!text.empty()) {
    data->setText(AnsiToQString(text));
    QByteArray raw(text.data(), static_cast<qsizetype>(text.size()));
    // The trailing NUL makes the "Rich Text Format" bytes end as a C string, as a clipboard text
    // does.
    raw.append('\0');
    data->setData(RichTextFormatMimeType(), raw);
  }
  data->setData(KVDragDropMimeType(),
                QByteArray(record.Bytes(), static_cast<qsizetype>(DragDataRecordSize)));
  return data;
}

QFont DragImageFont() {
  QFont font(QStringLiteral("tahoma"));
  font.setPixelSize(13);  // 10 points at 96 pixels per inch
  font.setStyleStrategy(QFont::NoAntialias);
  font.setKerning(false);
  font.setHintingPreference(QFont::PreferFullHinting);
  return font;
}

QImage MakeDragImage(std::string_view text) {
  const QFont font = DragImageFont();
  // The text's width plus 35, capped at 200. For example, text 100 pixels wide gives 135, and text
  // 180 wide gives 200 with the text cut.
  const int width = std::min(QFontMetrics(font).horizontalAdvance(AnsiToQString(text)) + 35, 200);
  const int height = 20;
  const QColor background(146, 163, 203);
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(background);
  QPainter painter(&image);
  // A raised inner edge: light above and left, shadow below and right.
  painter.setPen(ColorToQColor(static_cast<int32_t>(0x80000014)));  // clBtnHighlight
  painter.drawLine(0, 0, width - 2, 0);
  painter.drawLine(0, 0, 0, height - 2);
  painter.setPen(ColorToQColor(static_cast<int32_t>(0x80000010)));  // clBtnShadow
  painter.drawLine(0, height - 1, width - 1, height - 1);
  painter.drawLine(width - 1, 0, width - 1, height - 1);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.setBrush(background);
  // The text gets 10 pixels on each side, and text too long for the box ends in an ellipsis.
  DrawMarkupText(painter, text, QRect(10, 0, width - 20, height), DT_END_ELLIPSIS);
  return image;
}

// ---------------------------------------------------------------- detection

namespace {

// Runs a nested event loop that ends on the first of these: the pointer leaving the drag distance,
// the drag-time timer, a release, Escape or deactivation of the application.
class TDragDetector : public QObject {
 public:
  TDragDetector(QPoint start) : Start(start) {}

  bool Run() {
    QTimer rest;
    rest.setSingleShot(true);
    QObject::connect(&rest, &QTimer::timeout, &Loop, [this] { Finish(true); });
    // A button that rests for the drag time counts as a drag, so this timer finishes with true.
    rest.start(QApplication::startDragTime());
    // Installed on the application, so the detector sees moves and keys meant for every widget,
    // not only the pressed one.
    qApp->installEventFilter(this);
    Loop.exec(QEventLoop::ExcludeSocketNotifiers);
    qApp->removeEventFilter(this);
    return Result;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // After Finish, events pass as usual until the loop returns.
    if (Done) return QObject::eventFilter(watched, event);
    switch (event->type()) {
      case QEvent::MouseMove: {
        const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        const int distance = QApplication::startDragDistance();
        // The distance is checked per axis. With a distance of 10 and a start at (100,100), a move
        // to (111,100) is a drag, while one to (110,110) is not yet.
        if (std::abs(at.x() - Start.x()) > distance || std::abs(at.y() - Start.y()) > distance)
          Finish(true);
        return true;  // the widgets do not see moves while the user decides
      }
      case QEvent::MouseButtonRelease:
        Finish(false);
        return false;  // the widget still gets its release
      case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
          Finish(false);
          return true;
        }
        return false;
      case QEvent::ApplicationDeactivate:
        Finish(false);
        return false;
      default:
        return QObject::eventFilter(watched, event);
    }
  }

 private:
  // Only the first outcome counts, so a timeout queued after a release cannot turn it into a drag.
  void Finish(bool result) {
    if (Done) return;
    Done = true;
    Result = result;
    Loop.quit();
  }

  const QPoint Start;
  QEventLoop Loop;
  bool Done = false;
  bool Result = false;
};

}  // namespace

bool DragDetect(QWidget* widget, QPoint point, Qt::MouseButtons held) {
  // A middle button alone, or no button, is never a drag.
  if (widget == nullptr || (held & (Qt::LeftButton | Qt::RightButton)) == 0) return false;
  // The start is made global because the filter compares global pointer positions.
  TDragDetector detector(widget->mapToGlobal(point));
  return detector.Run();
}

// ---------------------------------------------------------------- drop target

// The drop side registered on the owner's window. Without callbacks it only
// turns the offer of every effect into copy, so a drop on the window outside
// the view and the columns changes nothing.
class TDropTextTarget : public QObject {
 public:
  // The window must accept drops for Qt to send it drag events; the filter then handles them
  // before the window does.
  TDropTextTarget(TIDragDrop& owner, QWidget* window) : Owner(owner), Window(window) {
    Window->setAcceptDrops(true);
    Window->installEventFilter(this);
  }
  // Window is a QPointer, so a window destroyed first is not touched here.
  ~TDropTextTarget() override {
    if (Window) Window->removeEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Events of other objects pass unchanged.
    if (watched != Window) return false;
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove:
        DragOver(*static_cast<QDragMoveEvent*>(event));
        return true;
      case QEvent::DragLeave:
        if (Owner.OnDragLeave) Owner.OnDragLeave(this);
        return true;
      case QEvent::Drop:
        Drop(*static_cast<QDropEvent*>(event));
        return true;
      default:
        return false;
    }
  }

 private:
  // The enabled control under the point, not the window itself. Parts that
  // Qt builds inside a control (a list's viewport) count as the control.
  QWidget* ControlAt(QPoint point) const {
    // Climbs from the deepest child to its parents, skipping disabled widgets, unnamed ones and
    // Qt's own "qt_" parts. It returns null when only the window itself is left.
    QWidget* control = Window->childAt(point);
    while (control != nullptr && control != Window &&
           (!control->isEnabled() || control->objectName().isEmpty() ||
            control->objectName().startsWith(QLatin1String("qt_"))))
      control = control->parentWidget();
    return control == Window ? nullptr : control;
  }

  // With OnDragOverControl set, the callback decides the effect for the control under the pointer.
  // Without it, an offer of all three actions becomes copy, and any other offer keeps its proposed
  // action.
  void DragOver(QDragMoveEvent& event) {
    Qt::DropAction effect = event.proposedAction();
    const Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    if (Owner.OnDragOverControl) {
      const QPoint point = event.position().toPoint();
      Owner.OnDragOverControl(ControlAt(point), point, effect);
    } else if (event.possibleActions() == all) {
      effect = Qt::CopyAction;
    }
    // A callback that sets IgnoreAction refuses the drop at this point.
    if (effect == Qt::IgnoreAction) {
      event.ignore();
      return;
    }
    event.setDropAction(effect);
    event.accept();
  }

  // Text goes to OnDropText only over a control. OnDropOther is called wherever the drop lands,
  // with a null control outside any control.
  void Drop(QDropEvent& event) {
    const QMimeData* data = event.mimeData();
    QWidget* control = ControlAt(event.position().toPoint());
    if (control != nullptr && Owner.OnDropText && data != nullptr) {
      const std::string text = QStringToAnsi(data->text());
      if (!text.empty()) Owner.OnDropText(control, text);
    }
    if (Owner.OnDropOther && data != nullptr) {
      auto other = std::make_unique<TDropSetOtherStruct>();
      for (const QUrl& url : data->urls()) {
        // Only local files are listed; other URLs are dropped.
        if (url.isLocalFile()) other->FileNames += OsQStringToAnsiPath(url.toLocalFile()) + "\r\n";
      }
      const QByteArray rich = data->data(RichTextFormatMimeType());
      other->RichText.assign(rich.constData(), static_cast<std::size_t>(rich.size()));
      // Zeroed first, so a shorter record leaves zeros after its bytes, and a longer one is cut to
      // the record's size.
      other->Record.Clear();
      const QByteArray record = data->data(KVDragDropMimeType());
      std::memcpy(
          &other->Record, record.constData(),
          std::min<std::size_t>(DragDataRecordSize, static_cast<std::size_t>(record.size())));
      other->Storage = data;
      // Tells the callback whether this object's own drag was running, that is, whether the drop
      // came from the tool itself.
      other->Dragging = Owner.Dragging;
      Owner.OnDropOther(control, *other);
    }
    // The proposed action is accepted whether or not a callback used the drop.
    event.acceptProposedAction();
  }

  TIDragDrop& Owner;
  QPointer<QWidget> Window;
};

// ---------------------------------------------------------------- drag source

namespace {

// Clears Dragging however the drag ends.
class TDraggingFlag {
 public:
  // Setting the flag here and clearing it in the destructor keeps Dragging false after the drag
  // however RunDrag leaves, including by an exception.
  explicit TDraggingFlag(bool& flag) : Flag(flag) { Flag = true; }
  ~TDraggingFlag() { Flag = false; }
  TDraggingFlag(const TDraggingFlag&) = delete;
  TDraggingFlag& operator=(const TDraggingFlag&) = delete;

 private:
  bool& Flag;
};

}  // namespace

// By default detection reads the buttons held at this moment, and the drag offers copy, move and
// link. The drop target goes on the owner's top-level window, not on the owner itself.
TIDragDrop::TIDragDrop(QWidget* owner)
    : DetectDrag([](QWidget* widget, QPoint point) {
        return DragDetect(widget, point, QGuiApplication::mouseButtons());
      }),
      RunDrag(
          [](QDrag& drag) { return drag.exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction); }),
      Target(std::make_unique<TDropTextTarget>(*this, owner->window())) {}

TIDragDrop::~TIDragDrop() = default;

// Empty when no OnGetDragText is set; virtual, so a subclass can supply the text instead.
std::string TIDragDrop::GetDragText() {
  std::string text;
  if (OnGetDragText) OnGetDragText(DragControl.data(), text);
  return text;
}

// DragControl is cleared first, so a refused drag leaves it null and GetDragText then passes a
// null control.
bool TIDragDrop::Detected(QWidget* control, int x, int y) {
  DragControl = nullptr;
  if (control == nullptr || !DetectDrag(control, QPoint(x, y))) return false;
  DragControl = control;
  return true;
}

// The drag is parented to control, so it is freed with the control if Qt has not freed it before.
void TIDragDrop::RunSource(QWidget* control, const std::string& text,
                           const TDragDataRecord& record) {
  // Qt frees the drag once the target has taken the data, which on X11 is
  // after exec returns; until then the control owns it.
  auto* drag = new QDrag(control);
  // The QDrag takes ownership of the MIME data.
  drag->setMimeData(MakeDragData(text, record).release());
  // The image text comes from a second GetDragText call, while the MIME text is the one the caller
  // passed.
  drag->setPixmap(QPixmap::fromImage(MakeDragImage(GetDragText())));
  // Shown 16 pixels right of and below the pointer.
  drag->setHotSpot(QPoint(-16, -16));
  // Dragging is true only while RunDrag runs, which is when the drop target can see it.
  const TDraggingFlag dragging(Dragging);
  RunDrag(*drag);  // whatever the target did, the tool does nothing after a drop
}

bool TIDragDrop::StartDrag(QWidget* control, Qt::MouseButton /*button*/,
                           Qt::KeyboardModifiers /*shift*/, int x, int y,
                           const TDragDataRecord& data) {
  // Detection runs the event loop, so the caller's record could change meanwhile; the copy keeps
  // its value from the call.
  const auto copy = std::make_unique<TDragDataRecord>(data);
  if (!Detected(control, x, y)) return false;
  const std::string text = GetDragText();
  RunSource(control, text, *copy);
  return true;
}

// Unlike StartDrag, the record is built only after a drag is detected, from the dataset's row at
// that moment.
bool TIDragDrop::StartDataSetDrag(QWidget* control, Qt::MouseButton /*button*/,
                                  Qt::KeyboardModifiers /*shift*/, int x, int y,
                                  const IDragDataSet* dataSet, std::string_view auxText1,
                                  std::string_view auxText2, const TFillRecordEvent& onFillRecord) {
  if (!Detected(control, x, y)) return false;
  const std::string text = GetDragText();
  auto record = std::make_unique<TDragDataRecord>();
  FillRecordResult = BuildDataSetRecord(*record, dataSet, auxText1, auxText2, onFillRecord);
  RunSource(control, text, *record);
  return true;
}

}  // namespace kv

/*
 * Works out where a window goes on a multi-monitor desktop. Every query reads the desktop through
 * an IMonitorList kept in one shared slot: the Qt list is created there lazily on first use, or
 * TScopedMonitorList swaps its own list in and puts the previous one back when it is destroyed.
 * ChooseMonitor tries three things in turn: the command-line number, then the monitor holding most
 * of the active or main form, then the monitor nearest the active form. PlaceFormOnMonitor,
 * WorkAreaOf and FitFormToWorkArea build on it. The requested number and the main form are
 * process-wide state, set by SetMonitorNumber and SetMainForm.
 */
#include "ui/UMonitors.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <climits>

namespace kv {
namespace {

// Lists screens in QGuiApplication::screens() order, so an index here is the system's monitor
// number.
class TQtMonitorList : public IMonitorList {
 public:
  std::vector<TMonitorInfo> Monitors() const override {
    std::vector<TMonitorInfo> monitors;
    for (const QScreen* screen : QGuiApplication::screens()) {
      monitors.push_back({screen->geometry(), screen->availableGeometry()});
    }
    return monitors;
  }
  // Frame geometry, so the title bar and borders count in the overlap test of ChooseMonitor.
  std::optional<QRect> ActiveFormBounds() const override {
    if (const QWidget* active = QApplication::activeWindow()) return active->frameGeometry();
    return std::nullopt;
  }
  std::optional<QRect> MainFormBounds() const override;
};

// A QPointer resets itself to null when its widget is destroyed, so a deleted main form reads as
// no main form.
QPointer<QWidget>& MainFormPointer() {
  static QPointer<QWidget> form;
  return form;
}

std::optional<QRect> TQtMonitorList::MainFormBounds() const {
  if (const QWidget* form = MainFormPointer()) return form->frameGeometry();
  return std::nullopt;
}

// Empty until List() first fills it or a scoped list is installed.
std::unique_ptr<IMonitorList>& CurrentList() {
  static std::unique_ptr<IMonitorList> list;
  return list;
}

const IMonitorList& List() {
  if (!CurrentList()) CurrentList() = MakeQtMonitorList();
  return *CurrentList();
}

// -1 means no number was asked for.
int RequestedMonitorValue = -1;

// Distance from the point to the nearest edge, 0 inside. With rect (0,0) to (99,99) and point
// (105,50): dx = 105 - 99 = 6, dy = 0, result 36. right() and bottom() are inclusive, as QRect
// defines them.
int DistanceSquared(const QRect& rect, const QPoint& point) {
  const int dx = point.x() < rect.left()    ? rect.left() - point.x()
                 : point.x() > rect.right() ? point.x() - rect.right()
                                            : 0;
  const int dy = point.y() < rect.top()      ? rect.top() - point.y()
                 : point.y() > rect.bottom() ? point.y() - rect.bottom()
                                             : 0;
  return dx * dx + dy * dy;
}

// Index of the monitor holding the point, else of the nearest one; -1 when
// there are none.
int MonitorNearest(const std::vector<TMonitorInfo>& monitors, const QPoint& point) {
  // The strict comparison keeps the first of equally near monitors, so a point inside overlapping
  // monitors goes to the lower index.
  int best = -1;
  int bestDistance = INT_MAX;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const int distance = DistanceSquared(monitors[i].Bounds, point);
    if (distance < bestDistance) {
      best = static_cast<int>(i);
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace

std::unique_ptr<IMonitorList> MakeQtMonitorList() {
  return std::make_unique<TQtMonitorList>();
}

// Previous takes the old list, which may be empty; restoring an empty slot just lets List() create
// a fresh Qt list later.
TScopedMonitorList::TScopedMonitorList(std::unique_ptr<IMonitorList> list)
    : Previous(std::move(CurrentList())) {
  CurrentList() = std::move(list);
}

TScopedMonitorList::~TScopedMonitorList() {
  CurrentList() = std::move(Previous);
}

void SetMainForm(QWidget* form) {
  MainFormPointer() = form;
}

void SetMonitorNumber(int number) {
  RequestedMonitorValue = number;
}

int RequestedMonitor() {
  return RequestedMonitorValue;
}

int ChooseMonitor() {
  const IMonitorList& list = List();
  const std::vector<TMonitorInfo> monitors = list.Monitors();
  const int count = static_cast<int>(monitors.size());
  // With no screens at all nothing can be chosen, and callers treat -1 as "leave the window where
  // it is".
  if (count == 0) return -1;
  const int requested = RequestedMonitorValue;
  // The number only counts while such a monitor exists, and up to 255. With two monitors, 1 is
  // used; 5 falls through to the form-based choice.
  if (requested != -1 && requested >= 0 && requested < count && requested <= 255) return requested;

  const std::optional<QRect> active = list.ActiveFormBounds();
  // The active window wins; the main form is consulted only when no window is active.
  const std::optional<QRect> form = active ? active : list.MainFormBounds();
  if (form) {
    for (int i = 0; i < count; ++i) {
      const QRect overlap = monitors[static_cast<size_t>(i)].Bounds.intersected(*form);
      // More than half in both directions: an 800x600 form needs an overlap wider than 400 and
      // taller than 300. A form split evenly between two monitors matches neither.
      if (overlap.width() > form->width() / 2 && overlap.height() > form->height() / 2) return i;
    }
  }
  // No monitor holds most of the active window, so its centre decides. With no active window, the
  // main form's position falls back to monitor 0.
  if (active) return std::max(0, MonitorNearest(monitors, active->center()));
  return 0;
}

void PlaceFormOnMonitor(QWidget& form, bool force) {
  // Frameless forms are left where they are unless force is set.
  if (!force && form.windowFlags().testFlag(Qt::FramelessWindowHint)) return;
  const bool centred = form.property("Position").toString() == QLatin1String("poScreenCenter");
  const std::vector<TMonitorInfo> monitors = List().Monitors();
  int monitor = ChooseMonitor();
  // A fallback for when ChooseMonitor finds nothing; it too gives -1 only when the list is empty.
  if (monitor < 0) monitor = MonitorNearest(monitors, form.frameGeometry().center());
  if (monitor < 0 || !centred) return;
  // The property is changed before the move, so a later call finds the form no longer centred and
  // leaves it alone.
  form.setProperty("Position", QStringLiteral("poDesigned"));
  const QRect work = monitors[static_cast<size_t>(monitor)].WorkArea;
  // Centres the client size on the work area. With a work area at (0,0) sized 1920x1040 and a
  // 800x600 form: (960 - 400, 520 - 300) = (560, 220).
  form.move(work.left() + work.width() / 2 - form.width() / 2,
            work.top() + work.height() / 2 - form.height() / 2);
}

QRect WorkAreaOf(const QWidget& widget) {
  const std::vector<TMonitorInfo> monitors = List().Monitors();
  // A child widget has no frame of its own, so its global origin and size stand in.
  const QRect bounds = widget.isWindow() ? widget.frameGeometry()
                                         : QRect(widget.mapToGlobal(QPoint(0, 0)), widget.size());
  const int monitor = MonitorNearest(monitors, bounds.topLeft() + QPoint(1, 1));
  if (monitor < 0) return {};
  return monitors[static_cast<size_t>(monitor)].WorkArea;
}

// Example: the work area is 1920x1040 at (0,0) and the form is unshown, so the frame is (0,30) and
// the room is 1920x1010. A form at x 1500 with an outer width of 800 moves to x = min(1500, 1920 -
// 800) = 1120.
void FitFormToWorkArea(QWidget& form) {
  const QRect work = WorkAreaOf(form);
  if (work.isEmpty()) return;
  // The frame is the window manager's: known once the form is shown, until
  // then a title bar of the usual height is kept free.
  QSize frame = form.frameGeometry().size() - form.size();
  // QSize::isEmpty is true when either side is below 1, so a frame without side borders also falls
  // back to the assumed title bar.
  if (!form.isVisible() || frame.isEmpty()) frame = QSize(0, UnshownTitleBarHeight);
  // Kept at least 1 in both directions, so a tiny work area never yields a zero or negative size.
  const QSize room(std::max(1, work.width() - frame.width()),
                   std::max(1, work.height() - frame.height()));
  // The designed minimum yields to a small screen: title bar and close
  // button stay reachable.
  const QSize designed = form.property("DesignedMinimumSize").isValid()
                             ? form.property("DesignedMinimumSize").toSize()
                             : form.minimumSize();
  // Stored on the first call, so later calls, such as the one after showing, bound the original
  // designed minimum and not one already shrunk.
  form.setProperty("DesignedMinimumSize", designed);
  form.setMinimumSize(designed.boundedTo(room));
  form.resize(form.size().boundedTo(room));
  // Inside the work area, the frame's top left corner first.
  const QRect outer(form.frameGeometry().topLeft(), form.size() + frame);
  int left = std::min(outer.left(), work.right() + 1 - outer.width());
  int top = std::min(outer.top(), work.bottom() + 1 - outer.height());
  left = std::max(left, work.left());
  top = std::max(top, work.top());
  // Moves only when the position changes.
  if (QPoint(left, top) != outer.topLeft()) form.move(left, top);
}

}  // namespace kv

#pragma once
// Placing a window on the monitor named on the command line. Monitors are
// numbered from 0 in the order the system lists them; a seam over that list
// lets tests stand in their own screens.

#include <QRect>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace kv {

struct TMonitorInfo {
  QRect Bounds;    // the whole monitor
  QRect WorkArea;  // without task bars and docks
};

// What placement asks of the desktop.
class IMonitorList {
 public:
  virtual ~IMonitorList() = default;
  virtual std::vector<TMonitorInfo> Monitors() const = 0;
  // Frame bounds of the active window, if one is active.
  virtual std::optional<QRect> ActiveFormBounds() const = 0;
  // Frame bounds of the program's main window, once it has one.
  virtual std::optional<QRect> MainFormBounds() const = 0;
};

// The real desktop, over QGuiApplication::screens().
std::unique_ptr<IMonitorList> MakeQtMonitorList();

// Installs a monitor list for the scope's life (tests).
class TScopedMonitorList {
 public:
  explicit TScopedMonitorList(std::unique_ptr<IMonitorList> list);
  ~TScopedMonitorList();
  TScopedMonitorList(const TScopedMonitorList&) = delete;
  TScopedMonitorList& operator=(const TScopedMonitorList&) = delete;

 private:
  std::unique_ptr<IMonitorList> Previous;
};

// The window that counts as the program's main window once it is shown.
void SetMainForm(QWidget* form);

// Stores the monitor number asked for on the command line (-1: none).
void SetMonitorNumber(int number);
int RequestedMonitor();

// The monitor to place a window on, or -1 when there are no monitors.
int ChooseMonitor();

// Centres a form whose "Position" property is "poScreenCenter" on the work
// area of the chosen monitor and turns the property to "poDesigned", so that
// it is not centred again. Forms without a border are left alone unless
// force is set.
void PlaceFormOnMonitor(QWidget& form, bool force);

// Work area of the monitor nearest to (left + 1, top + 1) of the widget's
// bounds in screen coordinates.
QRect WorkAreaOf(const QWidget& widget);

// Shrinks the form, where needed, to the work area it stands on, its frame
// included: the designed minimum size yields to a smaller work area, and the
// frame is moved inside it. Call it again once the form is shown, when the
// window manager's frame is known.
void FitFormToWorkArea(QWidget& form);
// The title bar kept free before a form's frame is known.
inline constexpr int UnshownTitleBarHeight = 30;

}  // namespace kv

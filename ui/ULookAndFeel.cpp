#include "ui/ULookAndFeel.h"

#include <QWidget>

#include "ui/UMonitors.h"

namespace kv {

void SetUpLookAndFeel(QWidget& form, bool fitToScreen) {
  PlaceFormOnMonitor(form, false);
  if (fitToScreen) FitFormToWorkArea(form);
}

}  // namespace kv

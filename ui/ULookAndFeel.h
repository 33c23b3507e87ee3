#pragma once
// The look shared with Korvesta's programs. For now: placement of the window
// on the chosen monitor and fitting it to that monitor's work area.

class QWidget;

namespace kv {

void SetUpLookAndFeel(QWidget& form, bool fitToScreen);

}  // namespace kv

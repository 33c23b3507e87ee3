#pragma once
// The scale of Korvesta's programs: "<program file>_Scaled.txt" in the look
// folder names a scale index per window class (0, 1, 2 for 100, 120, 140 %).
// The file is read once, when the first window registers; a registered
// window is scaled once and its entry dropped when it is destroyed. Screens
// above 96 pixels per inch are left unscaled.

#include <functional>

class QWidget;

namespace kv {

void RegisterForm(QWidget& form);
// The registered window's percentage; 0 when it is not registered.
int RegisteredScale(const QWidget& form);
int RegisteredFormCount();
// Forgets the scale file and the registered windows.
void ResetFormHook();

// The screen's pixels per inch; tests put their own in place (an empty
// function restores the screen's).
void SetScreenPixelsPerInch(std::function<int()> pixelsPerInch);

// Scales the window's size, fonts and the controls' bounds by m / d, as the
// designed layout is scaled to another font resolution.
void ScaleBy(QWidget& form, int m, int d);

}  // namespace kv

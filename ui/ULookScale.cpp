/*
 * Scales registered windows by a percentage chosen per window class in a per-program scale file
 * kept in the look folder. RegisterForm loads that file once through Hook and turns the class's
 * index 0, 1 or 2 into 100, 120 or 140 percent, or 100 when the screen is above 96 pixels per
 * inch. It records the window, drops it again when the window is destroyed, and scales fonts and
 * geometry by the ratio of "0" heights before scaling list properties by the percentage. All state
 * sits in HookSlot until ResetFormHook clears it, and SetScreenPixelsPerInch replaces the screen
 * query.
 */
#include "ui/ULookScale.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLayout>
#include <QMetaProperty>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <cmath>
#include <exception>
#include <memory>
#include <vector>

#include "ui/UColorNames.h"
#include "ui/ULookAndFeel.h"
#include "ui/UQtText.h"
#include "util/Folders.h"
#include "util/StringList.h"
#include "util/TextUtils.h"

namespace kv {
namespace {

// Key matches entries by address, both to skip a second registration and to remove the entry on
// destruction; Percent is 100, 120 or 140.
struct TRegisteredForm {
  QPointer<QWidget> Form;
  const QWidget* Key;
  int Percent;
};

// The process-wide form hook: the scale file's lines and the registered
// windows.
struct TFormHook {
  TStringList ScaleLines;
  std::vector<TRegisteredForm> Forms;
};

// Null until the first Hook call and after ResetFormHook; readers check it rather than create it.
std::unique_ptr<TFormHook>& HookSlot() {
  static std::unique_ptr<TFormHook> hook;
  return hook;
}

std::function<int()>& PixelsPerInchSeam() {
  static std::function<int()> seam;
  return seam;
}

// An empty seam means the primary screen's logical resolution, rounded, or 96 without a screen.
int ScreenPixelsPerInch() {
  if (PixelsPerInchSeam()) return PixelsPerInchSeam()();
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? static_cast<int>(std::lround(screen->logicalDotsPerInchY())) : 96;
}

TFormHook& Hook() {
  std::unique_ptr<TFormHook>& hook = HookSlot();
  if (!hook) {
    // Set before the file is read, so a failed read still leaves an empty hook and the file is not
    // tried again until ResetFormHook.
    hook = std::make_unique<TFormHook>();
    try {
      const std::string program =
          ExtractFileName(OsQStringToAnsiPath(QCoreApplication::applicationFilePath()));
      // The program's file name with "_Scaled.txt" appended, in the look folder.
      const std::string path = LookAndFeelFolder() + program + "_Scaled.txt";
      if (FileExistsLenient(path)) LoadListRetrying(hook->ScaleLines, path, MaxLookFileBytes);
    } catch (const std::exception&) {
      // No scale file that can be read (or one over 64 KiB): nothing is
      // scaled.
      hook->ScaleLines.Clear();
    }
  }
  return *hook;
}

int MulDiv(int value, int m, int d) {
  // Rounds to nearest: 7 * 6 / 5 = 8.4 gives 8; callers keep d non-zero.
  return static_cast<int>(std::lround(static_cast<double>(value) * m / d));
}

// Height of "0" in the font when it is set up for pixelsPerInch; the font's
// designed resolution is 96.
int ZeroHeight(const QFont& designed, int pixelsPerInch) {
  const double points =
      designed.pixelSize() > 0 ? designed.pixelSize() * 72.0 / 96 : designed.pointSizeF();
  QFont font = designed;
  // 12 points at 120 pixels per inch is a 20-pixel font.
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(points * pixelsPerInch / 72))));
  return QFontMetrics(font).size(0, QStringLiteral("0")).height();
}

void ScaleFont(QWidget& widget, int m, int d) {
  QFont font = widget.font();
  if (font.pixelSize() > 0) {
    font.setPixelSize(std::max(1, MulDiv(font.pixelSize(), m, d)));
  } else {
    font.setPointSizeF(font.pointSizeF() * m / d);
  }
  widget.setFont(font);
}

bool InLayout(const QWidget& widget) {
  const QWidget* parent = widget.parentWidget();
  // A child of a laid-out parent that its layout does not hold is placed by its own geometry.
  return parent != nullptr && parent->layout() != nullptr &&
         parent->layout()->indexOf(const_cast<QWidget*>(&widget)) >= 0;
}

// The window's named controls; Qt's own parts of a control follow it.
std::vector<QWidget*> Controls(QWidget& form) {
  std::vector<QWidget*> controls;
  for (QObject* object : OwnedComponents(form)) {
    if (object->isWidgetType()) controls.push_back(static_cast<QWidget*>(object));
  }
  return controls;
}

bool HasPublished(const QObject& object, const char* name) {
  return object.metaObject()->indexOfProperty(name) >= 0;
}

// The controls' list properties at factor percent / 100.
void ScaleControlProperties(QWidget& form, int percent) {
  const double factor = percent / 100.0;
  for (QWidget* control : Controls(form)) {
    if (HasPublished(*control, "ItemHeight")) {
      int value = control->property("ItemHeight").toInt();
      if (value == 0) value = QFontMetrics(control->font()).size(0, QStringLiteral("WQ")).height();
      // A zero ItemHeight starts from the height of "WQ": 17 at 120 percent becomes floor(20.4) =
      // 20.
      control->setProperty("ItemHeight", static_cast<int>(std::floor(factor * value)));
    }
    if (HasPublished(*control, "DropDownWidth")) {
      int value = control->property("DropDownWidth").toInt();
      if (value == 0) value = control->width();
      control->setProperty("DropDownWidth", static_cast<int>(std::floor(factor * value)));
    }
    if (HasPublished(*control, "ChoiceButtonWidth")) {
      const int value = control->property("ChoiceButtonWidth").toInt();
      control->setProperty("ChoiceButtonWidth", static_cast<int>(std::floor(factor * value)));
    }
    if (HasPublished(*control, "DropDownCount")) {
      const int value = control->property("DropDownCount").toInt();
      // The count is divided, so the list keeps about its pixel height: 8 at 120 percent gives 6.
      control->setProperty("DropDownCount", static_cast<int>(std::floor(value / factor)));
    }
  }
}

}  // namespace

void ScaleBy(QWidget& form, int m, int d) {
  // Equal factors change nothing; d of 0 is refused before MulDiv divides by it.
  if (m == d || d == 0) return;
  for (QWidget* control : Controls(form)) {
    if (control->isWindow()) continue;
    // Only a font set on the control itself is scaled; the others inherit the form's font, scaled
    // below.
    if (control->testAttribute(Qt::WA_SetFont)) ScaleFont(*control, m, d);
    const QSize minimum = control->minimumSize(), maximum = control->maximumSize();
    if (InLayout(*control)) {
      // The layout places it; what was fixed stays fixed at the new size.
      if (minimum.height() == maximum.height())
        control->setFixedHeight(MulDiv(minimum.height(), m, d));
      if (minimum.width() == maximum.width()) control->setFixedWidth(MulDiv(minimum.width(), m, d));
    } else {
      const QRect r = control->geometry();
      control->setGeometry(MulDiv(r.x(), m, d), MulDiv(r.y(), m, d), MulDiv(r.width(), m, d),
                           MulDiv(r.height(), m, d));
    }
  }
  ScaleFont(form, m, d);
  // Taken first: a larger minimum already grows the window.
  const QSize size = form.size(), minimum = form.minimumSize();
  form.setMinimumSize(MulDiv(minimum.width(), m, d), MulDiv(minimum.height(), m, d));
  form.resize(MulDiv(size.width(), m, d), MulDiv(size.height(), m, d));
}

void RegisterForm(QWidget& form) {
  TFormHook& hook = Hook();
  const std::string className = form.metaObject()->className();
  int index = ScaleIndexOf(hook.ScaleLines, className);
  // Above 96 pixels per inch every class stays at 100 percent, whatever the scale file says.
  if (ScreenPixelsPerInch() > 96) index = 0;
  for (const TRegisteredForm& entry : hook.Forms) {
    // A window registered again is neither recorded nor scaled a second time.
    if (entry.Key == &form) return;
  }
  const int percent = 100 + 20 * index;
  hook.Forms.push_back({&form, &form, percent});
  QObject::connect(&form, &QObject::destroyed, [key = &form](QObject*) {
    if (!HookSlot()) return;
    auto& forms = HookSlot()->Forms;
    std::erase_if(forms, [key](const TRegisteredForm& entry) { return entry.Key == key; });
  });
  // An unscaled window stays registered so that RegisteredScale reports 100.
  if (percent == 100) return;
  // The percentage stands in for pixels per inch against 96, so m / d is the growth of the "0"
  // height.
  const int m = ZeroHeight(form.font(), percent);
  const int d = ZeroHeight(form.font(), 96);
  if (m > 0 && d > 0) ScaleBy(form, m, d);
  // List properties follow the percentage itself, not m / d.
  ScaleControlProperties(form, percent);
}

int RegisteredScale(const QWidget& form) {
  // 0 means the window is not registered, or no hook exists.
  if (!HookSlot()) return 0;
  for (const TRegisteredForm& entry : HookSlot()->Forms) {
    if (entry.Key == &form) return entry.Percent;
  }
  return 0;
}

int RegisteredFormCount() {
  return HookSlot() ? static_cast<int>(HookSlot()->Forms.size()) : 0;
}

void ResetFormHook() {
  // The next Hook call reads the scale file again; lambdas of windows destroyed later find no hook
  // or a hook without their keys.
  HookSlot().reset();
}

void SetScreenPixelsPerInch(std::function<int()> pixelsPerInch) {
  // An empty function brings back the screen query.
  PixelsPerInchSeam() = std::move(pixelsPerInch);
}

}  // namespace kv

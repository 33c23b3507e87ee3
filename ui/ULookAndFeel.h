#pragma once
// The look shared with Korvesta's programs: the current look's file applied
// to a window's components by class and by owner.name over Qt's meta-object
// system, the window's scale (ui/ULookScale.h), double buffering and the
// placement on the chosen monitor. Every failure while applying a look is
// silent and leaves what was applied so far.

#include <QObject>
#include <string>
#include <string_view>

#include "ui/ULookFile.h"

class QWidget;

// Applies the current look to a component and everything it owns. Found by
// name in the class registry and made for one call; keeps no state.
class TLookAndFeelWrapper : public QObject {
  Q_OBJECT
 public:
  Q_INVOKABLE TLookAndFeelWrapper() = default;
  Q_INVOKABLE void SetProperties(QObject* component);
};

namespace kv {

// ClientRootFolder + "LookAndFeel", created when asked for.
std::string LookAndFeelFolder();
// The current look's name; writes the six built-in looks once per run (a
// failure there raises) and stores "Pastell" when none is named.
std::string GetCurrentLook();
void SetCurrentLook(const std::string& name);

// The class registry by which the look's wrapper is found.
void RegisterClass(const QMetaObject& metaObject);
void UnregisterClass(std::string_view className);
const QMetaObject* FindClass(std::string_view className);

// The class pass and the instance pass of one parsed look over component.
void ApplyPropCache(const TPropCache& cache, QObject& component);
// One setting: Prop may be a dotted path through object properties.
void SetPropertyPath(QObject& object, std::string_view prop, std::string_view value);
// What the look passes count as the components owned by an object.
QObjectList OwnedComponents(QObject& component);

// The current look through the registered wrapper; nothing when the wrapper
// is not registered.
void ApplyLook(QObject& component);
// Marks every windowed control except rich edits and list boxes
// "DoubleBuffered"; nothing over a remote session.
void EnableDoubleBuffering(QWidget& control);
bool IsRemoteSession();

// Help context 1, double buffering, scale, placement and fitting, look.
void SetUpLookAndFeel(QWidget& form, bool fitToScreen);

// Once when the program starts and ends: registers the wrapper, plus what
// the platform needs.
void InstallLookAndFeelAdjustments();
void RemoveLookAndFeelAdjustments();
// Starts a new run for tests: the built-in looks are written again and the
// scale file is read again.
void ResetLookAndFeelRun();

}  // namespace kv

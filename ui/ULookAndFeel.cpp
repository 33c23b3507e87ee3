#include "ui/ULookAndFeel.h"

#include <QMetaProperty>
#include <QWidget>
#include <cerrno>
#include <exception>
#include <map>

#include "ui/UColorNames.h"
#include "ui/UControls.h"
#include "ui/ULookScale.h"
#include "ui/UMonitors.h"
#include "ui/UProgramAdjust.h"
#include "ui/UQtText.h"
#include "util/Errors.h"
#include "util/Folders.h"
#include "util/StringList.h"

namespace kv {
namespace {

bool BuiltInLooksWritten = false;

std::map<std::string, const QMetaObject*, std::less<>>& ClassRegistry() {
  static std::map<std::string, const QMetaObject*, std::less<>> registry;
  return registry;
}

const char* ClassName(const QObject& object) {
  return object.metaObject()->className();
}

// The entry of the component's class, or of "ToxPopupMenu" for that class
// and its descendants.
template <typename Find>
const TLookEntry* FindWithFallback(const QObject& object, Find find, std::string_view key) {
  if (const TLookEntry* entry = find(key)) return entry;
  for (const QMetaObject* meta = object.metaObject(); meta != nullptr; meta = meta->superClass()) {
    if (std::string_view(meta->className()) == "ToxPopupMenu") return find("ToxPopupMenu");
  }
  return nullptr;
}

// Whose component an object is: the window it sits in, as a form owns its
// controls.
const QObject* Owner(const QObject& object) {
  for (const QObject* parent = object.parent(); parent != nullptr; parent = parent->parent()) {
    if (parent->isWidgetType() && static_cast<const QWidget*>(parent)->isWindow()) return parent;
    if (parent->parent() == nullptr) return parent;
  }
  return nullptr;
}

// Only the properties of the built-in looks, each number within its range:
// a look file must not reach anything else Qt lets one set by name (style
// sheets that open files, window sizes).
void ApplyEntry(QObject& object, const TLookEntry& entry) {
  for (const TLookSetting& setting : entry) {
    const TLookProperty* property = FindLookProperty(setting.Prop);
    if (property == nullptr) continue;
    if (property->Kind == TLookValueKind::Text || property->Kind == TLookValueKind::Color) {
      SetPropertyPath(object, setting.Prop, setting.Value);
      continue;
    }
    int32_t number = 0;
    if (!StringToColor(setting.Value, number)) number = 0;
    SetPropertyPath(object, setting.Prop, std::to_string(ClampLookNumber(property->Kind, number)));
  }
}

bool IsIntegerType(int typeId) {
  switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string LookAndFeelFolder() {
  const std::string folder = ClientRootFolder() + "LookAndFeel" + PathDelimiter();
  ForceFolders(folder);
  return folder;
}

std::string GetCurrentLook() {
  const std::string folder = LookAndFeelFolder();
  if (!BuiltInLooksWritten) {
    // Rewritten only when changed: six synced writes cost a start-up a
    // noticeable part of its time.
    std::string present;
    for (const TBuiltInLook& look : BuiltInLooks()) {
      const std::string path = folder + LookFileName(look.Name);
      const auto size = static_cast<int64_t>(look.Text.size());
      if (ReadSmallFile(path, size, present) && present == look.Text) continue;
      SaveFileReplacing(path, look.Text);
    }
    BuiltInLooksWritten = true;
  }
  TStringList lines;
  try {
    LoadListRetrying(lines, folder + "CurrentLook.txt", MaxLookFileBytes);
  } catch (const EInOutError& e) {
    // Too big to be read: as if it named no look (and it is not replaced).
    if (e.ErrorCode != EFBIG) throw;
  }
  std::string name = lines.Values("CurrentLook");
  if (name.empty()) {
    name = "Pastell";
    SetCurrentLook(name);
  }
  return name;
}

void SetCurrentLook(const std::string& name) {
  try {
    const std::string path = LookAndFeelFolder() + "CurrentLook.txt";
    TStringList lines;
    LoadListRetrying(lines, path, MaxLookFileBytes);
    const int index = lines.IndexOfName("CurrentLook");
    if (index >= 0) {
      lines.Strings[static_cast<size_t>(index)] = "CurrentLook=" + name;
    } else {
      lines.Add("CurrentLook=" + name);
    }
    SaveFileReplacing(path, lines.Text());
  } catch (const std::exception&) {
    // A look that cannot be stored is asked for again next time.
  }
}

void RegisterClass(const QMetaObject& metaObject) {
  ClassRegistry()[metaObject.className()] = &metaObject;
}

void UnregisterClass(std::string_view className) {
  const auto it = ClassRegistry().find(className);
  if (it != ClassRegistry().end()) ClassRegistry().erase(it);
}

const QMetaObject* FindClass(std::string_view className) {
  const auto it = ClassRegistry().find(className);
  return it == ClassRegistry().end() ? nullptr : it->second;
}

QObjectList OwnedComponents(QObject& component) {
  // Named objects only: Qt's own parts of a control (viewports, scroll bars,
  // "qt_..." helpers) and the font objects are not components.
  QObjectList owned;
  for (QObject* child : component.findChildren<QObject*>()) {
    const QString name = child->objectName();
    if (name.isEmpty() || name.startsWith(QLatin1String("qt_"))) continue;
    owned.append(child);
  }
  return owned;
}

void SetPropertyPath(QObject& object, std::string_view prop, std::string_view value) {
  QObject* target = &object;
  std::string_view name = prop;
  for (std::size_t dot = name.find('.'); dot != std::string_view::npos; dot = name.find('.')) {
    const std::string head(name.substr(0, dot));
    const int index = target->metaObject()->indexOfProperty(head.c_str());
    if (index >= 0) {
      const QMetaProperty property = target->metaObject()->property(index);
      if (property.metaType().flags() & QMetaType::PointerToQObject) {
        if (QObject* inner = property.read(target).value<QObject*>()) target = inner;
      }
    }
    name = name.substr(dot + 1);
  }
  const std::string propertyName(name);
  const int index = target->metaObject()->indexOfProperty(propertyName.c_str());
  if (index < 0) return;
  const QMetaProperty property = target->metaObject()->property(index);
  if (!property.isWritable()) return;
  const int type = property.metaType().id();
  if (IsIntegerType(type)) {
    int32_t number = 0;
    if (!StringToColor(value, number)) number = 0;
    property.write(target, QVariant(number));
  } else if (type == QMetaType::QString) {
    property.write(target, AnsiToQString(std::string(value)));
  }
  // Enumerations, Booleans, sets, floating-point numbers and objects stay.
}

void ApplyPropCache(const TPropCache& cache, QObject& component) {
  const auto findClass = [&cache](std::string_view key) { return cache.FindClass(key); };
  const QObjectList owned = OwnedComponents(component);
  // Class pass: the component itself, then what it owns.
  if (const TLookEntry* entry = FindWithFallback(component, findClass, ClassName(component)))
    ApplyEntry(component, *entry);
  for (QObject* object : owned) {
    if (const TLookEntry* entry = FindWithFallback(*object, findClass, ClassName(*object)))
      ApplyEntry(*object, *entry);
  }
  // Instance pass: owner class + "." + component name.
  const auto findInstance = [&cache](std::string_view key) {
    if (key == "ToxPopupMenu") return cache.FindClass(key);
    return cache.FindInstance(key);
  };
  for (QObject* object : owned) {
    const QObject* owner = Owner(*object);
    if (owner == nullptr) continue;
    const std::string key =
        std::string(ClassName(*owner)) + "." + QStringToAnsi(object->objectName());
    if (const TLookEntry* entry = FindWithFallback(*object, findInstance, key))
      ApplyEntry(*object, *entry);
  }
}

void ApplyLook(QObject& component) {
  const QMetaObject* wrapperClass = FindClass("TLookAndFeelWrapper");
  if (wrapperClass == nullptr) return;
  std::unique_ptr<QObject> wrapper(wrapperClass->newInstance());
  if (!wrapper) return;
  const int method = wrapperClass->indexOfMethod("SetProperties(QObject*)");
  if (method < 0) return;
  wrapperClass->method(method).invoke(wrapper.get(), Qt::DirectConnection,
                                      Q_ARG(QObject*, &component));
}

bool IsRemoteSession() {
  return PlatformRemoteSession();
}

void EnableDoubleBuffering(QWidget& control) {
  if (IsRemoteSession()) return;
  const auto mark = [](QObject& object) {
    // Rich edits and list boxes paint badly double-buffered; labels and
    // speed buttons draw on their parent and have no buffer of their own.
    if (!object.isWidgetType() || object.inherits("TRichEdit") || object.inherits("TListBox") ||
        object.inherits("THTMLabel") || object.inherits("TFlatSpeedButton"))
      return;
    object.setProperty("DoubleBuffered", true);
  };
  mark(control);
  for (QObject* object : OwnedComponents(control)) mark(*object);
}

void SetUpLookAndFeel(QWidget& form, bool fitToScreen) {
  form.setProperty("HelpContext", 1);
  EnableDoubleBuffering(form);
  const bool bordered = !(form.windowFlags() & Qt::FramelessWindowHint);
  if (bordered) RegisterForm(form);
  if (fitToScreen && bordered) {
    // Fitted first, so that the form is centred at the size it keeps.
    FitFormToWorkArea(form);
    PlaceFormOnMonitor(form, false);
    FitFormToWorkArea(form);
  }
  ApplyLook(form);
}

void InstallLookAndFeelAdjustments() {
  InstallPlatformAdjustments();
  RegisterClass(TLookAndFeelWrapper::staticMetaObject);
}

void RemoveLookAndFeelAdjustments() {
  UnregisterClass("TLookAndFeelWrapper");
  RemovePlatformAdjustments();
}

void ResetLookAndFeelRun() {
  BuiltInLooksWritten = false;
  ResetFormHook();
}

}  // namespace kv

void TLookAndFeelWrapper::SetProperties(QObject* component) {
  if (component == nullptr) return;
  try {
    const std::string file = kv::LookAndFeelFolder() + kv::LookFileName(kv::GetCurrentLook());
    kv::RequireRegularFile(file);
    const auto stream = kv::TFileStream::Open(file, kv::fmOpenRead | kv::fmShareDenyNone);
    kv::TPropCache cache;
    cache.Parse(stream->ReadAll(kv::MaxLookFileBytes));
    kv::ApplyPropCache(cache, *component);
  } catch (const std::exception&) {
    // Silent: a look that cannot be read leaves the window as designed.
  }
}

/*
 * Loads animated cursors from the application's resources into one process-wide table keyed by
 * cursor number, and animates the busy cursor on screen. LoadAnimatedCursor parses each resource
 * with ReadAniCursor and turns its frames into QCursor objects. BeginBusyCursor then shows step 0
 * and starts a single-shot QTimer; its timeout advances the step and calls ShowStep, which
 * restarts the timer with that step's time. EndBusyCursor stops the timer and restores the normal
 * cursor, ReleaseBusyCursors drops the entries and the timer, and the animation runs only while
 * Screen is crBusy and an entry exists for it.
 */
#include "ui/UBusyCursor.h"

#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <exception>
#include <map>
#include <vector>

#include "ui/UAniCursor.h"
#include "util/CodePage.h"
#include "util/Folders.h"

namespace kv {
namespace {

struct TAnimatedCursor {
  std::vector<QCursor> Frames;
  std::vector<TAniStep> Steps;
};

// Screen is the cursor number last asked for, Step the index into the busy entry's Steps, and
// StepsShown counts the frames shown since the last Begin. Timer becomes null when the QTimer is
// deleted.
struct TCursorTable {
  std::map<int16_t, TAnimatedCursor> Entries;
  int16_t Screen = crDefault;
  int Step = 0;
  int StepsShown = 0;
  QPointer<QTimer> Timer;
};

// A function-local static, created on first use.
TCursorTable& Table() {
  static TCursorTable table;
  return table;
}

const struct {
  const char* Name;
  int16_t Number;
} BusyCursors[] = {
    {"crCursor_ajax01", -4997},
    {"crCursor_ajax02", -4996},
    {"crCursor_ajax03", -4995},
    {"crCursor_ajax04", -4994},
};

// Replaces the top override cursor when one exists rather than pushing another, so repeated calls
// here add at most one level to the override stack.
void ShowCursor(const QCursor& cursor) {
  if (QGuiApplication::overrideCursor() != nullptr) {
    QGuiApplication::changeOverrideCursor(cursor);
  } else {
    QGuiApplication::setOverrideCursor(cursor);
  }
}

void ShowStep() {
  TCursorTable& table = Table();
  const auto entry = table.Entries.find(crBusy);
  if (table.Screen != crBusy || entry == table.Entries.end() || table.Timer == nullptr) return;
  const TAniStep& step = entry->second.Steps[static_cast<size_t>(table.Step)];
  ShowCursor(entry->second.Frames[static_cast<size_t>(step.Frame)]);
  ++table.StepsShown;
  // Step time in ms: 6 jiffies give 6 * 1000 / 60 = 100 ms.
  table.Timer->start(step.Jiffies * 1000 / 60);
}

TAnimatedCursor ToQt(const TAniCursor& cursor) {
  TAnimatedCursor animated;
  for (const TAniFrame& frame : cursor.Frames) {
    // Format_ARGB32 stores each pixel as 0xAARRGGBB, the same value the frames hold, so pixels are
    // copied unchanged.
    QImage image(frame.Width, frame.Height, QImage::Format_ARGB32);
    for (int y = 0; y < frame.Height; ++y) {
      auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
      for (int x = 0; x < frame.Width; ++x)
        line[x] = frame.Pixels[static_cast<size_t>(y) * frame.Width + x];
    }
    animated.Frames.emplace_back(QPixmap::fromImage(image), frame.HotX, frame.HotY);
  }
  animated.Steps = cursor.Steps;
  return animated;
}

}  // namespace

void LoadAnimatedCursor(const std::string& resourceName, int16_t number) {
  std::string fileName;
  try {
    // The resource is written to a temporary file and read back. Afterwards the file is removed
    // under the name SaveStreamRetrying returned, whether parsing succeeded or not.
    fileName = TempWorkFolder("XCURSOR") + std::to_string(number) + ".ani";
    // Resources are stored under upper-case names.
    QFile resource(QStringLiteral(":/RT_ANICURSOR/") +
                   QString::fromLatin1(resourceName.c_str()).toUpper());
    if (!resource.open(QIODevice::ReadOnly)) throw EInOutError("resource missing", 2);
    const QByteArray bytes = resource.readAll();
    fileName = SaveStreamRetrying(std::string_view(bytes.constData(), bytes.size()), fileName);
    const auto file = TFileStream::Open(fileName, fmOpenRead | fmShareDenyNone);
    const TAniCursor cursor = ReadAniCursor(file->ReadAll());
    Table().Entries[number] = ToQt(cursor);
  } catch (const std::exception&) {
    // Cosmetic: the number stays unassigned and shows the default cursor.
  }
  if (!fileName.empty()) FileSystemSeam().Remove(AnsiToOsPath(fileName));
}

void LoadBusyCursors() {
  for (const auto& cursor : BusyCursors) LoadAnimatedCursor(cursor.Name, cursor.Number);
}

void ReleaseBusyCursors() {
  TCursorTable& table = Table();
  if (table.Screen == crBusy) EndBusyCursor();
  for (const auto& cursor : BusyCursors) table.Entries.erase(cursor.Number);
  // The QPointer turns null once the timer is gone, so a later Begin creates a new one.
  delete table.Timer.data();
}

int CursorFrameCount(int16_t number) {
  const auto entry = Table().Entries.find(number);
  return entry == Table().Entries.end() ? 0 : static_cast<int>(entry->second.Frames.size());
}

void BeginBusyCursor() {
  TCursorTable& table = Table();
  const bool already = table.Screen == crBusy;
  table.Screen = crBusy;
  const auto entry = table.Entries.find(crBusy);
  if (entry == table.Entries.end()) {
    // A number without a cursor shows the default one.
    ShowCursor(QCursor(Qt::ArrowCursor));
    return;
  }
  // Repeated Begin calls leave the step where it is.
  if (already) return;  // the animation runs on
  if (table.Timer == nullptr) {
    table.Timer = new QTimer(QCoreApplication::instance());
    table.Timer->setSingleShot(true);
    QObject::connect(table.Timer, &QTimer::timeout, [] {
      TCursorTable& t = Table();
      const auto busy = t.Entries.find(crBusy);
      if (busy == t.Entries.end()) return;
      // Wraps to step 0 after the last step, so the animation loops.
      t.Step = (t.Step + 1) % static_cast<int>(busy->second.Steps.size());
      ShowStep();
    });
  }
  table.Step = 0;
  table.StepsShown = 0;
  ShowStep();
}

void EndBusyCursor() {
  TCursorTable& table = Table();
  table.Screen = crDefault;
  if (table.Timer != nullptr) table.Timer->stop();
  while (QGuiApplication::overrideCursor() != nullptr) QGuiApplication::restoreOverrideCursor();
}

int16_t ScreenCursor() {
  return Table().Screen;
}

bool BusyCursorShown() {
  return Table().Screen == crBusy;
}

int BusyCursorSteps() {
  return Table().StepsShown;
}

}  // namespace kv

#pragma once
// The screen-wide busy cursor and the application's cursor table. At start
// the four animated cursors of the resources are written to the temporary
// work folder, read back and entered in the table under -4997 ... -4994; the
// files are deleted again. BeginBusyCursor shows -4995 over the whole
// application, its frames swapped on a timer at the file's frame times while
// the event loop runs. There is no nesting count: one EndBusyCursor restores
// the default cursor whatever came before. Main thread only.

#include <cstdint>
#include <string>

namespace kv {

inline constexpr int16_t crBusy = -4995;
inline constexpr int16_t crDefault = 0;

// Resource name (matched without regard to case) into the table under
// number; every failure is silent and leaves the number unassigned.
void LoadAnimatedCursor(const std::string& resourceName, int16_t number);
void LoadBusyCursors();
// Empties the four entries and stops the animation.
void ReleaseBusyCursors();
// Frames of the cursor entered under number (0 when none is).
int CursorFrameCount(int16_t number);

void BeginBusyCursor();
void EndBusyCursor();
// The number of the screen cursor: crBusy or crDefault.
int16_t ScreenCursor();
bool BusyCursorShown();
// Steps the busy animation has shown since BeginBusyCursor.
int BusyCursorSteps();

}  // namespace kv

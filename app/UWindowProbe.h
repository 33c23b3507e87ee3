#pragma once
// For the real-window tests: writes where the window's controls are on the
// screen and what the panel and the strip show, so that a script can click
// them with real input (xdotool) and check the result.

#include <QString>

class TMain;

namespace kv {

// Rewrites the file every 100 ms while the window lives. Lines:
//   Main x y w h        the window's client area, screen coordinates
//   ScrollBarExtent N   the style's scroll bar thickness
//   NAME x y w h        a visible control, screen coordinates
//   NAME.hbar, NAME.vbar x y w h  its visible scroll bars
//   NAME.anchor x y w h the link of an HTML label (drawn blue)
//   FMCONTENT.itemN x y w h  entry N of the field list, when wholly shown
//   NAME.text TEXT      the strip's mark-up, a column's or the field list's
//                       lines joined by ";"
//   DragSource.control NAME  where the last drag started, "-" before any
//   Preview ..., Preview.summary, Preview.flagged.R.C x y w h and
//   Preview.shown.R.C r g b (that cell's colour in a grab of the screen)
// A file name written into "<fileName>.grab" gets a PNG of the screen, and
// the request file is removed.
void StartWindowProbe(TMain& window, const QString& fileName);

}  // namespace kv

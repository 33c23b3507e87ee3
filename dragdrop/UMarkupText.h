#pragma once
// The drawer of the drag image's text: plain text with an inline mark-up of
// slash commands (font styles, size, colour and name, new lines, shifts,
// lines and small pictures from the program's bitmap resources). Text
// without a slash followed by a command letter is drawn as it is.

#include <QRect>
#include <string_view>

class QPainter;

namespace kv {

// Text-drawing flags as the platform's text drawer names them; only the end
// ellipsis changes what the drawer does.
inline constexpr unsigned DT_END_ELLIPSIS = 0x8000;

// Draws the text (8-bit, process code page; it ends at its first NUL) into
// rect on the painter, clipped to rect, in the painter's font and with its
// pen colour as the text colour. Pictures are ":/bitmaps/NAME.bmp"
// (NAME in upper case). The painter's state is restored on return, also
// when drawing fails.
void DrawMarkupText(QPainter& canvas, std::string_view text, const QRect& rect,
                    unsigned formatFlags);

}  // namespace kv

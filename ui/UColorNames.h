#pragma once
// The class library's colours: 32-bit values $00BBGGRR for RGB colours,
// $80000000 + index for a system colour, $FF000000 + index for the newer
// system colours, clNone and clDefault; their names (matched without regard
// to case) and the one mapping of such a value to a QColor.

#include <QColor>
#include <cstdint>
#include <string_view>

namespace kv {

inline constexpr int32_t clNone = 0x1FFFFFFF;
inline constexpr int32_t clDefault = 0x20000000;

// The colour of a name such as "clRed" or "ecDarkBlue"; false when unknown.
bool IdentToColor(std::string_view name, int32_t& color);
// A colour name, or a number (decimal, or hexadecimal after "$" or "0x"),
// as the class library reads a colour; false for any other text.
bool StringToColor(std::string_view text, int32_t& color);
// System colours become the current palette's colours; clNone is
// transparent and clDefault the palette's window text.
QColor ColorToQColor(int32_t color);

}  // namespace kv

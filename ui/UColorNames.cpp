/*
 * Turns class-library colour names and numbers into 32-bit colour values, and those values into
 * QColors. IdentToColor scans the ColorNames table by case-blind name, and StringToColor falls
 * back to StrToInt32 when the text is not a name. ColorToQColor splits a value by its high byte:
 * clNone and clDefault are checked first, then system colours are resolved through SystemColor
 * against the application's current palette, and anything else is read as red, green and blue
 * bytes. No state is kept, and the palette is read on each call, so a palette change shows in the
 * next conversion.
 */
#include "ui/UColorNames.h"

#include <QGuiApplication>
#include <QPalette>
#include <cctype>
#include <cstdlib>

namespace kv {
namespace {

// One name-to-value pair; Value holds the raw unsigned bits, which are cast to int32_t only when
// handed out.
struct TColorName {
  const char* Name;
  uint32_t Value;
};

// Scanned in order by IdentToColor, so the first entry whose name matches is the one returned.
constexpr TColorName ColorNames[] = {
    {"clBlack", 0x00000000},
    {"clMaroon", 0x00000080},
    {"clGreen", 0x00008000},
    {"clOlive", 0x00008080},
    {"clNavy", 0x00800000},
    {"clPurple", 0x00800080},
    {"clTeal", 0x00808000},
    {"clGray", 0x00808080},
    {"clSilver", 0x00C0C0C0},
    {"clRed", 0x000000FF},
    {"clLime", 0x0000FF00},
    {"clYellow", 0x0000FFFF},
    {"clBlue", 0x00FF0000},
    {"clFuchsia", 0x00FF00FF},
    {"clAqua", 0x00FFFF00},
    {"clWhite", 0x00FFFFFF},
    {"clMoneyGreen", 0x00C0DCC0},
    {"clSkyBlue", 0x00F0CAA6},
    {"clCream", 0x00F0FBFF},
    {"clMedGray", 0x00A4A0A0},
    {"clActiveBorder", 0x8000000A},
    {"clActiveCaption", 0x80000002},
    {"clAppWorkSpace", 0x8000000C},
    {"clBackground", 0x80000001},
    {"clBtnFace", 0x8000000F},
    {"clBtnHighlight", 0x80000014},
    {"clBtnShadow", 0x80000010},
    {"clBtnText", 0x80000012},
    {"clCaptionText", 0x80000009},
    {"clDefault", 0x20000000},
    {"clGradientActiveCaption", 0xFF00001B},
    {"clGradientInactiveCaption", 0xFF00001C},
    {"clGrayText", 0x80000011},
    {"clHighlight", 0x8000000D},
    {"clHighlightText", 0x8000000E},
    {"clHotLight", 0xFF00001A},
    {"clInactiveBorder", 0x8000000B},
    {"clInactiveCaption", 0x80000003},
    {"clInactiveCaptionText", 0x80000013},
    {"clInfoBk", 0x80000018},
    {"clInfoText", 0x80000017},
    {"clMenu", 0x80000004},
    {"clMenuBar", 0xFF00001E},
    {"clMenuHighlight", 0xFF00001D},
    {"clMenuText", 0x80000007},
    {"clNone", 0x1FFFFFFF},
    {"clScrollBar", 0x80000000},
    {"cl3DDkShadow", 0x80000015},
    {"cl3DLight", 0x80000016},
    {"clWindow", 0x80000005},
    {"clWindowFrame", 0x80000006},
    {"clWindowText", 0x80000008},
    {"ecDarkBlue", 0x00996633},
    {"ecBlue", 0x00CF9030},
    {"ecLightBlue", 0x00CFB78F},
    {"ecDarkRed", 0x00302794},
    {"ecRed", 0x005F58B0},
    {"ecLightRed", 0x006963B6},
    {"ecDarkGreen", 0x00385937},
    {"ecGreen", 0x00518150},
    {"ecLightGreen", 0x0093CAB1},
    {"ecDarkYellow", 0x004EB6CF},
    {"ecYellow", 0x0057D1FF},
    {"ecLightYellow", 0x00B3F8FF},
    {"ecDarkBrown", 0x00394D4D},
    {"ecBrown", 0x00555E66},
    {"ecLightBrown", 0x00829AA2},
    {"ecDarkKaki", 0x00D3D3D3},
    {"ecKaki", 0x00C8D7D7},
    {"ecLightKaki", 0x00E0E9EF},
    {"clGold", 0x0079E1FF},
};

// Byte-wise ASCII comparison that ignores case; texts of different length never match, so "clRed"
// matches "CLRED" but not "clRed ".
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// Returns -1 for any character that is not a hexadecimal digit, which StrToInt32 treats as a
// failed parse.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The class library's integer reading: leading blanks, a sign, decimal or
// hexadecimal after "$", "0x" or "x"; a 32-bit value.
bool StrToInt32(std::string_view text, int32_t& value) {
  // Only plain spaces are skipped; a tab or any trailing text makes the parse fail.
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  // Both prefixes can follow a sign, so "-$10" gives -16.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  } else if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  }
  // A sign or prefix with no digits after it, or empty text, fails.
  if (i >= text.size()) return false;
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit =
        base == 16 ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) return false;
    // Checked after every digit, so the uint64_t never overflows however long the text is.
    magnitude = magnitude * base + digit;
    // Hexadecimal covers the whole unsigned range, as colours need it.
    if (magnitude > (base == 16 ? 0xFFFFFFFFull : 0x80000000ull)) return false;
  }
  // Decimal allows magnitude 0x80000000 only when negative: "-2147483648" gives INT32_MIN, while
  // "2147483648" fails here.
  if (base == 10 && !negative && magnitude > 0x7FFFFFFFull) return false;
  const uint32_t bits = static_cast<uint32_t>(magnitude);
  // Negation wraps in unsigned arithmetic, so hexadecimal past 0x7FFFFFFF comes back negative;
  // "$FFFFFFFF" gives -1 and "-$1" gives -1 too. value is written only on success.
  value = static_cast<int32_t>(negative ? 0u - bits : bits);
  return true;
}

// Windows system colour indexes to the palette roles that play their part.
QColor SystemColor(int index) {
  // Read on every call, so the current application palette is always used.
  const QPalette palette = QGuiApplication::palette();
  switch (index) {
    case 1:   // desktop
    case 12:  // application work space
      return palette.color(QPalette::Dark);
    case 2:   // active caption
    case 13:  // highlight
    case 27:
    case 29:
      return palette.color(QPalette::Highlight);
    case 3:  // inactive caption
    case 28:
      return palette.color(QPalette::Inactive, QPalette::Highlight);
    case 4:  // menu
    case 5:  // window
    case 30:
      return palette.color(QPalette::Base);
    case 6:   // window frame
    case 21:  // 3D dark shadow
      return palette.color(QPalette::Shadow);
    case 7:  // menu text
    case 8:  // window text
      return palette.color(QPalette::Text);
    case 9:   // caption text
    case 14:  // highlight text
      return palette.color(QPalette::HighlightedText);
    case 15:  // button face
    case 0:   // scroll bar
    case 10:
    case 11:
      return palette.color(QPalette::Button);
    case 16:  // button shadow
      return palette.color(QPalette::Mid);
    case 17:  // grey text
      return palette.color(QPalette::Disabled, QPalette::Text);
    case 18:  // button text
      return palette.color(QPalette::ButtonText);
    case 19:  // inactive caption text
      return palette.color(QPalette::Inactive, QPalette::HighlightedText);
    case 20:  // button highlight
      return palette.color(QPalette::Light);
    case 22:  // 3D light
      return palette.color(QPalette::Midlight);
    case 23:  // info text
      return palette.color(QPalette::ToolTipText);
    case 24:  // info background
      return palette.color(QPalette::ToolTipBase);
    case 26:  // hot light
      return palette.color(QPalette::Link);
    default:
      // Index 25 and any index without a case, up to 255, fall back to the window background.
      return palette.color(QPalette::Window);
  }
}

}  // namespace

// color is left untouched when no name matches.
bool IdentToColor(std::string_view name, int32_t& color) {
  for (const TColorName& entry : ColorNames) {
    if (SameText(name, entry.Name)) {
      color = static_cast<int32_t>(entry.Value);
      return true;
    }
  }
  return false;
}

bool StringToColor(std::string_view text, int32_t& color) {
  // A name wins over a number; StrToInt32 is tried only when no name matches.
  return IdentToColor(text, color) || StrToInt32(text, color);
}

QColor ColorToQColor(int32_t color) {
  const uint32_t bits = static_cast<uint32_t>(color);
  // clNone and clDefault are tested before the high-byte test, since neither has a system-colour
  // prefix.
  if (color == clNone) return QColor(Qt::transparent);
  if (color == clDefault) return QGuiApplication::palette().color(QPalette::WindowText);
  // Example: 0x8000000F has high byte 0x80 and passes index 15, giving the palette's Button
  // colour; 0xFF00001B passes index 27, giving Highlight.
  if ((bits & 0xFF000000u) == 0x80000000u || (bits & 0xFF000000u) == 0xFF000000u)
    return SystemColor(static_cast<int>(bits & 0xFF));
  // Any other value is read as 0x00BBGGRR, with the high byte ignored; 0x000000FF becomes
  // QColor(255, 0, 0).
  return QColor(static_cast<int>(bits & 0xFF), static_cast<int>((bits >> 8) & 0xFF),
                static_cast<int>((bits >> 16) & 0xFF));
}

}  // namespace kv

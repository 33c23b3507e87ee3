/*
 * Converts between 8-bit text in the process code page and UTF-16, with UTF-8 as the bridge to the
 * OS. The code page lives in one atomic, filled from KV_ANSI_CODEPAGE or the system on first read
 * and changeable by SetProcessCodePage. Every Ansi function reads it on each call, so a change
 * applies from the next conversion on. Windows-1252 maps byte by byte, through a 32-entry table
 * for 0x80 to 0x9F and unchanged elsewhere; UTF-8 goes through hand-written coders that turn
 * malformed input into U+FFFD.
 */
#include "util/CodePage.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace kv {
namespace {

// Windows-1252 from 0x80 to 0x9F. The five bytes Windows leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the same number.
constexpr char16_t kHigh1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr char16_t kReplacement = 0xFFFD;

int CodePageFromEnvironment() {
  // Any value other than "65001" selects 1252.
  const char* value = std::getenv("KV_ANSI_CODEPAGE");
  if (value == nullptr) return SystemCodePage();
  return std::strcmp(value, "65001") == 0 ? CP_UTF8 : CP_WINDOWS_1252;
}

std::atomic<int>& CurrentCodePage() {
  // A function-local static, initialised once on first call even under concurrent callers; atomic,
  // so SetProcessCodePage and readers on other threads do not race.
  static std::atomic<int> codePage{CodePageFromEnvironment()};
  return codePage;
}

char ToByte1252(char16_t c) {
  // Latin-1 letters and ASCII keep their value; everything else is looked up linearly in the table
  // by position, and a miss gives "?".
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  for (int i = 0; i < 32; ++i)
    if (kHigh1252[i] == c) return static_cast<char>(0x80 + i);
  return '?';
}

// Length of the leading run of 7-bit characters, which every code page here
// maps to themselves.
template <typename Char>
size_t AsciiPrefix(std::basic_string_view<Char> text) {
  size_t i = 0;
  while (i < text.size() && static_cast<std::make_unsigned_t<Char>>(text[i]) < 0x80) ++i;
  return i;
}

bool IsHighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    // Example U+1F600: minus 0x10000 is 0xF600; the top ten bits give 0xD83D and the low ten give
    // 0xDE00.
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

}  // namespace

#ifndef _WIN32
int SystemCodePage() {
  return CP_WINDOWS_1252;
}
#endif

int ProcessCodePage() {
  return CurrentCodePage().load();
}

void SetProcessCodePage(int codePage) {
  CurrentCodePage() = codePage == CP_UTF8 ? CP_UTF8 : CP_WINDOWS_1252;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    unsigned char b = *p;
    if (b < 0x80) {
      out.push_back(b);
      ++p;
      continue;
    }
    // Example "\xC3\xA9": lead 0xC3 gives one continuation and 0x03; the continuation 0xA9 adds
    // 0x29, so (0x03 << 6) | 0x29 = U+00E9.
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    char32_t cp = extra == 3 ? (b & 0x07) : extra == 2 ? (b & 0x0F) : (b & 0x1F);
    // A stray continuation byte, a lead above 0xF4, or a sequence cut off by the end gives one
    // U+FFFD, and decoding restarts at the next byte.
    if (b > 0xF4 || extra < 0 || end - p <= extra) {
      out.push_back(kReplacement);
      ++p;
      continue;
    }
    int i = 1;
    for (; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) break;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms (such as "\xC0\x80", decoding to 0 below the two-byte minimum),
    // values past U+10FFFF and encoded surrogates.
    if (i <= extra || cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(kReplacement);
      // On a bad continuation, only the lead and the good continuations are skipped, so the
      // offending byte is read again as a new start.
      p += i <= extra ? i : extra + 1;
      continue;
    }
    AppendUtf16(out, cp);
    p += extra + 1;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // The inverse of AppendUtf16: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
      cp = kReplacement;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::u16string CodePageToWide(std::string_view text, int codePage) {
  if (codePage == CP_UTF8) return Utf8ToUtf16(text);
  std::u16string out(text.size(), u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    out[i] = b >= 0x80 && b < 0xA0 ? kHigh1252[b - 0x80] : char16_t(b);
  }
  return out;
}

std::string WideToCodePage(std::u16string_view text, int codePage) {
  if (codePage == CP_UTF8) return Utf16ToUtf8(text);
  const size_t ascii = AsciiPrefix(text);
  // The ASCII run is copied in one step before the per-character loop.
  std::string out(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(ascii));
  out.reserve(text.size());
  for (size_t i = ascii; i < text.size(); ++i) {
    // A surrogate pair is one character without a 1252 form: one "?".
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) ++i;
    out.push_back(ToByte1252(text[i]));
  }
  return out;
}

std::u16string AnsiToWide(std::string_view text) {
  return CodePageToWide(text, ProcessCodePage());
}

std::string WideToAnsi(std::u16string_view text) {
  return WideToCodePage(text, ProcessCodePage());
}

std::string AnsiToUtf8(std::string_view text) {
  // Nothing to convert when the code page already is UTF-8 or the text is pure ASCII; in UTF-8
  // mode the bytes pass as they are, unchecked.
  if (ProcessCodePage() == CP_UTF8 || AsciiPrefix(text) == text.size()) return std::string(text);
  return Utf16ToUtf8(AnsiToWide(text));
}

std::string Utf8ToAnsi(std::string_view text) {
  if (ProcessCodePage() == CP_UTF8 || AsciiPrefix(text) == text.size()) return std::string(text);
  return WideToAnsi(Utf8ToUtf16(text));
}

std::string AnsiToOsPath(std::string_view path) {
  return AnsiToUtf8(path);
}

std::string OsPathToAnsi(std::string_view path) {
  return Utf8ToAnsi(path);
}

std::string AnsiUpperCase(std::string_view text) {
  std::u16string wide = AnsiToWide(text);
  for (char16_t& c : wide) {
    // Latin-1 small letters sit 0x20 above their capitals; 0xF7 is the division sign and stays.
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
      c -= 0x20;
    } else if (c == 0xFF) {
      // ÿ has its capital outside Latin-1, at U+0178.
      c = 0x178;
    } else if (c >= 0x100 && c <= 0x17F) {
      // Latin Extended-A pairs capital/small as even/odd, shifted by one
      // between U+0139 and U+0148 and again from U+0179.
      bool shifted = (c >= 0x139 && c <= 0x148) || c >= 0x179;
      // Example: U+0101 is odd and unshifted, so it becomes U+0100; U+013A is even in the shifted
      // span, so it becomes U+0139; U+017A becomes U+0179.
      bool small = shifted ? (c % 2 == 0) : (c % 2 == 1);
      // These four have no capital at the code point below them and are left as they are.
      if (small && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) --c;
    }
  }
  // Capitals the code page cannot hold come back as "?".
  return WideToAnsi(wide);
}

}  // namespace kv

/*
 * Text helpers for trimming, hashing, splitting, UTF-16 to UTF-8 conversion, case-insensitive
 * replacement and number parsing and formatting. TryStrToFloat checks the form itself with a given
 * separator and hands a "."-notation copy to a locale-independent converter. StrToFloatLenient
 * ties that to the process-wide DecimalSeparator. SplitText and ReplaceAllText cut their text at
 * the first NUL byte.
 */
#include "util/TextUtils.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <locale.h>

#include "util/CodePage.h"
#include "util/Settings.h"

namespace kv {
namespace {

std::string_view UpToNul(std::string_view text) {
  size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::string Trim(std::string_view text) {
  // Every byte up to the space, control characters included, is blank; bytes above 127 never are,
  // thanks to the unsigned cast.
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

uint32_t ElfHash(std::string_view text) {
  uint32_t h = 0;
  for (unsigned char b : text) {
    // Each byte shifts in four bits; when the top nibble fills, it is folded into bits 4 to 7 and
    // cleared, so the hash stays below 2^28.
    h = (h << 4) + b;
    uint32_t g = h & 0xF0000000u;
    if (g != 0) h ^= g >> 24;
    h &= ~g;
  }
  return h;
}

std::string WideToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  // Each 16-bit unit is encoded on its own in one to three bytes, so reserving three per unit
  // covers the output.
  for (char16_t c : text) {
    if (c <= 0x7F) {
      out.push_back(static_cast<char>(c));
    } else if (c <= 0x7FF) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::vector<std::string> SplitText(std::string_view separator, std::string_view text, int32_t limit,
                                   int32_t fixedLength) {
  std::vector<std::string> result;
  // An empty separator returns the whole text, NULs included, as the one part. A limit of 0 means
  // no limit.
  if (text.empty() || limit < 0) return result;
  if (separator.empty()) return {std::string(text)};

  std::string_view rest = UpToNul(text);
  // The separator is compared as a zero-terminated text as well.
  separator = UpToNul(separator);
  if (limit > 0) result.reserve(static_cast<size_t>(limit));
  while (!rest.empty()) {
    size_t at = separator.empty() ? std::string_view::npos : rest.find(separator);
    bool last = at == std::string_view::npos ||
                (limit > 0 && static_cast<int32_t>(result.size()) == limit - 1);
    if (last) {
      result.emplace_back(rest);
      break;
    }
    result.emplace_back(rest.substr(0, at));
    // A trailing separator leaves rest empty and ends the loop, so "a," gives only "a", while
    // "a,,b" gives "a", "" and "b".
    rest.remove_prefix(at + separator.size());
  }
  // A nonzero fixedLength pads with empty parts or cuts to that count; a negative one gives no
  // parts.
  if (fixedLength != 0) result.resize(static_cast<size_t>(fixedLength < 0 ? 0 : fixedLength));
  return result;
}

bool TryStrToFloat(std::string_view text, char separator, long double& value) {
  // Check the form first, building the number in the "." notation that
  // from_chars reads independent of any locale.
  std::string number;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') number.push_back('-');
    ++i;
  }
  size_t digits = 0;
  for (; i < n && IsDigit(text[i]); ++i, ++digits) number.push_back(text[i]);
  if (i < n && text[i] == separator) {
    number.push_back('.');
    for (++i; i < n && IsDigit(text[i]); ++i, ++digits) number.push_back(text[i]);
  }
  // Integer and fraction digits count together: with ',' as separator ",5" passes as ".5", but ","
  // or "-" alone fails.
  if (digits == 0) return false;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    number.push_back('e');
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) number.push_back(text[i++]);
    size_t expDigits = 0;
    for (; i < n && IsDigit(text[i]); ++i, ++expDigits) number.push_back(text[i]);
    if (expDigits == 0) return false;
  }
  while (i < n && text[i] == ' ') ++i;
  // With ',' as separator, " -1,5e3 " becomes "-1.5e3", which is -1500. A '+' is dropped, and any
  // other leftover character fails.
  if (i != n) return false;

#ifdef __MINGW32__
  // This runtime's from_chars reads long double through double; its own
  // strtold keeps all digits. The C runtime's locale stays "C".
  char* end = nullptr;
  const long double result = __mingw_strtold(number.c_str(), &end);
  if (end != number.c_str() + number.size() || std::isinf(result)) return false;
#else
  long double result = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), result);
  if (end != number.data() + number.size()) return false;
  // Underflow keeps strtold's tiny or zero value; overflow to infinity fails.
  if (error == std::errc::result_out_of_range) {
    // from_chars gives no value out of range; strtold tells underflow (a tiny
    // or zero value) from overflow (infinity).
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    result = strtold_l(number.c_str(), nullptr, cLocale);
    if (std::isinf(result)) return false;
  } else if (error != std::errc()) {
    return false;
  }
#endif
  value = result;
  return true;
}

std::string FormatFixed(double value, int decimals) {
  // The largest double has 309 integer digits.
  char buffer[400];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  // A decimals count that does not fit the buffer makes to_chars fail and yields the empty text.
  return error == std::errc() ? std::string(buffer, end) : std::string();
}

bool ParseDecimal(std::string_view text, double& value) {
  // Always in '.' notation: a leading '+', spaces, trailing text, out-of-range values, "inf" and
  // "nan" all fail, and value is left unchanged.
  if (text.empty() || text.front() == '+') return false;
  double result = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(result))
    return false;
  value = result;
  return true;
}

long double StrToFloatLenient(std::string_view text) {
  long double value = 0;
  // Text that does not parse gives 0, the same as "0".
  return TryStrToFloat(text, DecimalSeparator(), value) ? value : 0;
}

void ReplaceAllText(std::string& text, std::string_view pattern, std::string_view replacement) {
  // An empty pattern returns at once; otherwise the reserve below would divide by zero and the
  // scan would never advance.
  if (text.empty() || pattern.empty()) return;
  std::string upperPattern(pattern);
  for (char& c : upperPattern) c = UpperAscii(c);

  const std::string_view source = UpToNul(text);
  std::string out;
  if (pattern.size() >= replacement.size())
    out.reserve(source.size());
  else
    out.reserve((source.size() / pattern.size() + 1) * replacement.size());

  size_t i = 0;
  while (i < source.size()) {
    // Matches are found left to right without overlap, and inserted text is not rescanned: "aAa"
    // with pattern "aa" and replacement "x" gives "xa".
    bool match = source.size() - i >= upperPattern.size();
    for (size_t k = 0; match && k < upperPattern.size(); ++k)
      match = UpperAscii(source[i + k]) == upperPattern[k];
    if (match) {
      out.append(replacement);
      i += upperPattern.size();
    } else {
      out.push_back(source[i++]);
    }
  }
  // A NUL inside the replacement cuts the result there.
  text = UpToNul(out);
}

}  // namespace kv

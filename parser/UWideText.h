#pragma once
// Characters of printed text as the table and total readers see them: the
// page text's code page widened to UTF-16, so that a column is a character,
// not a byte. Internal to the parser.

#include <algorithm>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kv {

using TWide = std::u16string;
using TWideView = std::u16string_view;

inline bool IsBlank(char16_t c) {
  return c <= 32;
}

inline bool IsAsciiDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

// Letters of Latin-1 and everything beyond it count as letters: a caption
// followed by one is part of a longer word.
inline bool IsWordChar(char16_t c) {
  if (c < 0x80) {
    return IsAsciiDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
  }
  if (c == 0xAA || c == 0xB5 || c == 0xBA) return true;
  if (c < 0xC0) return false;
  return c != 0xD7 && c != 0xF7 && c != 0x20AC;
}

inline char16_t Lower(char16_t c) {
  if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  return c;
}

inline TWide LowerText(TWideView text) {
  TWide lower(text);
  for (char16_t& c : lower) c = Lower(c);
  return lower;
}

inline TWideView TrimWide(TWideView text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Whether the word stands at `at` of the lower-case text as a whole word.
inline bool WholeWordAt(TWideView lower, size_t at, TWideView word) {
  if (at > 0 && IsWordChar(lower[at - 1])) return false;
  if (lower.substr(at, word.size()) != word) return false;
  const size_t end = at + word.size();
  return end == lower.size() || !IsWordChar(lower[end]);
}

// [Begin, End) in characters of a line.
struct TSpan {
  size_t Begin = 0, End = 0;
};

// Runs of text separated by two or more blanks. Works on bytes and on
// characters alike: a blank is one byte in both code pages.
template <typename Char>
std::vector<TSpan> TokenSpans(std::basic_string_view<Char> line) {
  std::vector<TSpan> spans;
  auto blank = [](Char c) { return static_cast<std::make_unsigned_t<Char>>(c) <= 32; };
  size_t i = 0;
  const size_t n = line.size();
  while (i < n) {
    while (i < n && blank(line[i])) ++i;
    if (i == n) break;
    TSpan span{i, i};
    while (i < n) {
      if (!blank(line[i])) {
        span.End = ++i;
      } else if (i + 1 < n && !blank(line[i + 1])) {
        ++i;  // one blank inside a token
      } else {
        break;
      }
    }
    spans.push_back(span);
  }
  return spans;
}

}  // namespace kv

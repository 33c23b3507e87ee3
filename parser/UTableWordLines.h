#pragma once
// A page's words made into lines for the table reader: words that stand
// close together are one piece (a cell, or a caption), a quantity's unit
// is a piece of its own, and a piece knows whether it stands by its right
// edge as an amount does. Internal to the parser.

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parser/UWideText.h"
#include "pdf/IPdfEngine.h"

namespace kv::tablewords {

// A run of words close together on one line: a cell, or a caption.
struct TPiece {
  TWide Text;
  float Left = 0, Right = 0, Top = 0, Bottom = 0;
  bool Number = false;  // aligned by its right edge: an amount, a quantity, a rate
  bool Pack = false;    // "12 x 0,15": a pack size
  bool Unit = false;    // a unit split off its quantity: a cell of its own
  // Where a number's amount ends: before a price unit after it ("3,20 / m").
  float AmountRight = 0;
  // Where each word of a piece of several begins in Text, and its left
  // edge; empty for a piece of one word.
  std::vector<std::pair<size_t, float>> Words;
};

struct TLine {
  float Top = 0, Bottom = 0, Height = 0;
  std::vector<TPiece> Pieces;  // left to right
};

// The line as text (code page, the pieces apart by two blanks), for the
// total and charge readers; made only for the lines they look at.
std::string TextOf(const TLine& line);

// Whether the lower-case word is one of the list.
inline bool InList(TWideView lower, const TWideView* begin, const TWideView* end) {
  return std::find(begin, end, lower) != end;
}

// Words of a price unit's column ("pro", "je").
inline constexpr TWideView PriceUnitCaptions[] = {u"pro", u"je", u"per", u"/"};

// Every page's lines, the blank between words measured over the whole
// document; a cut page's words (made by WordsOfText) keep their own blank.
std::vector<std::vector<TLine>> DocumentLines(const std::vector<TPdfPageWords>& words);

// A page's fixed-pitch text as the words of a cut page: each character as
// wide as the page's width allows its longest line (80 characters at
// least), two characters a line. Marked Cut.
TPdfPageWords WordsOfText(const std::vector<std::string_view>& lines, float pageWidth);

}  // namespace kv::tablewords

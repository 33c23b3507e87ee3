#include "parser/UTableWordLines.h"

#include <algorithm>
#include <cmath>

#include "parser/UPrintedNumbers.h"
#include "parser/UTableParts.h"
#include "util/CodePage.h"

namespace kv::tablewords {

using namespace tableparts;

namespace {

// Two words of one cell stand at most a blank and a half apart (a page's
// blank measured from its lines), never closer than a share of the line's
// height, and where no line tells the blank, a share of that height.
constexpr float JoinSpaces = 1.5f;
constexpr float MinJoinGap = 0.15f;
constexpr float CellGap = 0.45f;
// A line of more words is no header, nor a row: page text, not a table.
constexpr size_t MaxLineWords = 200;
// A cut page's text made into words: its lines and words read at most.
constexpr size_t MaxTextLineBytes = 4000;
constexpr size_t MaxTextWords = 4 * MaxPageWords;

// Units written after a quantity in the same cell ("2 Stk", "3 BOX"); any
// word of up to three letters counts as one too.
constexpr TWideView UnitWords[] = {
    u"stück",  u"stck",    u"rolle",  u"rollen",  u"karton", u"paar",   u"satz",  u"dose",
    u"sack",   u"pack",    u"pcs",    u"unit",    u"units",  u"liter",  u"meter", u"pkt",
    u"std",    u"beutel",  u"eimer",  u"flasche", u"kiste",  u"bund",   u"tube",  u"palette",
    u"pieces", u"pairs",   u"boxes",  u"rolls",   u"hours",  u"days",   u"stuks", u"pakket",
    u"doos",   u"colli",   u"pièce",  u"pièces",  u"paire",  u"paires", u"boîte", u"boîtes",
    u"carton", u"cartons", u"paquet", u"heure",   u"heures", u"jours",  u"roll",  u"pair",
    u"bags",   u"sheets"};
// Currency codes stay with their amount.
constexpr TWideView CurrencyCodes[] = {u"eur", u"usd", u"chf", u"gbp"};

// Narrow no-break and thin spaces have no place in the code page: they
// group digits as a no-break space does.
TWide CleanText(const std::u16string& text) {
  TWide clean = text;
  for (char16_t& c : clean)
    if (c == 0x202F || c == 0x2009 || c == 0x2007) c = 0xA0;
  return clean;
}

bool IsLetterWord(TWideView word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char16_t c) {
    return (IsWordChar(c) && !IsAsciiDigit(c)) || c == u'.' || c == 0xB2 || c == 0xB3;
  });
}

bool IsPlainNumber(TWideView word) {
  return !word.empty() && IsAsciiDigit(word.front()) &&
         std::all_of(word.begin(), word.end(), [](char16_t c) {
           return IsAsciiDigit(c) || c == u'.' || c == u',' || c == u'\'' || c == 0xA0;
         });
}

// A unit word after a quantity, its own cell ("2 Stk" straddles two
// captions as often as it stands under one).
bool IsUnitAfterNumber(TWideView word) {
  if (!IsLetterWord(word)) return false;
  const TWide lower = LowerText(word);
  if (lower == u"x" || InList(lower, std::begin(CurrencyCodes), std::end(CurrencyCodes)) ||
      InList(lower, std::begin(PriceUnitCaptions), std::end(PriceUnitCaptions)))
    return false;
  TWideView bare = lower;
  if (bare.back() == u'.') bare.remove_suffix(1);
  return bare.size() <= 3 || InList(bare, std::begin(UnitWords), std::end(UnitWords));
}

size_t LeadingDigits(TWideView word) {
  size_t digits = 0;
  while (digits < word.size() && IsAsciiDigit(word[digits])) ++digits;
  return digits;
}

// Where a number ends that a unit follows in the same word ("7Stk"), else 0.
size_t UnitSplit(TWideView word) {
  size_t digits = 0;
  while (digits < word.size() &&
         (IsAsciiDigit(word[digits]) || word[digits] == u',' || word[digits] == u'.'))
    ++digits;
  if (digits == 0 || digits == word.size() || !IsAsciiDigit(word[digits - 1])) return 0;
  return IsUnitAfterNumber(word.substr(digits)) ? digits : 0;
}

// "12 x 0,15", "10x500": a pack size, never a quantity.
bool IsPackSize(TWideView text) {
  const size_t x = text.find_first_of(u"xX\u00D7");
  if (x == TWideView::npos || x == 0 || x + 1 >= text.size()) return false;
  const TWideView before = TrimWide(text.substr(0, x)), after = TrimWide(text.substr(x + 1));
  return IsPlainNumber(before) && !after.empty() && IsAsciiDigit(after.front()) &&
         ReadsAsNumber(after);
}

void Classify(TPiece& piece) {
  const TWideView text = piece.Text;
  piece.AmountRight = piece.Right;
  const char16_t first = text.front();
  piece.Pack = IsPackSize(text);
  // "EUR 12,50": a currency code before the amount.
  const TWideView bare = WithoutCurrency(text);
  const char16_t lead = bare.empty() ? first : bare.front();
  const bool numberLike = IsAsciiDigit(first) || first == u'-' || first == u'+' ||
                          IsCurrencySign(first) || first == u'.' || first == u',' ||
                          (bare.size() < text.size() && IsAsciiDigit(lead));
  if (!numberLike) return;
  if (piece.Pack || text.back() == u'%' || std::all_of(text.begin(), text.end(), IsAsciiDigit)) {
    piece.Number = true;
    return;
  }
  // "12,50/Stk", "3,20 / m": an amount with its price unit stands as the
  // amount does.
  TWideView amount = text;
  if (const size_t slash = text.find(u'/'); slash != TWideView::npos && slash > 0) {
    amount = TrimWide(text.substr(0, slash));
    piece.AmountRight = piece.Left + (piece.Right - piece.Left) *
                                         static_cast<float>(amount.size()) /
                                         static_cast<float>(text.size());
  }
  const TPrintedNumber number = ReadPrintedNumber(WideToAnsi(amount), TDecimalMark::Unknown);
  piece.Number =
      (number.State == TPrintedNumber::Read || number.State == TPrintedNumber::Ambiguous) &&
      number.Unit.empty();
}

// The words of a page in rows: words whose middles stand at one height,
// left to right, with each row's top and bottom.
struct TWordRows {
  std::vector<std::vector<const TPdfWord*>> Rows;
  std::vector<std::pair<float, float>> Bands;
};

TWordRows WordRowsOf(const TPdfPageWords& page) {
  struct TPlaced {
    const TPdfWord* Word;
    float Middle;
  };
  std::vector<TPlaced> words;
  words.reserve(page.Words.size());
  for (const TPdfWord& word : page.Words)
    if (!word.Text.empty() && word.Bottom > word.Top)
      words.push_back({&word, (word.Top + word.Bottom) / 2});
  std::stable_sort(words.begin(), words.end(),
                   [](const TPlaced& a, const TPlaced& b) { return a.Middle < b.Middle; });
  TWordRows rows;
  float top = 0, bottom = 0;
  for (const TPlaced& placed : words) {
    const TPdfWord& word = *placed.Word;
    const float height = word.Bottom - word.Top;
    if (rows.Rows.empty() ||
        std::fabs(placed.Middle - (top + bottom) / 2) > 0.35f * std::max(height, bottom - top)) {
      if (!rows.Rows.empty()) rows.Bands.emplace_back(top, bottom);
      rows.Rows.emplace_back();
      top = word.Top;
      bottom = word.Bottom;
    } else {
      top = std::min(top, word.Top);
      bottom = std::max(bottom, word.Bottom);
    }
    rows.Rows.back().push_back(&word);
  }
  if (!rows.Rows.empty()) rows.Bands.emplace_back(top, bottom);
  for (std::vector<const TPdfWord*>& row : rows.Rows)
    std::stable_sort(row.begin(), row.end(),
                     [](const TPdfWord* a, const TPdfWord* b) { return a->Left < b->Left; });
  return rows;
}

// The document's word space: the narrowest gap of each row of several
// words is mostly a blank; the middle one of those, but no wider than a
// character (a table's rows of one word a cell show no blank). Zero when
// no row tells.
float WordSpace(const std::vector<TWordRows>& pages) {
  std::vector<float> narrowest, characters;
  for (const TWordRows& page : pages)
    for (const std::vector<const TPdfWord*>& row : page.Rows) {
      for (const TPdfWord* word : row)
        if (word->Text.size() >= 3)
          characters.push_back((word->Right - word->Left) / static_cast<float>(word->Text.size()));
      float least = -1;
      for (size_t i = 1; i < row.size(); ++i) {
        const float gap = row[i]->Left - row[i - 1]->Right;
        // Words the engine split inside (a change of font) stand closer.
        if (gap <= 0.1f * (row[i]->Bottom - row[i]->Top)) continue;
        if (least < 0 || gap < least) least = gap;
      }
      if (least > 0) narrowest.push_back(least);
    }
  if (narrowest.empty()) return 0;
  const size_t at = narrowest.size() / 2;
  std::nth_element(narrowest.begin(), narrowest.begin() + static_cast<long>(at), narrowest.end());
  if (characters.empty()) return narrowest[at];
  // A blank is at most a character wide (a fixed-pitch font's): a page of
  // one word a cell shows no blank of its own.
  const size_t middle = characters.size() / 2;
  std::nth_element(characters.begin(), characters.begin() + static_cast<long>(middle),
                   characters.end());
  return std::min(narrowest[at], characters[middle]);
}

TPiece PieceOf(TWide text, const TPdfWord& word, float left, float right) {
  TPiece piece;
  piece.Text = std::move(text);
  piece.Left = left;
  piece.Right = right;
  piece.Top = word.Top;
  piece.Bottom = word.Bottom;
  return piece;
}

// The words of one line made into pieces: words closer than `joinGap` are
// one piece, a number's unit is a piece of its own.
TLine LineOf(const std::vector<const TPdfWord*>& words, float top, float bottom, float joinGap) {
  TLine line;
  line.Top = top;
  line.Bottom = bottom;
  line.Height = bottom - top;
  if (words.size() > MaxLineWords) return line;
  const TPdfWord* previous = nullptr;
  for (const TPdfWord* word : words) {
    TWide text = CleanText(word->Text);
    bool join = previous && word->Left - previous->Right < joinGap;
    bool unit = false;
    if (join && IsUnitAfterNumber(text) && IsPlainNumber(line.Pieces.back().Text)) {
      join = false;
      unit = true;
    }
    if (join && line.Pieces.back().Unit) join = false;
    // "1 560879": a position and an article number, not digits grouped.
    if (join && IsPlainNumber(line.Pieces.back().Text) && line.Pieces.back().Text.size() <= 3 &&
        LeadingDigits(text) >= 4)
      join = false;
    // "7Stk" in a cell of its own: the number and its unit, each where it
    // stands in the box.
    if (size_t digits = UnitSplit(text); !join && digits > 0) {
      const float cut = word->Left + (word->Right - word->Left) * static_cast<float>(digits) /
                                         static_cast<float>(text.size());
      line.Pieces.push_back(PieceOf(text.substr(0, digits), *word, word->Left, cut));
      text.erase(0, digits);
      line.Pieces.push_back(PieceOf(text, *word, cut, word->Right));
      line.Pieces.back().Unit = true;
      previous = word;
      continue;
    }
    if (join) {
      TPiece& piece = line.Pieces.back();
      if (piece.Words.empty()) piece.Words.emplace_back(0, piece.Left);
      piece.Words.emplace_back(piece.Text.size() + 1, word->Left);
      piece.Text += u' ';
      piece.Text += text;
      piece.Right = std::max(piece.Right, word->Right);
      piece.Top = std::min(piece.Top, word->Top);
      piece.Bottom = std::max(piece.Bottom, word->Bottom);
    } else {
      line.Pieces.push_back(PieceOf(text, *word, word->Left, word->Right));
      line.Pieces.back().Unit = unit;
    }
    previous = word;
  }
  for (TPiece& piece : line.Pieces) Classify(piece);
  return line;
}

// A page's lines, their words joined into pieces where they stand no
// further apart than a blank and a half.
std::vector<TLine> LinesOf(const TWordRows& rows, float space) {
  std::vector<TLine> lines;
  lines.reserve(rows.Rows.size());
  for (size_t i = 0; i < rows.Rows.size(); ++i) {
    const auto [top, bottom] = rows.Bands[i];
    const float height = bottom - top;
    const float joinGap =
        space > 0 ? std::max(JoinSpaces * space, MinJoinGap * height) : CellGap * height;
    lines.push_back(LineOf(rows.Rows[i], top, bottom, joinGap));
  }
  return lines;
}

}  // namespace

std::string TextOf(const TLine& line) {
  std::string text;
  for (const TPiece& piece : line.Pieces) {
    if (!text.empty()) text += "  ";
    text += WideToAnsi(piece.Text);
  }
  return text;
}

std::vector<std::vector<TLine>> DocumentLines(const std::vector<TPdfPageWords>& words) {
  std::vector<TWordRows> rows, measured;
  rows.reserve(words.size());
  for (const TPdfPageWords& page : words) {
    rows.push_back(WordRowsOf(page));
    if (!page.Cut) measured.push_back(rows.back());
  }
  const float space = WordSpace(measured);
  std::vector<std::vector<TLine>> lines;
  lines.reserve(rows.size());
  for (size_t p = 0; p < rows.size(); ++p)
    // A cut page's words were made from its text: its blank is its own.
    lines.push_back(LinesOf(rows[p], words[p].Cut ? WordSpace({rows[p]}) : space));
  return lines;
}

TPdfPageWords WordsOfText(const std::vector<std::string_view>& lines, float pageWidth) {
  std::vector<std::u16string> wide;
  size_t widest = 80;
  for (std::string_view line : lines) {
    wide.push_back(AnsiToWide(line.substr(0, MaxTextLineBytes)));
    widest = std::max(widest, wide.back().size());
  }
  const float character = pageWidth > 0 ? pageWidth / static_cast<float>(widest) : 6;
  TPdfPageWords page;
  page.Width = pageWidth;
  page.Cut = true;
  float top = 0;
  for (const std::u16string& line : wide) {
    for (size_t i = 0; i < line.size() && page.Words.size() < MaxTextWords;) {
      if (line[i] <= u' ') {
        ++i;
        continue;
      }
      size_t end = i;
      while (end < line.size() && line[end] > u' ') ++end;
      page.Words.push_back({line.substr(i, end - i), character * static_cast<float>(i), top,
                            character * static_cast<float>(end), top + 1.6f * character});
      i = end;
    }
    top += 2 * character;
  }
  page.Height = top;
  return page;
}

}  // namespace kv::tablewords

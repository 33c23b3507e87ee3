// The table read from where the words stand on the page: the page text's
// fixed pitch moves right-aligned numbers and runs captions together, the
// words' boxes do not.

#include <algorithm>
#include <bit>
#include <cmath>
#include <deque>

#include "parser/UPrintedLines.h"
#include "parser/UPrintedNumbers.h"
#include "parser/UTableParts.h"
#include "parser/UTableRows.h"
#include "parser/UTableWordLines.h"
#include "parser/UWideText.h"
#include "util/CodePage.h"
#include "util/TextUtils.h"

namespace kv {

using namespace tableparts;
using namespace tablewords;

namespace {

// Lines of a header: a caption may stand over a second and third word.
constexpr size_t MaxHeaderLines = 3;
// A row with its continuation lines: up to three under it.
constexpr int MaxTextLines = 4;
// How far (in line heights) a cell may stand from its column's edge.
constexpr float EdgeSlack = 1.0f;
constexpr float FarFromColumn = 3.0f;
// How far a row on a page without its header, or after a total, may stand
// from the columns the rows above made: a later page may be laid out a
// little differently.
constexpr float AlignSlack = 2.5f;
// A line below another by at most this share of its height continues it.
constexpr float ContinuationGap = 1.2f;
// A header's lines stand this close one under another.
constexpr float HeaderLineGap = 0.9f;
// A caption is short: a longer piece is a sentence.
constexpr size_t MaxCaptionChars = 40;

// Total lines that do not end a table: a group's or a page's sum.
constexpr TWideView SubtotalWords[] = {
    u"zwischensumme",   u"übertrag",     u"vortrag",    u"summe titel", u"titelsumme",
    u"summe seite",     u"seitensumme",  u"sous-total", u"carry",       u"carried forward",
    u"brought forward", u"transport",    u"à reporter", u"a reporter",  u"report",
    u"total section",   u"section total"};

// A caption of the header: the pieces that stand over one another.
struct TCaption {
  TWide Text;
  float Left = 0, Right = 0;
  unsigned Families = 0;
};

unsigned CaptionFamilies(TWideView text) {
  if (text.size() > 2 * MaxCaptionChars) return 0;
  const TWide lower = LowerText(text);
  if (InList(lower, std::begin(PriceUnitCaptions), std::end(PriceUnitCaptions)))
    return 1u << FamPriceUnit;
  const unsigned families = TokenFamilies(lower);
  // "Nombr" over "e", "Einzel-" over "preis": a caption wrapped inside its
  // word in a narrow column.
  if (families == 0 && lower.find(u' ') != TWide::npos) {
    TWide joined;
    for (size_t i = 0; i < lower.size(); ++i) {
      if (lower[i] == u' ') continue;
      if (lower[i] == u'-' && i + 1 < lower.size() && lower[i + 1] == u' ') continue;
      joined += lower[i];
    }
    return TokenFamilies(joined);
  }
  return families;
}

float Overlap(float left1, float right1, float left2, float right2) {
  return std::min(right1, right2) - std::max(left1, left2);
}

// Words that make one caption of the words around them ("Preis inkl.
// MwSt.", "Prix par unité").
constexpr TWideView LinkWords[] = {u"inkl.", u"inkl", u"incl.", u"incl", u"exkl.", u"excl.",
                                   u"zzgl.", u"ohne", u"mit",   u"pro",  u"je",    u"per",
                                   u"par",   u"in",   u"en",    u"de",   u"of",    u"/"};

bool JoinsCaption(TWideView left, TWideView right) {
  const size_t last = left.find_last_of(u' ');
  const TWide before = LowerText(last == TWideView::npos ? left : left.substr(last + 1));
  const TWide after = LowerText(right.substr(0, right.find(u' ')));
  return InList(before, std::begin(LinkWords), std::end(LinkWords)) ||
         InList(after, std::begin(LinkWords), std::end(LinkWords));
}

// Captions a blank apart in a tight header ("Pos Art.-Nr.", "Anzahl
// Einheit"): where a piece's words make two captions of other families,
// two pieces, split at the next word's left edge. A total's words stay
// together ("Preis gesamt"), and so does a "%" with its caption.
std::vector<TPiece> SplitCaptions(const std::vector<TPiece>& pieces) {
  std::vector<TPiece> split;
  for (TPiece piece : pieces) {
    for (size_t blank = piece.Text.find(u' ');
         blank != TWide::npos && piece.Text.size() <= MaxCaptionChars;
         blank = piece.Text.find(u' ', blank + 1)) {
      const TWideView text = piece.Text;
      const unsigned left = CaptionFamilies(text.substr(0, blank));
      const unsigned right = CaptionFamilies(text.substr(blank + 1));
      const unsigned whole = CaptionFamilies(text);
      const unsigned keep = (1u << FamTotal) | (1u << FamPercent);
      if (left == 0 || right == 0 || (left & right) || ((left | right | whole) & keep) ||
          std::popcount(whole) < 2 || JoinsCaption(text.substr(0, blank), text.substr(blank + 1)))
        continue;
      // The next word's left edge, and this one's right edge about there.
      float cut = piece.Left + (piece.Right - piece.Left) * static_cast<float>(blank) /
                                   static_cast<float>(text.size());
      for (const auto& [begin, wordLeft] : piece.Words)
        if (begin == blank + 1) cut = wordLeft;
      TPiece first = piece;
      first.Text = piece.Text.substr(0, blank);
      first.Right = cut;
      first.Words.clear();
      split.push_back(std::move(first));
      piece.Text.erase(0, blank + 1);
      piece.Left = cut;
      std::vector<std::pair<size_t, float>> rest;
      for (const auto& [begin, wordLeft] : piece.Words)
        if (begin > blank) rest.emplace_back(begin - blank - 1, wordLeft);
      piece.Words = std::move(rest);
      blank = 0;
    }
    split.push_back(std::move(piece));
  }
  return split;
}

// The captions of lines first..first+count-1, left to right: a piece under
// another joins it.
std::vector<TCaption> CaptionsOf(const std::vector<TLine>& lines, size_t first, size_t count) {
  std::vector<TCaption> captions;
  for (size_t l = first; l < first + count; ++l) {
    for (const TPiece& piece : SplitCaptions(lines[l].Pieces)) {
      // Rules drawn with dashes under the captions are none.
      if (std::none_of(piece.Text.begin(), piece.Text.end(), IsWordChar) &&
          piece.Text.find(u'%') == TWide::npos && piece.Text.find(u'/') == TWide::npos &&
          !std::any_of(piece.Text.begin(), piece.Text.end(), IsCurrencySign))
        continue;
      TCaption* over = nullptr;
      float best = 0;
      if (l > first)
        for (TCaption& caption : captions) {
          const float overlap = Overlap(caption.Left, caption.Right, piece.Left, piece.Right);
          if (overlap > best) {
            best = overlap;
            over = &caption;
          }
        }
      if (over) {
        over->Text += u' ';
        over->Text += piece.Text;
        over->Left = std::min(over->Left, piece.Left);
        over->Right = std::max(over->Right, piece.Right);
      } else {
        captions.push_back({piece.Text, piece.Left, piece.Right, 0});
      }
    }
  }
  std::sort(captions.begin(), captions.end(),
            [](const TCaption& a, const TCaption& b) { return a.Left < b.Left; });
  for (TCaption& caption : captions) caption.Families = CaptionFamilies(caption.Text);
  return captions;
}

std::vector<std::string> CaptionTexts(const std::vector<TCaption>& captions) {
  std::vector<std::string> texts;
  texts.reserve(captions.size());
  for (const TCaption& caption : captions) texts.push_back(WideToAnsi(caption.Text));
  return texts;
}

// The header's columns by the caption families: a quantity, a text or a
// price or a line total, three captions of a family at least ("Einheit"
// counts, "Pos" does not) or four captions beside a quantity and a text.
bool FamilyColumns(const std::vector<TCaption>& captions, TFamilyColumns& columns) {
  std::vector<unsigned> families;
  unsigned all = 0;
  int named = 0;
  for (const TCaption& caption : captions) {
    families.push_back(caption.Families);
    all |= caption.Families;
    named += (caption.Families & ~(1u << FamPercent) & ~(1u << FamPosition)) != 0;
  }
  if (!(all & (1u << FamQuantity))) return false;
  if (!(all & ((1u << FamText) | (1u << FamPrice) | (1u << FamNetPrice) | (1u << FamTotal))))
    return false;
  // A delivery note's header names a quantity and a text among further
  // columns of its own words.
  const bool quantityAndText = (all & (1u << FamQuantity)) && (all & (1u << FamText));
  if (named < 3 && !(quantityAndText && captions.size() >= 4)) return false;
  TFamilyColumns found = NoColumns();
  auto take = [&](unsigned wanted) {
    for (size_t i = 0; i < families.size(); ++i)
      if ((families[i] & wanted) &&
          std::find(found.begin(), found.end(), static_cast<int>(i)) == found.end())
        return static_cast<int>(i);
    return -1;
  };
  found[FamQuantity] = take(1u << FamQuantity);
  found[FamText] = take(1u << FamText);
  found[FamPrice] = take((1u << FamPrice) | (1u << FamNetPrice));
  if (found[FamText] < 0 && found[FamPrice] < 0 && take(1u << FamTotal) < 0) return false;
  // "Prix HT ... Total ligne": of two line totals and no unit price, the
  // left one is the price, since a line total stands right of its price.
  if (found[FamPrice] < 0 && std::count_if(families.begin(), families.end(),
                                           [](unsigned f) { return f == (1u << FamTotal); }) >= 2)
    found[FamPrice] = take(1u << FamTotal);
  for (int family : {FamPosition, FamPack}) found[family] = take(1u << family);
  PlaceFurtherColumns(families, found);
  columns = found;
  return true;
}

// A caption's text without blanks, lower case: a stored token and a caption
// compare so.
TWide Compact(TWideView text) {
  TWide compact;
  for (char16_t c : text)
    if (!IsBlank(c) && c != 0xA0) compact += Lower(c);
  return compact;
}

// The columns of the user's stored choice, its tokens found among the
// captions (a token of the old header line may hold more or less than one
// caption).
bool StoredColumns(const std::vector<TCaption>& captions, const TColumns& stored,
                   TFamilyColumns& columns) {
  auto indexOf = [&](const std::string& token) {
    const TWide wanted = Compact(AnsiToWide(token));
    if (wanted.empty()) return -1;
    int containing = -1;
    for (size_t i = 0; i < captions.size(); ++i) {
      const TWide compact = Compact(captions[i].Text);
      if (compact == wanted) return static_cast<int>(i);
      if (containing < 0 &&
          (compact.find(wanted) != TWide::npos || wanted.find(compact) != TWide::npos))
        containing = static_cast<int>(i);
    }
    return containing;
  };
  TFamilyColumns found = NoColumns();
  found[FamQuantity] = indexOf(stored.Stock);
  found[FamText] = indexOf(stored.Text);
  found[FamPrice] = indexOf(stored.Price);
  if (found[FamQuantity] < 0 || found[FamText] < 0 || found[FamPrice] < 0 ||
      found[FamQuantity] == found[FamText] || found[FamQuantity] == found[FamPrice] ||
      found[FamText] == found[FamPrice])
    return false;
  std::vector<unsigned> families;
  for (const TCaption& caption : captions) families.push_back(caption.Families);
  // The user's price column is the price, whatever its caption says.
  families[static_cast<size_t>(found[FamPrice])] = 1u << FamPrice;
  const int price = found[FamPrice];
  PlaceFurtherColumns(families, found);
  found[FamPrice] = price;
  columns = found;
  return true;
}

// The header: its captions, columns and lines.
struct THeader {
  std::vector<TCaption> Captions;
  TFamilyColumns Columns = NoColumns();
  size_t Page = 0, Line = 0, Lines = 1;
  bool Stored = false;
};

// Whether a line may be a header's further line: no amounts in it.
bool HeaderLike(const TLine& line) {
  return !line.Pieces.empty() && std::none_of(line.Pieces.begin(), line.Pieces.end(),
                                              [](const TPiece& p) { return p.Number; });
}

// "Section 1 Hardware", "Titel 2 Rohbau": a group's heading under the
// header, a word of digits among words, no caption's second line.
bool GroupHeading(const TLine& line) {
  if (line.Pieces.size() != 1) return false;
  const TWideView text = line.Pieces.front().Text;
  bool digits = false, letters = false;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find(u' ', at), text.size());
    const TWideView word = text.substr(at, end - at);
    if (InList(LowerText(word), std::begin(PriceUnitCaptions), std::end(PriceUnitCaptions)))
      return false;
    digits = digits || (!word.empty() && std::all_of(word.begin(), word.end(), IsAsciiDigit));
    letters = letters || std::any_of(word.begin(), word.end(),
                                     [](char16_t c) { return IsWordChar(c) && !IsAsciiDigit(c); });
    at = end + 1;
  }
  return digits && letters;
}

// How many lines from `first` on may make a header together.
size_t HeaderBand(const std::vector<TLine>& lines, size_t first) {
  size_t count = 1;
  while (count < MaxHeaderLines && first + count < lines.size()) {
    const TLine& above = lines[first + count - 1];
    const TLine& below = lines[first + count];
    if (below.Top - above.Bottom > HeaderLineGap * above.Height || !HeaderLike(below) ||
        GroupHeading(below))
      break;
    ++count;
  }
  return count;
}

std::string LowerAnsi(std::string_view text) {
  return WideToAnsi(LowerText(AnsiToWide(text)));
}

// A quick look before the captions are made: does the line hold a caption?
bool MayHoldCaption(const TLine& line) {
  if (line.Pieces.size() < 2 || line.Pieces.size() > 40) return false;
  for (const TPiece& piece : line.Pieces)
    if (!piece.Number && piece.Text.size() <= MaxCaptionChars &&
        TokenFamilies(LowerText(piece.Text)) != 0)
      return true;
  return false;
}

struct TPageOfLines {
  std::vector<TLine> Lines;
};

// The first header of the pages: a stored layout (by the caption key, then
// by the old header line's key) before the caption families.
bool FindHeader(const std::vector<TPageOfLines>& pages, const std::vector<TPageLines>& text,
                const TTableLayouts& stored, THeader& header) {
  if (!stored.empty()) {
    for (size_t p = 0; p < pages.size(); ++p) {
      const std::vector<TLine>& lines = pages[p].Lines;
      for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].Pieces.empty() || lines[i].Pieces.size() > 40) continue;
        const size_t band = HeaderBand(lines, i);
        for (size_t count = band; count >= 1; --count) {
          std::vector<TCaption> captions = CaptionsOf(lines, i, count);
          auto it = stored.find(CaptionLayoutKey(CaptionTexts(captions)));
          TFamilyColumns columns;
          if (it == stored.end() || !StoredColumns(captions, it->second, columns)) continue;
          header = {std::move(captions), columns, p, i, count, true};
          return true;
        }
      }
    }
    // A layout stored under the key of the page text's header line: the
    // word line of the same characters.
    for (size_t p = 0; p < pages.size() && p < text.size(); ++p) {
      for (std::string_view textLine : text[p]) {
        if (textLine.size() > 8000) continue;
        auto it = stored.find(TableLayoutKey(textLine));
        if (it == stored.end()) continue;
        const TWide wanted = Compact(AnsiToWide(textLine));
        const std::vector<TLine>& lines = pages[p].Lines;
        for (size_t i = 0; i < lines.size(); ++i) {
          if (Compact(AnsiToWide(TextOf(lines[i]))) != wanted) continue;
          std::vector<TCaption> captions = CaptionsOf(lines, i, 1);
          TFamilyColumns columns;
          if (!StoredColumns(captions, it->second, columns)) continue;
          header = {std::move(captions), columns, p, i, 1, true};
          return true;
        }
      }
    }
  }
  for (size_t p = 0; p < pages.size(); ++p) {
    const std::vector<TLine>& lines = pages[p].Lines;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!MayHoldCaption(lines[i])) continue;
      // The most lines from here that still make a header ("Einzelpreis"
      // over "EUR"); else with a line of no caption just above that may
      // hold the top of one ("Nombr" over "e").
      const bool above = i > 0 && !MayHoldCaption(lines[i - 1]) && HeaderLike(lines[i - 1]) &&
                         lines[i].Top - lines[i - 1].Bottom <= HeaderLineGap * lines[i].Height;
      bool found = false;
      int best = 0;
      for (size_t first : {i, above ? i - 1 : i}) {
        for (size_t count = HeaderBand(lines, first); count >= 1; --count) {
          if (first + count <= i) break;
          std::vector<TCaption> captions = CaptionsOf(lines, first, count);
          TFamilyColumns columns;
          if (!FamilyColumns(captions, columns)) continue;
          // The line above counts where it names more columns.
          const int named = static_cast<int>(
              std::count_if(columns.begin(), columns.end(), [](int c) { return c >= 0; }));
          if (!found || named > best) {
            header = {std::move(captions), columns, p, first, count, false};
            best = named;
            found = true;
          }
          break;
        }
        if (!above) break;
      }
      if (found) return true;
    }
  }
  return false;
}

// The columns as the rows place them.
struct TColumn {
  float Left = 0, Right = 0;  // the caption
  int Family = FamilyCount;   // FamilyCount: a column of no family
  unsigned Families = 0;      // what its caption names
  float NumberRight = NAN;    // the numbers' right edge, learned from the rows
  float TextLeft = NAN;       // the texts' left edge, learned from the rows
  float TextWidth = 0;        // the texts' widths, summed
};

struct TGrid {
  std::vector<TColumn> Columns;
  float Height = 10;  // a row's height
  bool HasPrice = false;
  bool UsersText = false;  // the user chose the text column

  float RightEdge(size_t c) const {
    return std::isnan(Columns[c].NumberRight) ? Columns[c].Right : Columns[c].NumberRight;
  }
  float LeftEdge(size_t c) const {
    return std::isnan(Columns[c].TextLeft) ? Columns[c].Left
                                           : std::min(Columns[c].Left, Columns[c].TextLeft);
  }
};

TGrid GridOf(const THeader& header, float height) {
  TGrid grid;
  grid.Height = height > 0 ? height : 10;
  for (const TCaption& caption : header.Captions)
    grid.Columns.push_back({caption.Left, caption.Right, FamilyCount, caption.Families});
  // A caption of two ("Anzahl Einheit") is its first family's column.
  for (int family = 0; family < FamilyCount; ++family)
    if (header.Columns[family] >= 0 &&
        grid.Columns[static_cast<size_t>(header.Columns[family])].Family == FamilyCount)
      grid.Columns[static_cast<size_t>(header.Columns[family])].Family = family;
  grid.HasPrice = header.Columns[FamPrice] >= 0 || header.Columns[FamTotal] >= 0;
  grid.UsersText = header.Stored;
  return grid;
}

bool TakesNumbers(int family) {
  return family != FamText && family != FamUnit && family != FamDeliverNumber &&
         family != FamNumber;
}

// The column of a piece, or -1: texts by their left edge (a caption they
// overlap first), numbers by the nearest right edge of a column that holds
// numbers; article numbers stand where their caption begins.
int ColumnOf(const TGrid& grid, const TPiece& piece) {
  const float slack = EdgeSlack * grid.Height;
  int left = -1;
  for (size_t c = 0; c < grid.Columns.size(); ++c)
    if (grid.LeftEdge(c) <= piece.Left + slack) left = static_cast<int>(c);
  // A number that ends before an article number column begins is no
  // article number ("10" right-aligned under "Line" just left of it).
  if (piece.Number && !(left >= 0 &&
                        (grid.Columns[static_cast<size_t>(left)].Family == FamDeliverNumber ||
                         grid.Columns[static_cast<size_t>(left)].Family == FamNumber) &&
                        !piece.Pack && piece.Right > grid.LeftEdge(static_cast<size_t>(left)))) {
    int nearest = -1;
    float distance = 0;
    for (size_t c = 0; c < grid.Columns.size(); ++c) {
      const int family = grid.Columns[c].Family;
      if (!TakesNumbers(family) || (piece.Pack && family == FamQuantity)) continue;
      const float d = std::fabs(grid.RightEdge(c) - piece.AmountRight);
      if (nearest < 0 || d < distance) {
        nearest = static_cast<int>(c);
        distance = d;
      }
    }
    if (nearest >= 0 && distance <= FarFromColumn * grid.Height +
                                        (grid.Columns[static_cast<size_t>(nearest)].Right -
                                         grid.Columns[static_cast<size_t>(nearest)].Left))
      return nearest;
    // Far from every column of numbers: a number in a text ("80" of
    // "Papier A4 80 g" where its words stand apart).
    if (left < 0 || TakesNumbers(grid.Columns[static_cast<size_t>(left)].Family)) return -1;
  }
  if (left < 0) {
    // Left of every column: the first, where the piece reaches under it.
    if (!grid.Columns.empty() && piece.Right > grid.Columns[0].Left) return 0;
    return -1;
  }
  // A text that stands mostly in the next column's room is that column's
  // (a later page laid out a little differently).
  const float width = piece.Right - piece.Left;
  auto zoneOverlap = [&](size_t c) {
    const float begin = c == 0 ? -1e9f : grid.LeftEdge(c) - slack;
    const float end = c + 1 < grid.Columns.size() ? grid.LeftEdge(c + 1) - slack : 1e9f;
    return Overlap(begin, end, piece.Left, piece.Right);
  };
  if (static_cast<size_t>(left) + 1 < grid.Columns.size() &&
      zoneOverlap(static_cast<size_t>(left)) < width / 3 &&
      zoneOverlap(static_cast<size_t>(left) + 1) > width / 2)
    return left + 1;
  const TColumn& column = grid.Columns[static_cast<size_t>(left)];
  if (Overlap(column.Left, std::max(column.Right, grid.LeftEdge(static_cast<size_t>(left)) + 1),
              piece.Left, piece.Right) > 0 ||
      !std::isnan(column.TextLeft))
    return left;
  // Under a caption that begins left of it ("Einheit" centred over "Stk").
  int best = left;
  float most = 0;
  for (size_t c = 0; c < grid.Columns.size(); ++c) {
    const float overlap =
        Overlap(grid.Columns[c].Left, grid.Columns[c].Right, piece.Left, piece.Right);
    if (overlap > most) {
      most = overlap;
      best = static_cast<int>(c);
    }
  }
  return best;
}

// A line's cells under the grid; `columnOf` receives each piece's column.
TCells CellsOf(const TGrid& grid, const TLine& line, std::vector<int>* columnOf = nullptr) {
  TCells cells;
  int previous = -1;
  for (const TPiece& piece : line.Pieces) {
    int column = ColumnOf(grid, piece);
    // A second number under the position where an article number column
    // follows: the columns moved on this page, the number is the article's.
    if (column >= 0 && column == previous &&
        grid.Columns[static_cast<size_t>(column)].Family == FamPosition &&
        static_cast<size_t>(column) + 1 < grid.Columns.size() &&
        (grid.Columns[static_cast<size_t>(column) + 1].Family == FamDeliverNumber ||
         grid.Columns[static_cast<size_t>(column) + 1].Family == FamNumber))
      ++column;
    // A unit split off its quantity ("4 h" right-aligned under "Qté")
    // stays with it unless it stands under a unit caption of its own.
    const int quantityColumn = previous;
    if (piece.Unit && quantityColumn >= 0 && column != quantityColumn &&
        grid.Columns[static_cast<size_t>(quantityColumn)].Family == FamQuantity &&
        (column < 0 || grid.Columns[static_cast<size_t>(column)].Family != FamUnit))
      column = quantityColumn;
    previous = column;
    if (columnOf) columnOf->push_back(column);
    const int family = column < 0 ? FamilyCount : grid.Columns[static_cast<size_t>(column)].Family;
    const bool rate = piece.Text.back() == u'%';
    if (family == FamilyCount || family == FamPosition || family == FamPack ||
        (rate && (family == FamQuantity || family == FamPrice))) {
      cells.Elsewhere = true;
      continue;
    }
    AddToCell(cells.Cell[family], piece.Text);
  }
  return cells;
}

bool IsTotalLine(const TLine& line) {
  return !line.Pieces.empty() && StartsWithTotalWord(line.Pieces.front().Text);
}

bool IsSubtotalLine(const TLine& line) {
  const TWide lower = LowerText(TWideView(line.Pieces.front().Text).substr(0, 40));
  return std::any_of(std::begin(SubtotalWords), std::end(SubtotalWords),
                     [&](TWideView word) { return WholeWordAt(lower, 0, word); });
}

// A column a text caption names that holds numbers just where its caption
// begins ("Artikel" over "455267") is an article number column, and the
// text is another.
void ArticleColumns(TGrid& grid, const std::vector<TLine>& lines, size_t from) {
  const float slack = EdgeSlack * grid.Height;
  const size_t end = std::min(lines.size(), from + 200);
  for (size_t c = 0; c < grid.Columns.size(); ++c) {
    TColumn& column = grid.Columns[c];
    if (column.Family != FamText) continue;
    int numbers = 0, texts = 0;
    for (size_t i = from; i < end; ++i)
      for (const TPiece& piece : lines[i].Pieces)
        if (std::fabs(piece.Left - column.Left) <= slack) ++(piece.Number ? numbers : texts);
    if (numbers <= texts) return;
    bool other = false;
    for (TColumn& candidate : grid.Columns)
      if (&candidate != &column && candidate.Family == FamilyCount &&
          (candidate.Families & (1u << FamText)) && !other) {
        candidate.Family = FamText;
        other = true;
      }
    column.Family = FamDeliverNumber;
    for (const TColumn& candidate : grid.Columns)
      if (&candidate != &column && candidate.Family == FamDeliverNumber)
        column.Family = FamilyCount;
    return;
  }
}

// "20 123 91 868" under "Line Part no.": a position and an article number
// a blank apart read as one grouped number; split where a later word
// begins just at an article number caption the piece begins left of.
void SplitAtArticleColumns(const TGrid& grid, std::vector<TLine>& lines, size_t from) {
  const float exact = 0.2f * grid.Height, slack = EdgeSlack * grid.Height;
  for (size_t i = from; i < lines.size(); ++i) {
    std::vector<TPiece>& pieces = lines[i].Pieces;
    for (size_t k = 0; k < pieces.size(); ++k) {
      TPiece& piece = pieces[k];
      if (piece.Pack || piece.Words.size() < 2 ||
          !std::all_of(piece.Text.begin(),
                       piece.Text.begin() + static_cast<std::ptrdiff_t>(piece.Words[1].first - 1),
                       IsAsciiDigit))
        continue;
      size_t cut = 0;
      for (const TColumn& column : grid.Columns) {
        if (!(column.Families & ((1u << FamDeliverNumber) | (1u << FamNumber))) ||
            piece.Left >= column.Left - slack)
          continue;
        for (size_t w = 1; w < piece.Words.size() && cut == 0; ++w)
          if (std::fabs(piece.Words[w].second - column.Left) <= exact) cut = w;
      }
      if (cut == 0) continue;
      TPiece rest = piece;
      const size_t at = piece.Words[cut].first;
      rest.Text.erase(0, at);
      rest.Left = piece.Words[cut].second;
      rest.Words.clear();
      for (size_t w = cut; w < piece.Words.size(); ++w)
        rest.Words.emplace_back(piece.Words[w].first - at, piece.Words[w].second);
      if (rest.Words.size() < 2) rest.Words.clear();
      piece.Text.resize(at - 1);
      piece.Number = true;
      piece.Words.resize(cut);
      if (piece.Words.size() < 2) piece.Words.clear();
      // The first part ends about a blank before the next word.
      piece.Right = piece.AmountRight = piece.Left + (rest.Left - piece.Left) *
                                                         static_cast<float>(at - 1) /
                                                         static_cast<float>(at);
      pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(k) + 1, std::move(rest));
    }
  }
}

// Learns where the rows' numbers end and texts begin, column by column,
// and finds a text column where no caption names one.
void LearnEdges(TGrid& grid, const std::vector<TLine>& lines, size_t from) {
  if (!grid.UsersText) ArticleColumns(grid, lines, from);
  std::vector<std::vector<float>> rights(grid.Columns.size()), lefts(grid.Columns.size());
  bool hasText = false;
  for (const TColumn& column : grid.Columns) hasText = hasText || column.Family == FamText;
  for (size_t i = from; i < lines.size(); ++i) {
    const TLine& line = lines[i];
    if (line.Pieces.empty() || line.Pieces.size() > 60 || IsTotalLine(line)) continue;
    std::vector<int> columnOf;
    const TCells cells = CellsOf(grid, line, &columnOf);
    if (!ReadsAsNumber(TrimWide(cells.Cell[FamQuantity]))) continue;
    for (size_t k = 0; k < line.Pieces.size(); ++k) {
      if (columnOf[k] < 0) continue;
      const TPiece& piece = line.Pieces[k];
      const size_t c = static_cast<size_t>(columnOf[k]);
      if (piece.Number) {
        rights[c].push_back(piece.AmountRight);
      } else {
        lefts[c].push_back(piece.Left);
        grid.Columns[c].TextWidth += piece.Right - piece.Left;
      }
    }
  }
  auto median = [](std::vector<float>& values) {
    std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2),
                     values.end());
    return values[values.size() / 2];
  };
  for (size_t c = 0; c < grid.Columns.size(); ++c) {
    if (rights[c].size() >= 2) grid.Columns[c].NumberRight = median(rights[c]);
    if (lefts[c].size() >= 2) grid.Columns[c].TextLeft = median(lefts[c]);
  }
  // The text column is the widest column of texts among those a text
  // caption names ("Artikel" over article numbers is none), else among
  // those no caption names.
  int text = -1, widest = -1;
  for (size_t c = 0; c < grid.Columns.size(); ++c) {
    const TColumn& column = grid.Columns[c];
    if (column.Family == FamText) text = static_cast<int>(c);
    const bool free = column.Family == FamText || column.Family == FamilyCount;
    const bool candidate = free && (!hasText || (column.Families & (1u << FamText)));
    if (candidate &&
        (widest < 0 || column.TextWidth > grid.Columns[static_cast<size_t>(widest)].TextWidth))
      widest = static_cast<int>(c);
  }
  if (grid.UsersText || widest < 0 || widest == text ||
      grid.Columns[static_cast<size_t>(widest)].TextWidth <= 0)
    return;
  if (text >= 0) {
    bool numbers = false;
    for (const TColumn& column : grid.Columns)
      numbers = numbers || column.Family == FamDeliverNumber;
    grid.Columns[static_cast<size_t>(text)].Family = numbers ? FamilyCount : FamDeliverNumber;
  }
  grid.Columns[static_cast<size_t>(widest)].Family = FamText;
}

// A row on a page without its header counts where its quantity and its
// price stand at their columns' right edges and its text at its column's
// left edge.
bool StandsInColumns(const TGrid& grid, const TLine& line) {
  bool quantity = false, price = !grid.HasPrice, text = true;
  bool textSeen = false;
  for (const TPiece& piece : line.Pieces) {
    const int column = ColumnOf(grid, piece);
    if (column < 0) continue;
    const size_t c = static_cast<size_t>(column);
    const int family = grid.Columns[c].Family;
    if (!piece.Number) {
      if (family == FamText && !textSeen)
        text = std::fabs(grid.LeftEdge(c) - piece.Left) <= 2 * AlignSlack * grid.Height;
      textSeen = textSeen || family == FamText;
      continue;
    }
    const bool atEdge =
        std::fabs(grid.RightEdge(c) - piece.AmountRight) <= AlignSlack * grid.Height;
    if (family == FamQuantity) quantity = atEdge;
    if (family == FamPrice || family == FamTotal) price = price || atEdge;
  }
  return quantity && price && text;
}

// A line's first text under the text column begins at its left edge.
bool TextStandsInColumn(const TGrid& grid, const TLine& line) {
  for (const TPiece& piece : line.Pieces) {
    const int column = ColumnOf(grid, piece);
    if (column >= 0 && grid.Columns[static_cast<size_t>(column)].Family == FamText)
      return std::fabs(grid.LeftEdge(static_cast<size_t>(column)) - piece.Left) <=
             AlignSlack * grid.Height;
  }
  return false;
}

// The columns a row's pieces go to, left to right, and which pieces are
// numbers: the sequence of cell kinds of a row.
struct TRowShape {
  std::vector<int> Columns;
  std::vector<bool> Numbers;
  bool operator==(const TRowShape&) const = default;
};

// Whether the line's pieces are the shape's kinds, one for one.
bool HasKinds(const TRowShape& shape, const TLine& line) {
  if (line.Pieces.size() != shape.Numbers.size()) return false;
  for (size_t k = 0; k < line.Pieces.size(); ++k)
    if (line.Pieces[k].Number != shape.Numbers[k]) return false;
  return true;
}

// The shape most rows from `from` on have (two at least), or none: each
// piece in a column of its own, left to right.
TRowShape RowShape(const TGrid& grid, const std::vector<TLine>& lines, size_t from) {
  std::vector<std::pair<TRowShape, int>> shapes;
  for (size_t i = from; i < lines.size() && shapes.size() < 20; ++i) {
    const TLine& line = lines[i];
    if (line.Pieces.size() < 3 || line.Pieces.size() > 60 || IsTotalLine(line)) continue;
    std::vector<int> columnOf;
    TTableRow row;
    if (!RowOf(CellsOf(grid, line, &columnOf), row, false)) continue;
    TRowShape shape;
    bool rising = true;
    for (size_t k = 0; k < line.Pieces.size(); ++k) {
      rising = rising && columnOf[k] >= 0 && (k == 0 || columnOf[k] > columnOf[k - 1]);
      shape.Columns.push_back(columnOf[k]);
      shape.Numbers.push_back(line.Pieces[k].Number);
    }
    if (!rising) continue;
    auto it = std::find_if(shapes.begin(), shapes.end(),
                           [&](const auto& counted) { return counted.first == shape; });
    if (it == shapes.end())
      shapes.emplace_back(std::move(shape), 1);
    else
      ++it->second;
  }
  auto most = std::max_element(shapes.begin(), shapes.end(),
                               [](const auto& a, const auto& b) { return a.second < b.second; });
  return most == shapes.end() || most->second < 2 ? TRowShape() : most->first;
}

// A page without its header whose rows have the shape but whose pieces do
// not stand in the columns (the producer laid out each page's table with
// widths of its own): the columns where those rows put them, by the
// shape's order. False where the page's rows stand in the grid's columns.
bool PlacedByShape(const TGrid& grid, const TRowShape& shape, const std::vector<TLine>& lines,
                   TGrid& placed) {
  if (shape.Columns.empty()) return false;
  std::vector<const TLine*> rows;
  size_t inPlace = 0;
  for (const TLine& line : lines) {
    if (!HasKinds(shape, line) || IsTotalLine(line)) continue;
    rows.push_back(&line);
    // In place: each piece in its column, at the edge the first page's rows
    // gave it.
    bool same = true;
    for (size_t k = 0; k < line.Pieces.size() && same; ++k) {
      const TPiece& piece = line.Pieces[k];
      const size_t c = static_cast<size_t>(shape.Columns[k]);
      same = ColumnOf(grid, piece) == shape.Columns[k] &&
             std::fabs(piece.Number ? grid.RightEdge(c) - piece.AmountRight
                                    : grid.LeftEdge(c) - piece.Left) <= EdgeSlack * grid.Height;
    }
    inPlace += same;
  }
  if (rows.size() < 2 || 2 * inPlace >= rows.size()) return false;
  placed = grid;
  const size_t count = shape.Columns.size();
  std::vector<std::vector<float>> lefts(count), rights(count), amounts(count);
  for (const TLine* line : rows)
    for (size_t k = 0; k < count; ++k) {
      lefts[k].push_back(line->Pieces[k].Left);
      rights[k].push_back(line->Pieces[k].Right);
      amounts[k].push_back(line->Pieces[k].AmountRight);
    }
  auto median = [](std::vector<float>& values) {
    std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2),
                     values.end());
    return values[values.size() / 2];
  };
  // A column the shape does not use stands where the next one used begins,
  // with no edge of its own.
  float next = 1e9f;
  size_t k = count;
  for (size_t c = placed.Columns.size(); c-- > 0;) {
    TColumn& column = placed.Columns[c];
    if (k > 0 && shape.Columns[k - 1] == static_cast<int>(c)) {
      --k;
      column.Left = *std::min_element(lefts[k].begin(), lefts[k].end());
      column.Right = *std::max_element(rights[k].begin(), rights[k].end());
      column.NumberRight = shape.Numbers[k] ? median(amounts[k]) : NAN;
      column.TextLeft = shape.Numbers[k] ? NAN : median(lefts[k]);
    } else {
      column.Left = column.Right = next;
      column.NumberRight = column.TextLeft = NAN;
    }
    next = column.Left;
  }
  return true;
}

// Where the rows of a page end: at a total after which no row stands; a
// group's or page's sum ("Übertrag") lets the table go on.
enum class TPageEnd { Open, Closed };

// The rows of one page from line `from` on; `strict` (a page without its
// header) takes only rows whose quantity and price stand at the columns'
// edges.
TPageEnd ReadPageRows(const TGrid& grid, const std::vector<TLine>& lines, size_t from, size_t page,
                      bool strict, std::vector<TTableRow>& rows, TPlace& last) {
  TCells rowCells;          // the last row's cells, its continuation lines added
  bool continuing = false;  // lines close under that row may continue it
  int textLines = 0;
  float previousBottom = 0;
  bool closing = false;  // a total stands after the last row so far
  // The line of text just above, for a row whose numbers stand between the
  // lines of its text (cells centred in their row): its cells, and the row
  // before as it was if the line was taken as that row's continuation.
  struct TAbove {
    bool Valid = false, Appended = false;
    float Bottom = 0;
    TCells Cells, RowCellsBefore;
    TTableRow RowBefore;
  } above;
  auto startRow = [&](TTableRow row, TCells cells, size_t i, int textLinesOfRow) {
    row.Page = static_cast<int>(page) + 1;
    rows.push_back(std::move(row));
    rowCells = std::move(cells);
    continuing = true;
    textLines = textLinesOfRow;
    previousBottom = lines[i].Bottom;
    last = {page, i};
    closing = false;
    above.Valid = false;
  };
  for (size_t i = from; i < lines.size(); ++i) {
    const TLine& line = lines[i];
    if (line.Pieces.empty() || line.Pieces.size() > 60) continue;
    if (IsTotalLine(line)) {
      closing = closing || !IsSubtotalLine(line);
      continuing = false;
      above.Valid = false;
      continue;
    }
    TCells cells = CellsOf(grid, line);
    TTableRow row;
    // After a total, and on a page without its header, only a row that
    // stands exactly in the columns goes on with the table.
    if (RowOf(cells, row, false) && (!(strict || closing) || StandsInColumns(grid, line))) {
      startRow(std::move(row), std::move(cells), i, 1);
      continue;
    }
    const bool textless =
        cells.Cell[FamText].empty() && ReadsAsNumber(TrimWide(cells.Cell[FamQuantity]));
    if (textless && above.Valid && line.Top - above.Bottom <= ContinuationGap * grid.Height &&
        StandsInColumns(grid, line)) {
      TCells merged = above.Cells;
      for (int family = 0; family < FamilyCount; ++family)
        if (!cells.Cell[family].empty()) AddToCell(merged.Cell[family], cells.Cell[family]);
      if (RowOf(merged, row, false)) {
        // The text was no continuation of the row before: it is this row's.
        if (above.Appended) {
          rows.back() = above.RowBefore;
          rowCells = above.RowCellsBefore;
        }
        startRow(std::move(row), std::move(merged), i, 2);
        continue;
      }
    }
    // A line close under the row without a quantity: more of its text, or
    // the price it lacked ("Karton à 5 x 500 Blatt  24,90").
    const bool close = line.Top - previousBottom <= ContinuationGap * grid.Height;
    const bool addsPrice = continuing && rows.back().PriceMissing &&
                           (!cells.Cell[FamPrice].empty() || !cells.Cell[FamTotal].empty());
    bool continues = continuing && close && textLines < MaxTextLines &&
                     cells.Cell[FamQuantity].empty() && (!cells.Cell[FamText].empty() || addsPrice);
    for (int family : {FamPrice, FamTotal})
      continues = continues && (cells.Cell[family].empty() || addsPrice);
    const bool textOnly = cells.Cell[FamQuantity].empty() && !cells.Cell[FamText].empty() &&
                          TextStandsInColumn(grid, line);
    above.Valid = textOnly;
    above.Appended = continues;
    above.Bottom = line.Bottom;
    if (textOnly) above.Cells = cells;
    if (!continues) {
      continuing = false;
      continue;
    }
    if (textOnly) {
      above.RowBefore = rows.back();
      above.RowCellsBefore = rowCells;
    }
    for (int family = 0; family < FamilyCount; ++family)
      if (!cells.Cell[family].empty()) AddToCell(rowCells.Cell[family], cells.Cell[family]);
    TTableRow joined;
    if (RowOf(rowCells, joined, false)) {
      joined.Page = rows.back().Page;
      rows.back() = std::move(joined);
    }
    ++textLines;
    previousBottom = line.Bottom;
  }
  return closing ? TPageEnd::Closed : TPageEnd::Open;
}

// The table of the words, else of the page text (the words hold no header
// or text column).
TTable ReadWords(const std::vector<TPageLines>& pages, const std::vector<TPageWords>& words,
                 const TTableLayouts& stored);

}  // namespace

uint32_t CaptionLayoutKey(const std::vector<std::string>& captions) {
  std::string joined;
  for (const std::string& caption : captions) {
    for (char c : LowerAnsi(caption)) {
      const bool blank = c == ' ' || c == '\t';
      if (blank && (joined.empty() || joined.back() == ' ')) continue;
      joined += blank ? ' ' : c;
    }
    if (!joined.empty() && joined.back() != ' ') joined += ' ';
  }
  while (!joined.empty() && joined.back() == ' ') joined.pop_back();
  return ElfHash(joined);
}

std::vector<uint32_t> CaptionLayoutKeys(const std::vector<TPageWords>& words) {
  std::vector<uint32_t> keys;
  for (const std::vector<TLine>& lines : DocumentLines(words)) {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].Pieces.empty() || lines[i].Pieces.size() > 40) continue;
      for (size_t count = HeaderBand(lines, i); count >= 1; --count)
        keys.push_back(CaptionLayoutKey(CaptionTexts(CaptionsOf(lines, i, count))));
    }
  }
  return keys;
}

TTable ReadTable(const std::vector<TPageLines>& pages, const std::vector<TPageWords>& words,
                 const TTableLayouts& stored) {
  bool any = false;
  size_t cut = 0;
  for (size_t p = 0; p < words.size(); ++p) {
    any = any || !words[p].Words.empty();
    if (words[p].Cut && cut == 0) cut = p + 1;
  }
  if (cut == 0) return any ? ReadWords(pages, words, stored) : ReadTable(pages, stored);
  // A page past the word bound: its words made from its text.
  std::vector<TPageWords> filled = words;
  for (size_t p = 0; p < filled.size() && p < pages.size(); ++p)
    if (filled[p].Cut) filled[p] = WordsOfText(pages[p], words[p].Width);
  TTable table = ReadWords(pages, filled, stored);
  table.Warning = "Seite " + std::to_string(cut) +
                  Utf8ToAnsi(" hat zu viele Wörter: sie wird aus dem Seitentext gelesen.");
  return table;
}

namespace {

TTable ReadWords(const std::vector<TPageLines>& pages, const std::vector<TPageWords>& words,
                 const TTableLayouts& stored) {
  std::vector<TPageOfLines> wordPages(words.size());
  std::vector<std::vector<TLine>> lines = DocumentLines(words);
  for (size_t p = 0; p < words.size(); ++p) wordPages[p].Lines = std::move(lines[p]);
  THeader header;
  // Without a header in the words, the page text's reading (a stored
  // layout of its lines) still holds.
  if (!FindHeader(wordPages, pages, stored, header)) return ReadTable(pages, stored);

  TTable table;
  table.FromWords = true;
  // The header's line of most captions: it stands for the header in the
  // page text and on later pages.
  size_t main = header.Line;
  for (size_t l = header.Line; l < header.Line + header.Lines; ++l)
    if (wordPages[header.Page].Lines[l].Pieces.size() >
        wordPages[header.Page].Lines[main].Pieces.size())
      main = l;
  table.FromStoredLayout = header.Stored;
  table.Tokens = CaptionTexts(header.Captions);
  // The header as the page text writes it, where a line of it has the same
  // characters as the header's first line of words.
  if (header.Page < pages.size()) {
    const TWide wanted = Compact(AnsiToWide(TextOf(wordPages[header.Page].Lines[main])));
    for (std::string_view line : pages[header.Page])
      if (line.size() < 8000 && Compact(AnsiToWide(line)) == wanted) {
        table.HeaderLine = std::string(line);
        break;
      }
  }
  if (table.HeaderLine.empty())
    for (const std::string& token : table.Tokens)
      table.HeaderLine += (table.HeaderLine.empty() ? "" : "  ") + token;
  table.Key = CaptionLayoutKey(table.Tokens);

  const std::vector<TLine>& first = wordPages[header.Page].Lines;
  TGrid grid = GridOf(header, first[header.Line].Height);
  const size_t from = header.Line + header.Lines;
  for (size_t p = header.Page; p < wordPages.size(); ++p)
    SplitAtArticleColumns(grid, wordPages[p].Lines, p == header.Page ? from : 0);
  LearnEdges(grid, first, from);
  // The rows may have chosen another text column, and made the caption's
  // an article number column.
  for (int family : {FamText, FamDeliverNumber}) {
    header.Columns[family] = -1;
    for (size_t c = 0; c < grid.Columns.size() && header.Columns[family] < 0; ++c)
      if (grid.Columns[c].Family == family) header.Columns[family] = static_cast<int>(c);
  }
  // No text column: no row can be read from the words.
  if (header.Columns[FamText] < 0) return ReadTable(pages, stored);

  const TRowShape shape = RowShape(grid, first, from);
  TPlace last{header.Page, header.Line};
  TPageEnd end = ReadPageRows(grid, first, from, header.Page, false, table.Rows, last);
  const std::vector<TPiece>& headerTop = first[main].Pieces;
  for (size_t p = header.Page + 1; p < wordPages.size() && end == TPageEnd::Open; ++p) {
    const std::vector<TLine>& lines = wordPages[p].Lines;
    // The same header again: the columns as they stand on this page.
    size_t again = lines.size();
    for (size_t i = 0; i < lines.size() && again == lines.size(); ++i) {
      const std::vector<TPiece>& pieces = lines[i].Pieces;
      if (pieces.size() == headerTop.size() &&
          std::equal(pieces.begin(), pieces.end(), headerTop.begin(),
                     [](const TPiece& a, const TPiece& b) { return a.Text == b.Text; }))
        again = i;
    }
    if (again < lines.size() && again >= main - header.Line) {
      again -= main - header.Line;
      THeader repeated = header;
      const size_t count = std::min(header.Lines, lines.size() - again);
      repeated.Captions = CaptionsOf(lines, again, count);
      const bool samePlace = std::equal(
          repeated.Captions.begin(), repeated.Captions.end(), header.Captions.begin(),
          header.Captions.end(), [](const TCaption& a, const TCaption& b) {
            return std::fabs(a.Left - b.Left) < 0.5f && std::fabs(a.Right - b.Right) < 0.5f;
          });
      if (samePlace) {
        end = ReadPageRows(grid, lines, again + count, p, false, table.Rows, last);
        continue;
      }
      if (repeated.Captions.size() == header.Captions.size()) {
        TGrid placed = GridOf(repeated, lines[again].Height);
        for (size_t c = 0; c < placed.Columns.size(); ++c)
          placed.Columns[c].Family = grid.Columns[c].Family;
        LearnEdges(placed, lines, again + count);
        end = ReadPageRows(placed, lines, again + count, p, false, table.Rows, last);
        continue;
      }
    }
    TGrid placed;
    const bool moved = PlacedByShape(grid, shape, lines, placed);
    end = ReadPageRows(moved ? placed : grid, lines, 0, p, true, table.Rows, last);
  }

  auto token = [&](int family) {
    const int column = header.Columns[family];
    return column < 0 ? std::string() : table.Tokens[static_cast<size_t>(column)];
  };
  if (header.Stored) {
    table.Columns = {token(FamQuantity), token(FamText), token(FamPrice)};
  } else {
    // A table of line totals alone names its total as the price column.
    table.Columns = {token(FamQuantity), token(FamText),
                     header.Columns[FamPrice] >= 0 ? token(FamPrice) : token(FamTotal)};
  }
  table.UnitToken = token(FamUnit);
  table.TotalToken = token(FamTotal);
  table.TaxToken = token(FamTax);
  table.DiscountToken = token(FamDiscount);
  table.PriceUnitToken = token(FamPriceUnit);
  table.DeliverNumberToken = token(FamDeliverNumber);
  table.NumberToken = token(FamNumber);
  ReadCaptions(table, header.Columns);
  if (!table.Rows.empty()) {
    // Charges and the printed total stand below the last row.
    std::deque<std::string> texts;
    std::vector<TPageLines> lineTexts(wordPages.size());
    for (size_t p = last.Page; p < wordPages.size(); ++p)
      for (const TLine& line : wordPages[p].Lines)
        lineTexts[p].push_back(texts.emplace_back(TextOf(line)));
    ReadCharges(lineTexts, last, table.Rows);
    FindPrintedTotal(lineTexts, last.Page, last.Line + 1, table.Page);
  }
  return table;
}

}  // namespace

}  // namespace kv

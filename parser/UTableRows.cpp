#include "parser/UTableRows.h"

#include <algorithm>
#include <array>

#include "parser/UOrderLineRules.h"
#include "util/CodePage.h"
#include "util/TextUtils.h"

namespace kv {
namespace {

// Columns are character positions of the fixed-pitch lines, so every line is
// measured in UTF-16 units of its code-page text, never in bytes.
using TWide = std::u16string;
using TWideView = std::u16string_view;

// A header line longer than this is no header: a page is far narrower, and
// caption matching stays cheap on hostile text.
constexpr size_t MaxHeaderChars = 2000;
// The text of a row with its continuation lines.
constexpr int MaxTextLines = 3;
// Empty lines in a row that end the table.
constexpr int EndingEmptyLines = 3;

bool IsBlank(char16_t c) {
  return c <= 32;
}

bool IsAsciiDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

// Letters of Latin-1 and everything beyond it count as letters: a caption
// followed by one is part of a longer word.
bool IsWordChar(char16_t c) {
  if (c < 0x80) {
    return IsAsciiDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
  }
  if (c == 0xAA || c == 0xB5 || c == 0xBA) return true;
  if (c < 0xC0) return false;
  return c != 0xD7 && c != 0xF7;
}

char16_t Lower(char16_t c) {
  if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  return c;
}

TWide LowerText(TWideView text) {
  TWide lower(text);
  for (char16_t& c : lower) c = Lower(c);
  return lower;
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

enum TFamily { FamQuantity, FamText, FamPrice, FamUnit, FamilyCount };

struct TCaption {
  TWideView Text;  // lower case
  TFamily Family;
};

constexpr TCaption Captions[] = {
    {u"menge", FamQuantity},
    {u"anzahl", FamQuantity},
    {u"anz.", FamQuantity},
    {u"stück", FamQuantity},
    {u"stk.", FamQuantity},
    {u"qty", FamQuantity},
    {u"quantity", FamQuantity},
    {u"aantal", FamQuantity},
    {u"quantité", FamQuantity},
    {u"qté", FamQuantity},
    {u"bezeichnung", FamText},
    {u"artikelbezeichnung", FamText},
    {u"beschreibung", FamText},
    {u"artikelbeschreibung", FamText},
    {u"leistungsbeschreibung", FamText},
    {u"artikel", FamText},
    {u"artikelname", FamText},
    {u"produkt", FamText},
    {u"leistung", FamText},
    {u"text", FamText},
    {u"description", FamText},
    {u"product", FamText},
    {u"item", FamText},
    {u"omschrijving", FamText},
    {u"désignation", FamText},
    {u"einzelpreis", FamPrice},
    {u"e-preis", FamPrice},
    {u"ep", FamPrice},
    {u"preis", FamPrice},
    {u"stückpreis", FamPrice},
    {u"nettopreis", FamPrice},
    {u"vk-preis", FamPrice},
    {u"preis/einh", FamPrice},
    {u"preis/einheit", FamPrice},
    {u"preis/me", FamPrice},
    {u"unit price", FamPrice},
    {u"price", FamPrice},
    {u"prijs", FamPrice},
    {u"prijs per stuk", FamPrice},
    {u"prix unitaire", FamPrice},
    {u"prix", FamPrice},
    {u"einheit", FamUnit},
    {u"me", FamUnit},
    {u"unit", FamUnit},
    {u"eenheid", FamUnit},
    {u"unité", FamUnit},
};

// A header token holding one of these names a total, never a unit price.
constexpr TWideView TotalParts[] = {u"gesamt", u"total", u"betrag", u"summe", u"zeilenbetrag"};

// A line starting with one of these ends the table.
constexpr TWideView TotalWords[] = {
    u"summe",       u"zwischensumme", u"gesamt",    u"gesamtbetrag",
    u"nettobetrag", u"netto",         u"übertrag",  u"positionen netto",
    u"total",       u"subtotal",      u"subtotaal", u"totaal",
    u"mwst",        u"ust",           u"btw",       u"tva"};

bool WholeWordAt(TWideView lower, size_t at, TWideView word) {
  if (at > 0 && IsWordChar(lower[at - 1])) return false;
  if (lower.substr(at, word.size()) != word) return false;
  const size_t end = at + word.size();
  return end == lower.size() || !IsWordChar(lower[end]);
}

// The families a header token names: every caption found as a whole word,
// where two overlap the longer one counts ("Preis/ME" is a price, not a unit).
unsigned TokenFamilies(TWideView lower) {
  struct TMatch {
    size_t At, Size;
    TFamily Family;
  };
  std::vector<TMatch> matches;
  for (size_t at = 0; at < lower.size(); ++at) {
    if (at > 0 && IsWordChar(lower[at - 1])) continue;
    for (const TCaption& caption : Captions) {
      if (caption.Text.front() == lower[at] && WholeWordAt(lower, at, caption.Text)) {
        matches.push_back({at, caption.Text.size(), caption.Family});
      }
    }
  }
  std::stable_sort(matches.begin(), matches.end(),
                   [](const TMatch& a, const TMatch& b) { return a.Size > b.Size; });
  // Captions are short, so marking their characters keeps this linear.
  std::vector<bool> taken(lower.size(), false);
  unsigned families = 0;
  for (const TMatch& m : matches) {
    const auto begin = taken.begin() + static_cast<std::ptrdiff_t>(m.At);
    const auto end = begin + static_cast<std::ptrdiff_t>(m.Size);
    if (std::find(begin, end, true) != end) continue;
    std::fill(begin, end, true);
    families |= 1u << m.Family;
  }
  return families;
}

bool NamesTotal(TWideView lower) {
  return std::any_of(std::begin(TotalParts), std::end(TotalParts),
                     [&](TWideView part) { return lower.find(part) != TWideView::npos; });
}

bool StartsWithTotalWord(TWideView line) {
  size_t at = 0;
  while (at < line.size() && IsBlank(line[at])) ++at;
  if (at == line.size()) return false;
  // Only the first few characters decide; no need to lower a long line.
  const TWide lower = LowerText(line.substr(at, 24));
  const TWideView rest(lower);
  return std::any_of(std::begin(TotalWords), std::end(TotalWords), [&](TWideView word) {
    if (!rest.starts_with(word)) return false;
    return word.size() == line.size() - at || !IsWordChar(line[at + word.size()]);
  });
}

bool IsBlankLine(std::string_view line) {
  return std::all_of(line.begin(), line.end(),
                     [](char c) { return static_cast<unsigned char>(c) <= 32; });
}

// The header's columns: the token index of each family (-1: none), and the
// places of the tokens on the header line.
struct TLayout {
  std::array<int, FamilyCount> Column{-1, -1, -1, -1};
  std::vector<TSpan> Tokens;   // characters of the header line
  std::vector<size_t> Starts;  // where each token's column starts
  std::vector<size_t> Ends;    // each token's right edge

  void Place(std::vector<TSpan> tokens) {
    Tokens = std::move(tokens);
    Starts.clear();
    Ends.clear();
    for (size_t i = 0; i < Tokens.size(); ++i) {
      // From the middle of the gap to the left neighbour.
      Starts.push_back(i == 0 ? 0 : (Tokens[i - 1].End + Tokens[i].Begin) / 2);
      Ends.push_back(Tokens[i].End);
    }
  }
  // The column whose span holds the position.
  int ColumnAt(size_t position) const {
    auto it = std::upper_bound(Starts.begin(), Starts.end(), position);
    return static_cast<int>(it - Starts.begin()) - 1;
  }
  // The column whose right edge is nearest (the left one on a tie).
  int NearestEdge(size_t end) const {
    auto it = std::lower_bound(Ends.begin(), Ends.end(), end);
    if (it == Ends.end()) return static_cast<int>(Ends.size()) - 1;
    if (it == Ends.begin()) return 0;
    auto before = it - 1;
    return static_cast<int>(end - *before <= *it - end ? before - Ends.begin() : it - Ends.begin());
  }
};

// The unit column: the first token naming a unit that is not the text or
// price column (it may be the quantity's: "Menge Einheit").
int UnitColumn(const std::vector<unsigned>& families, const TLayout& layout) {
  for (size_t i = 0; i < families.size(); ++i) {
    const int column = static_cast<int>(i);
    if ((families[i] & (1u << FamUnit)) && column != layout.Column[FamText] &&
        column != layout.Column[FamPrice]) {
      return column;
    }
  }
  return -1;
}

std::vector<unsigned> FamiliesOf(TWideView line, const std::vector<TSpan>& tokens) {
  std::vector<unsigned> families;
  families.reserve(tokens.size());
  for (const TSpan& token : tokens) {
    const TWide lower = LowerText(line.substr(token.Begin, token.End - token.Begin));
    unsigned f = TokenFamilies(lower);
    if (NamesTotal(lower)) f &= ~(1u << FamPrice);
    families.push_back(f);
  }
  return families;
}

// A header by the caption families: quantity, text and price each in a token
// of its own, the first from the left.
bool FamilyHeader(TWideView line, TLayout& layout) {
  if (line.size() > MaxHeaderChars) return false;
  std::vector<TSpan> tokens = TokenSpans(line);
  if (tokens.size() < 2) return false;
  const std::vector<unsigned> families = FamiliesOf(line, tokens);
  TLayout found;
  for (int family : {FamQuantity, FamText, FamPrice}) {
    for (size_t i = 0; i < families.size() && found.Column[family] < 0; ++i) {
      const int column = static_cast<int>(i);
      const bool used =
          std::find(found.Column.begin(), found.Column.end(), column) != found.Column.end();
      if ((families[i] & (1u << family)) && !used) found.Column[family] = column;
    }
    if (found.Column[family] < 0) return false;
  }
  found.Column[FamUnit] = UnitColumn(families, found);
  found.Place(std::move(tokens));
  layout = std::move(found);
  return true;
}

// A header by the user's stored choice for the line's layout key.
bool StoredHeader(std::string_view line, const TTableLayouts& stored, TLayout& layout,
                  TColumns& columns) {
  if (line.size() > MaxHeaderChars * 4) return false;
  auto it = stored.find(TableLayoutKey(line));
  if (it == stored.end()) return false;
  const std::vector<std::string> tokens = TableTokens(line);
  auto indexOf = [&](const std::string& token) {
    auto at = std::find(tokens.begin(), tokens.end(), token);
    return at == tokens.end() ? -1 : static_cast<int>(at - tokens.begin());
  };
  TLayout found;
  found.Column[FamQuantity] = indexOf(it->second.Stock);
  found.Column[FamText] = indexOf(it->second.Text);
  found.Column[FamPrice] = indexOf(it->second.Price);
  if (found.Column[FamQuantity] < 0 || found.Column[FamText] < 0 || found.Column[FamPrice] < 0) {
    return false;
  }
  const TWide wide = AnsiToWide(line);
  std::vector<TSpan> spans = TokenSpans(TWideView(wide));
  if (spans.size() != tokens.size()) return false;
  found.Column[FamUnit] = UnitColumn(FamiliesOf(wide, spans), found);
  found.Place(std::move(spans));
  layout = std::move(found);
  columns = it->second;
  return true;
}

// The text of a header line as its key sees it.
std::string Collapsed(std::string_view line) {
  std::string text;
  for (char c : Trim(line)) {
    if (c == ' ' && !text.empty() && text.back() == ' ') continue;
    text += c;
  }
  return text;
}

// The cells of a line under the header's four columns.
struct TCells {
  std::array<TWide, FamilyCount> Cell;
  bool Elsewhere = false;  // some token went to another column
};

void AddToCell(TWide& cell, TWideView token) {
  if (!cell.empty()) cell += u' ';
  cell += token;
}

TCells CellsOf(TWideView line, const TLayout& layout) {
  TCells cells;
  for (const TSpan& span : TokenSpans(line)) {
    const TWideView token = line.substr(span.Begin, span.End - span.Begin);
    const char16_t first = token.front();
    const bool number = IsAsciiDigit(first) || first == u'-' || first == u'+' || first == u'€' ||
                        first == u'$' || first == u'£' || first == u'¥';
    const int column = number ? layout.NearestEdge(span.End) : layout.ColumnAt(span.Begin);
    const bool rate = token.back() == u'%';
    bool placed = false;
    for (int family = 0; family < FamilyCount && !placed; ++family) {
      if (layout.Column[family] != column) continue;
      if (rate && (family == FamQuantity || family == FamPrice)) break;
      AddToCell(cells.Cell[family], token);
      placed = true;
    }
    if (!placed) cells.Elsewhere = true;
  }
  return cells;
}

bool IsCurrencySign(char16_t c) {
  return c == u'€' || c == u'$' || c == u'£' || c == u'¥';
}

bool IsCurrencyCode(TWideView word) {
  return word.size() == 3 &&
         std::all_of(word.begin(), word.end(), [](char16_t c) { return c >= u'A' && c <= u'Z'; });
}

TWideView TrimWide(TWideView text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The price cell without a currency sign or code before or after it.
TWideView WithoutCurrency(TWideView cell) {
  cell = TrimWide(cell);
  if (!cell.empty() && IsCurrencySign(cell.front())) {
    cell = TrimWide(cell.substr(1));
  } else if (cell.size() > 4 && cell[3] == u' ' && IsCurrencyCode(cell.substr(0, 3))) {
    cell = TrimWide(cell.substr(4));
  }
  if (!cell.empty() && IsCurrencySign(cell.back())) {
    cell = TrimWide(cell.substr(0, cell.size() - 1));
  } else if (cell.size() > 4 && cell[cell.size() - 4] == u' ' &&
             IsCurrencyCode(cell.substr(cell.size() - 3))) {
    cell = TrimWide(cell.substr(0, cell.size() - 4));
  }
  return cell;
}

bool ReadsAsNumber(TWideView text) {
  std::string number;
  return !text.empty() && ReadOrderNumber(WideToAnsi(text), ',', number);
}

// A row of the cells, or false when they hold none.
bool RowOf(const TCells& cells, const TLayout& layout, TTableRow& row) {
  const TWideView text = TrimWide(cells.Cell[FamText]);
  const TWideView priceCell = TrimWide(cells.Cell[FamPrice]);
  // Numbers alone under the text caption are no text: a summary line of
  // amounts below the table is no row.
  const bool hasLetter = std::any_of(text.begin(), text.end(),
                                     [](char16_t c) { return IsWordChar(c) && !IsAsciiDigit(c); });
  if (!hasLetter || priceCell.empty()) return false;
  // The quantity, and a unit word after it ("20 Stk", "3 m²").
  const TWideView quantityCell = TrimWide(cells.Cell[FamQuantity]);
  const size_t blank = quantityCell.find(u' ');
  const TWideView quantity = quantityCell.substr(0, blank);
  const TWideView unitWord =
      blank == TWideView::npos ? TWideView() : TrimWide(quantityCell.substr(blank));
  if (!unitWord.empty() && (!IsWordChar(unitWord.front()) || IsAsciiDigit(unitWord.front()))) {
    return false;
  }
  if (!ReadsAsNumber(quantity)) return false;
  TWideView unit = unitWord;
  const int unitColumn = layout.Column[FamUnit];
  if (unitColumn >= 0 && unitColumn != layout.Column[FamQuantity]) {
    const TWideView unitCell = TrimWide(cells.Cell[FamUnit]);
    if (!unitCell.empty()) unit = unitCell;
  }
  const TWideView price = WithoutCurrency(priceCell);
  row.Quantity = WideToAnsi(quantity);
  row.Unit = WideToAnsi(unit);
  row.Text = WideToAnsi(text);
  row.PriceCell = WideToAnsi(priceCell);
  row.PriceUnreadable = !ReadsAsNumber(price);
  row.Price = row.PriceUnreadable ? std::string() : WideToAnsi(price);
  return true;
}

// The rows of one page from the line after a header on: lines before the
// first row are skipped; after it the table ends at a total line, at three
// empty lines in a row or at the page's end.
void ReadRows(const TPageLines& lines, size_t from, const TLayout& layout, int page,
              std::vector<TTableRow>& rows) {
  bool rowSeen = false;
  int emptyLines = 0;
  TTableRow* last = nullptr;  // the row a text-only line continues
  int textLines = 0;
  for (size_t i = from; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (IsBlankLine(line)) {
      last = nullptr;
      if (rowSeen && ++emptyLines >= EndingEmptyLines) return;
      continue;
    }
    emptyLines = 0;
    const TWide wide = AnsiToWide(line);
    if (rowSeen && StartsWithTotalWord(wide)) return;
    const TCells cells = CellsOf(wide, layout);
    TTableRow row;
    if (RowOf(cells, layout, row)) {
      row.Page = page;
      rows.push_back(std::move(row));
      last = &rows.back();
      textLines = 1;
      rowSeen = true;
      continue;
    }
    const bool textOnly = !cells.Elsewhere && cells.Cell[FamQuantity].empty() &&
                          cells.Cell[FamPrice].empty() && cells.Cell[FamUnit].empty() &&
                          !cells.Cell[FamText].empty();
    if (last && textOnly && textLines < MaxTextLines) {
      last->Text += ' ';
      last->Text += WideToAnsi(TrimWide(cells.Cell[FamText]));
      ++textLines;
    } else {
      last = nullptr;
    }
  }
}

}  // namespace

uint32_t TableLayoutKey(std::string_view headerLine) {
  return ElfHash(Collapsed(headerLine));
}

std::vector<std::string> TableTokens(std::string_view headerLine) {
  std::vector<std::string> tokens;
  for (const TSpan& span : TokenSpans(headerLine)) {
    tokens.emplace_back(headerLine.substr(span.Begin, span.End - span.Begin));
  }
  return tokens;
}

TTable ReadTable(const std::vector<TPageLines>& pages, const TTableLayouts& stored) {
  TTable table;
  TLayout layout;
  size_t headerPage = 0, headerLine = 0;
  bool found = false;
  // The user's choice first, then the captions.
  if (!stored.empty()) {
    for (size_t p = 0; p < pages.size() && !found; ++p) {
      for (size_t i = 0; i < pages[p].size() && !found; ++i) {
        if (StoredHeader(pages[p][i], stored, layout, table.Columns)) {
          found = true;
          table.FromStoredLayout = true;
          headerPage = p;
          headerLine = i;
        }
      }
    }
  }
  for (size_t p = 0; p < pages.size() && !found; ++p) {
    for (size_t i = 0; i < pages[p].size() && !found; ++i) {
      if (pages[p][i].size() > MaxHeaderChars * 4) continue;  // cheap before widening
      if (FamilyHeader(AnsiToWide(pages[p][i]), layout)) {
        found = true;
        headerPage = p;
        headerLine = i;
      }
    }
  }
  if (!found) return table;

  table.HeaderLine = std::string(pages[headerPage][headerLine]);
  table.Key = TableLayoutKey(table.HeaderLine);
  table.Tokens = TableTokens(table.HeaderLine);
  auto token = [&](int family) {
    const int column = layout.Column[family];
    return column < 0 ? std::string() : table.Tokens[static_cast<size_t>(column)];
  };
  if (!table.FromStoredLayout) {
    table.Columns = {token(FamQuantity), token(FamText), token(FamPrice)};
  }
  table.UnitToken = token(FamUnit);

  ReadRows(pages[headerPage], headerLine + 1, layout, static_cast<int>(headerPage) + 1, table.Rows);
  // Later pages go on after the same header again, placed where it stands there.
  const std::string header = Collapsed(table.HeaderLine);
  for (size_t p = headerPage + 1; p < pages.size(); ++p) {
    for (size_t i = 0; i < pages[p].size(); ++i) {
      const std::string_view line = pages[p][i];
      if (line.size() < header.size() || Collapsed(line) != header) continue;
      layout.Place(TokenSpans(TWideView(AnsiToWide(line))));
      ReadRows(pages[p], i + 1, layout, static_cast<int>(p) + 1, table.Rows);
      break;
    }
  }
  return table;
}

}  // namespace kv

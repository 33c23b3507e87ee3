#include "parser/UTableRows.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "parser/UOrderLineRules.h"
#include "parser/UTableParts.h"
#include "parser/UWideText.h"
#include "util/CodePage.h"
#include "util/TextUtils.h"

namespace kv {

using namespace tableparts;

namespace {

// Columns are character positions of the fixed-pitch lines, so every line is
// measured in UTF-16 units of its code-page text, never in bytes.

// A header line longer than this is no header: a page is far narrower, and
// caption matching stays cheap on hostile text.
constexpr size_t MaxHeaderChars = 2000;
// The text of a row with its continuation lines.
constexpr int MaxTextLines = 3;
// Empty lines in a row that end the table.
constexpr int EndingEmptyLines = 3;

using L = TCaptionLanguage;

struct TCaption {
  TWideView Text;  // lower case
  TFamily Family;
  TCaptionLanguage Language;  // Unknown: several languages write it so
};

constexpr TCaption Captions[] = {
    {u"menge", FamQuantity, L::German},
    {u"anzahl", FamQuantity, L::German},
    {u"anz.", FamQuantity, L::German},
    {u"liefermenge", FamQuantity, L::German},
    {u"bestellmenge", FamQuantity, L::German},
    {u"stückzahl", FamQuantity, L::German},
    {u"hoeveelheid", FamQuantity, L::Dutch},
    {u"qté.", FamQuantity, L::French},
    {u"qty.", FamQuantity, L::English},
    {u"hours", FamQuantity, L::English},
    {u"hrs", FamQuantity, L::English},
    {u"stunden", FamQuantity, L::German},
    {u"stück", FamQuantity, L::German},
    {u"stk.", FamQuantity, L::German},
    {u"qty", FamQuantity, L::English},
    {u"quantity", FamQuantity, L::English},
    {u"aantal", FamQuantity, L::Dutch},
    {u"quantité", FamQuantity, L::French},
    {u"qté", FamQuantity, L::French},
    {u"nombre", FamQuantity, L::French},
    {u"units", FamQuantity, L::English},
    {u"ordered", FamQuantity, L::English},
    {u"qty ordered", FamQuantity, L::English},
    {u"ordered qty", FamQuantity, L::English},
    {u"bestellt", FamQuantity, L::German},
    {u"besteld", FamQuantity, L::Dutch},
    {u"commandé", FamQuantity, L::French},
    {u"bezeichnung", FamText, L::German},
    {u"artikelbezeichnung", FamText, L::German},
    {u"beschreibung", FamText, L::German},
    {u"artikelbeschreibung", FamText, L::German},
    {u"leistungsbeschreibung", FamText, L::German},
    {u"artikel", FamText, L::German},
    {u"artikelname", FamText, L::German},
    {u"produkt", FamText, L::German},
    {u"leistung", FamText, L::German},
    {u"benennung", FamText, L::German},
    {u"warenbezeichnung", FamText, L::German},
    {u"positionstext", FamText, L::German},
    {u"productomschrijving", FamText, L::Dutch},
    {u"artikelomschrijving", FamText, L::Dutch},
    {u"designation", FamText, L::French},
    {u"libelle", FamText, L::French},
    {u"text", FamText, L::Unknown},
    {u"description", FamText, L::Unknown},
    {u"product", FamText, L::English},
    {u"item", FamText, L::English},
    {u"omschrijving", FamText, L::Dutch},
    {u"désignation", FamText, L::French},
    {u"libellé", FamText, L::French},
    {u"einzelpreis", FamPrice, L::German},
    {u"e-preis", FamPrice, L::German},
    {u"einzelpr.", FamPrice, L::German},
    {u"ep", FamPrice, L::German},
    {u"preis", FamPrice, L::German},
    {u"stückpreis", FamPrice, L::German},
    {u"vk-preis", FamPrice, L::German},
    {u"listenpreis", FamPrice, L::German},
    {u"preis/einh", FamPrice, L::German},
    {u"preis/einheit", FamPrice, L::German},
    {u"preis/me", FamPrice, L::German},
    {u"preis/st.", FamPrice, L::German},
    {u"preis/stk.", FamPrice, L::German},
    {u"preis/stk", FamPrice, L::German},
    {u"unit price", FamPrice, L::English},
    {u"unit cost", FamPrice, L::English},
    {u"price each", FamPrice, L::English},
    {u"price", FamPrice, L::English},
    {u"prijs", FamPrice, L::Dutch},
    {u"prijs per stuk", FamPrice, L::Dutch},
    {u"stukprijs", FamPrice, L::Dutch},
    {u"stuksprijs", FamPrice, L::Dutch},
    {u"eenheidsprijs", FamPrice, L::Dutch},
    {u"prix unitaire", FamPrice, L::French},
    {u"prix", FamPrice, L::French},
    {u"p.u. ht", FamPrice, L::French},
    {u"pu ht", FamPrice, L::French},
    {u"pu", FamPrice, L::French},
    {u"prix u.", FamPrice, L::French},
    {u"prix unit.", FamPrice, L::French},
    {u"p.u.", FamPrice, L::French},
    {u"each", FamPrice, L::English},
    {u"rate", FamPrice, L::English},
    {u"nettopreis", FamNetPrice, L::German},
    {u"netto-preis", FamNetPrice, L::German},
    {u"netto-ep", FamNetPrice, L::German},
    {u"ep netto", FamNetPrice, L::German},
    {u"net price", FamNetPrice, L::English},
    {u"nettoprijs", FamNetPrice, L::Dutch},
    {u"prix net", FamNetPrice, L::French},
    {u"einheit", FamUnit, L::German},
    {u"me", FamUnit, L::German},
    {u"unit", FamUnit, L::English},
    {u"eenheid", FamUnit, L::Dutch},
    {u"eenh.", FamUnit, L::Dutch},
    {u"einh.", FamUnit, L::German},
    {u"uom", FamUnit, L::English},
    {u"u.", FamUnit, L::French},
    {u"unité", FamUnit, L::French},
    {u"gesamt", FamTotal, L::German},
    {u"gesamtpreis", FamTotal, L::German},
    {u"gesamtbetrag", FamTotal, L::German},
    {u"betrag", FamTotal, L::German},
    {u"summe", FamTotal, L::German},
    {u"zeilenbetrag", FamTotal, L::German},
    {u"positionswert", FamTotal, L::German},
    {u"total", FamTotal, L::Unknown},
    {u"amount", FamTotal, L::English},
    {u"line total", FamTotal, L::English},
    {u"bedrag", FamTotal, L::Dutch},
    {u"totaal", FamTotal, L::Dutch},
    {u"montant", FamTotal, L::French},
    {u"montant ht", FamTotal, L::French},
    {u"prix ht", FamTotal, L::French},
    {u"prix total", FamTotal, L::French},
    {u"total ht", FamTotal, L::French},
    {u"mwst", FamTax, L::German},
    {u"mwst.", FamTax, L::German},
    {u"mwst.-satz", FamTax, L::German},
    {u"mwst-satz", FamTax, L::German},
    {u"ust", FamTax, L::German},
    {u"ust.", FamTax, L::German},
    {u"ust.-satz", FamTax, L::German},
    {u"steuer", FamTax, L::German},
    {u"steuersatz", FamTax, L::German},
    {u"btw", FamTax, L::Dutch},
    {u"tva", FamTax, L::French},
    {u"vat", FamTax, L::English},
    {u"tax", FamTax, L::English},
    {u"tax rate", FamTax, L::English},
    {u"rabatt", FamDiscount, L::German},
    {u"rab.", FamDiscount, L::German},
    {u"nachlass", FamDiscount, L::German},
    {u"disc.", FamDiscount, L::English},
    {u"discount", FamDiscount, L::English},
    {u"korting", FamDiscount, L::Dutch},
    {u"remise", FamDiscount, L::French},
    {u"pe", FamPriceUnit, L::German},
    {u"preiseinheit", FamPriceUnit, L::German},
    {u"price unit", FamPriceUnit, L::English},
    {u"art.-nr.", FamDeliverNumber, L::German},
    {u"art.-nr", FamDeliverNumber, L::German},
    {u"art.nr.", FamDeliverNumber, L::German},
    {u"artikelnummer", FamDeliverNumber, L::Unknown},
    {u"artikel-nr.", FamDeliverNumber, L::German},
    {u"artikelnr.", FamDeliverNumber, L::Unknown},
    {u"artikelnr", FamDeliverNumber, L::Unknown},
    {u"unsere art.-nr.", FamDeliverNumber, L::German},
    {u"bestell-nr.", FamDeliverNumber, L::German},
    {u"bestellnr.", FamDeliverNumber, L::German},
    {u"item no.", FamDeliverNumber, L::English},
    {u"item no", FamDeliverNumber, L::English},
    {u"item #", FamDeliverNumber, L::English},
    {u"part no.", FamDeliverNumber, L::English},
    {u"sku", FamDeliverNumber, L::English},
    {u"réf.", FamDeliverNumber, L::French},
    {u"code article", FamDeliverNumber, L::French},
    {u"code", FamDeliverNumber, L::Unknown},
    {u"artikelcode", FamDeliverNumber, L::Dutch},
    {u"part no", FamDeliverNumber, L::English},
    {u"product code", FamDeliverNumber, L::English},
    {u"référence", FamDeliverNumber, L::French},
    {u"ihre art.-nr.", FamNumber, L::German},
    {u"kd.-art.-nr.", FamNumber, L::German},
    {u"kunden-art.-nr.", FamNumber, L::German},
    {u"ihre artikelnummer", FamNumber, L::German},
    {u"your item no.", FamNumber, L::English},
    {u"customer item no.", FamNumber, L::English},
    {u"votre réf.", FamNumber, L::French},
    {u"%", FamPercent, L::Unknown},
    {u"pos", FamPosition, L::Unknown},
    {u"pos.", FamPosition, L::Unknown},
    {u"position", FamPosition, L::Unknown},
    {u"line", FamPosition, L::English},
    {u"ve", FamPack, L::German},
    {u"vpe", FamPack, L::German},
    {u"inhalt", FamPack, L::German},
    {u"gebinde", FamPack, L::German},
    {u"packung", FamPack, L::German},
    {u"pack size", FamPack, L::English},
    {u"verp.-einh.", FamPack, L::German},
    {u"verpackungseinheit", FamPack, L::German},
};

// A header token holding one of these names a total, never a unit price.
constexpr TWideView TotalParts[] = {u"gesamt", u"total", u"betrag", u"summe", u"zeilenbetrag"};
// A price caption holding one of these marks gross prices.
constexpr TWideView GrossWords[] = {u"inkl.",  u"inkl",  u"incl.", u"incl",
                                    u"brutto", u"bruto", u"ttc"};
// A tax caption holding one of these names rates, not amounts or codes.
constexpr TWideView RateParts[] = {u"%", u"satz", u"rate", u"taux", u"tarief"};
// Rates of VAT in Europe, as a tax column without "%" prints them.
constexpr std::string_view VatRates[] = {"0",   "2,1", "2.1", "2,5", "2.5", "3",   "4",  "5",
                                         "5,5", "5.5", "6",   "7",   "7,7", "7.7", "8",  "8,1",
                                         "8.1", "9",   "10",  "12",  "13",  "14",  "17", "19",
                                         "20",  "21",  "22",  "23",  "24",  "25",  "27"};

bool IsVatRate(std::string_view cell) {
  const std::string rate = Trim(cell);
  return std::find(std::begin(VatRates), std::end(VatRates), rate) != std::end(VatRates);
}

// Words between a price and its price unit ("12,00 je 100", "Preis/100").
constexpr TWideView PriceUnitWords[] = {u"/", u"je", u"per", u"pro"};

bool ContainsWord(TWideView lower, TWideView word) {
  for (size_t at = lower.find(word); at != TWideView::npos; at = lower.find(word, at + 1)) {
    const bool before = at == 0 || !IsWordChar(lower[at - 1]) || !IsWordChar(word.front());
    const size_t end = at + word.size();
    const bool after = end == lower.size() || !IsWordChar(lower[end]) || !IsWordChar(word.back());
    if (before && after) return true;
  }
  return false;
}

// A caption's match in a header token.
struct TMatch {
  size_t At, Size;
  const TCaption* Caption;
};

// The captions by their first character: every token of every line of a
// document is looked at, most of them no caption at all.
const std::unordered_map<char16_t, std::vector<const TCaption*>>& CaptionsByFirst() {
  static const auto index = [] {
    std::unordered_map<char16_t, std::vector<const TCaption*>> byFirst;
    for (const TCaption& caption : Captions) byFirst[caption.Text.front()].push_back(&caption);
    return byFirst;
  }();
  return index;
}

// Every caption found as a whole word in the token; where two overlap the
// longer one counts ("Preis/ME" is a price, not a unit).
std::vector<TMatch> CaptionMatches(TWideView lower) {
  std::vector<TMatch> matches;
  const auto& byFirst = CaptionsByFirst();
  for (size_t at = 0; at < lower.size(); ++at) {
    if (at > 0 && IsWordChar(lower[at - 1]) && IsWordChar(lower[at])) continue;
    const auto found = byFirst.find(lower[at]);
    if (found == byFirst.end()) continue;
    for (const TCaption* caption : found->second) {
      if (WholeWordAt(lower, at, caption->Text))
        matches.push_back({at, caption->Text.size(), caption});
    }
  }
  if (matches.empty()) return matches;
  std::stable_sort(matches.begin(), matches.end(),
                   [](const TMatch& a, const TMatch& b) { return a.Size > b.Size; });
  // Captions are short, so marking their characters keeps this linear.
  std::vector<bool> taken(lower.size(), false);
  std::vector<TMatch> kept;
  for (const TMatch& m : matches) {
    const auto begin = taken.begin() + static_cast<std::ptrdiff_t>(m.At);
    const auto end = begin + static_cast<std::ptrdiff_t>(m.Size);
    if (std::find(begin, end, true) != end) continue;
    std::fill(begin, end, true);
    kept.push_back(m);
  }
  return kept;
}

}  // namespace

namespace tableparts {

unsigned TokenFamilies(TWideView lower) {
  unsigned families = 0;
  bool rate = false;
  for (const TMatch& m : CaptionMatches(lower)) {
    families |= 1u << m.Caption->Family;
    rate = rate || m.Caption->Text == u"rate";
  }
  // "Rate" is a price only where no tax is named ("VAT rate", "Rate %").
  if (rate && ((families & (1u << FamTax)) || lower.find(u'%') != TWideView::npos))
    families &= ~(1u << FamPrice);
  // "Gesamtpreis", "Preis gesamt": a total, never a unit price.
  const bool total = std::any_of(std::begin(TotalParts), std::end(TotalParts), [&](TWideView part) {
    return lower.find(part) != TWideView::npos;
  });
  if (total) families = (families & ~(1u << FamPrice) & ~(1u << FamNetPrice)) | (1u << FamTotal);
  return families;
}

}  // namespace tableparts

namespace {

bool IsBlankLine(std::string_view line) {
  return std::all_of(line.begin(), line.end(),
                     [](char c) { return static_cast<unsigned char>(c) <= 32; });
}

// The header's columns: the token index of each family (-1: none), and the
// places of the tokens on the header line.
struct TLayout {
  std::array<int, FamilyCount> Column;
  std::vector<TSpan> Tokens;   // characters of the header line
  std::vector<size_t> Starts;  // where each token's column starts
  std::vector<size_t> Ends;    // each token's right edge

  TLayout() { Column.fill(-1); }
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
  bool Uses(int column) const {
    return std::find(Column.begin(), Column.end(), column) != Column.end();
  }
  // The family of a column, or FamilyCount for none.
  int FamilyAt(int column) const {
    for (int family = 0; family < FamilyCount; ++family)
      if (Column[family] == column) return family;
    return FamilyCount;
  }
};

std::vector<unsigned> FamiliesOf(TWideView line, const std::vector<TSpan>& tokens) {
  std::vector<unsigned> families;
  families.reserve(tokens.size());
  for (const TSpan& token : tokens)
    families.push_back(TokenFamilies(LowerText(line.substr(token.Begin, token.End - token.Begin))));
  return families;
}

}  // namespace

namespace tableparts {

void PlaceFurtherColumns(const std::vector<unsigned>& families, TFamilyColumns& columns) {
  auto uses = [&](int column) {
    return std::find(columns.begin(), columns.end(), column) != columns.end();
  };
  for (int family : {FamUnit, FamTotal, FamNetPrice, FamTax, FamDiscount, FamPriceUnit,
                     FamDeliverNumber, FamNumber, FamPercent}) {
    for (size_t i = 0; i < families.size() && columns[family] < 0; ++i) {
      const int column = static_cast<int>(i);
      const bool free = !uses(column) || (family == FamUnit && column == columns[FamQuantity]);
      if ((families[i] & (1u << family)) && free) columns[family] = column;
    }
  }
  // A net price beside a list price is the price that goes.
  if (columns[FamNetPrice] >= 0) {
    columns[FamPrice] = columns[FamNetPrice];
    columns[FamNetPrice] = -1;
    columns[FamDiscount] = -1;
  }
  // A lone "%" is a tax rate only beside a discount column of its own.
  if (columns[FamPercent] >= 0 && columns[FamDiscount] >= 0 && columns[FamTax] < 0)
    columns[FamTax] = columns[FamPercent];
  columns[FamPercent] = -1;
}

}  // namespace tableparts

namespace {

// A header by the caption families: quantity, text and a price or line
// total each in a token of its own, the first from the left.
bool FamilyHeader(TWideView line, TLayout& layout) {
  if (line.size() > MaxHeaderChars) return false;
  std::vector<TSpan> tokens = TokenSpans(line);
  if (tokens.size() < 2) return false;
  const std::vector<unsigned> families = FamiliesOf(line, tokens);
  TLayout found;
  auto take = [&](unsigned wanted) {
    for (size_t i = 0; i < families.size(); ++i)
      if ((families[i] & wanted) && !found.Uses(static_cast<int>(i))) return static_cast<int>(i);
    return -1;
  };
  found.Column[FamQuantity] = take(1u << FamQuantity);
  if (found.Column[FamQuantity] < 0) return false;
  found.Column[FamText] = take(1u << FamText);
  if (found.Column[FamText] < 0) return false;
  found.Column[FamPrice] = take((1u << FamPrice) | (1u << FamNetPrice));
  // Line totals alone: their column is the total's, whatever else its
  // caption names.
  if (found.Column[FamPrice] < 0 && (found.Column[FamTotal] = take(1u << FamTotal)) < 0)
    return false;
  PlaceFurtherColumns(families, found.Column);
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
  std::vector<unsigned> families = FamiliesOf(wide, spans);
  // The user's price column is the price, whatever its caption says.
  families[static_cast<size_t>(found.Column[FamPrice])] = 1u << FamPrice;
  PlaceFurtherColumns(families, found.Column);
  found.Column[FamPrice] = indexOf(it->second.Price);
  found.Place(std::move(spans));
  layout = std::move(found);
  columns = it->second;
  return true;
}

}  // namespace

namespace tableparts {

std::string Collapsed(std::string_view line) {
  std::string text;
  for (char c : Trim(line)) {
    if (c == ' ' && !text.empty() && text.back() == ' ') continue;
    text += c;
  }
  return text;
}

void AddToCell(TWide& cell, TWideView token) {
  if (!cell.empty()) cell += u' ';
  cell += token;
}

bool ReadsAsNumber(TWideView text) {
  const TPrintedNumber number = ReadPrintedNumber(WideToAnsi(text), TDecimalMark::Unknown);
  return (number.State == TPrintedNumber::Read || number.State == TPrintedNumber::Ambiguous) &&
         !number.Percent;
}

namespace {

// A price unit after the price ("12,00 je 100", "12,00/100"): taken off the
// cell and returned, else empty. A word there ("12,50 / m", "3,20 je Stk")
// is the price's unit: taken off into `unitWord`.
std::string TakePriceUnit(TWideView& cell, std::string& unitWord) {
  const TWide lower = LowerText(cell);
  for (TWideView word : PriceUnitWords) {
    const size_t at = lower.rfind(word);
    if (at == TWideView::npos || at == 0) continue;
    const TWideView unit = TrimWide(cell.substr(at + word.size()));
    if (unit.empty()) continue;
    const bool digits = std::all_of(unit.begin(), unit.end(), IsAsciiDigit);
    const bool letters =
        unit.size() <= 12 && std::all_of(unit.begin(), unit.end(), [](char16_t c) {
          return (IsWordChar(c) && !IsAsciiDigit(c)) || c == u'.' || c == 0xB2 || c == 0xB3;
        });
    if ((!digits && !letters) ||
        (word != u"/" && (!IsBlank(cell[at - 1]) || IsWordChar(cell[at + word.size()]))))
      continue;
    const TWideView price = TrimWide(cell.substr(0, at));
    if (!ReadsAsNumber(WithoutCurrency(price))) continue;
    cell = WithoutCurrency(price);
    if (letters) {
      unitWord = WideToAnsi(unit);
      return {};
    }
    return WideToAnsi(unit);
  }
  return {};
}

std::string CellText(const TCells& cells, int family) {
  return WideToAnsi(TrimWide(cells.Cell[family]));
}

// A row of the cells, or false when they hold none.
}  // namespace

bool RowOf(const TCells& cells, TTableRow& row, bool needPrice) {
  const TWideView text = TrimWide(cells.Cell[FamText]);
  const TWideView priceCell = TrimWide(cells.Cell[FamPrice]);
  const TWideView totalCell = TrimWide(cells.Cell[FamTotal]);
  // Numbers alone under the text caption are no text: a summary line of
  // amounts below the table is no row.
  const bool hasLetter = std::any_of(text.begin(), text.end(),
                                     [](char16_t c) { return IsWordChar(c) && !IsAsciiDigit(c); });
  if (!hasLetter || (needPrice && priceCell.empty() && totalCell.empty())) return false;
  // The quantity, and a unit word after it ("20 Stk", "3 m²").
  TWideView quantity = TrimWide(cells.Cell[FamQuantity]);
  const TPrintedNumber number = ReadPrintedNumber(WideToAnsi(quantity), TDecimalMark::Unknown);
  if (!ReadsAsNumber(quantity)) return false;
  const TWide unitWord = AnsiToWide(number.Unit);
  if (!unitWord.empty() && quantity.ends_with(unitWord))
    quantity = TrimWide(quantity.substr(0, quantity.size() - unitWord.size()));
  TWideView price = WithoutCurrency(priceCell);
  row.PriceUnit = CellText(cells, FamPriceUnit);
  std::string priceUnitWord;
  if (std::string unit = TakePriceUnit(price, priceUnitWord);
      !unit.empty() && row.PriceUnit.empty())
    row.PriceUnit = std::move(unit);
  // A price unit column may write "/ 100", or a unit word ("pro": "m",
  // "/ Stk") that is the price's unit.
  if (TWideView cell = TrimWide(cells.Cell[FamPriceUnit]); !cell.empty()) {
    while (!cell.empty() && (cell.front() == u'/' || IsBlank(cell.front()))) cell.remove_prefix(1);
    if (!cell.empty() && !IsAsciiDigit(cell.front())) {
      if (priceUnitWord.empty()) priceUnitWord = WideToAnsi(cell);
      row.PriceUnit.clear();
    } else {
      row.PriceUnit = WideToAnsi(cell);
    }
  }
  row.Quantity = WideToAnsi(quantity);
  row.Unit = CellText(cells, FamUnit);
  if (row.Unit.empty()) row.Unit = number.Unit;
  if (row.Unit.empty()) row.Unit = priceUnitWord;
  row.PriceMissing = priceCell.empty() && totalCell.empty();
  row.Text = WideToAnsi(text);
  row.PriceCell = WideToAnsi(priceCell);
  row.PriceUnreadable = !price.empty() && !ReadsAsNumber(price);
  row.Price = row.PriceUnreadable ? std::string() : WideToAnsi(price);
  row.Total = WideToAnsi(WithoutCurrency(totalCell));
  row.TaxRate = CellText(cells, FamTax);
  row.Discount = CellText(cells, FamDiscount);
  row.DeliverNumber = CellText(cells, FamDeliverNumber);
  row.Number = CellText(cells, FamNumber);
  return true;
}

// Where the rows ended: the page and line of the last row.
void ReadCharges(const std::vector<TPageLines>& pages, TPlace from, std::vector<TTableRow>& rows) {
  const TPageLines& lines = pages[from.Page];
  // The amounts the next page's carried totals bring: a weak total of this
  // page with one of them is the carry ("Übertrag" to "Vortrag"), not a
  // charge ("Transport" is both in Dutch).
  std::vector<std::string> carried;
  if (from.Page + 1 < pages.size())
    for (std::string_view line : pages[from.Page + 1]) {
      bool weak = false;
      std::string amount = TotalAmountOf(line, false, weak);
      if (!amount.empty() && weak) carried.push_back(std::move(amount));
    }
  for (size_t i = from.Line + 1; i < lines.size(); ++i) {
    bool weak = false;
    const std::string amount = TotalAmountOf(lines[i], false, weak);
    if (!amount.empty() && !weak) return;
    if (weak && std::find(carried.begin(), carried.end(), amount) != carried.end()) continue;
    TTableRow charge;
    if (!ChargeOf(lines[i], charge.Text, charge.Price)) continue;
    charge.PriceCell = charge.Price;
    charge.Charge = true;
    charge.Page = static_cast<int>(from.Page) + 1;
    rows.push_back(std::move(charge));
  }
}

void ReadCaptions(TTable& table, const TFamilyColumns& columns) {
  std::vector<std::string_view> tokens(table.Tokens.begin(), table.Tokens.end());
  table.Page.Language = CaptionLanguageOf(tokens);
  auto lowerToken = [&](int family) {
    const int column = columns[family];
    return column < 0 ? TWide() : LowerText(AnsiToWide(table.Tokens[static_cast<size_t>(column)]));
  };
  for (int family : {FamPrice, FamTotal}) {
    const TWide caption = lowerToken(family);
    for (TWideView word : GrossWords) table.Page.GrossPrices |= ContainsWord(caption, word);
  }
  const TWide price = lowerToken(FamPrice);
  for (TWideView word : PriceUnitWords) {
    for (size_t at = price.find(word); at != TWideView::npos; at = price.find(word, at + 1)) {
      if (word != u"/" && !WholeWordAt(price, at, word)) continue;
      TWideView rest = TrimWide(TWideView(price).substr(at + word.size()));
      size_t digits = 0;
      while (digits < rest.size() && IsAsciiDigit(rest[digits])) ++digits;
      if (digits > 0 && digits <= 6 && (digits == rest.size() || !IsWordChar(rest[digits])))
        table.Page.PriceUnit = WideToAnsi(rest.substr(0, digits));
    }
  }
  table.Page.DiscountPercent = lowerToken(FamDiscount).find(u'%') != TWide::npos;
  if (columns[FamTax] >= 0) {
    const TWide caption = lowerToken(FamTax);
    bool rates = std::any_of(std::begin(RateParts), std::end(RateParts),
                             [&](TWideView part) { return caption.find(part) != TWide::npos; });
    // Else its values must be percentages, or rates that VAT has ("20"
    // under "TVA"): amounts and codes are other numbers.
    bool any = false, allPercent = true;
    for (const TTableRow& row : table.Rows) {
      if (row.Charge || row.TaxRate.empty()) continue;
      any = true;
      allPercent = allPercent && (row.TaxRate.back() == '%' || IsVatRate(row.TaxRate));
    }
    rates = rates || (any && allPercent);
    table.Page.TaxCodes = any && !rates;
  }
}

}  // namespace tableparts

namespace {

TCells CellsOf(TWideView line, const TLayout& layout) {
  TCells cells;
  for (const TSpan& span : TokenSpans(line)) {
    const TWideView token = line.substr(span.Begin, span.End - span.Begin);
    const char16_t first = token.front();
    const bool number =
        IsAsciiDigit(first) || first == u'-' || first == u'+' || IsCurrencySign(first);
    // Numbers stand right-aligned under their caption, article numbers and
    // words where their caption begins.
    int column = layout.ColumnAt(span.Begin);
    const int familyAtBegin = layout.FamilyAt(column);
    if (number && familyAtBegin != FamDeliverNumber && familyAtBegin != FamNumber)
      column = layout.NearestEdge(span.End);
    const int family = layout.FamilyAt(column);
    const bool rate = token.back() == u'%';
    if (family == FamilyCount || (rate && (family == FamQuantity || family == FamPrice))) {
      cells.Elsewhere = true;
      continue;
    }
    AddToCell(cells.Cell[family], token);
  }
  return cells;
}

// The rows of one page from the line after a header on: lines before the
// first row are skipped; after it the table ends at a total line, at three
// empty lines in a row or at the page's end.
void ReadRows(const TPageLines& lines, size_t from, const TLayout& layout, size_t page,
              std::vector<TTableRow>& rows, TPlace& last) {
  bool rowSeen = false;
  int emptyLines = 0;
  TTableRow* continued = nullptr;  // the row a text-only line continues
  int textLines = 0;
  for (size_t i = from; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (IsBlankLine(line)) {
      continued = nullptr;
      if (rowSeen && ++emptyLines >= EndingEmptyLines) return;
      continue;
    }
    emptyLines = 0;
    const TWide wide = AnsiToWide(line);
    if (rowSeen && StartsWithTotalWord(wide)) return;
    const TCells cells = CellsOf(wide, layout);
    TTableRow row;
    if (RowOf(cells, row, true)) {
      row.Page = static_cast<int>(page) + 1;
      rows.push_back(std::move(row));
      continued = &rows.back();
      textLines = 1;
      rowSeen = true;
      last = {page, i};
      continue;
    }
    bool textOnly = !cells.Elsewhere && !cells.Cell[FamText].empty();
    for (int family = 0; family < FamilyCount; ++family)
      textOnly = textOnly && (family == FamText || cells.Cell[family].empty());
    if (continued && textOnly && textLines < MaxTextLines) {
      continued->Text += ' ';
      continued->Text += CellText(cells, FamText);
      ++textLines;
    } else {
      continued = nullptr;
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

TCaptionLanguage CaptionLanguageOf(const std::vector<std::string_view>& captions) {
  std::array<int, 5> votes{};
  for (std::string_view caption : captions) {
    if (caption.size() > 200) continue;
    // "Menge1", "Preis_3": the caption without its row's number.
    while (!caption.empty() && (IsAsciiDigit(static_cast<unsigned char>(caption.back())) ||
                                caption.back() == '_' || caption.back() == ' '))
      caption.remove_suffix(1);
    for (const TMatch& m : CaptionMatches(LowerText(AnsiToWide(caption))))
      ++votes[static_cast<size_t>(m.Caption->Language)];
  }
  votes[static_cast<size_t>(L::Unknown)] = 0;
  const auto best = std::max_element(votes.begin(), votes.end());
  if (*best == 0 || std::count(votes.begin(), votes.end(), *best) > 1) return L::Unknown;
  return static_cast<TCaptionLanguage>(best - votes.begin());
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
    // A table of line totals alone names its total as the price column.
    table.Columns = {token(FamQuantity), token(FamText),
                     layout.Column[FamPrice] >= 0 ? token(FamPrice) : token(FamTotal)};
  }
  table.UnitToken = token(FamUnit);
  table.TotalToken = token(FamTotal);
  table.TaxToken = token(FamTax);
  table.DiscountToken = token(FamDiscount);
  table.PriceUnitToken = token(FamPriceUnit);
  table.DeliverNumberToken = token(FamDeliverNumber);
  table.NumberToken = token(FamNumber);

  TPlace last{headerPage, headerLine};
  ReadRows(pages[headerPage], headerLine + 1, layout, headerPage, table.Rows, last);
  // Later pages go on after the same header again, placed where it stands there.
  const std::string header = Collapsed(table.HeaderLine);
  for (size_t p = headerPage + 1; p < pages.size(); ++p) {
    for (size_t i = 0; i < pages[p].size(); ++i) {
      const std::string_view line = pages[p][i];
      if (line.size() < header.size() || Collapsed(line) != header) continue;
      layout.Place(TokenSpans(TWideView(AnsiToWide(line))));
      ReadRows(pages[p], i + 1, layout, p, table.Rows, last);
      break;
    }
  }
  ReadCaptions(table, layout.Column);
  if (!table.Rows.empty()) {
    ReadCharges(pages, last, table.Rows);
    FindPrintedTotal(pages, last.Page, last.Line + 1, table.Page);
  }
  return table;
}

}  // namespace kv

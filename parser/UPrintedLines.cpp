#include "parser/UPrintedLines.h"

#include <algorithm>
#include <utility>

#include "parser/UWideText.h"
#include "util/CodePage.h"

namespace kv {
namespace {

// Captions of a net total: a line that begins with one and ends with an
// amount is the printed total of the rows above it.
constexpr TWideView NetTotalCaptions[] = {u"summe netto",
                                          u"nettosumme",
                                          u"nettobetrag",
                                          u"netto",
                                          u"warenwert",
                                          u"gesamt netto",
                                          u"gesamtbetrag netto",
                                          u"summe positionen",
                                          u"positionen netto",
                                          u"nettowarenwert",
                                          u"subtotal",
                                          u"sub-total",
                                          u"sub total",
                                          u"net total",
                                          u"total net",
                                          u"net amount",
                                          u"total excl. vat",
                                          u"total excl vat",
                                          u"total excluding vat",
                                          u"total ht",
                                          u"net ht",
                                          u"total net ht",
                                          u"montant ht",
                                          u"total hors taxes",
                                          u"totaal excl. btw",
                                          u"totaal excl btw",
                                          u"totaal exclusief btw",
                                          u"subtotaal",
                                          u"netto bedrag",
                                          u"nettobedrag"};
// Count only where no other total follows: a page's carry or a group's sum.
// A carried total has its own word in each language ("Transport" in Dutch,
// "Report" or "A reporter" in French).
constexpr TWideView WeakTotalCaptions[] = {
    u"zwischensumme",   u"übertrag",        u"vortrag",    u"sous-total", u"transport",
    u"carried forward", u"brought forward", u"à reporter", u"a reporter", u"report"};
// Captions of the total that gross prices add up to.
constexpr TWideView GrossTotalCaptions[] = {
    u"gesamtbetrag", u"gesamtsumme",     u"endbetrag",        u"rechnungsbetrag",
    u"bruttobetrag", u"summe brutto",    u"gesamt brutto",    u"gesamt",
    u"summe",        u"total ttc",       u"totaal incl. btw", u"totaal incl btw",
    u"order total",  u"total incl. vat", u"total incl vat",   u"total",
    u"totaal"};
// Further words that begin a line below the rows: the table ends there.
constexpr TWideView OtherTotalWords[] = {u"summe", u"gesamt", u"gesamtbetrag", u"total", u"totaal",
                                         u"mwst",  u"ust",    u"btw",          u"tva",   u"vat"};

// The beginnings of a charge's caption, compounds included ("Versandpauschale",
// "Frachtkosten").
constexpr TWideView ChargeWords[] = {
    u"versand",  u"fracht",    u"porto",         u"verpackung", u"mindermengenzuschlag",
    u"zuschlag", u"transport", u"shipping",      u"freight",    u"packaging",
    u"handling", u"verzend",   u"frais de port", u"emballage",  u"carriage"};
constexpr TWideView AllowanceWords[] = {u"abzgl.", u"abzüglich", u"rabatt",  u"nachlass",
                                        u"skonto", u"discount",  u"korting", u"remise"};

// The caption list's entry the lower-case text begins with as whole words.
template <size_t N>
bool BeginsWithAny(TWideView lower, const TWideView (&captions)[N]) {
  for (TWideView caption : captions)
    if (WholeWordAt(lower, 0, caption)) return true;
  return false;
}

// The line split into its words and a trailing amount: the longest run of
// its last words (up to four, for "1 234,50 €") that reads as one number
// with nothing but a currency around it.
bool SplitAmount(TWideView line, TWideView& words, std::string& amount) {
  line = TrimWide(line);
  size_t start = line.size();
  bool found = false;
  for (int word = 0; word < 4 && start > 0; ++word) {
    size_t blank = line.find_last_of(u' ', start - 1);
    // Runs of blanks count as one boundary.
    const size_t candidate = blank == TWideView::npos ? 0 : blank + 1;
    const std::string text = WideToAnsi(line.substr(candidate));
    const TPrintedNumber number = ReadPrintedNumber(text, TDecimalMark::Comma);
    if ((number.State == TPrintedNumber::Read || number.State == TPrintedNumber::Ambiguous) &&
        number.Unit.empty() && !number.Percent) {
      amount = text;
      words = TrimWide(line.substr(0, candidate));
      found = true;
    }
    if (blank == TWideView::npos) break;
    while (blank > 0 && line[blank - 1] == u' ') --blank;
    start = blank;
  }
  if (!found) return false;
  while (!words.empty() && (words.back() == u':' || words.back() == u' ')) words.remove_suffix(1);
  return !words.empty();
}

// The lower-case beginning of a line, blanks before it left out: captions
// are short, so a long line need not be lowered whole.
TWide LowerStart(TWideView line) {
  return LowerText(TrimWide(line).substr(0, 40));
}

}  // namespace

bool StartsWithTotalWord(std::u16string_view line) {
  const TWide lower = LowerStart(line);
  return BeginsWithAny(lower, NetTotalCaptions) || BeginsWithAny(lower, WeakTotalCaptions) ||
         BeginsWithAny(lower, GrossTotalCaptions) || BeginsWithAny(lower, OtherTotalWords);
}

std::string TotalAmountOf(std::string_view line, bool gross, bool& weak) {
  weak = false;
  if (line.size() > 400) return {};
  const TWide wide = AnsiToWide(line);
  // The caption first: most lines have none, and need no amount read.
  const TWide start = LowerStart(wide);
  const bool caption =
      gross ? BeginsWithAny(start, GrossTotalCaptions)
            : BeginsWithAny(start, NetTotalCaptions) || BeginsWithAny(start, WeakTotalCaptions);
  if (!caption) return {};
  TWideView words;
  std::string amount;
  if (!SplitAmount(wide, words, amount)) return {};
  // One amount on the line: "Netto 19 % 1.498,85" is a tax line's base.
  if (std::any_of(words.begin(), words.end(), IsAsciiDigit)) return {};
  const TWide lower = LowerText(words);
  if (gross) return BeginsWithAny(lower, GrossTotalCaptions) ? amount : std::string();
  if (BeginsWithAny(lower, NetTotalCaptions)) return amount;
  weak = BeginsWithAny(lower, WeakTotalCaptions);
  return weak ? amount : std::string();
}

bool ChargeOf(std::string_view line, std::string& text, std::string& amount) {
  if (line.size() > 400) return false;
  const TWide wide = AnsiToWide(line);
  // The words are the line's beginning: they decide before an amount is read.
  const TWide lower = LowerStart(wide);
  const bool allowance = BeginsWithAny(lower, AllowanceWords);
  const bool charge =
      std::any_of(std::begin(ChargeWords), std::end(ChargeWords),
                  [&](TWideView word) { return TWideView(lower).starts_with(word); });
  if (!allowance && !charge) return false;
  TWideView words;
  if (!SplitAmount(wide, words, amount)) return false;
  text = WideToAnsi(words);
  if (allowance && amount.find('-') == std::string::npos) amount.insert(0, "-");
  return true;
}

void FindPrintedTotal(const std::vector<std::vector<std::string_view>>& pages, size_t fromPage,
                      size_t fromLine, TPrintedPage& page) {
  std::string weakAmount, weakLine;
  for (size_t p = fromPage; p < pages.size(); ++p) {
    for (size_t i = p == fromPage ? fromLine : 0; i < pages[p].size(); ++i) {
      bool weak = false;
      std::string amount = TotalAmountOf(pages[p][i], page.GrossPrices, weak);
      if (amount.empty()) continue;
      if (weak) {
        weakAmount = std::move(amount);
        weakLine = std::string(pages[p][i]);
        continue;
      }
      page.Total = std::move(amount);
      page.TotalLine = std::string(pages[p][i]);
      return;
    }
  }
  page.Total = std::move(weakAmount);
  page.TotalLine = std::move(weakLine);
}

namespace {

// Reads values with the document's decimal mark and writes them for
// Korvesta with its separator.
struct TValueReader {
  TDecimalMark Mark;
  char Separator;

  TPrintedNumber operator()(TOrderValue& value) const {
    TPrintedNumber number = ReadPrintedNumber(value.Raw, Mark);
    value.Unreadable = number.State == TPrintedNumber::Unreadable;
    value.Ambiguous = number.State == TPrintedNumber::Ambiguous;
    value.Number.reset();
    value.Text.clear();
    if (number.State == TPrintedNumber::Read) Set(value, number.Value);
    return number;
  }
  void Set(TOrderValue& value, const TDecimal& number) const {
    value.Number = number;
    value.Text = number.OrderText(Separator);
  }
};

// The document's mark, from its amounts alone: never from dates, postal
// codes or article numbers.
TDecimalMark MarkOf(const std::vector<TOrderRow>& rows, const TPrintedPage& page) {
  std::vector<std::string_view> amounts;
  for (const TOrderRow& row : rows)
    for (const TOrderValue* value : {&row.Quantity, &row.Price, &row.Total, &row.Discount})
      if (!value->Raw.empty()) amounts.push_back(value->Raw);
  if (!page.Total.empty()) amounts.push_back(page.Total);
  return DocumentDecimalMark(amounts, page.Language);
}

void ReadValues(TOrderRow& row, const TPrintedPage& page, const TValueReader& read) {
  if (row.Charge) {
    // A charge below the rows is a line of one.
    read(row.Price);
    read.Set(row.Quantity, TDecimal::FromInteger(1));
    row.Quantity.Found = true;
    return;
  }
  // A percentage is no quantity, price or total.
  auto amount = [&](TOrderValue& value) {
    const TPrintedNumber number = read(value);
    if (number.Percent) {
      value.Unreadable = true;
      value.Number.reset();
      value.Text.clear();
    }
    return number;
  };
  const TPrintedNumber quantity = amount(row.Quantity);
  if (row.Unit.empty()) row.Unit = quantity.Unit;
  amount(row.Price);
  amount(row.Total);
  // Codes and amounts in a tax column are no rates: Korvesta's goes.
  if (page.TaxCodes) row.TaxRate = {};
  if (!row.TaxRate.Raw.empty()) read(row.TaxRate);
}

// The price that goes: the printed one (or the line total over the
// quantity where only that is printed) per price unit, less the discount,
// rounded once to six decimals; how it came goes into PriceNote.
void MakePrice(TOrderRow& row, const TPrintedPage& page, const TValueReader& read) {
  std::vector<std::string> notes;
  const TDecimal one = TDecimal::FromInteger(1), hundred = TDecimal::FromInteger(100);
  TDecimal divisor = one;
  if (!row.PriceUnit.Raw.empty() || !page.PriceUnit.empty()) {
    std::optional<TDecimal> unit = TDecimal::Parse(page.PriceUnit);
    if (!row.PriceUnit.Raw.empty()) {
      read(row.PriceUnit);
      unit = row.PriceUnit.Number;
    }
    // A price unit is a whole number of at least one.
    if (unit && unit->Scale() == 0 && !unit->IsNegative() && !unit->IsZero()) {
      divisor = *unit;
      if (!(divisor == one)) notes.push_back("Preis je " + unit->GermanText(0));
    } else {
      row.PriceUnit.Unreadable = true;
      row.PriceUnit.Number.reset();
      notes.push_back("Preiseinheit unklar");
    }
  }
  TDecimal discount;  // in percent
  if (!row.Discount.Raw.empty()) {
    const TPrintedNumber printed = read(row.Discount);
    if (printed.State == TPrintedNumber::Read && (printed.Percent || page.DiscountPercent)) {
      discount = printed.Value;
      if (!discount.IsZero()) notes.push_back("Rabatt " + discount.GermanText(0) + " % abgezogen");
    } else if (printed.State != TPrintedNumber::Empty) {
      // Ten what? Not applied, and asked about.
      row.Discount.Unreadable = printed.State != TPrintedNumber::Ambiguous;
      row.Discount.Number.reset();
      notes.push_back("Rabatt ohne %: nicht abgezogen");
    }
  }
  std::optional<TDecimal> price = row.Price.Number;
  if (row.Price.Raw.empty() && row.Total.Number && row.Quantity.Number &&
      !row.Quantity.Number->IsZero()) {
    price = row.Total.Number->DividedBy(*row.Quantity.Number, 6);
    row.PriceFromTotal = true;
    notes.insert(notes.begin(), Utf8ToAnsi(u8"Preis aus Gesamtbetrag ÷ Menge"));
  }
  if (price && !(divisor == one && discount.IsZero())) {
    // price * (100 - discount) / (100 * divisor)
    const std::optional<TDecimal> net = price->Times(*hundred.Plus(discount.Negated()));
    const std::optional<TDecimal> over = hundred.Times(divisor);
    price = net && over ? net->DividedBy(*over, 6) : std::nullopt;
  }
  if (price) read.Set(row.Price, *price);
  for (const std::string& note : notes) row.PriceNote += (row.PriceNote.empty() ? "" : "; ") + note;
}

// A price column that adds up to the printed total while quantity times
// price does not holds line totals: each price is the total over the
// quantity.
void FindLineTotals(std::vector<TOrderRow>& rows, const TDecimal& total, const TValueReader& read) {
  // The price column as printed (before a price unit or discount), per row.
  std::vector<TDecimal> printed(rows.size());
  TDecimal columnSum, productSum;
  for (size_t r = 0; r < rows.size(); ++r) {
    const TOrderRow& row = rows[r];
    if (!row.GivesLine()) continue;
    if (!row.Price.Number || !row.Quantity.Number) return;
    printed[r] = row.Charge ? *row.Price.Number : ReadPrintedNumber(row.Price.Raw, read.Mark).Value;
    const std::optional<TDecimal> product = row.Quantity.Number->Times(*row.Price.Number);
    const std::optional<TDecimal> columns = columnSum.Plus(printed[r].Rounded(2));
    const std::optional<TDecimal> products =
        product ? productSum.Plus(product->Rounded(2)) : std::nullopt;
    if (!columns || !products) return;
    columnSum = *columns;
    productSum = *products;
  }
  if (!(columnSum == total) || productSum == total) return;
  for (size_t r = 0; r < rows.size(); ++r) {
    TOrderRow& row = rows[r];
    if (row.Charge || !row.GivesLine() || row.Quantity.Number->IsZero()) continue;
    row.Total = row.Price;
    row.Total.Number = printed[r];
    if (const std::optional<TDecimal> price = printed[r].DividedBy(*row.Quantity.Number, 6))
      read.Set(row.Price, *price);
    row.PriceFromTotal = true;
    row.PriceNote = Utf8ToAnsi(u8"Preis aus Gesamtbetrag ÷ Menge");
  }
}

// Each line's quantity times price, rounded to cents, against the printed
// total; a price made from a line total counts with that total.
TSumCheck SumCheckOf(const std::vector<TOrderRow>& rows, const TPrintedPage& page,
                     const std::optional<TDecimal>& total) {
  TSumCheck sum;
  if (page.Total.empty()) {
    sum.State = TEDocSumState::NoTotal;
    sum.Text = "Keine Belegsumme gefunden";
    return sum;
  }
  auto unchecked = [&](std::string reason) {
    sum.State = TEDocSumState::Unchecked;
    sum.Reason = std::move(reason);
    sum.Text = Utf8ToAnsi(u8"Summe nicht prüfbar: ") + sum.Reason;
    return sum;
  };
  sum.Total = total;
  if (!total) return unchecked("die Belegsumme \"" + page.Total + "\" ist nicht eindeutig lesbar");
  int number = 0;
  for (const TOrderRow& row : rows) {
    if (!row.GivesLine()) continue;
    const std::string name = "Zeile " + std::to_string(++number);
    if (!row.Quantity.Number) return unchecked(name + " hat keine lesbare Menge");
    // Nothing of it, whatever its price.
    if (row.Quantity.Number->IsZero()) continue;
    if (!row.Price.Number) return unchecked(name + " hat keinen lesbaren Preis");
    const std::optional<TDecimal> amount = row.PriceFromTotal && row.Total.Number
                                               ? row.Total.Number
                                               : row.Quantity.Number->Times(*row.Price.Number);
    const std::optional<TDecimal> next = amount ? sum.Lines.Plus(amount->Rounded(2)) : std::nullopt;
    if (!next)
      return unchecked(name +
                       Utf8ToAnsi(u8": die Summe liegt außerhalb des genauen Zahlenbereichs"));
    sum.Lines = *next;
  }
  if (sum.Lines == *total) {
    sum.State = TEDocSumState::Match;
    sum.Text = "Summe stimmt: " + total->GermanText(2);
  } else {
    sum.State = TEDocSumState::Differ;
    sum.Text =
        "Summe weicht ab: Zeilen " + sum.Lines.GermanText(2) + ", Beleg " + total->GermanText(2);
  }
  return sum;
}

}  // namespace

TPrintedLines ReadPrintedLines(std::vector<TOrderRow> rows, const TPrintedPage& page,
                               char separator) {
  TPrintedLines result;
  result.GrossPrices = page.GrossPrices;
  result.Mark = MarkOf(rows, page);
  const TValueReader read{result.Mark, separator};
  for (TOrderRow& row : rows) ReadValues(row, page, read);
  for (TOrderRow& row : rows)
    if (!row.Charge) MakePrice(row, page, read);

  std::optional<TDecimal> total;
  if (const TPrintedNumber printed = ReadPrintedNumber(page.Total, result.Mark);
      printed.State == TPrintedNumber::Read)
    total = printed.Value;
  const bool totalsPrinted = std::any_of(
      rows.begin(), rows.end(), [](const TOrderRow& row) { return row.Total.Number.has_value(); });
  if (total && !totalsPrinted) FindLineTotals(rows, *total, read);

  if (std::any_of(rows.begin(), rows.end(),
                  [](const TOrderRow& row) { return row.PriceFromTotal; }))
    result.Notes.push_back(Utf8ToAnsi(u8"Preis aus Gesamtbetrag ÷ Menge"));
  if (page.GrossPrices) result.Notes.push_back(Utf8ToAnsi(u8"Bruttopreise (inkl. MwSt.)"));
  if (page.TaxCodes)
    result.Notes.push_back(
        Utf8ToAnsi(u8"Steuerspalte ohne Steuersätze: die Zeilen erhalten Korvestas Steuersatz"));
  result.Sum = SumCheckOf(rows, page, total);
  result.Rows = std::move(rows);
  return result;
}

std::string GrossPricesQuestion() {
  return Utf8ToAnsi(
      u8"Die Preise des Belegs sind Bruttopreise (inkl. MwSt.); Korvesta erwartet Nettopreise. "
      u8"Trotzdem übernehmen?");
}

}  // namespace kv

// Printed numbers: which mark a value shows to be its decimal mark, what the
// document decides from its amounts and captions, and how a value reads with
// that decision; then the lines made of them (prices from line totals,
// discounts and price units) and their sum against the printed total.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/UPrintedLines.h"
#include "parser/UPrintedNumbers.h"
#include "parser/UTableRows.h"
#include "tests/CodePage1252.h"
#include "util/CodePage.h"

namespace kv {
namespace {

using M = TDecimalMark;
using L = TCaptionLanguage;

// Every case runs under the fixture's setup. Non-ASCII values in the cases are written as single
// escaped bytes, not as UTF-8.
class PrintedNumbers : public test::TCodePage1252Test {};

// The cases expect only proof from the value itself. "12,50" has two digits after a lone comma, so
// it gives Comma. "1234,567" has four digits before the comma, which cannot be grouping, so it
// also gives Comma. "1.000.000" repeats the point, which only grouping does, so the other mark
// wins and it gives Comma. "1.000" and "1,000" could be either, so they give Unknown, as do dates,
// "24/6" and the inconsistent grouping in "12.34,5".
TEST_F(PrintedNumbers, OwnDecimalMark) {
  const struct {
    const char* Value;
    M Own;
  } cases[] = {
      {"1.234,50", M::Comma},
      {"1,234.50", M::Point},
      {"12,50", M::Comma},
      {"12.5", M::Point},
      {"0,048", M::Comma},
      {"0.048", M::Point},
      {"1234,567", M::Comma},
      {"1.000.000", M::Comma},
      {"1,000,000", M::Point},
      {"1 234,5", M::Comma},
      {"1'234.50", M::Point},
      {"\xA0"
       "1\xA0"
       "234,50 \x80",
       M::Comma},
      {"1.000", M::Unknown},
      {"1,000", M::Unknown},
      {"1000", M::Unknown},
      {"13.12.2026", M::Unknown},
      {"24/6", M::Unknown},
      {"abc", M::Unknown},
      {"12.34,5", M::Unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    EXPECT_EQ(OwnDecimalMark(c.Value), c.Own);
  }
}

// The amounts decide first, and the caption language only when they leave it open. "12,50" gives
// Comma even under English captions, while "12,50" together with "3.75" contradict each other and
// give Unknown even under German ones. When only undecided amounts such as "1.000" are present,
// German and French captions give Comma, English gives Point, and no language gives Unknown.
TEST_F(PrintedNumbers, DocumentDecimalMark) {
  const struct {
    const char* Name;
    std::vector<std::string_view> Amounts;
    L Language;
    M Mark;
  } cases[] = {
      {"the amounts decide", {"1.000", "12,50"}, L::English, M::Comma},
      {"English amounts", {"1,000.00", "3"}, L::German, M::Point},
      {"nothing decides: German captions", {"1.000", "12"}, L::German, M::Comma},
      {"nothing decides: French captions", {"1.000"}, L::French, M::Comma},
      {"nothing decides: English captions", {"1.000"}, L::English, M::Point},
      {"nothing decides, no language", {"1.000", "12"}, L::Unknown, M::Unknown},
      {"both ways", {"12,50", "3.75"}, L::German, M::Unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(DocumentDecimalMark(c.Amounts, c.Language), c.Mark);
  }
}

// The document's mark matters only for values that do not show their own. "1.000" reads 1000 under
// Comma, 1 under Point and Ambiguous (value 0) under Unknown, while "12,50" reads 12.5 even under
// Point. Unit, currency and percent are split off, and a trailing minus negates ("4,50-" gives
// -4.5). PlainText drops trailing zeros, so "0,00" gives "0". Expressions and prices per unit are
// Unreadable with value 0, and blank text is Empty.
TEST_F(PrintedNumbers, ReadWithTheDocumentsMark) {
  const struct {
    const char* Value;
    M Mark;
    TPrintedNumber::TState State;
    const char* Plain;  // the value, "." before decimals
    const char* Unit;
    const char* Currency;
    bool Percent;
  } cases[] = {
      {"1.000", M::Comma, TPrintedNumber::Read, "1000", "", "", false},
      {"1.000", M::Point, TPrintedNumber::Read, "1", "", "", false},
      {"1.000", M::Unknown, TPrintedNumber::Ambiguous, "0", "", "", false},
      {"12,50", M::Point, TPrintedNumber::Read, "12.5", "", "", false},  // shows its own
      {"0,0105", M::Comma, TPrintedNumber::Read, "0.0105", "", "", false},
      {"1.000 Stk", M::Comma, TPrintedNumber::Read, "1000", "Stk", "", false},
      {"5Stk.", M::Comma, TPrintedNumber::Read, "5", "Stk.", "", false},
      {"3 m\xB2", M::Comma, TPrintedNumber::Read, "3", "m\xB2", "", false},
      {"\x80 1.234,50", M::Unknown, TPrintedNumber::Read, "1234.5", "", "\x80", false},
      {"1 234,50 \x80", M::Unknown, TPrintedNumber::Read, "1234.5", "", "\x80", false},
      {"EUR 12,50", M::Comma, TPrintedNumber::Read, "12.5", "", "EUR", false},
      {"12,50 EUR", M::Comma, TPrintedNumber::Read, "12.5", "", "EUR", false},
      {"19 %", M::Comma, TPrintedNumber::Read, "19", "", "", true},
      {"-4,50", M::Comma, TPrintedNumber::Read, "-4.5", "", "", false},
      {"4,50-", M::Comma, TPrintedNumber::Read, "-4.5", "", "", false},
      {"0,00", M::Comma, TPrintedNumber::Read, "0", "", "", false},
      {"1.2345,6", M::Comma, TPrintedNumber::Unreadable, "0", "", "", false},
      {"a. A.", M::Comma, TPrintedNumber::Unreadable, "0", "", "", false},
      {"12 x 0,15", M::Comma, TPrintedNumber::Unreadable, "0", "", "", false},
      {"12,50 \x80/kg", M::Comma, TPrintedNumber::Unreadable, "0", "", "", false},
      {"  ", M::Comma, TPrintedNumber::Empty, "0", "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    const TPrintedNumber number = ReadPrintedNumber(c.Value, c.Mark);
    EXPECT_EQ(number.State, c.State);
    EXPECT_EQ(number.Value.PlainText(), c.Plain);
    EXPECT_EQ(number.Unit, c.Unit);
    EXPECT_EQ(number.Currency, c.Currency);
    EXPECT_EQ(number.Percent, c.Percent);
  }
}

// Digits and underscores in names do not hide the language ("Menge1", "Preis_1"). Captions from
// two languages, such as "Menge" with "Qty", give Unknown, as do names that match no language.
TEST_F(PrintedNumbers, CaptionLanguage) {
  EXPECT_EQ(CaptionLanguageOf({"Menge1", "Artikel1", "Preis_1", "Kunde"}), L::German);
  EXPECT_EQ(CaptionLanguageOf({"Qty", "Description", "Unit price"}), L::English);
  EXPECT_EQ(CaptionLanguageOf({"Aantal", "Omschrijving", "Prijs"}), L::Dutch);
  EXPECT_EQ(CaptionLanguageOf({"q1", "t1", "p1"}), L::Unknown);
  EXPECT_EQ(CaptionLanguageOf({"Menge", "Qty"}), L::Unknown);
}

// A printed row: quantity, price and the further cells as printed.
TOrderRow Row(const char* quantity, const char* price, const char* total = "",
              const char* discount = "", const char* priceUnit = "") {
  // Only the Raw cells are filled. ReadPrintedLines is expected to produce the read values, such
  // as Price.Text compared below.
  TOrderRow row;
  row.Text.Text = row.Text.Raw = "Teil";
  row.Quantity.Raw = quantity;
  row.Price.Raw = price;
  row.Total.Raw = total;
  row.Discount.Raw = discount;
  row.PriceUnit.Raw = priceUnit;
  return row;
}

// An empty total stands for a page where no total was found; the expected sum text for those cases
// is "Keine Belegsumme gefunden".
TPrintedPage Page(L language, const char* total) {
  TPrintedPage page;
  page.Language = language;
  page.Total = total;
  return page;
}

// Expected prices follow from the printed total. In the first case, 100 × 1250 + 3 × 10 does not
// give 1260, but reading the column as line totals gives 1250 + 10 = 1260, so the prices become
// 1250/100 = 12.5 and 10/3 = 3.333333. In the second case, 100 × 12.5 + 1 × 10 = 1260 already
// fits, so the prices stay. In the third, 7 × 1.333 = 9.331 prints as 9,33, so the unit price is
// kept.
TEST_F(PrintedNumbers, PricesFromWhatIsPrinted) {
  const struct {
    const char* Name;
    std::vector<TOrderRow> Rows;
    TPrintedPage Page;
    std::vector<std::string> Prices;  // as sent, "." before decimals
    const char* Sum;
  } cases[] = {
      {"a price column of line totals, told by the printed total",
       {Row("100", "1.250,00"), Row("3", "10,00")},
       Page(L::German, "1.260,00"),
       {"12.5", "3.333333"},
       "Summe stimmt: 1.260,00"},
      {"unit prices that make the total stay",
       {Row("100", "12,50"), Row("1", "10,00")},
       Page(L::German, "1.260,00"),
       {"12.5", "10"},
       "Summe stimmt: 1.260,00"},
      {"the unit price wins over the line total",
       {Row("7", "1,333", "9,33")},
       Page(L::German, "9,33"),
       {"1.333"},
       "Summe stimmt: 9,33"},
      {"line totals alone",
       {Row("4", "", "95,60")},
       Page(L::French, "95,60"),
       {"23.9"},
       "Summe stimmt: 95,60"},
      {"a discount in percent",
       {Row("10", "1,00", "", "10 %"), Row("3", "4,99", "", "12,5 %")},
       Page(L::German, "22,10"),
       {".9", "4.36625"},
       "Summe stimmt: 22,10"},
      {"a price per hundred",
       {Row("500", "12,00", "", "", "100")},
       Page(L::German, "60,00"),
       {".12"},
       "Summe stimmt: 60,00"},
      {"a price unit that is no whole number divides nothing",
       {Row("5", "12,00", "", "", "2,5")},
       Page(L::German, ""),
       {"12"},
       "Keine Belegsumme gefunden"},
      {"a discount without % is not applied",
       {Row("10", "1,00", "", "10")},
       Page(L::German, "10,00"),
       {"1"},
       "Summe stimmt: 10,00"},
      {"a printed total that differs",
       {Row("2", "1,50")},
       Page(L::German, "3,10"),
       {"1.5"},
       "Summe weicht ab: Zeilen 3,00, Beleg 3,10"},
      {"a line of none adds nothing, whatever its price",
       {Row("1", "", "0,75"), Row("0", "", "0")},
       Page(L::French, "0,75"),
       {".75", ""},
       "Summe stimmt: 0,75"},
      {"a percentage is no price",
       {Row("2", "19 %")},
       Page(L::German, ""),
       {""},
       "Keine Belegsumme gefunden"},
      {"a line without a price leaves the sum unchecked",
       {Row("2", "a. A.")},
       Page(L::German, "3,00"),
       {""},
       "Summe nicht pr\xFC"
       "fbar: Zeile 1 hat keinen lesbaren Preis"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The '.' is the mark for sent prices, which appear without a leading zero (".9"). Percent
    // discounts: 10 × 1 × 0.9 = 9 and 3 × 4.99 × 0.875 = 13.09875, which is 4.36625 each, and 9 +
    // 13.09875 rounds to 22,10. A price unit of 100 gives 12/100 = .12, and 500 × .12 = 60. A
    // price unit of 2,5 or a discount without % leaves the price alone. A zero quantity or a "19
    // %" price gives an empty price, and "a. A." leaves the sum unchecked.
    const TPrintedLines lines = ReadPrintedLines(c.Rows, c.Page, '.');
    std::vector<std::string> prices;
    for (const TOrderRow& row : lines.Rows) prices.push_back(row.Price.Text);
    EXPECT_EQ(prices, c.Prices);
    EXPECT_EQ(lines.Sum.Text, c.Sum);
  }
}

// TotalAmountOf keeps a currency prefix ("EUR 1.498,85") and space grouping ("1 374,75"). A line
// with two amounts, or a tax line, gives "". The subtotal line is still read, and weak must be
// true after it.
TEST_F(PrintedNumbers, TotalsAndCharges) {
  bool weak = false;
  EXPECT_EQ(TotalAmountOf("                Summe netto:     1.498,85", false, weak), "1.498,85");
  EXPECT_EQ(TotalAmountOf("Nettobetrag EUR 1.498,85", false, weak), "EUR 1.498,85");
  EXPECT_EQ(TotalAmountOf("Total HT   1 374,75", false, weak), "1 374,75");
  EXPECT_EQ(TotalAmountOf("Netto 19 % 1.498,85", false, weak), "");  // two amounts
  EXPECT_EQ(TotalAmountOf("MwSt. 19 %:   284,78", false, weak), "");
  EXPECT_EQ(TotalAmountOf("Zwischensumme  100,00", false, weak), "100,00");
  EXPECT_TRUE(weak);
  EXPECT_EQ(TotalAmountOf("Gesamtbetrag (inkl. MwSt.)  119,00", true, weak), "119,00");

  // The first net total after the rows; a weak one only without it.
  const std::vector<std::string_view> page = {"Zwischensumme 100,00", "Versand 5,90",
                                              "Summe netto 105,90", "Gesamt 126,02"};
  TPrintedPage printed;
  // Here "Summe netto 105,90" is taken over the earlier weak "Zwischensumme 100,00" and the later
  // "Gesamt 126,02".
  FindPrintedTotal({page}, 0, 0, printed);
  EXPECT_EQ(printed.Total, "105,90");

  std::string text, amount;
  // The caption comes back without its leading spaces. A line with "abzgl." and "Rabatt" gets a
  // negated amount, and a line without an amount returns false.
  EXPECT_TRUE(ChargeOf("   Versandpauschale            4,95", text, amount));
  EXPECT_EQ(text, "Versandpauschale");
  EXPECT_EQ(amount, "4,95");
  EXPECT_TRUE(ChargeOf("abzgl. 3 % Rabatt   44,97", text, amount));
  EXPECT_EQ(amount, "-44,97");
  EXPECT_FALSE(ChargeOf("Lieferung frei Haus", text, amount));
}

}  // namespace
}  // namespace kv

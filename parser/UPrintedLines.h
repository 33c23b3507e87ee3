#pragma once
// The order lines of a printed document checked as an e-document's are:
// its numbers read with the document's own decimal mark, the price made from
// what is printed (a line total, a discount, a price unit) and the lines'
// sum against the printed net total. Form values and table cells go the same
// way. Texts are in the process code page; no Qt.

#include <string>
#include <string_view>
#include <vector>

#include "edoc/EDocRows.h"
#include "parser/UOrderLineRules.h"
#include "parser/UPrintedNumbers.h"

namespace kv {

// What a printed document says around its rows.
struct TPrintedPage {
  TCaptionLanguage Language = TCaptionLanguage::Unknown;
  // The printed net total's amount as printed (for gross prices the gross
  // total's), and its line; empty when none is found.
  std::string Total, TotalLine;
  // The price caption marks gross prices ("inkl. MwSt.", "Brutto", "TTC").
  bool GrossPrices = false;
  // A price unit that the price's caption names ("100" of "Preis/100").
  std::string PriceUnit;
  // The discount's caption carries "%": its values are percentages.
  bool DiscountPercent = false;
  // The table's tax column holds no rates (amounts, codes): its rows go
  // with Korvesta's rate.
  bool TaxCodes = false;
};

// A printed sum check has the states and texts of an e-document's, with
// "Beleg" for the printed total.
using TSumCheck = TEDocSumCheck;

struct TPrintedLines {
  std::vector<TOrderRow> Rows;
  TDecimalMark Mark = TDecimalMark::Unknown;
  TSumCheck Sum;
  // Notes on the whole document for preview and check ("Preis aus
  // Gesamtbetrag ÷ Menge", "Bruttopreise").
  std::vector<std::string> Notes;
  // A table's columns in use, for the preview: "Spalten: Menge \"Menge\",
  // ..."; empty for a form.
  std::string Columns;
  bool GrossPrices = false;
};

// Reads the rows' printed values (Raw of quantity, price, total, discount,
// price unit, tax rate) with the document's decimal mark and writes each
// member's text for Korvesta with the separator: every printed decimal, no
// grouping, 0 as "0"; a computed price rounded to six decimals.
TPrintedLines ReadPrintedLines(std::vector<TOrderRow> rows, const TPrintedPage& page,
                               char separator);

// The words that begin a total line below a table ("Summe", "Netto",
// "Subtotal", "Total HT", ...): a table ends at such a line.
bool StartsWithTotalWord(std::u16string_view line);

// A line that begins with a net total's caption and ends with one amount:
// the amount as printed, else empty. `gross` looks for the gross total's
// captions instead. `weak` tells a caption that counts only when no other
// total follows ("Zwischensumme", "Übertrag").
std::string TotalAmountOf(std::string_view line, bool gross, bool& weak);

// A charge or allowance line ("Versand  5,90", "abzgl. 3 % Rabatt  -4,50"):
// its words and its amount as printed, an allowance's negated by a leading
// "-"; false for any other line.
bool ChargeOf(std::string_view line, std::string& text, std::string& amount);

// The printed total in the lines: the first net-total line, else the last
// weak one; empty when there is none.
void FindPrintedTotal(const std::vector<std::vector<std::string_view>>& pages, size_t fromPage,
                      size_t fromLine, TPrintedPage& page);

// The question before sending gross prices.
std::string GrossPricesQuestion();

}  // namespace kv

#pragma once
// The rules that turn form-field values into the members of an order line:
// which field a title names, how a value reads as a number, and how a number
// is written for Korvesta.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "edoc/Decimal.h"
#include "parser/UColumns.h"
#include "util/StringList.h"

namespace kv {

// The value of the first "title=value" entry whose title equals the given one
// without regard to case (by the code page's letters, so "ä" matches "Ä");
// empty for an empty title or when no entry matches.
std::string FieldValueFor(const TStringList& formFields, std::string_view title);
// The position of that entry, or -1.
int FieldIndexFor(const TStringList& formFields, std::string_view title);

// FieldIndexFor for many titles against the same fields: the index is built
// once, each lookup costs one hash.
class TFieldIndex {
 public:
  TFieldIndex() = default;
  explicit TFieldIndex(const TStringList& formFields);
  int Find(std::string_view title) const;

 private:
  std::unordered_map<std::string, int> ByTitle;  // upper-case title -> first entry
};

// A column of field titles as it is stored: without trailing blanks and line
// breaks, and without leading blanks, but leading empty lines keep their
// rows, so that the lines of the three columns stay side by side.
std::string TrimColumn(std::string_view column);
TColumns TrimColumns(const TColumns& columns);

// One value of an order-line row as the conversion sees it.
struct TOrderValue {
  std::string Title;   // the column's line, trimmed
  bool Found = false;  // a form field has that title
  std::string Raw;     // the field's value
  std::string Text;    // what the line member gets
  // Not empty in the form, but no number: the member stays empty.
  bool Unreadable = false;
  // A number whose reading depends on a decimal mark the document does not
  // tell ("1.000"): sent empty, as an unreadable one.
  bool Ambiguous = false;
  std::optional<TDecimal> Number;  // the value, where it is a number

  bool Missing() const { return !Title.empty() && !Found; }
  // What a preview marks: a title without a field, or a number not sent.
  bool Flagged() const { return Missing() || Unreadable || Ambiguous; }
};

// Korvesta's tax rate text as the lines carry it: read as it stands (no
// grouping; "." or the separator before decimals), every decimal kept, 0 as
// "0"; empty when blank, and empty and unreadable when no number.
TOrderValue TaxRateOf(std::string_view raw, char separator);

// One row of the assignment's columns: a line of the document when the text
// field has a value.
struct TOrderRow {
  TOrderValue Quantity, Text, Price;
  std::string Unit;  // the unit column's, else the word after the quantity
  // A table's further columns as printed (Raw empty where there is none):
  // the line total, the discount, the price unit and the tax rate (Text
  // empty: Korvesta's rate).
  TOrderValue Total, Discount, PriceUnit, TaxRate;
  std::string Number;         // the buyer's article number
  std::string DeliverNumber;  // the supplier's article number
  // How the price came from what is printed ("Preis aus Gesamtbetrag ÷
  // Menge"); empty when it is printed as it goes.
  std::string PriceNote;
  // The price is the line total over the quantity (the sum counts the total).
  bool PriceFromTotal = false;
  // A charge or allowance below the rows ("Versand"), a line of its own.
  bool Charge = false;
  bool GivesLine() const { return !Text.Text.empty(); }
};

// The rows that give a line of the document.
int OrderLineCount(const std::vector<TOrderRow>& rows);
// The values that are sent empty or otherwise than printed although the form
// holds something there: numbers that cannot be read or are ambiguous, and a
// discount or price unit that is not applied, in rows that give a line. A
// title without a field does not count: it is not the form's value.
int UnreadableValueCount(const std::vector<TOrderRow>& rows);

// The rows of the three columns (split into lines at CR, LF or CR LF, the
// shorter ones padded with empty lines) against the form's fields, the
// values as the form holds them (Raw), numbers not yet read.
std::vector<TOrderRow> RawOrderRows(const TStringList& formFields, std::string_view stock,
                                    std::string_view text, std::string_view price);
// The same with the numbers read as a printed document's are (the form's
// own decimal mark, its units), written with the separator.
std::vector<TOrderRow> OrderRowsOf(const TStringList& formFields, std::string_view stock,
                                   std::string_view text, std::string_view price, char separator);

}  // namespace kv

#pragma once
// The rules that turn form-field values into the members of an order line:
// which field a title names, how a value reads as a number, and how a number
// is written for Korvesta.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// The value as a number in the order-line format, with the given decimal
// separator; empty when it is no number. "." and "," both count as the
// decimal separator; when a value holds both, the last one is the decimal
// separator and the other one may only group thousands ("1.234,5" and
// "1,234.5" are 1234,5; "12.34,5" is no number).
std::string NumberTextOf(std::string_view value, char separator);
// The same, telling whether the value read as a number at all (a blank or
// empty value counts as none, not as unreadable).
bool ReadOrderNumber(std::string_view value, char separator, std::string& numberText);

// The format "##.##": two decimals at most, rounded half away from zero on
// the double as stored (2.675 gives 2,67), no trailing zeros, no leading zero
// (0.5 gives ,5), no grouping; 0 gives the empty text.
std::string FormatOrderNumber(double value, char separator);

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

  bool Missing() const { return !Title.empty() && !Found; }
  // What a preview marks: a title without a field, or an unreadable number.
  bool Flagged() const { return Missing() || Unreadable; }
};

// Korvesta's tax rate text as the lines carry it: read as it stands (no
// separator rules), in the number format; unreadable when not blank and no
// number.
TOrderValue TaxRateOf(std::string_view raw, char separator);

// One row of the assignment's columns: a line of the document when the text
// field has a value.
struct TOrderRow {
  TOrderValue Quantity, Text, Price;
  std::string Unit;  // a table's unit; a form gives none
  bool GivesLine() const { return !Text.Text.empty(); }
};

// The rows that give a line of the document.
int OrderLineCount(const std::vector<TOrderRow>& rows);
// The values that are sent empty although the form holds something there:
// numbers that cannot be read, in rows that give a line. A title without a
// field does not count: it is not the form's value.
int UnreadableValueCount(const std::vector<TOrderRow>& rows);

// The rows of the three columns (split into lines at CR, LF or CR LF, the
// shorter ones padded with empty lines) against the form's fields.
std::vector<TOrderRow> OrderRowsOf(const TStringList& formFields, std::string_view stock,
                                   std::string_view text, std::string_view price, char separator);

}  // namespace kv

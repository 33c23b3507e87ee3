#pragma once
// The rules that turn form-field values into the members of an order line:
// which field a title names, how a value reads as a number, and how a number
// is written for Korvesta.

#include <string>
#include <string_view>

#include "util/StringList.h"

namespace kv {

// The value of the first "title=value" entry whose title equals the given one
// without regard to case (by the code page's letters, so "ä" matches "Ä");
// empty for an empty title or when no entry matches.
std::string FieldValueFor(const TStringList& formFields, std::string_view title);

// The value as a number in the order-line format, with the given decimal
// separator; empty when it is no number. "." and "," both count as the
// decimal separator; when a value holds both, the last one is the decimal
// separator and the other one may only group thousands ("1.234,5" and
// "1,234.5" are 1234,5; "12.34,5" is no number).
std::string NumberTextOf(std::string_view value, char separator);

// The format "##.##": two decimals at most, rounded half away from zero on
// the double as stored (2.675 gives 2,67), no trailing zeros, no leading zero
// (0.5 gives ,5), no grouping; 0 gives the empty text.
std::string FormatOrderNumber(double value, char separator);

}  // namespace kv

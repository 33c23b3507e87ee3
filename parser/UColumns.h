#pragma once
// The columns of an order line as the user and the tool name them: what each
// one is read from, one name per line (form field titles, or one caption of a
// table's header). Lines are split at CR, LF or CR LF; what the tool makes
// (a suggestion) joins them by CR LF, as an assignment file stores them.
// Further columns (unit, article number, tax) join here.

#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

class TKVJSON;

struct TColumns {
  std::string Stock;  // quantity
  std::string Text;
  std::string Price;
  bool Empty() const { return Stock.empty() && Text.empty() && Price.empty(); }
  bool operator==(const TColumns&) const = default;
};

// The columns as an assignment or a table layout stores them: the members
// "Stock", "Text" and "Price" (missing ones empty).
TColumns ColumnsOf(TKVJSON& stored);
// Sets those members; the object's others stay.
void StoreColumns(TKVJSON& stored, const TColumns& columns);

// The lines of a column (or of any text) as TStringList::SetText counts them,
// without making them: a line break at the end starts no further line, so
// "a\r\nb\r\n" is two lines.
inline int64_t LineCount(std::string_view text) {
  int64_t lines = 0;
  for (size_t at = 0; at < text.size();) {
    ++lines;
    const size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) break;
    at = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

}  // namespace kv

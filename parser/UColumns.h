#pragma once
// The columns of an order line as the user and the tool name them: what each
// one is read from, one name per line (form field titles, or one caption of a
// table's header). Lines are split at CR, LF or CR LF; what the tool makes
// (a suggestion) joins them by CR LF, as an assignment file stores them.
// Further columns (unit, article number, tax) join here.

#include <string>

namespace kv {

struct TColumns {
  std::string Stock;  // quantity
  std::string Text;
  std::string Price;
  bool Empty() const { return Stock.empty() && Text.empty() && Price.empty(); }
  bool operator==(const TColumns&) const = default;
};

}  // namespace kv

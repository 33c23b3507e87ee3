#include "parser/UTableRows.h"

#include "util/TextUtils.h"

namespace kv {

uint32_t TableLayoutKey(std::string_view headerLine) {
  std::string key;
  for (char c : Trim(headerLine)) {
    if (c == ' ' && !key.empty() && key.back() == ' ') continue;
    key += c;
  }
  return ElfHash(key);
}

std::vector<std::string> TableTokens(std::string_view /*headerLine*/) {
  return {};
}

TTable ReadTable(const std::vector<TPageLines>& /*pages*/, const TTableLayouts& /*stored*/) {
  return {};
}

}  // namespace kv

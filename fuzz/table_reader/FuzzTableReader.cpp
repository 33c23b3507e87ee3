// Reads any bytes as page text (pages split at form feeds, lines at line
// feeds) in both code pages. A table found must hold what its header says,
// its numbers must read as the lines send them, and reading it again with
// its own columns stored must give the same rows.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "parser/ULineSource.h"
#include "parser/UTableRows.h"
#include "util/CodePage.h"

namespace {

std::vector<kv::TPageLines> PagesOf(std::string_view text) {
  std::vector<kv::TPageLines> pages(1);
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\n' && text[i] != '\f') continue;
    pages.back().push_back(text.substr(start, i - start));
    if (i < text.size() && text[i] == '\f') pages.emplace_back();
    start = i + 1;
  }
  return pages;
}

bool IsToken(const kv::TTable& table, const std::string& token) {
  for (const std::string& t : table.Tokens)
    if (t == token) return true;
  return false;
}

void Check(std::string_view text) {
  const std::vector<kv::TPageLines> pages = PagesOf(text);
  const kv::TTable table = kv::ReadTable(pages);
  if (!table.Found()) {
    if (!table.Rows.empty()) std::abort();
    return;
  }
  if (table.Key != kv::TableLayoutKey(table.HeaderLine)) std::abort();
  if (table.Tokens != kv::TableTokens(table.HeaderLine)) std::abort();
  const kv::TColumns& columns = table.Columns;
  if (!IsToken(table, columns.Stock) || !IsToken(table, columns.Text) ||
      !IsToken(table, columns.Price))
    std::abort();
  for (const kv::TTableRow& row : table.Rows) {
    // A charge below the rows has words and an amount; a row has a quantity
    // and a price or a line total.
    if (row.Text.empty()) std::abort();
    if (row.Charge ? row.Price.empty() || !row.Quantity.empty()
                   : row.Quantity.empty() || (row.PriceCell.empty() && row.Total.empty()))
      std::abort();
    if (row.PriceUnreadable && !row.Price.empty()) std::abort();
  }
  // The lines made of them, one a row, each number sent as it reads.
  const kv::TPrintedLines lines = kv::TableLines(table);
  if (lines.Rows.size() != table.Rows.size()) std::abort();
  for (const kv::TOrderRow& row : lines.Rows)
    for (const kv::TOrderValue* value : {&row.Quantity, &row.Price})
      if (value->Number.has_value() == value->Text.empty() && !value->Raw.empty() && !row.Charge)
        std::abort();
  // A stored choice names tokens by their text: only a header whose tokens
  // differ reads the same again with it.
  std::vector<std::string> sorted = table.Tokens;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return;
  const kv::TTable again = kv::ReadTable(pages, {{table.Key, columns}});
  if (!again.FromStoredLayout || again.Columns != columns || again.Rows.size() != table.Rows.size())
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kv::SetProcessCodePage(kv::CP_WINDOWS_1252);
  Check(text);
  kv::SetProcessCodePage(kv::CP_UTF8);
  Check(text);
  return 0;
}

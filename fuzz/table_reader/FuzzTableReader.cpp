// Reads any bytes as page text (pages split at form feeds, lines at line
// feeds) in both code pages, and as the words of those lines (each
// character 5 points wide, a word a run between blanks). A table found must
// hold what its header says, its numbers must read as the lines send them,
// and reading it again with its own columns stored must give the same rows
// (from words: the same columns).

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

// The words of the lines as an engine would box them.
std::vector<kv::TPdfPageWords> WordsOf(const std::vector<kv::TPageLines>& pages) {
  std::vector<kv::TPdfPageWords> words(pages.size());
  for (size_t p = 0; p < pages.size(); ++p) {
    float top = 0;
    for (std::string_view line : pages[p]) {
      const std::u16string wide = kv::AnsiToWide(line);
      for (size_t i = 0; i < wide.size() && words[p].Words.size() <= kv::MaxPageWords;) {
        if (wide[i] <= u' ') {
          ++i;
          continue;
        }
        size_t end = i;
        while (end < wide.size() && wide[end] > u' ') ++end;
        words[p].Words.push_back({wide.substr(i, end - i), 5.0f * static_cast<float>(i), top,
                                  5.0f * static_cast<float>(end), top + 10});
        i = end;
      }
      top += 12;
    }
    if (words[p].Words.size() > kv::MaxPageWords) {
      words[p].Words.clear();
      words[p].Cut = true;
    }
  }
  return words;
}

bool IsToken(const kv::TTable& table, const std::string& token) {
  for (const std::string& t : table.Tokens)
    if (t == token) return true;
  return false;
}

void Check(std::string_view text, bool fromWords) {
  const std::vector<kv::TPageLines> pages = PagesOf(text);
  const std::vector<kv::TPdfPageWords> words =
      fromWords ? WordsOf(pages) : std::vector<kv::TPdfPageWords>();
  const kv::TTable table = kv::ReadTable(pages, words);
  if (!table.Found()) {
    if (!table.Rows.empty()) std::abort();
    return;
  }
  if (table.FromWords) {
    if (table.Key != kv::CaptionLayoutKey(table.Tokens)) std::abort();
  } else {
    if (table.Key != kv::TableLayoutKey(table.HeaderLine)) std::abort();
    if (table.Tokens != kv::TableTokens(table.HeaderLine)) std::abort();
  }
  const kv::TColumns& columns = table.Columns;
  // From words, a delivery note has no price column.
  const bool priceless = table.FromWords && columns.Price.empty();
  if (!IsToken(table, columns.Stock) || !IsToken(table, columns.Text) ||
      (!priceless && !IsToken(table, columns.Price)))
    std::abort();
  for (const kv::TTableRow& row : table.Rows) {
    // A charge below the rows has words and an amount; a row has a quantity
    // and a price or a line total.
    if (row.Text.empty()) std::abort();
    // From words a row may lack a price: then it says so.
    const bool priced = !row.PriceCell.empty() || !row.Total.empty();
    if (row.Charge ? row.Price.empty() || !row.Quantity.empty()
                   : row.Quantity.empty() || (!priced && !(table.FromWords && row.PriceMissing)))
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
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end() || priceless) return;
  const kv::TTable again = kv::ReadTable(pages, words, {{table.Key, columns}});
  if (!again.FromStoredLayout) std::abort();
  // Tokens of the page text's header map onto the words' captions, which
  // may split them.
  if (again.FromWords == table.FromWords && again.Columns != columns) std::abort();
  // A stored choice may let the words give the header the page text gave.
  if (!table.FromWords && !again.FromWords && again.Rows.size() != table.Rows.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (int codePage : {kv::CP_WINDOWS_1252, kv::CP_UTF8}) {
    kv::SetProcessCodePage(codePage);
    Check(text, false);
    Check(text, true);
  }
  return 0;
}

#pragma once
// Order lines from the table in a printed document's page text: the header
// line names the columns (by captions such as "Menge", "Bezeichnung",
// "Preis", or by the user's stored choice for that header), the lines below
// it are the rows. Works on the page text as the engine lays it out, page by
// page, in the process code page; no Qt.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "parser/UColumns.h"

namespace kv {

// The user's choices: header layout key -> the tokens in use.
using TTableLayouts = std::unordered_map<uint32_t, TColumns>;

// One row of the table, its cells as written (code page).
struct TTableRow {
  std::string Quantity;  // the quantity's number, without a unit word ("20")
  std::string Unit;      // the unit column, else the word after the quantity
  std::string Text;      // the text cell, continuation lines joined by a blank
  std::string Price;     // the price's number, without a currency sign or code
  // The price cell held something that is no number ("a. A."): Price is
  // empty and the row still gives a line, flagged as a form value is.
  bool PriceUnreadable = false;
  std::string PriceCell;  // the price cell as written
  int Page = 0;           // 1-based
};

struct TTable {
  std::string HeaderLine;           // the header line as on its first page
  uint32_t Key = 0;                 // TableLayoutKey(HeaderLine)
  std::vector<std::string> Tokens;  // the header's tokens, left to right
  // The tokens in use, one each: runs of text of the header line separated
  // by two or more blanks, as they stand there.
  TColumns Columns;
  std::string UnitToken;          // the unit column's token, or empty
  bool FromStoredLayout = false;  // Columns came from the user's choice
  std::vector<TTableRow> Rows;
  bool Found() const { return !HeaderLine.empty(); }
};

// The layout key of a header line: ELF hash of its bytes, trimmed, every run
// of blanks made one blank.
uint32_t TableLayoutKey(std::string_view headerLine);

// The header's tokens, left to right.
std::vector<std::string> TableTokens(std::string_view headerLine);

// One page's lines, in page order.
using TPageLines = std::vector<std::string_view>;

// The first table of the pages: a line whose key has a stored layout (whose
// tokens are all in that line) wins over a line found by its captions. The
// table goes on on later pages after a line that is the same header again.
// No header found: an empty TTable.
TTable ReadTable(const std::vector<TPageLines>& pages, const TTableLayouts& stored = {});

}  // namespace kv

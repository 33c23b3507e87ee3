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
#include "parser/UPrintedLines.h"
#include "pdf/IPdfEngine.h"

namespace kv {

// The user's choices: header layout key -> the tokens in use.
using TTableLayouts = std::unordered_map<uint32_t, TColumns>;

// One row of the table, its cells as written (code page); the numbers are
// read with the document's decimal mark by ReadPrintedLines.
struct TTableRow {
  std::string Quantity;  // the quantity's number, without a unit word ("20")
  std::string Unit;      // the unit column, else the word after the quantity
  std::string Text;      // the text cell, continuation lines joined by a blank
  // The price's number, without a currency sign or code and without a price
  // unit after it ("12,00" of "€ 12,00 je 100").
  std::string Price;
  // The price cell held something that is no number ("a. A."): the row
  // still gives a line, flagged as a form value is.
  bool PriceUnreadable = false;
  // The row has no price cell (a table without a price column): the line
  // goes with an empty price, flagged.
  bool PriceMissing = false;
  std::string PriceCell;      // the price cell as written
  std::string Total;          // the line total, without a currency
  std::string TaxRate;        // the tax column's cell
  std::string Discount;       // the discount cell
  std::string PriceUnit;      // the price unit column's cell, or the one after the price
  std::string Number;         // the buyer's article number
  std::string DeliverNumber;  // the supplier's article number
  // A charge or allowance line below the rows ("Versand  5,90"): Text and
  // Price only.
  bool Charge = false;
  int Page = 0;  // 1-based
};

struct TTable {
  std::string HeaderLine;           // the header line as on its first page
  uint32_t Key = 0;                 // TableLayoutKey(HeaderLine)
  std::vector<std::string> Tokens;  // the header's tokens, left to right
  // The tokens in use, one each: runs of text of the header line separated
  // by two or more blanks, as they stand there.
  TColumns Columns;
  std::string UnitToken;  // the unit column's token, or empty
  // The further columns' tokens, or empty: line total, tax rate, discount,
  // price unit, the supplier's and the buyer's article number.
  std::string TotalToken, TaxToken, DiscountToken, PriceUnitToken, DeliverNumberToken, NumberToken;
  bool FromStoredLayout = false;  // Columns came from the user's choice
  // What the page says around the rows: captions' language, printed total,
  // gross prices, a price unit in the price's caption.
  TPrintedPage Page;
  std::vector<TTableRow> Rows;
  // Read from the words' positions rather than from the fixed-pitch text:
  // Tokens are then the captions, Key their CaptionLayoutKey, HeaderLine
  // the page text's line of most captions, and Columns.Price is empty for a
  // table without a price column (a delivery note).
  bool FromWords = false;
  // Why the words were not used although pages have them, for the user.
  std::string Warning;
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
// Below its rows: the printed total and the charges above it. No header
// found: an empty TTable.
TTable ReadTable(const std::vector<TPageLines>& pages, const TTableLayouts& stored = {});

// The layout key of a table read from words: the captions' words lower
// case, in column order, joined by one blank, ELF-hashed. A scanned page's
// recognised captions give the same key.
uint32_t CaptionLayoutKey(const std::vector<std::string>& captions);

// One page's words, empty where the engine gave none.
using TPageWords = TPdfPageWords;

// The table read from the words' positions where `words` has the pages'
// words (one entry per page of `pages`): columns are found from the rows,
// numbers by their right edges, texts by their left edges, and named by the
// captions above them; headers may stand on up to three lines. A row needs
// a quantity and a text; continuation lines join it. The table ends at a
// total after which no row stands in its columns (subtotals are skipped);
// later pages whose rows stand in the same columns go on with it. Without
// words, without a header or text column in them, or where a page's words
// were cut, the page text is read as ReadTable(pages) does (the latter
// with a Warning). Stored layouts are looked up by the caption key, and by
// the page text's header line's key as before, its tokens mapped onto the
// captions.
TTable ReadTable(const std::vector<TPageLines>& pages, const std::vector<TPageWords>& words,
                 const TTableLayouts& stored = {});
// The caption keys of every line, and of two and three lines together, that
// a stored layout might be kept under.
std::vector<uint32_t> CaptionLayoutKeys(const std::vector<TPageWords>& words);

// The language of field titles or captions ("Menge1", "Qty"): the one most
// of them name, a number after a caption ignored; Unknown on a tie.
TCaptionLanguage CaptionLanguageOf(const std::vector<std::string_view>& captions);

}  // namespace kv

// The fixed-pitch rendering of an e-document for the text view and
// `pdfkonv text`.

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <vector>

#include "edoc/EDocRows.h"
#include "util/CodePage.h"

namespace kv {
namespace {

// Characters on screen: bytes in a single-byte code page, else UTF-8 lead bytes.
size_t Width(std::string_view text) {
  // 65001 is the UTF-8 code page. There each character is counted once, by its first byte, since
  // every continuation byte has the form 10xxxxxx. Example: "Käufer:" is 8 bytes but 7 wide.
  if (ProcessCodePage() != 65001) return text.size();
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string Padded(const std::string& text, size_t width, bool right) {
  const size_t w = Width(text);
  // Never cuts: a text as wide as the width or wider comes back unchanged.
  if (w >= width) return text;
  const std::string fill(width - w, ' ');
  return right ? fill + text : text + fill;
}

// A number without a value is shown as the XML wrote it.
std::string Amount(const TEDocNumber& number, int decimals) {
  return number.Value ? number.Value->GermanText(decimals) : number.Raw;
}

}  // namespace

std::vector<std::string> EDocumentViewLines(const TEDocument& doc) {
  std::vector<std::string> lines;
  lines.push_back(doc.KindText() + (doc.CreditNote ? ", Gutschrift" : ""));
  // The labels with umlauts go through Utf8ToAnsi so they are in the process code page, like the
  // document's texts they stand beside.
  const std::pair<std::string, std::string> heads[] = {
      {"Nummer:", doc.Id},
      {"Datum:", doc.IssueDate},
      {Utf8ToAnsi("Verkäufer:"), doc.Seller},
      {Utf8ToAnsi("Käufer:"), doc.Buyer},
      {Utf8ToAnsi("Währung:"), doc.Currency},
  };
  for (const auto& [label, value] : heads) lines.push_back(Padded(label, 11, false) + value);
  lines.emplace_back();

  // Columns: text, right-aligned.
  struct TColumn {
    std::string Head;
    bool Right;
  };
  const TColumn columns[] = {{"Pos", false},      {"Menge", true},        {"Einheit", false},
                             {"Art.-Nr.", false}, {"Bezeichnung", false}, {"Einzelpreis", true},
                             {"MwSt", true}};
  constexpr size_t ColumnCount = std::size(columns);
  std::vector<std::array<std::string, ColumnCount>> table;
  int position = 0;
  for (const TEDocLine& line : doc.Lines) {
    std::array<std::string, ColumnCount> cells;
    // Only item lines are numbered, and only they advance the count. Example: item, other line,
    // item, none with a position, show "1", "", "2".
    cells[0] = line.Kind == TEDocLineKind::Item
                   ? (line.Position.empty() ? std::to_string(position + 1) : line.Position)
                   : "";
    if (line.Kind == TEDocLineKind::Item) ++position;
    cells[1] = line.Quantity.Value ? line.Quantity.Value->GermanText(0) : line.Quantity.Raw;
    cells[2] = line.UnitCode.empty() ? std::string() : UnitText(line.UnitCode);
    cells[3] = line.BuyerNumber;
    cells[4] = line.Name;
    cells[5] = Amount(line.Price, 2);
    cells[6] = line.TaxRate.Value ? line.TaxRate.Value->OrderText(',') + " %" : line.TaxRate.Raw;
    table.push_back(std::move(cells));
  }
  // Each column is as wide as its widest cell or its head, whichever is wider, so Padded never
  // meets a cell wider than its column.
  size_t widths[ColumnCount];
  for (size_t c = 0; c < ColumnCount; ++c) {
    widths[c] = Width(columns[c].Head);
    for (const auto& row : table) widths[c] = std::max(widths[c], Width(row[c]));
  }
  auto rowText = [&](const auto& cell) {
    std::string text;
    for (size_t c = 0; c < ColumnCount; ++c) {
      if (c > 0) text += "  ";
      text += Padded(cell(c), widths[c], columns[c].Right);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  };
  lines.push_back(rowText([&](size_t c) { return columns[c].Head; }));
  size_t total = 0;
  // The sum of the widths plus a two-blank gap after each column. The last gap is taken off, so
  // the dashes span a row before its trailing blanks are trimmed.
  for (size_t w : widths) total += w + 2;
  lines.push_back(std::string(total - 2, '-'));
  for (const auto& row : table) lines.push_back(rowText([&](size_t c) { return row[c]; }));
  lines.emplace_back();

  const std::pair<const char*, const TEDocNumber*> totals[] = {
      {"Netto:", &doc.NetTotal}, {"MwSt:", &doc.TaxTotal}, {"Brutto:", &doc.GrossTotal}};
  // The three amounts are right-aligned to the widest of them, so their last digits stand under
  // one another.
  size_t amountWidth = 0;
  for (const auto& [label, number] : totals)
    amountWidth = std::max(amountWidth, Width(Amount(*number, 2)));
  for (const auto& [label, number] : totals)
    lines.push_back(Padded(label, 8, false) + Padded(Amount(*number, 2), amountWidth, true) +
                    (doc.Currency.empty() ? "" : " " + doc.Currency));
  return lines;
}

}  // namespace kv

/*
 * Matches "title=value" form fields to titles without regard to case, and builds order-line rows
 * from three columns of titles, one title per line. RawOrderRows pairs the n-th line of the stock,
 * text and price columns into one row and fills each value from the field with that title.
 * OrderRowsOf then hands those rows to ReadPrintedLines to read their numbers. Both counts look
 * only at rows whose text field has a value.
 */
#include "parser/UOrderLineRules.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "parser/UPrintedLines.h"
#include "util/CodePage.h"
#include "util/TextUtils.h"

namespace kv {
// A linear scan. An entry's title is the text before its first '=', or the whole entry when it has
// none. Lengths are compared first, so only entries of the wanted length are upper-cased.
int FieldIndexFor(const TStringList& formFields, std::string_view title) {
  if (title.empty()) return -1;
  const std::string wanted = AnsiUpperCase(title);
  for (int i = 0; i < formFields.Count(); ++i) {
    const std::string& entry = formFields[i];
    const std::string_view name = std::string_view(entry).substr(0, entry.find('='));
    if (name.size() == wanted.size() && AnsiUpperCase(name) == wanted) return i;
  }
  return -1;
}

// Empty titles are not indexed, and Find returns -1 for an empty title, as FieldIndexFor does.
TFieldIndex::TFieldIndex(const TStringList& formFields) {
  for (int i = 0; i < formFields.Count(); ++i) {
    const std::string& entry = formFields[i];
    std::string title = AnsiUpperCase(std::string_view(entry).substr(0, entry.find('=')));
    if (!title.empty()) ByTitle.emplace(std::move(title), i);  // the first one stays
  }
}

int TFieldIndex::Find(std::string_view title) const {
  if (title.empty()) return -1;
  const auto found = ByTitle.find(AnsiUpperCase(title));
  return found == ByTitle.end() ? -1 : found->second;
}

// An entry that matches but has no '=' gives an empty value, the same as no match.
std::string FieldValueFor(const TStringList& formFields, std::string_view title) {
  const int index = FieldIndexFor(formFields, title);
  if (index < 0) return {};
  const std::string& entry = formFields[index];
  const size_t equals = entry.find('=');
  return equals == std::string::npos ? std::string() : entry.substr(equals + 1);
}

// Blanks are all characters up to 32, tabs included. Example: "\r\n  Menge  " loses its trailing
// blanks, start becomes 2 after the LF, and the two leading spaces are dropped, giving "\r\n" +
// "Menge". Blanks between leading line breaks are dropped; only the breaks stay.
std::string TrimColumn(std::string_view column) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  while (!column.empty() && blank(column.back())) column.remove_suffix(1);
  size_t start = 0;
  for (size_t i = 0; i < column.size() && blank(column[i]); ++i) {
    if (column[i] == '\r' || column[i] == '\n') start = i + 1;
  }
  // Blanks after the last leading line break belong to the first title.
  std::string_view rest = column.substr(start);
  while (!rest.empty() && blank(rest.front())) rest.remove_prefix(1);
  std::string result;
  for (char c : column.substr(0, start)) {
    if (c == '\r' || c == '\n') result += c;
  }
  return result.append(rest);
}

TColumns TrimColumns(const TColumns& columns) {
  return {TrimColumn(columns.Stock), TrimColumn(columns.Text), TrimColumn(columns.Price)};
}

// Found is set even for a blank value, which returns with empty Text and is not Unreadable. With
// separator ',', "7,5" becomes "7.5" before parsing, while "1.000" holds the other mark and is
// cleared rather than read.
TOrderValue TaxRateOf(std::string_view raw, char separator) {
  TOrderValue value;
  value.Title = "TAXH";
  value.Found = true;
  value.Raw = std::string(raw);
  std::string plain = Trim(raw);
  if (plain.empty()) return value;
  // Korvesta writes its own decimal mark, and nothing groups.
  const char other = separator == '.' ? ',' : '.';
  if (plain.find(other) != std::string::npos) plain.clear();
  std::replace(plain.begin(), plain.end(), separator, '.');
  value.Number = TDecimal::Parse(plain);
  value.Unreadable = !value.Number;
  if (value.Number) value.Text = value.Number->OrderText(separator);
  return value;
}

std::vector<TOrderRow> OrderRowsOf(const TStringList& formFields, std::string_view stock,
                                   std::string_view text, std::string_view price, char separator) {
  return ReadPrintedLines(RawOrderRows(formFields, stock, text, price), {}, separator).Rows;
}

// Example: a stock column of 2 lines and a text column of 3 give 3 rows. The third row's quantity
// has an empty title, so it is not Found and its Raw is empty.
std::vector<TOrderRow> RawOrderRows(const TStringList& formFields, std::string_view stock,
                                    std::string_view text, std::string_view price) {
  TStringList columns[3];
  columns[0].SetText(stock);
  columns[1].SetText(text);
  columns[2].SetText(price);
  const int rows = std::max({columns[0].Count(), columns[1].Count(), columns[2].Count()});
  auto valueAt = [&](const TStringList& column, int row) {
    TOrderValue value;
    value.Title = row < column.Count() ? Trim(column[row]) : std::string();
    value.Found = !value.Title.empty() && FieldIndexFor(formFields, value.Title) >= 0;
    value.Raw = FieldValueFor(formFields, value.Title);
    return value;
  };
  std::vector<TOrderRow> result(static_cast<size_t>(rows));
  for (int row = 0; row < rows; ++row) {
    TOrderRow& r = result[static_cast<size_t>(row)];
    r.Quantity = valueAt(columns[0], row);
    r.Text = valueAt(columns[1], row);
    r.Price = valueAt(columns[2], row);
    // Text.Text takes the raw value, which makes GivesLine true exactly when the text field holds
    // something.
    r.Text.Text = r.Text.Raw;
  }
  return result;
}

int OrderLineCount(const std::vector<TOrderRow>& rows) {
  int count = 0;
  for (const TOrderRow& row : rows) count += row.GivesLine() ? 1 : 0;
  return count;
}

// Each of the five values of a line-giving row counts at most once, whether unreadable, ambiguous
// or both.
int UnreadableValueCount(const std::vector<TOrderRow>& rows) {
  int count = 0;
  for (const TOrderRow& row : rows)
    if (row.GivesLine())
      for (const TOrderValue* value :
           {&row.Quantity, &row.Price, &row.Discount, &row.PriceUnit, &row.TaxRate})
        count += value->Unreadable || value->Ambiguous ? 1 : 0;
  return count;
}

}  // namespace kv

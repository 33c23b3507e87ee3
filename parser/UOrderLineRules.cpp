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
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Removes the thousands separator from the part before the decimal separator
// when it stands only between groups of exactly three digits; false when it
// stands anywhere else.
bool RemoveThousands(std::string& text, char group, char decimal) {
  const size_t decimalAt = text.rfind(decimal);
  std::string integer = text.substr(0, decimalAt);
  if (text.find(group, decimalAt) != std::string::npos) return false;
  std::vector<std::string> groups = SplitText(std::string(1, group), integer);
  // The first group: optional blanks and sign, then one to three digits.
  const std::string& first = groups.front();
  size_t digits = 0;
  while (digits < first.size() && IsDigit(first[first.size() - 1 - digits])) ++digits;
  if (digits < 1 || digits > 3) return false;
  for (size_t i = 1; i < groups.size(); ++i) {
    if (groups[i].size() != 3 || !IsDigit(groups[i][0]) || !IsDigit(groups[i][1]) ||
        !IsDigit(groups[i][2]))
      return false;
  }
  std::string joined;
  for (const std::string& g : groups) joined += g;
  text = joined + text.substr(decimalAt);
  return true;
}

}  // namespace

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

std::string FieldValueFor(const TStringList& formFields, std::string_view title) {
  const int index = FieldIndexFor(formFields, title);
  if (index < 0) return {};
  const std::string& entry = formFields[index];
  const size_t equals = entry.find('=');
  return equals == std::string::npos ? std::string() : entry.substr(equals + 1);
}

bool ReadOrderNumber(std::string_view value, char separator, std::string& numberText) {
  numberText.clear();
  std::string text(value);
  const size_t dot = text.rfind('.');
  const size_t comma = text.rfind(',');
  if (dot != std::string::npos && comma != std::string::npos) {
    const bool dotLast = dot > comma;
    if (!RemoveThousands(text, dotLast ? ',' : '.', dotLast ? '.' : ',')) return false;
  }
  for (char& c : text) {
    if (c == '.' || c == ',') c = separator;
  }
  long double number = 0;
  if (!TryStrToFloat(text, separator, number)) return false;
  numberText = FormatOrderNumber(static_cast<double>(number), separator);
  return true;
}

std::string NumberTextOf(std::string_view value, char separator) {
  std::string text;
  ReadOrderNumber(value, separator, text);
  return text;
}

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
    r.Text.Text = r.Text.Raw;
  }
  return result;
}

int OrderLineCount(const std::vector<TOrderRow>& rows) {
  int count = 0;
  for (const TOrderRow& row : rows) count += row.GivesLine() ? 1 : 0;
  return count;
}

int UnreadableValueCount(const std::vector<TOrderRow>& rows) {
  int count = 0;
  for (const TOrderRow& row : rows)
    if (row.GivesLine())
      for (const TOrderValue* value :
           {&row.Quantity, &row.Price, &row.Discount, &row.PriceUnit, &row.TaxRate})
        count += value->Unreadable || value->Ambiguous ? 1 : 0;
  return count;
}

std::string FormatOrderNumber(double value, char separator) {
  if (value == 0 || !std::isfinite(value)) return {};
  // The exact decimal digits of the double, so that rounding sees what is
  // stored: 2.675 is 2.67499999... and rounds down.
  const double magnitude = std::fabs(value);
  const std::string digits = FormatFixed(magnitude, 60);
  const size_t point = digits.find('.');
  std::string integer = digits.substr(0, point);
  std::string fraction = digits.substr(point + 1, 2);
  if (digits[point + 3] >= '5') {
    // Half away from zero: carry through the two decimals into the integer.
    std::string all = integer + fraction;
    int i = static_cast<int>(all.size()) - 1;
    for (; i >= 0 && all[static_cast<size_t>(i)] == '9'; --i) all[static_cast<size_t>(i)] = '0';
    if (i < 0)
      all.insert(all.begin(), '1');
    else
      ++all[static_cast<size_t>(i)];
    integer = all.substr(0, all.size() - 2);
    fraction = all.substr(all.size() - 2);
  }
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  size_t nonZero = integer.find_first_not_of('0');
  integer = nonZero == std::string::npos ? std::string() : integer.substr(nonZero);
  if (integer.empty() && fraction.empty()) return {};
  std::string result = value < 0 ? "-" : "";
  result += integer;
  if (!fraction.empty()) result += separator + fraction;
  return result;
}

}  // namespace kv

#include "parser/USuggestion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>

#include "parser/UOrderLineRules.h"
#include "parser/UPrintedNumbers.h"
#include "util/CodePage.h"
#include "util/TextUtils.h"

namespace kv {
namespace {

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  return text;
}

// The suggested rows, one title per column each, while they are gathered.
struct TSuggestedRows {
  std::vector<std::string> Stock, Text, Price;
  void Add(std::string stock, std::string text, std::string price) {
    Stock.push_back(std::move(stock));
    Text.push_back(std::move(text));
    Price.push_back(std::move(price));
  }
  // As an assignment stores them: each column's lines joined by CR LF.
  TColumns Columns() const { return {Joined(Stock), Joined(Text), Joined(Price)}; }
};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// One character of a name: its code point and its length in bytes. A
// Windows-1252 byte stands for itself, as the letter tests below want it; a
// broken UTF-8 sequence is one byte of U+FFFD.
struct TChar {
  char32_t Code;
  size_t Size;
};
TChar CharAt(std::string_view text, size_t i, bool utf8) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (!utf8 || lead < 0x80) return {lead, 1};
  const size_t size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (size == 0 || lead > 0xF4 || i + size > text.size()) return {0xFFFD, 1};
  char32_t code = lead & (0x7F >> size);
  for (size_t k = 1; k < size; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return {0xFFFD, 1};
    code = (code << 6) | (next & 0x3F);
  }
  return {code, size};
}
bool IsLetter(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0xC0;
}
bool IsUpper(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE);
}

// The words of a name part: runs of letters, also split where a lower-case
// letter meets an upper-case one ("UnitPrice" gives Unit and Price). The
// whole run is kept as a word too ("Einzelpreis").
std::vector<std::string_view> WordsOf(std::string_view part) {
  const bool utf8 = ProcessCodePage() == CP_UTF8;
  std::vector<std::string_view> words;
  for (size_t i = 0; i < part.size();) {
    TChar c = CharAt(part, i, utf8);
    if (!IsLetter(c.Code)) {
      i += c.Size;
      continue;
    }
    std::vector<size_t> splits;
    size_t end = i;
    for (bool previousUpper = true; end < part.size() && IsLetter(c.Code);) {
      const bool upper = IsUpper(c.Code);
      if (upper && !previousUpper) splits.push_back(end);
      previousUpper = upper;
      end += c.Size;
      if (end < part.size()) c = CharAt(part, end, utf8);
    }
    words.push_back(part.substr(i, end - i));
    if (!splits.empty()) {
      splits.push_back(end);
      for (size_t start = i; size_t split : splits) {
        words.push_back(part.substr(start, split - start));
        start = split;
      }
    }
    i = end;
  }
  return words;
}

// The last number of the text, outside brackets first, then inside them.
std::optional<long> NumberIn(std::string_view part) {
  std::optional<long> plain, bracketed;
  int depth = 0;
  for (size_t i = 0; i < part.size();) {
    if (part[i] == '[') ++depth;
    if (part[i] == ']' && depth > 0) --depth;
    if (!IsDigit(part[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < part.size() && IsDigit(part[end]) && end - i < 9) ++end;
    const long value = std::stol(std::string(part.substr(i, end - i)));
    (depth > 0 ? bracketed : plain) = value;
    i = end;
    while (i < part.size() && IsDigit(part[i])) ++i;
  }
  return plain ? plain : bracketed;
}

struct TNamed {
  char Category = 0;
  long Row = 0;
};

// The category and row a field's name stands for, if any: the last name part
// with a known word gives the category; its number, else the nearest number
// of the parts before it, the row.
std::optional<TNamed> ParseName(std::string_view title) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t dot = title.find('.', start);
    parts.push_back(title.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (size_t p = parts.size(); p-- > 0;) {
    char category = 0;
    for (std::string_view word : WordsOf(parts[p])) {
      if (char c = CategoryOfWord(word); c != 0) category = c;
    }
    if (category == 0) continue;
    for (size_t q = p + 1; q-- > 0;) {
      if (std::optional<long> row = NumberIn(parts[q])) return TNamed{category, *row};
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::string TitleOf(const std::string& entry) {
  return entry.substr(0, entry.find('='));
}
std::string ValueOf(const std::string& entry) {
  const size_t equals = entry.find('=');
  return equals == std::string::npos ? std::string() : entry.substr(equals + 1);
}

// A printed number, whatever the document's decimal mark.
bool IsNumber(const std::string& value) {
  const TPrintedNumber number = ReadPrintedNumber(value, TDecimalMark::Unknown);
  return number.State == TPrintedNumber::Read || number.State == TPrintedNumber::Ambiguous;
}

// A value that may stand in a quantity or price field of this document.
bool NumberOrEmpty(const std::string& value) {
  return Trim(value).empty() || IsNumber(value);
}

}  // namespace

char CategoryOfWord(std::string_view word) {
  static const struct {
    char Category;
    const char* Word;
  } words[] = {
      {'Q', "MENGE"},        {'Q', "ANZAHL"},      {'Q', "STK"},         {'Q', "STÜCK"},
      {'Q', "QTY"},          {'Q', "QUANTITY"},    {'T', "ARTIKEL"},     {'T', "BEZEICHNUNG"},
      {'T', "BESCHREIBUNG"}, {'T', "TEXT"},        {'T', "DESCRIPTION"}, {'T', "ITEM"},
      {'P', "PREIS"},        {'P', "EINZELPREIS"}, {'P', "EP"},          {'P', "BETRAG"},
      {'P', "PRICE"},        {'P', "AMOUNT"},
  };
  // The words are UTF-8: compared in UTF-8, they match in either code page.
  const std::string upper = AnsiToUtf8(AnsiUpperCase(word));
  for (const auto& w : words) {
    const std::string_view key = w.Word;
    if (upper == key) return w.Category;
    // Compounds that end in a long enough word: Einzelpreis, Gesamtbetrag.
    if (key.size() >= 4 && upper.size() > key.size() &&
        std::string_view(upper).substr(upper.size() - key.size()) == key)
      return w.Category;
  }
  return 0;
}

TColumns SuggestFromNames(const TStringList& formFields) {
  struct TRow {
    std::string Stock, Text, Price;
  };
  std::map<long, TRow> rows;
  for (const std::string& entry : formFields.Strings) {
    const std::string title = TitleOf(entry);
    const std::optional<TNamed> named = ParseName(title);
    if (!named) continue;
    TRow& row = rows[named->Row];
    std::string& slot = named->Category == 'Q'   ? row.Stock
                        : named->Category == 'T' ? row.Text
                                                 : row.Price;
    if (slot.empty()) slot = title;
  }
  // A lone family (Text1, Text2, ...) says nothing about order lines.
  const bool paired = std::any_of(rows.begin(), rows.end(), [](const auto& r) {
    return !r.second.Text.empty() && (!r.second.Stock.empty() || !r.second.Price.empty());
  });
  TSuggestedRows result;
  if (!paired) return {};
  for (const auto& [number, row] : rows) {
    if (row.Text.empty()) continue;
    result.Add(row.Stock, row.Text, row.Price);
  }
  return result.Columns();
}

TColumns SuggestFromPlaces(const TStringList& formFields,
                           const std::vector<TPdfFieldPlace>& places) {
  struct TPlaced {
    std::string Title, Value;
    TPdfFieldPlace Place;
  };
  std::vector<TPlaced> fields;
  for (int i = 0; i < formFields.Count() && i < static_cast<int>(places.size()); ++i) {
    const TPdfFieldPlace& place = places[static_cast<size_t>(i)];
    if (place.Page <= 0 || place.Right <= place.Left) continue;
    fields.push_back({TitleOf(formFields[i]), ValueOf(formFields[i]), place});
  }
  // Pages in order, each from top to bottom: rows are fields on one baseline.
  std::stable_sort(fields.begin(), fields.end(), [](const TPlaced& a, const TPlaced& b) {
    if (a.Place.Page != b.Place.Page) return a.Place.Page < b.Place.Page;
    return a.Place.Bottom > b.Place.Bottom;
  });
  constexpr double baselineTolerance = 3.0;
  struct TLine {
    const TPlaced* Stock;
    const TPlaced* Text;
    const TPlaced* Price;
  };
  std::vector<std::vector<TPlaced>> rows;  // kept alive for the lines' pointers
  rows.reserve(fields.size());
  std::vector<TLine> lines;
  for (size_t start = 0; start < fields.size();) {
    size_t end = start + 1;
    while (end < fields.size() && fields[end].Place.Page == fields[start].Place.Page &&
           std::fabs(fields[end].Place.Bottom - fields[start].Place.Bottom) <= baselineTolerance)
      ++end;
    std::vector<TPlaced>& row = rows.emplace_back(fields.begin() + static_cast<long>(start),
                                                  fields.begin() + static_cast<long>(end));
    start = end;
    if (row.size() < 2) continue;
    std::sort(row.begin(), row.end(),
              [](const TPlaced& a, const TPlaced& b) { return a.Place.Left < b.Place.Left; });
    // The text: the widest field that holds no number.
    int text = -1;
    for (size_t i = 0; i < row.size(); ++i) {
      if (IsNumber(row[i].Value)) continue;
      auto width = [&](size_t k) { return row[k].Place.Right - row[k].Place.Left; };
      if (text < 0 || width(i) > width(static_cast<size_t>(text))) text = static_cast<int>(i);
    }
    if (text < 0) continue;
    int stock = -1, price = -1;
    for (int i = text - 1; i >= 0 && stock < 0; --i) {
      if (NumberOrEmpty(row[static_cast<size_t>(i)].Value)) stock = i;
    }
    for (int i = text + 1; i < static_cast<int>(row.size()) && price < 0; ++i) {
      if (NumberOrEmpty(row[static_cast<size_t>(i)].Value)) price = i;
    }
    if (stock < 0 && price < 0) continue;
    auto at = [&](int i) -> const TPlaced* {
      return i < 0 ? nullptr : &row[static_cast<size_t>(i)];
    };
    lines.push_back({at(stock), &row[static_cast<size_t>(text)], at(price)});
  }

  // A table of order lines: rows whose text, quantity and price fields stand
  // in the same columns, the text clearly the widest. Boxes of an address or
  // a tax form line up now and then, but not like that. A column is a run of
  // left edges on one page each at most 3 pt from the next: one sort per kind
  // of field, then the rows group by their three columns, so a form of many
  // rows costs n log n rather than every row against every other.
  constexpr double columnTolerance = 3.0;
  constexpr int none = -1;
  auto columnsOf = [&](auto field) {
    std::vector<int> column(lines.size(), none);
    std::vector<size_t> order;
    for (size_t i = 0; i < lines.size(); ++i)
      if (field(lines[i]) != nullptr) order.push_back(i);
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      const TPdfFieldPlace &pa = field(lines[a])->Place, &pb = field(lines[b])->Place;
      return pa.Page != pb.Page ? pa.Page < pb.Page : pa.Left < pb.Left;
    });
    int next = 0;
    for (size_t k = 0; k < order.size(); ++k) {
      const TPdfFieldPlace& place = field(lines[order[k]])->Place;
      if (k > 0) {
        const TPdfFieldPlace& previous = field(lines[order[k - 1]])->Place;
        if (previous.Page != place.Page || place.Left - previous.Left > columnTolerance) ++next;
      }
      column[order[k]] = next;
    }
    return column;
  };
  const std::vector<int> textColumn = columnsOf([](const TLine& l) { return l.Text; });
  const std::vector<int> stockColumn = columnsOf([](const TLine& l) { return l.Stock; });
  const std::vector<int> priceColumn = columnsOf([](const TLine& l) { return l.Price; });
  auto key = [&](size_t i) {
    return std::array<int, 3>{textColumn[i], stockColumn[i], priceColumn[i]};
  };
  std::vector<size_t> byTable(lines.size());
  for (size_t i = 0; i < byTable.size(); ++i) byTable[i] = i;
  std::stable_sort(byTable.begin(), byTable.end(),
                   [&](size_t a, size_t b) { return key(a) < key(b); });
  auto width = [](const TPlaced* f) { return f ? f->Place.Right - f->Place.Left : 0.0; };
  auto textIsWidest = [&](const TLine& line) {
    return width(line.Text) >= 1.5 * std::max(width(line.Stock), width(line.Price));
  };
  // The largest table that has a row with the text clearly the widest; of
  // equals the one whose first such row comes first.
  size_t bestStart = 0, bestEnd = 0, bestFirst = lines.size();
  for (size_t start = 0; start < byTable.size();) {
    size_t end = start + 1;
    while (end < byTable.size() && key(byTable[end]) == key(byTable[start])) ++end;
    size_t first = lines.size();
    for (size_t k = start; k < end; ++k)
      if (textIsWidest(lines[byTable[k]])) first = std::min(first, byTable[k]);
    const size_t size = end - start, bestSize = bestEnd - bestStart;
    if (first < lines.size() && (size > bestSize || (size == bestSize && first < bestFirst))) {
      bestStart = start;
      bestEnd = end;
      bestFirst = first;
    }
    start = end;
  }
  std::vector<const TLine*> best;
  for (size_t k = bestStart; k < bestEnd; ++k) best.push_back(&lines[byTable[k]]);
  if (best.size() < 3) return {};
  TSuggestedRows result;
  for (const TLine* line : best)
    result.Add(line->Stock ? line->Stock->Title : std::string(), line->Text->Title,
               line->Price ? line->Price->Title : std::string());
  return result.Columns();
}

TColumns SuggestColumns(const TStringList& formFields, const std::vector<TPdfFieldPlace>& places) {
  TColumns byName = SuggestFromNames(formFields);
  return byName.Empty() ? SuggestFromPlaces(formFields, places) : byName;
}

}  // namespace kv

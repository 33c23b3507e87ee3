// How well the page text's table gives the lines of an e-invoice: for each
// PDF with an embedded e-document, the table read from the page text against
// the XML's own item lines (allowances and charges left out). A line counts
// as recovered when a row has its quantity and a price within half a cent;
// a row that recovers no line is an extra row.
//
// With --truth, each printed document of the folders (tests/tables,
// tests/printed) against its .truth file instead: the order lines the tool
// makes of it, matched to the truth's lines in order on quantity and price
// (the longest common subsequence); a line that matches none is an extra row.
// A matched line is whole when its unit, article number, description and
// rate are the truth's as well.
//
// Usage: bench_table_report [--speed] [--rows] FILE.pdf...
//        bench_table_report --truth [--rows] FOLDER...
//        bench_table_report --make FOLDER FILE.xml...
//   --rows   prints the table's rows and the XML's (or truth's) lines of
//            each file
//   --speed  also times ReadTable on a made-up 500-page text and on hostile
//            text (long lines, thousands of header-like lines)

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/table/MakeInvoices.h"
#include "edoc/Decimal.h"
#include "edoc/EDocument.h"
#include "parser/UOrderLineRules.h"
#include "parser/UPDFParser.h"
#include "parser/UPrintedNumbers.h"
#include "parser/UTableRows.h"
#include "util/CodePage.h"
#include "util/TextUtils.h"

namespace {

using namespace kv;
namespace fs = std::filesystem;

// A number as the printed-number reader reads it; 0 when it is none.
double TableNumber(const std::string& text) {
  const TPrintedNumber number = ReadPrintedNumber(text, TDecimalMark::Comma);
  double value = 0;
  return number.State == TPrintedNumber::Read && ParseDecimal(number.Value.PlainText(), value)
             ? value
             : 0;
}

double XmlNumber(const TEDocNumber& number) {
  double value = 0;
  return number.Value && ParseDecimal(number.Value->PlainText(), value) ? value : 0;
}

struct TCount {
  int Lines = 0, Recovered = 0, Rows = 0, Extra = 0;
};

TCount Compare(const std::string& path, bool printRows) {
  TCount count;
  TPDFParser parser(CreateInProcessPdfEngine);
  parser.LoadDocument(path);
  const std::string name = path.substr(path.find_last_of('/') + 1);
  if (!parser.DocumentOpened) {
    std::printf("%-55s not opened: %s\n", name.c_str(), parser.LoadError.c_str());
    return count;
  }
  if (!parser.EDocument) {
    std::printf("%-55s no e-document, left out\n", name.c_str());
    return count;
  }
  std::vector<const TEDocLine*> lines;
  for (const TEDocLine& line : parser.EDocument->Lines) {
    if (line.Kind == TEDocLineKind::Item) lines.push_back(&line);
  }
  const TTable table = ReadTable(parser.PageLines(), parser.PageWords());
  std::vector<bool> used(table.Rows.size(), false);
  for (const TEDocLine* line : lines) {
    const double quantity = std::round(XmlNumber(line->Quantity) * 100) / 100;
    const double price = XmlNumber(line->Price);
    for (size_t r = 0; r < table.Rows.size(); ++r) {
      const TTableRow& row = table.Rows[r];
      if (used[r] || std::fabs(TableNumber(row.Quantity) - quantity) > 1e-9) continue;
      if (std::fabs(TableNumber(row.Price) - price) > 0.005 + 1e-9) continue;
      used[r] = true;
      ++count.Recovered;
      break;
    }
  }
  count.Lines = static_cast<int>(lines.size());
  count.Rows = static_cast<int>(table.Rows.size());
  for (bool u : used) count.Extra += u ? 0 : 1;
  std::printf("%-55s lines %3d  recovered %3d  rows %3d  extra %3d  header: %s\n", name.c_str(),
              count.Lines, count.Recovered, count.Rows, count.Extra,
              table.Found() ? AnsiToUtf8(Trim(table.HeaderLine)).c_str() : "(none)");
  if (printRows) {
    for (const TEDocLine* line : lines) {
      std::printf("    xml  %s x %s  %s\n", line->Quantity.Raw.c_str(), line->Price.Raw.c_str(),
                  AnsiToUtf8(line->Name).c_str());
    }
    for (const TTableRow& row : table.Rows) {
      std::printf("    row  %s %s x %s%s  %s (page %d)\n", AnsiToUtf8(row.Quantity).c_str(),
                  AnsiToUtf8(row.Unit).c_str(), AnsiToUtf8(row.Price).c_str(),
                  row.PriceUnreadable ? " (unreadable)" : "", AnsiToUtf8(row.Text).c_str(),
                  row.Page);
    }
  }
  return count;
}

// One order line of a .truth file (tests/printed, tests/tables), its
// members as the truth writes them: an empty price for a line without one,
// "TAXH" for Korvesta's rate.
struct TTruthLine {
  std::string Quantity, Price, Unit, DeliverNumber, Description, TaxRate;
};

std::vector<TTruthLine> ReadTruthLines(const fs::path& file) {
  std::vector<TTruthLine> lines;
  std::ifstream in(file);
  std::string line;
  std::vector<std::string> columns;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells = SplitText("\t", line);
    if (columns.empty()) {
      columns = std::move(cells);
      continue;
    }
    TTruthLine truth;
    for (size_t c = 0; c < columns.size() && c < cells.size(); ++c) {
      const std::pair<const char*, std::string*> members[] = {
          {"Quantity", &truth.Quantity},
          {"Price", &truth.Price},
          {"Unit", &truth.Unit},
          {"DeliverNumber", &truth.DeliverNumber},
          {"Description1", &truth.Description},
          {"TaxRate", &truth.TaxRate}};
      for (const auto& [member, value] : members)
        if (columns[c] == member) *value = cells[c];
    }
    lines.push_back(std::move(truth));
  }
  return lines;
}

// The truth's number ("1000", ".0105"); none where it is empty.
std::optional<TDecimal> TruthNumber(std::string text) {
  if (text.empty()) return std::nullopt;
  if (text[0] == '.') text.insert(0, "0");
  return TDecimal::Parse(text);
}

// A line the tool made and a truth line agree on quantity and price; a
// truth line without a price wants a line without one.
bool SameLine(const TOrderRow& made, const TTruthLine& truth) {
  const std::optional<TDecimal> quantity = TruthNumber(truth.Quantity);
  if (!quantity || !made.Quantity.Number || !(*made.Quantity.Number == *quantity)) return false;
  const std::optional<TDecimal> price = TruthNumber(truth.Price);
  if (!price) return !made.Price.Number && made.Price.Text.empty();
  return made.Price.Number && *made.Price.Number == *price;
}

// The members beside quantity and price that differ from the truth's, as
// "Unit \"Stk\" (truth \"Ktn\")"; empty when every one is as the truth says.
std::string OtherMembersDiffer(const TOrderRow& made, const TTruthLine& truth) {
  std::string differ;
  auto check = [&](const char* member, const std::string& sent, const std::string& wanted) {
    if (sent == wanted) return;
    differ += std::string(differ.empty() ? "" : ", ") + member + " \"" + sent + "\" (truth \"" +
              wanted + "\")";
  };
  check("Unit", AnsiToUtf8(made.Unit), truth.Unit);
  check("DeliverNumber", AnsiToUtf8(made.DeliverNumber), truth.DeliverNumber);
  check("Description1", AnsiToUtf8(made.Text.Text), truth.Description);
  const std::optional<TDecimal> rate = TruthNumber(truth.TaxRate);
  const bool rateRight = truth.TaxRate == "TAXH"
                             ? made.TaxRate.Text.empty()
                             : rate && made.TaxRate.Number && *made.TaxRate.Number == *rate;
  if (!rateRight) check("TaxRate", AnsiToUtf8(made.TaxRate.Text), truth.TaxRate);
  return differ;
}

// The longest common subsequence of the two lists of lines: the pairs of a
// made line and the truth line it gives, in order.
std::vector<std::pair<size_t, size_t>> LinesInOrder(const std::vector<const TOrderRow*>& made,
                                                    const std::vector<TTruthLine>& truth) {
  std::vector<std::vector<int>> best(made.size() + 1, std::vector<int>(truth.size() + 1, 0));
  for (size_t i = 1; i <= made.size(); ++i) {
    for (size_t j = 1; j <= truth.size(); ++j) {
      best[i][j] = SameLine(*made[i - 1], truth[j - 1]) ? best[i - 1][j - 1] + 1
                                                        : std::max(best[i - 1][j], best[i][j - 1]);
    }
  }
  std::vector<std::pair<size_t, size_t>> pairs;
  for (size_t i = made.size(), j = truth.size(); i > 0 && j > 0;) {
    if (SameLine(*made[i - 1], truth[j - 1]) && best[i][j] == best[i - 1][j - 1] + 1) {
      pairs.emplace_back(--i, --j);
    } else if (best[i - 1][j] >= best[i][j - 1]) {
      --i;
    } else {
      --j;
    }
  }
  std::reverse(pairs.begin(), pairs.end());
  return pairs;
}

struct TTruthCount {
  // Whole: matched lines whose unit, article number, description and rate
  // are as the truth says, too.
  int Lines = 0, Matched = 0, Whole = 0, Extra = 0, WithoutTable = 0;
};

// One document against its .truth: the order lines the tool makes of it, as
// a conversion sends them (TPDFParser::FormOrTableLines).
TTruthCount CompareWithTruth(const fs::path& pdf, bool printRows) {
  TTruthCount count;
  const std::vector<TTruthLine> truth = ReadTruthLines(fs::path(pdf).replace_extension(".truth"));
  count.Lines = static_cast<int>(truth.size());
  TPDFParser parser(CreateInProcessPdfEngine);
  parser.LoadDocument(pdf.string());
  const std::string name = pdf.stem().string();
  if (!parser.DocumentOpened) {
    std::printf("%-42s not opened: %s\n", name.c_str(), parser.LoadError.c_str());
    count.WithoutTable = 1;
    return count;
  }
  const TPrintedLines made = parser.FormOrTableLines();
  std::vector<const TOrderRow*> lines;
  for (const TOrderRow& row : made.Rows) {
    if (row.GivesLine()) lines.push_back(&row);
  }
  const std::vector<std::pair<size_t, size_t>> pairs = LinesInOrder(lines, truth);
  std::vector<std::string> differ;
  for (const auto& [m, t] : pairs) {
    differ.push_back(OtherMembersDiffer(*lines[m], truth[t]));
    if (differ.back().empty()) ++count.Whole;
  }
  count.Matched = static_cast<int>(pairs.size());
  count.Extra = static_cast<int>(lines.size()) - count.Matched;
  count.WithoutTable = parser.Table.Found() ? 0 : 1;
  std::printf("%-42s %3d of %3d lines  %3d extra  %3d whole%s\n", name.c_str(), count.Matched,
              count.Lines, count.Extra, count.Whole, count.WithoutTable ? "  no table" : "");
  if (printRows) {
    std::printf("    header %s\n", parser.Table.Found()
                                       ? AnsiToUtf8(Trim(parser.Table.HeaderLine)).c_str()
                                       : "(none)");
    for (const TTruthLine& line : truth) {
      std::printf("    truth  %s x %s\n", line.Quantity.c_str(),
                  line.Price.empty() ? "(none)" : line.Price.c_str());
    }
    for (const TOrderRow* row : lines) {
      std::printf("    made   %s x %s  %s\n", AnsiToUtf8(row->Quantity.Text).c_str(),
                  row->Price.Text.empty() ? "(none)" : AnsiToUtf8(row->Price.Text).c_str(),
                  AnsiToUtf8(row->Text.Text).c_str());
    }
    for (size_t p = 0; p < pairs.size(); ++p) {
      if (!differ[p].empty())
        std::printf("    line %zu: %s\n", pairs[p].second + 1, differ[p].c_str());
    }
  }
  return count;
}

// Every PDF of a folder against its .truth, one line each, then the total.
void TruthReport(const fs::path& folder, bool printRows) {
  std::vector<fs::path> pdfs;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.path().extension() == ".pdf" &&
        fs::exists(fs::path(entry.path()).replace_extension(".truth")))
      pdfs.push_back(entry.path());
  }
  if (error) {
    std::printf("%s: %s\n", folder.string().c_str(), error.message().c_str());
    return;
  }
  std::sort(pdfs.begin(), pdfs.end());
  std::printf("== %s\n", folder.string().c_str());
  TTruthCount total;
  for (const fs::path& pdf : pdfs) {
    const TTruthCount count = CompareWithTruth(pdf, printRows);
    total.Lines += count.Lines;
    total.Matched += count.Matched;
    total.Whole += count.Whole;
    total.Extra += count.Extra;
    total.WithoutTable += count.WithoutTable;
  }
  std::printf("%s: %d of %d item lines (%.1f %%), %d extra rows, %d documents without a table\n",
              folder.string().c_str(), total.Matched, total.Lines,
              total.Lines ? 100.0 * total.Matched / total.Lines : 0.0, total.Extra,
              total.WithoutTable);
  std::printf(
      "%s: %d of %d item lines (%.1f %%) with unit, article number, description and rate "
      "as well\n",
      folder.string().c_str(), total.Whole, total.Lines,
      total.Lines ? 100.0 * total.Whole / total.Lines : 0.0);
}

double SecondsFor(const std::vector<TPageLines>& pages, size_t& rows) {
  const auto start = std::chrono::steady_clock::now();
  rows = ReadTable(pages).Rows.size();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The words of fixed-pitch lines as the engine would box them: 5 points a
// character, 12 a line.
std::vector<TPdfPageWords> WordsOf(const std::vector<TPageLines>& pages) {
  std::vector<TPdfPageWords> words(pages.size());
  for (size_t p = 0; p < pages.size(); ++p) {
    float top = 40;
    for (std::string_view line : pages[p]) {
      const std::u16string wide = AnsiToWide(line.substr(0, 4000));
      for (size_t i = 0; i < wide.size();) {
        if (wide[i] == u' ') {
          ++i;
          continue;
        }
        size_t end = i;
        while (end < wide.size() && wide[end] != u' ') ++end;
        words[p].Words.push_back({wide.substr(i, end - i), 20 + 5.0f * static_cast<float>(i), top,
                                  20 + 5.0f * static_cast<float>(end), top + 10});
        i = end;
      }
      top += 12;
    }
    words[p].Cut = words[p].Words.size() > MaxPageWords;
    if (words[p].Cut) words[p].Words.clear();
  }
  return words;
}

// The best of three readings: the machine is shared, and the first reading
// also pays for the allocator's first pages.
double WordSecondsFor(const std::vector<TPageLines>& pages, const std::vector<TPdfPageWords>& words,
                      size_t& rows) {
  double best = 0;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    rows = ReadTable(pages, words).Rows.size();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (run == 0 || seconds < best) best = seconds;
  }
  return best;
}

void Speed() {
  std::deque<std::string> store;
  auto pagesOf = [&](int count, auto&& fill) {
    std::vector<TPageLines> pages(static_cast<size_t>(count));
    for (int p = 0; p < count; ++p) fill(p, pages[static_cast<size_t>(p)]);
    return pages;
  };
  // 500 pages of 60 lines, the header repeated on every page.
  const auto normal = pagesOf(500, [&](int p, TPageLines& page) {
    page.push_back(
        store.emplace_back("Lieferant GmbH                    Seite " + std::to_string(p + 1)));
    page.push_back(store.emplace_back("Pos   Menge   Bezeichnung                      Preis"));
    for (int i = 0; i < 58; ++i) {
      page.push_back(store.emplace_back("  " + std::to_string(i) + "      12   Artikel Nummer " +
                                        std::to_string(p * 100 + i) + "           1.234,50"));
    }
  });
  // 500 pages of prose, no table at all.
  const auto prose = pagesOf(500, [&](int, TPageLines& page) {
    for (int i = 0; i < 60; ++i) {
      page.push_back(store.emplace_back(
          "Die Ware bleibt bis zur vollständigen Bezahlung unser Eigentum, Preis und Menge "
          "wie vereinbart."));
    }
  });
  // Thousands of header-like lines, and very long lines.
  const std::string longCaptions = [] {
    std::string s;
    while (s.size() < 1900) s += "Menge Preis Text ";
    return s;
  }();
  const auto hostile = pagesOf(500, [&](int p, TPageLines& page) {
    for (int i = 0; i < 30; ++i) page.push_back(store.emplace_back(longCaptions));
    page.push_back(store.emplace_back(std::string(200000, p % 2 ? 'x' : ' ') + "1  x  1"));
    page.push_back(store.emplace_back("Menge  Text  Preis"));
    for (int i = 0; i < 30; ++i) {
      page.push_back(store.emplace_back("Menge  Text  Preis  Menge  Text  Preis  " +
                                        std::string(i * 100, '7')));
    }
  });
  for (const auto& [name, pages] :
       {std::pair{"500 pages, 29,000 rows", &normal}, std::pair{"500 pages of prose", &prose},
        std::pair{"500 pages of hostile text", &hostile}}) {
    size_t rows = 0;
    const double seconds = SecondsFor(*pages, rows);
    std::printf("speed: %-28s %8.3f s  (%zu rows)\n", name, seconds, rows);
  }
  // The same pages read from their words' boxes; goal: 500 pages of rows
  // in at most 0.14 s.
  std::printf("speed from words: goal 500 pages of rows in at most 0.140 s\n");
  for (const auto& [name, pages] :
       {std::pair{"500 pages, 29,000 rows", &normal}, std::pair{"500 pages of prose", &prose},
        std::pair{"500 pages of hostile text", &hostile}}) {
    const std::vector<TPdfPageWords> words = WordsOf(*pages);
    size_t rows = 0;
    const double seconds = WordSecondsFor(*pages, words, rows);
    std::printf("speed from words: %-17s %8.3f s  (%zu rows, best of 3)\n", name, seconds, rows);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--make") {
    return kv::bench::MakeInvoices(argv[2], std::vector<std::string>(argv + 3, argv + argc)) > 0
               ? 0
               : 1;
  }
  bool printRows = false, speed = false, truth = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rows") {
      printRows = true;
    } else if (arg == "--speed") {
      speed = true;
    } else if (arg == "--truth") {
      truth = true;
    } else {
      files.push_back(arg);
    }
  }
  if (truth) {
    for (const std::string& folder : files) TruthReport(folder, printRows);
    return 0;
  }
  TCount total;
  int documents = 0;
  for (const std::string& file : files) {
    const TCount count = Compare(file, printRows);
    if (count.Lines == 0 && count.Rows == 0) continue;
    ++documents;
    total.Lines += count.Lines;
    total.Recovered += count.Recovered;
    total.Rows += count.Rows;
    total.Extra += count.Extra;
  }
  std::printf("total: %d e-documents, %d lines, %d recovered (%.1f %%), %d rows, %d extra\n",
              documents, total.Lines, total.Recovered,
              total.Lines ? 100.0 * total.Recovered / total.Lines : 0.0, total.Rows, total.Extra);
  if (speed) Speed();
  return 0;
}

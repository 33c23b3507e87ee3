// How well the page text's table gives the lines of an e-invoice: for each
// PDF with an embedded e-document, the table read from the page text against
// the XML's own item lines (allowances and charges left out). A line counts
// as recovered when a row has its quantity and a price within half a cent;
// a row that recovers no line is an extra row.
//
// Usage: bench_table_report [--speed] [--rows] FILE.pdf...
//        bench_table_report --make FOLDER FILE.xml...
//   --rows   prints the table's rows and the XML's lines of each file
//   --speed  also times ReadTable on a made-up 500-page text and on hostile
//            text (long lines, thousands of header-like lines)

#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "bench/table/MakeInvoices.h"
#include "edoc/EDocument.h"
#include "parser/UOrderLineRules.h"
#include "parser/UPDFParser.h"
#include "parser/UPrintedNumbers.h"
#include "parser/UTableRows.h"
#include "util/CodePage.h"
#include "util/TextUtils.h"

namespace {

using namespace kv;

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
  const TTable table = ReadTable(parser.PageLines());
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

double SecondsFor(const std::vector<TPageLines>& pages, size_t& rows) {
  const auto start = std::chrono::steady_clock::now();
  rows = ReadTable(pages).Rows.size();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--make") {
    return kv::bench::MakeInvoices(argv[2], std::vector<std::string>(argv + 3, argv + argc)) > 0
               ? 0
               : 1;
  }
  bool printRows = false, speed = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rows") {
      printRows = true;
    } else if (arg == "--speed") {
      speed = true;
    } else {
      files.push_back(arg);
    }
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

// How long a load takes when the layout has no assignment file and the
// folder holds 500 stored assignments (none fits, so every file is read),
// against the same load without a data folder. The difference is what the
// search adds to the load cycle.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "parser/UPDFParser.h"

namespace {

namespace fs = std::filesystem;

// A form of 60 fields (20 rows of quantity, text, price), read from memory.
class TFormEngine : public kv::IPdfEngine {
 public:
  int OpenDocument(const std::u16string&, const std::u16string&) override { return 1; }
  int PageCount(int) override { return 0; }
  int FindPage(int, int) override { return 0; }
  std::u16string PageText(int, int, int) override { return {}; }
  int FormFieldCount(int) override { return 60; }
  std::u16string FormFieldTitle(int, int position) override {
    static const char16_t* kinds[] = {u"Menge", u"Artikel", u"Preis"};
    const std::string n = std::to_string((position - 1) / 3 + 1);
    return kinds[(position - 1) % 3] + std::u16string(n.begin(), n.end());
  }
  std::u16string FormFieldValue(int, int) override { return u"1"; }
  std::u16string LastError() const override { return {}; }
};

class TFolder {
 public:
  TFolder() : Root(fs::temp_directory_path() / ("kvnearbench" + std::to_string(::getpid()))) {
    Folder = kv::TPDFParser::AssignmentFolderFor(Root.string());
    fs::create_directories(Folder);
    // Stored layouts of other suppliers: each names one title this form lacks.
    for (int i = 0; i < 500; ++i) {
      std::ofstream(Folder + std::to_string(1000000 + i) + ".json")
          << R"({"Stock":"Menge1\r\nMenge2\r\nMenge3","Text":"Artikel1\r\nArtikel2\r\nPos)" << i
          << R"(","Price":"Preis1\r\nPreis2\r\nPreis3"})";
    }
  }
  ~TFolder() { fs::remove_all(Root); }
  fs::path Root;
  std::string Folder;
};

void Load(benchmark::State& state, bool withFolder) {
  static TFolder folder;
  kv::TPDFParser parser([] { return std::make_unique<TFormEngine>(); });
  parser.ReadPageText = false;
  if (withFolder) parser.AssignmentFolder = folder.Folder;
  for (auto _ : state) {
    parser.LoadDocument("form.pdf");
    benchmark::DoNotOptimize(parser.NearAssignment);
  }
}

void BM_LoadWithoutFolder(benchmark::State& state) {
  Load(state, false);
}
void BM_LoadSearching500Files(benchmark::State& state) {
  Load(state, true);
}
BENCHMARK(BM_LoadWithoutFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSearching500Files)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

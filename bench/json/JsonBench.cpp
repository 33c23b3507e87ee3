// Reading and writing JSON text with our classes, RapidJSON and nlohmann, in
// one run, on two sets of texts: an import document of 10,000 lines, and a
// large folder of assignment files (many small objects). For each: the time
// to read (the trees freed again), the time to write, and the memory the read
// trees hold ("tree_bytes"). And name lookups in objects of n members, by
// index and by scanning.
//
//   bench_json --benchmark_filter='Read|Write|TreeBytes'

#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "json/UKVJSON.h"
#include "json/UKVJSONPool.h"
#include "util/CodePage.h"

namespace {

using namespace kv;

constexpr int kLines = 10000;
constexpr int kAssignmentFiles = 5000;

// An import document as the order-line conversion builds it: the skeleton,
// the order flags and kLines lines of eight string members.
std::unique_ptr<TKVJSON> BuildDocument() {
  SetProcessCodePage(CP_WINDOWS_1252);
  auto root = std::make_unique<TKVJSON>(true);
  auto orderList = std::make_unique<TKVSONList>();
  auto order = std::make_unique<TKVJSON>(true);
  auto parts = std::make_unique<TKVSONList>();
  auto addressList = std::make_unique<TKVSONList>();
  addressList->AddElement(std::make_unique<TKVJSON>(true));
  TKVJSON* orderObject = order.get();
  TKVSONList* partsList = parts.get();
  order->AddMember(u"Parts", std::move(parts));
  order->AddMember(u"Adress", std::move(addressList));
  orderList->AddElement(std::move(order));
  root->AddMember(u"Order", std::move(orderList));
  root->SetStringByName("Description", "PDF");
  orderObject->SetBooleanByName("NettoPrices", true);
  orderObject->SetBooleanByName("TaxImport", false);
  orderObject->SetBooleanByName("UpdateParts", false);
  orderObject->SetBooleanByName("AppendMode", true);
  for (int i = 0; i < kLines; ++i) {
    auto line = std::make_unique<TKVJSON>(true);
    line->SetStringByName("TypLine", "");
    line->SetStringByName("Unit", "");
    line->SetStringByName("Quantity", std::to_string(i % 50 + 1));
    line->SetStringByName("Description1",
                          i % 10 == 0 ? "Gr\xF6\xDF"
                                        "e Senkkopfschraube M4x20, verzinkt"
                                      : "Schrauben M4 DIN 912, Art. " + std::to_string(100000 + i));
    line->SetStringByName("Number", "");
    line->SetStringByName("DeliverNumber", "");
    line->SetStringByName("Price", std::to_string(i % 97) + ",75");
    line->SetStringByName("TaxRate", "19");
    partsList->AddElement(std::move(line));
  }
  return root;
}

// An assignment file as the panel saves it: three columns of form-field
// titles, one per line, of a form with 3 to 30 order lines.
std::string AssignmentText(int file) {
  SetProcessCodePage(CP_WINDOWS_1252);
  const int rows = 3 + file * 7 % 28;
  std::string stock, text, price;
  for (int row = 1; row <= rows; ++row) {
    const std::string n = std::to_string(row);
    const std::string sep = row > 1 ? "\r\n" : "";
    stock += sep +
             (file % 3 ? "Menge_"
                       : "St\xFC"
                         "ck ") +
             n;
    text += sep +
            (file % 4 ? "Bezeichnung Pos. "
                      : "Artikelbeschreibung Gr\xF6\xDF"
                        "e ") +
            n;
    price += sep + "Einzelpreis_" + n;
  }
  TKVJSON assignment(true);
  assignment.SetStringByName("Stock", stock);
  assignment.SetStringByName("Text", text);
  assignment.SetStringByName("Price", price);
  return TKVJSONText::ToText(&assignment);
}

enum TCorpus { Document, Folder };

const std::vector<std::string>& Texts(TCorpus corpus) {
  static const std::vector<std::string> document{TKVJSONText::ToText(BuildDocument().get())};
  static const std::vector<std::string> folder = [] {
    std::vector<std::string> texts;
    for (int i = 0; i < kAssignmentFiles; ++i) texts.push_back(AssignmentText(i));
    return texts;
  }();
  return corpus == Document ? document : folder;
}

int64_t TotalBytes(const std::vector<std::string>& texts) {
  int64_t total = 0;
  for (const std::string& text : texts) total += static_cast<int64_t>(text.size());
  return total;
}

// One library each: read a text into a tree, write a tree to text.
struct TOurs {
  using TTree = std::unique_ptr<TKVCustomJSON>;
  static TTree Read(const std::string& text) { return TKVJSONText::FromText(text); }
  static void Write(const TTree& tree) {
    std::string text = TKVJSONText::ToText(tree.get());
    benchmark::DoNotOptimize(text.data());
  }
};

struct TRapidJSON {
  using TTree = std::unique_ptr<rapidjson::Document>;
  static TTree Read(const std::string& text) {
    auto document = std::make_unique<rapidjson::Document>();
    document->Parse(text.c_str(), text.size());
    return document;
  }
  static void Write(const TTree& tree) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    tree->Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
  }
};

struct TNlohmann {
  // ordered_json keeps the member order, as the import document needs.
  using TTree = nlohmann::ordered_json;
  static TTree Read(const std::string& text) { return nlohmann::ordered_json::parse(text); }
  static void Write(const TTree& tree) {
    std::string text = tree.dump();
    benchmark::DoNotOptimize(text.data());
  }
};

// Reading includes freeing the trees again, for every library.
template <typename TLibrary>
void BM_Read(benchmark::State& state, TCorpus corpus) {
  const std::vector<std::string>& texts = Texts(corpus);
  for (auto _ : state)
    for (const std::string& text : texts) {
      typename TLibrary::TTree tree = TLibrary::Read(text);
      benchmark::DoNotOptimize(&tree);
    }
  state.SetBytesProcessed(int64_t(state.iterations()) * TotalBytes(texts));
}

template <typename TLibrary>
void BM_Write(benchmark::State& state, TCorpus corpus) {
  const std::vector<std::string>& texts = Texts(corpus);
  std::vector<typename TLibrary::TTree> trees;
  for (const std::string& text : texts) trees.push_back(TLibrary::Read(text));
  for (auto _ : state)
    for (const auto& tree : trees) TLibrary::Write(tree);
  state.SetBytesProcessed(int64_t(state.iterations()) * TotalBytes(texts));
}

// Writing the document as the order-line conversion builds it, not read.
void BM_WriteBuilt_Ours(benchmark::State& state) {
  auto document = BuildDocument();
  for (auto _ : state) {
    std::string text = TKVJSONText::ToText(document.get());
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * TotalBytes(Texts(Document)));
}

#ifdef __GLIBC__
// The memory the read trees hold, all alive at once, as the counter
// "tree_bytes": heap bytes in use with the trees alive, minus the pool's new
// chunks, plus the pool slots the trees hold. Same measurement for every
// library; the texts are made before anything is counted.
template <typename TLibrary>
void BM_TreeBytes(benchmark::State& state, TCorpus corpus) {
  const std::vector<std::string>& texts = Texts(corpus);
  for (auto _ : state) {
    std::vector<typename TLibrary::TTree> trees;
    trees.reserve(texts.size());
    const size_t heap = mallinfo2().uordblks;
    const TJSONPoolCounters pool = JSONPoolCounters();
    for (const std::string& text : texts) trees.push_back(TLibrary::Read(text));
    const TJSONPoolCounters poolAfter = JSONPoolCounters();
    const double bytes = double(mallinfo2().uordblks) - double(heap) -
                         double(poolAfter.ChunkBytes - pool.ChunkBytes) +
                         double(poolAfter.ThreadSlotBytes - pool.ThreadSlotBytes);
    state.counters["tree_bytes"] = bytes;
    state.counters["per_text_byte"] = bytes / double(TotalBytes(texts));
    benchmark::DoNotOptimize(trees.data());
  }
}

#endif

// Each measurement for each library, the libraries side by side.
template <typename TLibrary>
void Register(const std::string& library, TCorpus corpus, const std::string& texts) {
  benchmark::RegisterBenchmark(("Read/" + texts + "/" + library).c_str(), BM_Read<TLibrary>, corpus)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("Write/" + texts + "/" + library).c_str(), BM_Write<TLibrary>,
                               corpus)
      ->Unit(benchmark::kMillisecond);
#ifdef __GLIBC__
  benchmark::RegisterBenchmark(("TreeBytes/" + texts + "/" + library).c_str(),
                               BM_TreeBytes<TLibrary>, corpus)
      ->Iterations(1);
#endif
}

void RegisterLibraries() {
  const std::pair<TCorpus, const char*> corpora[] = {{Document, "Document"}, {Folder, "Folder"}};
  for (const auto& [corpus, name] : corpora) {
    Register<TOurs>("Ours", corpus, name);
    Register<TRapidJSON>("RapidJSON", corpus, name);
    Register<TNlohmann>("nlohmann", corpus, name);
  }
}

BENCHMARK(BM_WriteBuilt_Ours)->Unit(benchmark::kMillisecond);

// MemberByName in an object of n members, through the index (second argument
// 1) or by scanning the names (0): where the index starts to pay.
void BM_MemberByName(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TKVJSON object(state.range(1) != 0);
  std::vector<std::u16string> names;
  for (int i = 0; i < n; ++i) {
    std::string name = "Feld" + std::to_string(i * 7919 % n);
    names.emplace_back(name.begin(), name.end());
    object.AddMember(names.back(), TlkJSONnumber::NewNumber(i));
  }
  if (object.UseIndex) object.NameIndex.Rebuild();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(object.MemberByName(names[i]));
    i = (i + 7) % names.size();
  }
}

BENCHMARK(BM_MemberByName)->ArgsProduct({{2, 4, 8, 12, 16, 24, 32, 64, 1 << 12}, {0, 1}});

}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
  // Freed memory stays with the process: otherwise whether a library's blocks
  // end at the top of the heap decides whether each round gives pages back to
  // the system and faults them in again, which says nothing about the library.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
#endif
  RegisterLibraries();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

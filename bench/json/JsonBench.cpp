// Writing and reading an import document of 10,000 lines with our classes,
// RapidJSON and nlohmann, in one run; and name lookups in large objects.
//
//   bench_json --benchmark_filter=Document

#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <nlohmann/json.hpp>

#include <string>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "json/UKVJSON.h"
#include "json/UKVJSONPool.h"
#include "util/CodePage.h"

namespace {

using namespace kv;

constexpr int kLines = 10000;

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

const std::string& DocumentText() {
  static const std::string text = TKVJSONText::ToText(BuildDocument().get());
  return text;
}

void BM_DocumentWrite_KV(benchmark::State& state) {
  auto document = BuildDocument();
  for (auto _ : state) {
    std::string text = TKVJSONText::ToText(document.get());
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(DocumentText().size()));
}

// The same document as the reader builds it (as an assignment file is held).
void BM_DocumentWrite_KV_ReadTree(benchmark::State& state) {
  auto document = TKVJSONText::FromText(DocumentText());
  for (auto _ : state) {
    std::string text = TKVJSONText::ToText(document.get());
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(DocumentText().size()));
}

void BM_DocumentWrite_RapidJSON(benchmark::State& state) {
  rapidjson::Document document;
  document.Parse(DocumentText().c_str());
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(DocumentText().size()));
}

void BM_DocumentWrite_nlohmann(benchmark::State& state) {
  // ordered_json keeps the member order, as the import document needs.
  auto document = nlohmann::ordered_json::parse(DocumentText());
  for (auto _ : state) {
    std::string text = document.dump();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(DocumentText().size()));
}

// Reading includes freeing the tree again, for every library.
void BM_DocumentRead_KV(benchmark::State& state) {
  const std::string& text = DocumentText();
  for (auto _ : state) {
    auto value = TKVJSONText::FromText(text);
    benchmark::DoNotOptimize(value.get());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_DocumentRead_RapidJSON(benchmark::State& state) {
  const std::string& text = DocumentText();
  for (auto _ : state) {
    rapidjson::Document document;
    document.Parse(text.c_str(), text.size());
    benchmark::DoNotOptimize(document.IsObject());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_DocumentRead_nlohmann(benchmark::State& state) {
  const std::string& text = DocumentText();
  for (auto _ : state) {
    auto document = nlohmann::ordered_json::parse(text);
    benchmark::DoNotOptimize(document.is_object());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// The memory a read tree holds, as the counter "tree_bytes": heap bytes in
// use with the tree alive, minus the pool's new chunks, plus the pool slots
// the tree holds. Same measurement for every library.
#ifdef __GLIBC__
template <typename Read>
void MeasureTree(benchmark::State& state, Read read) {
  // The text is made once, before anything is counted: it is no part of a
  // tree.
  const std::string& text = DocumentText();
  for (auto _ : state) {
    const size_t heap = mallinfo2().uordblks;
    const TJSONPoolCounters pool = JSONPoolCounters();
    auto tree = read(text);
    const TJSONPoolCounters poolAfter = JSONPoolCounters();
    const double bytes = double(mallinfo2().uordblks) - double(heap) -
                         double(poolAfter.ChunkBytes - pool.ChunkBytes) +
                         double(poolAfter.ThreadSlotBytes - pool.ThreadSlotBytes);
    state.counters["tree_bytes"] = bytes;
    state.counters["per_text_byte"] = bytes / double(text.size());
    benchmark::DoNotOptimize(tree.get());
  }
}

void BM_DocumentTreeBytes_KV(benchmark::State& state) {
  MeasureTree(state, [](const std::string& text) { return TKVJSONText::FromText(text); });
}

void BM_DocumentTreeBytes_RapidJSON(benchmark::State& state) {
  MeasureTree(state, [](const std::string& text) {
    auto document = std::make_unique<rapidjson::Document>();
    document->Parse(text.c_str(), text.size());
    return document;
  });
}

void BM_DocumentTreeBytes_nlohmann(benchmark::State& state) {
  MeasureTree(state, [](const std::string& text) {
    return std::make_unique<nlohmann::ordered_json>(nlohmann::ordered_json::parse(text));
  });
}

BENCHMARK(BM_DocumentTreeBytes_KV)->Iterations(1);
BENCHMARK(BM_DocumentTreeBytes_RapidJSON)->Iterations(1);
BENCHMARK(BM_DocumentTreeBytes_nlohmann)->Iterations(1);
#endif

// MemberByName in an object of n members: logarithmic through the index.
void BM_MemberByName(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TKVJSON object(true);
  std::vector<std::u16string> names;
  for (int i = 0; i < n; ++i) {
    std::string name = "Feld" + std::to_string(i * 7919 % n);
    names.emplace_back(name.begin(), name.end());
    object.AddMember(names.back(), TlkJSONnumber::NewNumber(i));
  }
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(object.MemberByName(names[i]));
    i = (i + 7) % names.size();
  }
  state.SetComplexityN(n);
}

BENCHMARK(BM_DocumentWrite_KV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentWrite_KV_ReadTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentWrite_RapidJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentWrite_nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentRead_KV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentRead_RapidJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentRead_nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemberByName)->RangeMultiplier(8)->Range(8, 1 << 18)->Complexity(benchmark::oLogN);

}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
  // Freed memory stays with the process: otherwise whether a library's blocks
  // end at the top of the heap decides whether each round gives pages back to
  // the system and faults them in again, which says nothing about the library.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

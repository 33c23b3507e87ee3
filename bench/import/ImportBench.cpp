// An import document of 10,000 lines built through the class-level setters
// and handed out as text, against the same text written with RapidJSON's
// writer from the same 8-bit inputs.
//
//   bench_import

#include <benchmark/benchmark.h>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "import/UKorvesta_JSON.h"
#include "import/UKorvesta_JSON_Import.h"
#include "util/CodePage.h"

namespace {

using namespace kv;

// Each builder writes one document line per row, so both documents have ten thousand lines.
constexpr int kLines = 10000;

// The fields hold 8-bit text in code page 1252; Price uses a decimal comma, as in "26,75".
struct Row {
  std::string Quantity, Text, Price;
};

// The rows as the conversion hands them over, in code page 1252.
const std::vector<Row>& Rows() {
  // The rows are built once, on the first call, which is the equality check in main, so no timed
  // run includes building them.
  static const std::vector<Row> rows = [] {
    std::vector<Row> result;
    result.reserve(kLines);
    // For i = 123: Quantity is 123 % 50 + 1 = 24, Text is "Schrauben M4 DIN 912, Art. 100123",
    // Price is 123 % 97 = 26 giving "26,75"; every tenth row (i % 10 == 0) takes the other text
    // with its non-ASCII bytes.
    for (int i = 0; i < kLines; ++i)
      result.push_back({std::to_string(i % 50 + 1),
                        i % 10 == 0 ? "Gr\xF6\xDF"
                                      "e Senkkopfschraube M4x20, verzinkt"
                                    : "Schrauben M4 DIN 912, Art. " + std::to_string(100000 + i),
                        std::to_string(i % 97) + ",75"});
    return result;
  }();
  return rows;
}

// Only static setters on the import classes are called, so the document is held by those classes
// and not by a local object.
std::string BuildWithImport() {
  TJSONImport::SetDescription("PDF");
  TJSON::SetSectionBoolean(SectionOrder, "NettoPrices", true);
  TJSON::SetSectionBoolean(SectionOrder, "TaxImport", false);
  TJSON::SetSectionBoolean(SectionOrder, "UpdateParts", false);
  TJSON::SetSectionBoolean(SectionOrder, "AppendMode", true);
  for (const Row& row : Rows()) {
    // Each row's eight members follow StartLine in the same order as the RapidJSON side writes its
    // keys, because main compares the two outputs byte for byte.
    TJSON::StartLine();
    TJSON::SetSectionString(SectionLine, "TypLine", "");
    TJSON::SetSectionString(SectionLine, "Unit", "");
    TJSON::SetSectionString(SectionLine, "Quantity", row.Quantity);
    TJSON::SetSectionString(SectionLine, "Description1", row.Text);
    TJSON::SetSectionString(SectionLine, "Number", "");
    TJSON::SetSectionString(SectionLine, "DeliverNumber", "");
    TJSON::SetSectionString(SectionLine, "Price", row.Price);
    TJSON::SetSectionString(SectionLine, "TaxRate", "19");
  }
  std::string text;
  TJSON::OutputDocument({}, OutputToText, text);
  return text;
}

// Writes the same document by hand: an Order array holding one object with the Parts array, an
// Adress array holding one empty object and the four flags, then Description last; any change in
// key order breaks the check in main.
std::string BuildWithRapidJSON() {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  // Only the 8-bit row fields go through AnsiToUtf8; the constant strings are ASCII and are
  // written directly.
  auto string = [&](const std::string& ansi) {
    const std::string utf8 = AnsiToUtf8(ansi);
    writer.String(utf8.data(), static_cast<rapidjson::SizeType>(utf8.size()));
  };
  writer.StartObject();
  writer.Key("Order");
  writer.StartArray();
  writer.StartObject();
  writer.Key("Parts");
  writer.StartArray();
  for (const Row& row : Rows()) {
    writer.StartObject();
    writer.Key("TypLine");
    writer.String("");
    writer.Key("Unit");
    writer.String("");
    writer.Key("Quantity");
    string(row.Quantity);
    writer.Key("Description1");
    string(row.Text);
    writer.Key("Number");
    writer.String("");
    writer.Key("DeliverNumber");
    writer.String("");
    writer.Key("Price");
    string(row.Price);
    writer.Key("TaxRate");
    writer.String("19");
    writer.EndObject();
  }
  writer.EndArray();
  writer.Key("Adress");
  writer.StartArray();
  writer.StartObject();
  writer.EndObject();
  writer.EndArray();
  writer.Key("NettoPrices");
  writer.Bool(true);
  writer.Key("TaxImport");
  writer.Bool(false);
  writer.Key("UpdateParts");
  writer.Bool(false);
  writer.Key("AppendMode");
  writer.Bool(true);
  writer.EndObject();
  writer.EndArray();
  writer.Key("Description");
  writer.String("PDF");
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

void BM_ImportDocument_KV(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = BuildWithImport();
    // Keeps the size of the last text, which SetBytesProcessed multiplies by the iteration count
    // to give a throughput.
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_ImportDocument_RapidJSON(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = BuildWithRapidJSON();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

BENCHMARK(BM_ImportDocument_KV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportDocument_RapidJSON)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The rows are code page 1252 bytes, so the process code page is set before the first
  // conversion, which happens in the check below.
  SetProcessCodePage(CP_WINDOWS_1252);
  // Both sides must give the same bytes, or the comparison means nothing.
  if (BuildWithImport() != BuildWithRapidJSON()) {
    std::fprintf(stderr, "bench_import: the two texts differ\n");
    return EXIT_FAILURE;
  }
  // Benchmark set-up comes after the check, so differing outputs end the program before any
  // timing; unknown arguments also end it with a failure.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return EXIT_FAILURE;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return EXIT_SUCCESS;
}

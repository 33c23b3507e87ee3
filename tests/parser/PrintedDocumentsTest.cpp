// Printed supplier documents (tests/printed: made by a browser, LibreOffice
// and groff, each with the lines it means) through pdfkonv as a script uses
// it: the order lines Korvesta receives, the sum line and the exit code of
// the check.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "json/UKVJSON.h"
#include "tests/cli/CliRun.h"
#include "util/CodePage.h"
#include "util/TextUtils.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// Expected outcome for one printed PDF. Sum is the line the check must print and Exit is its exit
// code. Columns holds the member names from the first tab-separated data line, and Rows holds
// every later data line, one per expected order line.
struct TTruth {
  std::string Sum;
  int Exit = 0;
  std::vector<std::string> Columns;
  std::vector<std::vector<std::string>> Rows;
};

// Reads the file line by line, and rfind(prefix, 0) only tests the start of a line. Empty lines
// and other lines starting with '#' are skipped, and the first data line becomes the captions. A
// missing or unreadable file yields a default TTruth with empty Columns, which the test asserts
// against. std::stoi throws if no number follows "# exit: ".
TTruth ReadTruth(const fs::path& file) {
  TTruth truth;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("# sum: ", 0) == 0) {
      // 7 is the length of "# sum: ", so "# sum: Summe stimmt: 9,33" keeps "Summe stimmt: 9,33".
      truth.Sum = line.substr(7);
    } else if (line.rfind("# exit: ", 0) == 0) {
      // 8 is the length of "# exit: ".
      truth.Exit = std::stoi(line.substr(8));
    } else if (!line.empty() && line[0] != '#') {
      std::vector<std::string> cells = SplitText("\t", line);
      if (truth.Columns.empty())
        truth.Columns = std::move(cells);
      else
        truth.Rows.push_back(std::move(cells));
    }
  }
  return truth;
}

// Korvesta's decimal mark follows the locale; the truth writes ".".
std::string WithPoint(std::string text) {
  // Every comma becomes a point, so "12,5" compares as "12.5".
  std::replace(text.begin(), text.end(), ',', '.');
  return text;
}

// Each parameter is a PDF path below tests/printed, without extension. SetUp creates a database
// folder in the temp directory, named by process id, and TearDown removes it with its contents.
class PrintedDocuments : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    Data = fs::temp_directory_path() / ("kvprinted" + std::to_string(::getpid()));
    fs::create_directories(Data);
  }
  void TearDown() override { fs::remove_all(Data); }
  fs::path Data;
};

// Runs the tool twice with the same arguments. The --check run must end with the truth's exit code
// and print its sum line. The plain run must exit with 0 and print JSON whose Parts hold one entry
// per truth row, each named member equal to its truth cell.
TEST_P(PrintedDocuments, LinesSumAndExitCode) {
  const fs::path pdf = fs::path(KV_SOURCE_DIR) / "tests/printed" / (GetParam() + ".pdf");
  // The truth file sits beside the PDF, with the same stem and the extension ".truth".
  const TTruth truth = ReadTruth(fs::path(pdf).replace_extension(".truth"));
  ASSERT_FALSE(truth.Columns.empty());

  // The value after --taxh is what a "TAXH" cell in the TaxRate column stands for below.
  const std::vector<std::string> common = {"--dbpath", Data.string() + "/", "--taxh", "19",
                                           pdf.string()};
  std::vector<std::string> check = {"convert", "--check"};
  check.insert(check.end(), common.begin(), common.end());
  const test::TCliRun checked = test::RunPdfkonv(check);
  EXPECT_EQ(checked.Code, truth.Exit) << checked.Out << checked.Err;
  // The sum is searched for with its newline, so it must end a line of output. It is converted
  // from UTF-8, the text the truth file holds, to the process code page.
  EXPECT_NE(checked.Out.find(Utf8ToAnsi(truth.Sum) + "\n"), std::string::npos)
      << checked.Out << checked.Err;

  std::vector<std::string> convert = {"convert"};
  convert.insert(convert.end(), common.begin(), common.end());
  const test::TCliRun run = test::RunPdfkonv(convert);
  ASSERT_EQ(run.Code, 0) << run.Err;
  std::unique_ptr<TKVCustomJSON> doc = TKVJSONText::FromText(run.Out);
  ASSERT_NE(doc, nullptr);
  TKVCustomJSON* parts =
      doc->ItemByKey(std::u16string(u"Order"))->GetChild(0)->ItemByKey(std::u16string(u"Parts"));
  ASSERT_NE(parts, nullptr);
  // The count must match exactly, so an extra or missing order line fails before any cell is
  // compared.
  ASSERT_EQ(parts->GetCount(), static_cast<int>(truth.Rows.size())) << checked.Out;
  for (size_t r = 0; r < truth.Rows.size(); ++r) {
    TKVCustomJSON* line = parts->GetChild(static_cast<int>(r));
    // Cells are compared only up to the shorter of captions and row, so a short truth row leaves
    // its later members unchecked.
    for (size_t c = 0; c < truth.Columns.size() && c < truth.Rows[r].size(); ++c) {
      const std::string& member = truth.Columns[c];
      std::string expected = truth.Rows[r][c];
      if (member == "TaxRate" && expected == "TAXH") expected = "19";
      std::string sent = AnsiToUtf8(line->GetStringByName(member));
      // Only these numeric members have their decimal mark changed, so a sent "1,5" is compared as
      // "1.5".
      if (member == "Quantity" || member == "Price" || member == "TaxRate") sent = WithPoint(sent);
      EXPECT_EQ(sent, expected) << "line " << r + 1 << " " << member << "\n" << checked.Out;
    }
  }
}

// "documents/01-...", the folder's PDFs by name.
std::vector<std::string> Documents(const std::string& folder) {
  // Collects only .pdf entries, as "folder/stem", and sorts them so the order of cases does not
  // depend on the directory listing. directory_iterator throws if the folder does not exist.
  std::vector<std::string> names;
  for (const auto& entry :
       fs::directory_iterator(fs::path(KV_SOURCE_DIR) / "tests/printed" / folder))
    if (entry.path().extension() == ".pdf")
      names.push_back(folder + "/" + entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Drops everything up to the first '/', turns '-' into '_' and prefixes "d", because gtest names
// allow only letters, digits and underscores. For example, "documents/01-abc" becomes "d01_abc".
std::string CaseName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param.substr(info.param.find('/') + 1);
  std::replace(name.begin(), name.end(), '-', '_');
  return "d" + name;
}

INSTANTIATE_TEST_SUITE_P(Tuning, PrintedDocuments, ::testing::ValuesIn(Documents("documents")),
                         CaseName);
// Kept back while the readers were written.
INSTANTIATE_TEST_SUITE_P(HeldOut, PrintedDocuments, ::testing::ValuesIn(Documents("heldout")),
                         CaseName);

}  // namespace
}  // namespace kv

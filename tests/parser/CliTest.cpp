// pdfkonv text / fields / key, run in-process through the dispatcher.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/CliCommand.h"
#include "parser/UPDFParser.h"
#include "util/CodePage.h"

namespace kv::cli {
namespace {

// Fixture PDFs lie in the folder given at build time as KV_PARSER_FIXTURES.
std::string Fixture(const std::string& name) {
  return std::string(KV_PARSER_FIXTURES) + "/" + name;
}

struct TRun {
  int Code;
  std::string Out;
  std::string Err;
};

// Runs the command dispatcher in this process with string streams, so exit code, standard output
// and standard error can be compared directly.
TRun Pdfkonv(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  int code = RunCli(args, out, err);
  return {code, out.str(), err.str()};
}

class CliTest : public ::testing::Test {
 protected:
  // The code page decides the bytes of the default output, which the expectations spell out.
  void SetUp() override { SetProcessCodePage(CP_WINDOWS_1252); }
};

TEST_F(CliTest, TextIsTheClipboardText) {
  TPDFParser parser;
  parser.LoadDocument(Fixture("twopages.pdf"));
  TRun run = Pdfkonv({"text", Fixture("twopages.pdf")});
  EXPECT_EQ(run.Code, ExitOk);
  // The text command prints exactly the parser's text lines, which start with an empty line before
  // the first page's text.
  EXPECT_EQ(run.Out, parser.TextLines.Text());
  EXPECT_EQ(run.Out.substr(0, 14), "\r\nSeite eins\r\n");
  EXPECT_EQ(run.Err, "");
}

TEST_F(CliTest, FieldsOnePerLineInTheCodePageOrUtf8) {
  TRun run = Pdfkonv({"fields", Fixture("form.pdf")});
  EXPECT_EQ(run.Code, ExitOk);
  // A value holding CR or CR LF stays on its own name=value line; the lines themselves end in LF
  // alone.
  EXPECT_NE(run.Out.find("\nFarben=Rot\rBlau\nNotiz=Zeile 1\r\nZeile 2\n"), std::string::npos);
  EXPECT_NE(run.Out.find("\nGr\xf6\xdf"
                         "e \x80 ?=\xe4 ?\n"),
            std::string::npos);

  // --utf8 changes only the encoding of the same output.
  run = Pdfkonv({"--utf8", "fields", Fixture("form.pdf")});
  EXPECT_EQ(run.Code, ExitOk);
  EXPECT_NE(run.Out.find("\nGr\xc3\xb6\xc3\x9f"
                         "e \xe2\x82\xac ?=\xc3\xa4 ?\n"),
            std::string::npos);
}

TEST_F(CliTest, KeyAndAssignmentFileName) {
  TRun run = Pdfkonv({"key", Fixture("onefield.pdf")});
  EXPECT_EQ(run.Code, ExitOk);
  // A one-field document has key 0, printed with its file name on the next line.
  EXPECT_EQ(run.Out, "0\n0.json\n");

  TPDFParser parser;
  parser.LoadDocument(Fixture("form.pdf"));
  // form.pdf must have a key other than 0 for the check below to tell it from the one-field case.
  ASSERT_NE(parser.LayoutKey(), 0u);
  run = Pdfkonv({"key", Fixture("form.pdf")});
  const std::string key = std::to_string(parser.LayoutKey());
  EXPECT_EQ(run.Out, key + "\n" + key + ".json\n");
}

TEST_F(CliTest, ErrorsAndUsage) {
  struct Case {
    const char* Name;
    std::vector<std::string> Args;
    int Code;
    std::string ErrPart;
  } cases[] = {
      {"password", {"text", Fixture("userpw.pdf")}, ExitFailure, "Kennwort"},
      {"not a pdf", {"fields", Fixture("notapdf.pdf")}, ExitFailure, "kein PDF"},
      {"missing", {"key", Fixture("fehlt.pdf")}, ExitFailure, "nicht gefunden"},
      {"no file", {"text"}, ExitUsage, "Aufruf: pdfkonv text FILE"},
      {"two files", {"fields", "a.pdf", "b.pdf"}, ExitUsage, "Aufruf: pdfkonv fields FILE"},
  };
  // Every failing call writes nothing to standard output and names its cause on standard error;
  // usage errors exit with ExitUsage, unusable files with ExitFailure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TRun run = Pdfkonv(c.Args);
    EXPECT_EQ(run.Code, c.Code);
    EXPECT_EQ(run.Out, "");
    EXPECT_NE(run.Err.find(c.ErrPart), std::string::npos) << run.Err;
  }
  // Help goes to standard output with ExitOk and names each command with its argument.
  TRun help = Pdfkonv({"--help"});
  EXPECT_EQ(help.Code, ExitOk);
  for (const char* usage : {"text FILE", "fields FILE", "key FILE"})
    EXPECT_NE(help.Out.find(usage), std::string::npos) << usage;
}

}  // namespace
}  // namespace kv::cli

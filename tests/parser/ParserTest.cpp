// TPDFParser's reading steps against a scripted engine: what it gathers, what
// it keeps when the engine fails part way, and the code page at the border.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "parser/UPDFParser.h"
#include "tests/parser/ScriptedEngine.h"
#include "util/CodePage.h"
#include "util/TextUtils.h"

namespace kv {
namespace {

using test::TScript;
using test::TScriptedEngine;

class PDFParserTest : public ::testing::Test {
 protected:
  void SetUp() override { SetProcessCodePage(CP_WINDOWS_1252); }
  TPDFParser MakeParser() {
    return TPDFParser([this] { return std::make_unique<TScriptedEngine>(Script); });
  }
  TScript Script;
};

TEST_F(PDFParserTest, GathersPagesAfterALeadingBreakAndSkipsPagesWithoutHandle) {
  Script.Pages = {u"Kopf\r\n  Zeile\r\n", std::nullopt, u"Fuss"};
  TPDFParser parser = MakeParser();
  parser.LoadDocument("a.pdf");
  EXPECT_TRUE(parser.DocumentOpened);
  EXPECT_EQ(parser.TextLines.Strings,
            (std::vector<std::string>{"", "Kopf", "  Zeile", "", "Fuss"}));
  EXPECT_EQ(parser.FileName, "a.pdf");
  EXPECT_TRUE(parser.LoadError.empty());
}

// The text is split page by page; the lines must come out as if the whole
// gathered text were split at once, also where a CR ends one page.
TEST_F(PDFParserTest, LinesSplitAsTheWholeGatheredText) {
  const std::vector<std::vector<std::u16string>> pageSets = {
      {u"a\r", u"\nb"}, {u"x\r\n", u"y"}, {u"", u""},          {u"\n", u"\r"},
      {u"end\r"},       {u"a\rb\nc"},     {u"\r\n\r\n", u"z"}, {},
  };
  for (const auto& pages : pageSets) {
    std::u16string whole;
    Script.Pages.clear();
    for (const auto& page : pages) {
      Script.Pages.push_back(page);
      whole += u"\r\n" + page;
    }
    SCOPED_TRACE(Utf16ToUtf8(whole));
    TStringList expected;
    expected.SetText(WideToAnsi(whole));
    TPDFParser parser = MakeParser();
    parser.LoadDocument("s.pdf");
    EXPECT_EQ(parser.TextLines.Strings, expected.Strings);
  }
}

TEST_F(PDFParserTest, FormOnlyReadingSkipsThePageText) {
  Script.Pages = {u"Text"};
  Script.Fields = {{u"A", u"1"}, {u"B", u"2"}};
  Script.ThrowAtPage = 1;  // never reached
  TPDFParser parser = MakeParser();
  parser.ReadPageText = false;
  parser.LoadDocument("f.pdf");
  EXPECT_TRUE(parser.LoadError.empty());
  EXPECT_EQ(parser.FormFields.Strings, (std::vector<std::string>{"A=1", "B=2"}));
  EXPECT_TRUE(parser.TextLines.Strings.empty());
}

TEST_F(PDFParserTest, FieldTitlesLeaveOutTheLastFieldAndEmptyTitles) {
  struct Case {
    const char* Name;
    std::vector<std::pair<std::u16string, std::u16string>> Fields;
    std::string Titles;
    std::vector<std::string> Entries;
  } cases[] = {
      {"none", {}, "", {}},
      {"one field", {{u"Einzig", u"1"}}, "", {"Einzig=1"}},
      {"empty titles skipped",
       {{u"A", u"1"}, {u"", u"x"}, {u"B", u"2"}, {u"C", u"3"}},
       "AB",
       {"A=1", "B=2", "C=3"}},
      {"value with breaks", {{u"N", u"a\r\nb"}, {u"M", u"x\ry"}}, "N", {"N=a\r\nb", "M=x\ry"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Script.Fields = c.Fields;
    TPDFParser parser = MakeParser();
    parser.LoadDocument("f.pdf");
    EXPECT_EQ(parser.FieldTitles, c.Titles);
    EXPECT_EQ(parser.FormFields.Strings, c.Entries);
    EXPECT_EQ(parser.LayoutKey(), ElfHash(c.Titles));
    EXPECT_EQ(parser.AssignmentFileName, std::to_string(ElfHash(c.Titles)) + ".json");
  }
  Script.Fields = {{u"X", u"1"}};
  TPDFParser parser = MakeParser();
  parser.LoadDocument("f.pdf");
  EXPECT_EQ(parser.AssignmentFileName, "0.json");
}

TEST_F(PDFParserTest, FailureWhileReadingAPageKeepsThePagesBefore) {
  Script.Pages = {u"eins", u"zwei", u"drei"};
  Script.ThrowAtPage = 2;
  Script.Fields = {{u"A", u"1"}};
  TPDFParser parser = MakeParser();
  parser.LoadDocument("p.pdf");
  EXPECT_EQ(parser.TextLines.Strings, (std::vector<std::string>{"", "eins"}));
  EXPECT_EQ(parser.FormFields.Strings, (std::vector<std::string>{"A=1"}));
  EXPECT_EQ(parser.LoadError, "Seite kaputt");
}

// An engine that does not look at the cancel flag itself is stopped between
// pages; the message counts the pages handed over.
TEST_F(PDFParserTest, CancelBetweenPagesKeepsThePagesBefore) {
  Script.Pages = {u"eins", u"zwei", u"drei"};
  struct Case {
    int CancelAt;  // 0: before the text starts
    std::vector<std::string> Lines;
    std::string Error;
  } cases[] = {
      {0, {}, "Das Laden wurde abgebrochen, bevor die erste Seite gelesen war."},
      {2, {"", "eins", "zwei"}, "Das Laden wurde nach Seite 2 von 3 abgebrochen."},
      {3, {"", "eins", "zwei", "drei"}, ""},  // all read: nothing was left out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.CancelAt);
    TPDFParser parser = MakeParser();
    if (c.CancelAt == 0) parser.CancelRequested = true;
    Script.OnPageText = [&parser, &c](int page) {
      if (page == c.CancelAt) parser.CancelRequested = true;
    };
    parser.LoadDocument("c.pdf");
    EXPECT_EQ(parser.TextLines.Strings, c.Lines);
    EXPECT_EQ(parser.LoadError, c.Error);
    EXPECT_EQ(parser.TextStopped, !c.Error.empty());
    EXPECT_FALSE(parser.CancelRequested);
  }
}

TEST_F(PDFParserTest, FailureWhileListingFieldsKeepsTheEntriesSoFarAndNoText) {
  Script.Pages = {u"Text"};
  Script.Fields = {{u"A", u"1"}, {u"B", u"2"}, {u"C", u"3"}};
  Script.ThrowAtField = 3;  // only step 7 reaches the last field
  TPDFParser parser = MakeParser();
  parser.LoadDocument("p.pdf");
  EXPECT_EQ(parser.FieldTitles, "AB");
  EXPECT_EQ(parser.FormFields.Strings, (std::vector<std::string>{"A=1", "B=2"}));
  EXPECT_TRUE(parser.TextLines.Strings.empty());
}

TEST_F(PDFParserTest, AFileThatDoesNotOpenClearsTheListsButKeepsTheLayout) {
  Script.Pages = {u"Text"};
  Script.Fields = {{u"A", u"1"}, {u"B", u"2"}};
  TPDFParser parser = MakeParser();
  parser.LoadDocument("gut.pdf");
  ASSERT_EQ(parser.FieldTitles, "A");
  Script.Opens = false;
  parser.LoadDocument("kaputt.pdf");
  EXPECT_FALSE(parser.DocumentOpened);
  EXPECT_EQ(parser.LoadError, "kaputt");
  EXPECT_EQ(parser.FileName, "kaputt.pdf");
  EXPECT_TRUE(parser.TextLines.Strings.empty());
  EXPECT_TRUE(parser.FormFields.Strings.empty());
  EXPECT_FALSE(parser.AssignmentFound);
  EXPECT_EQ(parser.FieldTitles, "A");
  EXPECT_EQ(parser.AssignmentFileName, std::to_string(ElfHash("A")) + ".json");
  EXPECT_EQ(Script.Instances, 2);  // a fresh engine per document
}

TEST_F(PDFParserTest, TextsCrossTheCodePageBorderBothWays) {
  Script.Fields = {{u"Gr\u00f6\u00dfe \u20ac \u03a9", u"\u00e4\u4e2d"}};
  Script.Pages = {u"\u00c4rger \u03a9"};
  TPDFParser parser = MakeParser();
  parser.LoadDocument(
      "C:\\Pr\xfc"
      "fung.pdf");
  ASSERT_EQ(Script.OpenedPaths.size(), 1u);
  EXPECT_EQ(Script.OpenedPaths[0], u"C:\\Pr\u00fcfung.pdf");
  EXPECT_EQ(parser.FormFields.Strings, (std::vector<std::string>{"Gr\xf6\xdf"
                                                                 "e \x80 ?=\xe4?"}));
  EXPECT_EQ(parser.TextLines.Strings, (std::vector<std::string>{"", "\xc4rger ?"}));

  // The same under UTF-8, with a character outside the basic plane.
  SetProcessCodePage(CP_UTF8);
  Script.Pages = {u"a\u00e4b \U0001F600c\u03a9"};
  parser.LoadDocument("u.pdf");
  SetProcessCodePage(CP_WINDOWS_1252);
  EXPECT_EQ(parser.TextLines.Strings, (std::vector<std::string>{"",
                                                                "a\xc3\xa4"
                                                                "b \xf0\x9f\x98\x80"
                                                                "c\xce\xa9"}));
}

TEST_F(PDFParserTest, AMissingOrFailingEngineRaisesNothing) {
  TPDFParser noEngine{TPdfEngineFactory{}};
  noEngine.LoadDocument("x.pdf");
  EXPECT_FALSE(noEngine.DocumentOpened);
  EXPECT_FALSE(noEngine.LoadError.empty());
  TPDFParser throwing{[]() -> std::unique_ptr<IPdfEngine> { throw std::bad_alloc(); }};
  throwing.LoadDocument("x.pdf");
  EXPECT_FALSE(throwing.DocumentOpened);
  EXPECT_TRUE(throwing.TextLines.Strings.empty());
}

}  // namespace
}  // namespace kv

// TPDFParser's reading steps against a scripted engine: what it gathers, what
// it keeps when the engine fails part way, and the code page at the border.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "parser/UPDFParser.h"
#include "tests/ScriptedEngine.h"
#include "util/CodePage.h"
#include "util/TextUtils.h"

namespace kv {
namespace {

using test::TScript;
using test::TScriptedEngine;

// Each load calls the factory that MakeParser passes, which builds a TScriptedEngine from Script
// at that moment, so edits to Script between two loads reach the second engine.
class PDFParserTest : public ::testing::Test {
 protected:
  // The code page is set before every test because the expected strings are Windows-1252 bytes;
  // the code page test switches to UTF-8 and sets it back.
  void SetUp() override { SetProcessCodePage(CP_WINDOWS_1252); }
  TPDFParser MakeParser() {
    // The lambda captures this, so a parser made here must not outlive the fixture.
    return TPDFParser([this] { return std::make_unique<TScriptedEngine>(Script); });
  }
  TScript Script;
};

TEST_F(PDFParserTest, GathersPagesAfterALeadingBreakAndSkipsPagesWithoutHandle) {
  // The parser puts a line break before each page that has text, and the std::nullopt page adds
  // nothing, not even that break. So "\r\n" + "Kopf\r\n  Zeile\r\n" + "\r\n" + "Fuss" splits into
  // "", "Kopf", "  Zeile", "", "Fuss".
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
  // Each set is one document's pages. The empty set stands for a document without pages, and
  // several sets put a CR or LF at the end or start of a page, next to the break added before the
  // following page.
  const std::vector<std::vector<std::u16string>> pageSets = {
      {u"a\r", u"\nb"}, {u"x\r\n", u"y"}, {u"", u""},          {u"\n", u"\r"},
      {u"end\r"},       {u"a\rb\nc"},     {u"\r\n\r\n", u"z"}, {},
  };
  // whole joins the pages as the parser gathers them, each after a CRLF, and splitting it in one
  // SetText call gives the lines the parser must produce.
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
  // Had the page text been read, this throw would have set LoadError, so the empty error shows
  // that ReadPageText = false skips the text step.
  Script.ThrowAtPage = 1;  // never reached
  TPDFParser parser = MakeParser();
  parser.ReadPageText = false;
  parser.LoadDocument("f.pdf");
  EXPECT_TRUE(parser.LoadError.empty());
  EXPECT_EQ(parser.FormFields.Strings, (std::vector<std::string>{"A=1", "B=2"}));
  EXPECT_TRUE(parser.TextLines.Strings.empty());
}

// FieldTitles joins every title but the last field's and skips empty ones: A, "", B, C give "AB".
// The layout key is ElfHash of those titles, and the assignment file is that number followed by
// ".json".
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

// The throw at page 2 keeps only the leading break and page one. The fields are still listed, and
// the engine's message becomes LoadError.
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
  // A flag raised before the load stops it before any page. OnPageText raises it as the script
  // hands out the given page, so that page is kept and the next one is not read.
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
    // The callback holds parser and c by reference, and both live through this iteration's load;
    // each iteration sets a new callback.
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
  // The titles "AB" show that the first two fields were taken before the throw. The text is empty
  // although the script has a page.
  EXPECT_EQ(parser.FieldTitles, "AB");
  EXPECT_EQ(parser.FormFields.Strings, (std::vector<std::string>{"A=1", "B=2"}));
  EXPECT_TRUE(parser.TextLines.Strings.empty());
  EXPECT_EQ(parser.Outcome.Result, TLoadResult::Failed);
  // A field list cut short is no layout: no key, no assignment.
  EXPECT_EQ(parser.AssignmentFileName, "");
}

// How a load ended, for callers to switch on; the fields of before are told
// from it.
TEST_F(PDFParserTest, OutcomeTellsHowTheLoadEnded) {
  using R = TLoadResult;
  // These texts go into the engine's FieldError and StopWarning. A FieldError with a newline gives
  // one Warning per line, while LoadError keeps the lines joined by "\n".
  const std::string fieldsCut = "Formularfelder nicht ganz gelesen";
  const std::string embeddedLeftOut = "Eingebettete Datei zu gro\xDF";
  const std::string timeStop = "Der Seitentext endet vor Seite 2 von 3: Zeitlimit";
  // Lines counts the page-text lines. Three pages read give "", "eins", "zwei", "drei", so 4. A
  // stop or failure at page 2 leaves "", "eins", so 2.
  const struct Case {
    const char* Name;
    std::function<void(TScript&, TPDFParser&)> Set;
    R Result;
    TPdfOpenFailure Failure;
    std::string Error;
    std::vector<std::string> Warnings;
    std::string LoadError;
    int Lines;  // of the page text, kept whatever happened
  } cases[] = {
      {"read whole", [](TScript&, TPDFParser&) {}, R::Ok, TPdfOpenFailure::None, "", {}, "", 4},
      {"parts left out, one per entry",
       [&](TScript& s, TPDFParser&) {
         s.FieldError = AnsiToWide(fieldsCut + "\n" + embeddedLeftOut);
       },
       R::Ok,
       TPdfOpenFailure::None,
       "",
       {fieldsCut, embeddedLeftOut},
       fieldsCut + "\n" + embeddedLeftOut,
       4},
      {"not opened",
       [](TScript& s, TPDFParser&) {
         s.Opens = false;
         s.OpenError = u"Kennwort n\u00f6tig";
         s.Failure = TPdfOpenFailure::Password;
       },
       R::NotOpened,
       TPdfOpenFailure::Password,
       "Kennwort n\xF6tig",
       {},
       "Kennwort n\xF6tig",
       0},
      {"failed after opening",
       [](TScript& s, TPDFParser&) { s.ThrowAtPage = 2; },
       R::Failed,
       TPdfOpenFailure::None,
       "Seite kaputt",
       {},
       "Seite kaputt",
       2},
      {"cancelled",
       [](TScript& s, TPDFParser& p) {
         // This runs for every page, so the flag is raised only while page 1 is handed out. The
         // message therefore counts one page of three.
         s.OnPageText = [&p](int page) { p.CancelRequested = page == 1; };
       },
       R::Cancelled,
       TPdfOpenFailure::None,
       "",
       {"Das Laden wurde nach Seite 1 von 3 abgebrochen."},
       "Das Laden wurde nach Seite 1 von 3 abgebrochen.",
       2},
      {"stopped by the engine",
       [&](TScript& s, TPDFParser&) {
         s.FieldError = AnsiToWide(fieldsCut);
         s.StopAtPage = 2;
         s.StopWarning = AnsiToWide(timeStop);
       },
       R::Stopped,
       TPdfOpenFailure::None,
       "",
       {fieldsCut, timeStop},
       fieldsCut + "\n" + timeStop,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Script is reset for each case because an earlier case may have left Opens, ThrowAtPage or a
    // callback set.
    Script = {};
    Script.Pages = {u"eins", u"zwei", u"drei"};
    TPDFParser parser = MakeParser();
    c.Set(Script, parser);
    parser.LoadDocument("o.pdf");
    const TLoadOutcome& outcome = parser.Outcome;
    EXPECT_EQ(outcome.Result, c.Result);
    EXPECT_EQ(outcome.OpenFailure, c.Failure);
    EXPECT_EQ(outcome.Error, c.Error);
    EXPECT_EQ(outcome.Warnings, c.Warnings);
    EXPECT_EQ(parser.TextLines.Count(), c.Lines);
    EXPECT_EQ(parser.LoadError, c.LoadError);
    EXPECT_EQ(parser.DocumentOpened, c.Result != R::NotOpened);
    EXPECT_EQ(parser.OpenFailure, c.Failure);
    EXPECT_EQ(parser.TextStopped, c.Result == R::Cancelled || c.Result == R::Stopped);
    EXPECT_EQ(parser.LoadCancelled, c.Result == R::Cancelled);
    EXPECT_FALSE(parser.CancelRequested);
  }
}

TEST_F(PDFParserTest, AFileThatDoesNotOpenClearsTheListsButKeepsTheLayout) {
  Script.Pages = {u"Text"};
  Script.Fields = {{u"A", u"1"}, {u"B", u"2"}};
  TPDFParser parser = MakeParser();
  parser.LoadDocument("gut.pdf");
  // Fields A and B give the titles "A", because the last field is left out.
  ASSERT_EQ(parser.FieldTitles, "A");
  Script.Opens = false;
  // After this failed open the page and field lists are emptied, but FieldTitles and the
  // assignment name still belong to gut.pdf.
  parser.LoadDocument("kaputt.pdf");
  EXPECT_FALSE(parser.DocumentOpened);
  EXPECT_EQ(parser.LoadError, "kaputt");
  EXPECT_EQ(parser.FileName, "kaputt.pdf");
  EXPECT_TRUE(parser.TextLines.Strings.empty());
  EXPECT_TRUE(parser.FormFields.Strings.empty());
  EXPECT_FALSE(parser.AssignmentFound);
  EXPECT_EQ(parser.FieldTitles, "A");
  EXPECT_EQ(parser.AssignmentFileName, std::to_string(ElfHash("A")) + ".json");
  // The factory ran once for each LoadDocument call.
  EXPECT_EQ(Script.Instances, 2);  // a fresh engine per document
}

TEST_F(PDFParserTest, TextsCrossTheCodePageBorderBothWays) {
  Script.Fields = {{u"Gr\u00f6\u00dfe \u20ac \u03a9", u"\u00e4\u4e2d"}};
  Script.Pages = {u"\u00c4rger \u03a9"};
  TPDFParser parser = MakeParser();
  // The path is given as Windows-1252 bytes and must reach the engine as UTF-16. The literal is
  // split so that the hex escape \xfc does not also take in the following "f".
  parser.LoadDocument(
      "C:\\Pr\xfc"
      "fung.pdf");
  ASSERT_EQ(Script.OpenedPaths.size(), 1u);
  EXPECT_EQ(Script.OpenedPaths[0], u"C:\\Pr\u00fcfung.pdf");
  // Characters that have a Windows-1252 byte (ö, ß, € as 0x80, ä) keep that byte, and Ω and 中
  // become "?".
  EXPECT_EQ(parser.FormFields.Strings, (std::vector<std::string>{"Gr\xf6\xdf"
                                                                 "e \x80 ?=\xe4?"}));
  EXPECT_EQ(parser.TextLines.Strings, (std::vector<std::string>{"", "\xc4rger ?"}));

  // The same under UTF-8, with a character outside the basic plane.
  SetProcessCodePage(CP_UTF8);
  // Under CP_UTF8, U+1F600 (a surrogate pair in UTF-16) must come out as a single four-byte UTF-8
  // sequence, not as two.
  Script.Pages = {u"a\u00e4b \U0001F600c\u03a9"};
  parser.LoadDocument("u.pdf");
  // The code page is set back right after the load, before the checks.
  SetProcessCodePage(CP_WINDOWS_1252);
  EXPECT_EQ(parser.TextLines.Strings, (std::vector<std::string>{"",
                                                                "a\xc3\xa4"
                                                                "b \xf0\x9f\x98\x80"
                                                                "c\xce\xa9"}));
}

TEST_F(PDFParserTest, AMissingOrFailingEngineRaisesNothing) {
  // An empty factory gives no engine. The load then ends as NotOpened, with OpenFailure None and a
  // non-empty LoadError, and nothing is thrown.
  TPDFParser noEngine{TPdfEngineFactory{}};
  noEngine.LoadDocument("x.pdf");
  EXPECT_FALSE(noEngine.DocumentOpened);
  EXPECT_EQ(noEngine.Outcome.Result, TLoadResult::NotOpened);
  EXPECT_EQ(noEngine.Outcome.OpenFailure, TPdfOpenFailure::None);
  EXPECT_FALSE(noEngine.LoadError.empty());
  // A factory that throws std::bad_alloc must not let the exception out of LoadDocument. The load
  // ends unopened and without text.
  TPDFParser throwing{[]() -> std::unique_ptr<IPdfEngine> { throw std::bad_alloc(); }};
  throwing.LoadDocument("x.pdf");
  EXPECT_FALSE(throwing.DocumentOpened);
  EXPECT_TRUE(throwing.TextLines.Strings.empty());
}

}  // namespace
}  // namespace kv

// The poppler engine on real files: the fixtures the build writes and the
// shared corpus. pdftotext -layout is the oracle for every page's text.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "parser/UPDFParser.h"
#include "util/CodePage.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

std::string Fixture(const std::string& name) {
  return std::string(KV_PARSER_FIXTURES) + "/" + name;
}

// Runs a command and returns its stdout; exit status through *status.
std::string Capture(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return out;
  }
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  *status = ::pclose(pipe);
  return out;
}

std::string Quote(const std::string& path) {
  std::string quoted = "'";
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The pages as pdftotext -layout gives them, in the engine's form: the page's
// form feed gone, LF turned into CR LF. Empty when pdftotext fails.
std::vector<std::u16string> OraclePages(const std::string& path, bool* ok) {
  int status = 0;
  std::string text = Capture("pdftotext -q -layout " + Quote(path) + " - 2>/dev/null", &status);
  *ok = status == 0;
  std::vector<std::u16string> pages;
  std::u16string page;
  for (char16_t c : Utf8ToUtf16(text)) {
    if (c == u'\f') {
      pages.push_back(page);
      page.clear();
    } else {
      if (c == u'\n') page += u'\r';
      page += c;
    }
  }
  return pages;
}

// All pages at once on `workers` threads; with one, also page by page.
void ExpectTextMatchesOracle(const std::string& path, int workers) {
  SCOPED_TRACE(path);
  bool oracleOk = false;
  std::vector<std::u16string> expected = OraclePages(path, &oracleOk);
  std::unique_ptr<IPdfEngine> engine = CreateDefaultPdfEngine();
  int document = engine->OpenDocument(Utf8ToUtf16(path), u"");
  if (!oracleOk) {
    // What pdftotext cannot read does not open here either.
    EXPECT_EQ(document, 0);
    EXPECT_FALSE(engine->LastError().empty());
    return;
  }
  ASSERT_NE(document, 0) << Utf16ToUtf8(engine->LastError());
  ASSERT_EQ(engine->PageCount(document), static_cast<int>(expected.size()));
  for (int number = 1; workers == 1 && number <= engine->PageCount(document); ++number) {
    SCOPED_TRACE("page " + std::to_string(number));
    int page = engine->FindPage(document, number);
    ASSERT_NE(page, 0);
    EXPECT_EQ(Utf16ToUtf8(engine->PageText(document, page, PageTextLayout)),
              Utf16ToUtf8(expected[static_cast<size_t>(number - 1)]));
  }

  // Parsed from memory, and from the file as large files are.
  for (long long inMemory : {64LL << 20, 0LL}) {
    SCOPED_TRACE(inMemory ? "in memory" : "from the file");
    std::unique_ptr<IPdfEngine> together = CreateDefaultPdfEngine();
    TPdfReadLimits limits;
    limits.TextWorkers = workers;
    limits.InMemoryBytes = inMemory;
    together->SetReadLimits(limits);
    document = together->OpenDocument(Utf8ToUtf16(path), u"");
    ASSERT_NE(document, 0);
    std::vector<std::u16string> pages;
    together->PagesText(document, PageTextLayout, [&pages](int number, std::u16string text) {
      EXPECT_EQ(number, static_cast<int>(pages.size()) + 1);
      pages.push_back(std::move(text));
      return true;
    });
    EXPECT_FALSE(together->TextStopped());
    ASSERT_EQ(pages.size(), expected.size());
    for (size_t i = 0; i < pages.size(); ++i)
      EXPECT_EQ(Utf16ToUtf8(pages[i]), Utf16ToUtf8(expected[i])) << "page " << i + 1;
  }
}

class PdfEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { SetProcessCodePage(CP_WINDOWS_1252); }
  void TearDown() override { SetProcessCodePage(CP_WINDOWS_1252); }
};

// The page text is the same however many threads lay it out.
class PdfEngineWorkersTest : public PdfEngineTest, public ::testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(Workers, PdfEngineWorkersTest, ::testing::Values(1, 2, 4),
                         [](const auto& info) { return std::to_string(info.param); });

TEST_P(PdfEngineWorkersTest, FixturePagesMatchPdftotextLayout) {
  // twopages: a table line, a gap of empty lines, and a turned page whose text
  // lies partly outside its crop box.
  for (const char* name : {"twopages.pdf", "form.pdf", "onefield.pdf", "form-owner.pdf"})
    ExpectTextMatchesOracle(Fixture(name), GetParam());
}

TEST_P(PdfEngineWorkersTest, CorpusPagesMatchPdftotextLayout) {
  const fs::path corpus = KV_CORPUS_DIR;
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(corpus))
    if (entry.path().extension() == ".pdf" &&
        entry.path().filename().string().rfind("stress__", 0) != 0)
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) ExpectTextMatchesOracle(file.string(), GetParam());
}

TEST_F(PdfEngineTest, FormFieldsFollowTheFieldTree) {
  const std::vector<std::string> expected = {
      "Kunde=Mustermann",
      "Kunde.Name=Mustermann",  // inherits type and value
      "Kunde.Ort=Berlin",
      "Kunde.Ort.=Berlin",  // widget-only kid: parent's title and "."
      "Bezahlt=Yes",        // a check box's widgets are not listed
      "Leer=Off",
      "Versand=Express",
      "Farben=Rot\rBlau",
      "Notiz=Zeile 1\r\nZeile 2",
      "Gr\xf6\xdf"
      "e \x80 ?=\xe4 ?",  // outside Windows-1252: "?"
      "Knopf=",
      "Knopf.Oben=",
      "Unterschrift=<< /M (D:20240101120000Z) /Name (Erika) /Type /Sig >>",
      "Ohne=",
      ".a=leer",  // the parent without a name is not listed, its kid is
      "Menge=12",
  };
  // The same form, once plain and once encrypted with an owner password only.
  for (const char* name : {"form.pdf", "form-owner.pdf"}) {
    SCOPED_TRACE(name);
    TPDFParser parser;
    parser.LoadDocument(Fixture(name));
    ASSERT_TRUE(parser.DocumentOpened) << parser.LoadError;
    EXPECT_EQ(parser.FormFields.Strings, expected);
    EXPECT_EQ(parser.FieldTitles,
              "KundeKunde.NameKunde.OrtKunde.Ort.BezahltLeerVersandFarbenNotizGr\xf6\xdf"
              "e \x80 ?KnopfKnopf.ObenUnterschriftOhne.a");
    EXPECT_EQ(parser.TextLines.Strings.at(0), "");
    EXPECT_EQ(parser.TextLines.Strings.at(1), "Bestellformular");
  }
}

TEST_F(PdfEngineTest, SmallFormsAndLoopsInKids) {
  TPDFParser parser;
  parser.LoadDocument(Fixture("onefield.pdf"));
  EXPECT_EQ(parser.FormFields.Strings, (std::vector<std::string>{"Einzig=1"}));
  EXPECT_EQ(parser.FieldTitles, "");
  EXPECT_EQ(parser.AssignmentFileName, "0.json");

  // Kids that lead back to the field itself and to its parent: each field once.
  parser.LoadDocument(Fixture("loop.pdf"));
  EXPECT_TRUE(parser.DocumentOpened);
  EXPECT_EQ(parser.FormFields.Strings, (std::vector<std::string>{"A=1", "A.B=1", "C=3"}));

  // A document without a form.
  parser.LoadDocument(Fixture("twopages.pdf"));
  EXPECT_TRUE(parser.FormFields.Strings.empty());
  EXPECT_EQ(parser.FieldTitles, "");
}

// Button states are PDF names: their #xx escapes are bytes, UTF-8 here.
// Each field reports the page and rectangle of its first widget.
TEST_F(PdfEngineTest, DecodedStateNamesAndFieldPlaces) {
  TPDFParser parser;
  parser.LoadDocument(Fixture("names.pdf"));
  ASSERT_TRUE(parser.DocumentOpened) << parser.LoadError;
  EXPECT_EQ(parser.FormFields.Strings, (std::vector<std::string>{
                                           "Anrede=kein Eintrag",
                                           "Geschlecht=m\xe4nnlich",
                                           "Ort=Berlin",
                                           "Ort.Zeile=Berlin",
                                           "OhneSeite=",
                                           "Versteckt=x",
                                       }));

  std::unique_ptr<IPdfEngine> engine = CreateDefaultPdfEngine();
  int document = engine->OpenDocument(Utf8ToUtf16(Fixture("names.pdf")), u"");
  ASSERT_EQ(engine->FormFieldCount(document), 6);
  struct Expected {
    int Position;
    double Bottom;  // every widget is 200 x 14 at x 300 on page 2
  } places[] = {{1, 700}, {2, 660}, {3, 640}, {4, 640}, {5, 620}};
  for (const Expected& e : places) {
    SCOPED_TRACE(e.Position);
    TPdfFieldPlace place;
    ASSERT_TRUE(engine->FormFieldPlace(document, e.Position, place));
    EXPECT_EQ(place.Page, 2);
    EXPECT_EQ(place.Left, 300);
    EXPECT_EQ(place.Right, 500);
    EXPECT_EQ(place.Bottom, e.Bottom);
    EXPECT_EQ(place.Top, e.Bottom + 14);
  }
  TPdfFieldPlace none;
  EXPECT_FALSE(engine->FormFieldPlace(document, 6, none));  // no widget at all
  EXPECT_FALSE(engine->FormFieldPlace(document, 7, none));
  EXPECT_EQ(none.Page, 0);
  EXPECT_TRUE(engine->LastError().empty());
}

TEST_F(PdfEngineTest, FilesThatDoNotOpenGiveNothing) {
  fs::create_directories(Fixture("ordner.pdf"));
  struct Case {
    const char* Name;
    std::string Reason;
  } cases[] = {
      {"userpw.pdf", "das PDF ist durch ein Kennwort gesch\xfctzt"},
      {"truncated.pdf",
       "keine lesbare PDF-Datei (besch\xe4"
       "digt oder kein PDF)"},
      {"notapdf.pdf",
       "keine lesbare PDF-Datei (besch\xe4"
       "digt oder kein PDF)"},
      {"fehlt.pdf", "Datei nicht gefunden"},
      {"ordner.pdf", "ist ein Ordner, keine Datei"},
  };
  TPDFParser parser;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    parser.LoadDocument(Fixture("form.pdf"));
    ASSERT_FALSE(parser.FormFields.Strings.empty());
    parser.LoadDocument(Fixture(c.Name));
    EXPECT_FALSE(parser.DocumentOpened);
    EXPECT_EQ(parser.LoadError, c.Reason);
    EXPECT_TRUE(parser.TextLines.Strings.empty());
    EXPECT_TRUE(parser.FormFields.Strings.empty());
  }
  // A device or pipe is refused before the reader could block on it.
  parser.LoadDocument("/dev/null");
  EXPECT_FALSE(parser.DocumentOpened);
  EXPECT_EQ(parser.LoadError, "keine gew\xf6hnliche Datei");
}

TEST_F(PdfEngineTest, PathsOutsideAsciiReachTheFile) {
  const fs::path copy = fs::path(KV_PARSER_FIXTURES) /
                        "Gr\xc3\xb6\xc3\x9f"
                        "e.pdf";
  fs::copy_file(Fixture("onefield.pdf"), copy, fs::copy_options::overwrite_existing);
  TPDFParser parser;
  parser.LoadDocument(std::string(KV_PARSER_FIXTURES) +
                      "/Gr\xf6\xdf"
                      "e.pdf");  // Windows-1252
  EXPECT_TRUE(parser.DocumentOpened) << parser.LoadError;
  EXPECT_EQ(parser.FormFields.Strings, (std::vector<std::string>{"Einzig=1"}));
}

}  // namespace
}  // namespace kv

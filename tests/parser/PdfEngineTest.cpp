// The poppler engine on real files: the fixtures the build writes and the
// shared corpus. pdftotext -layout is the oracle for every page's text; the
// page's words agree with it.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "parser/UPDFParser.h"
#include "pdf/PdfStopText.h"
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

struct TPageRead {
  std::u16string Text;
  TPdfPageWords Words;
};

// Every page's text and words, in process or through the reader process;
// the engine's warnings through *warnings.
std::vector<TPageRead> ReadWords(const std::string& path, bool inProcess, int workers,
                                 std::u16string* warnings = nullptr) {
  std::unique_ptr<IPdfEngine> engine =
      inProcess ? CreateInProcessPdfEngine() : CreateDefaultPdfEngine();
  TPdfReadLimits limits;
  limits.TextWorkers = workers;
  limits.PageWords = true;
  engine->SetReadLimits(limits);
  std::vector<TPageRead> pages;
  const int document = engine->OpenDocument(Utf8ToUtf16(path), u"");
  EXPECT_NE(document, 0) << Utf16ToUtf8(engine->LastError());
  engine->PagesTextAndWords(document, PageTextLayout,
                            [&pages](int number, std::u16string text, TPdfPageWords words) {
                              EXPECT_EQ(number, static_cast<int>(pages.size()) + 1);
                              pages.push_back({std::move(text), std::move(words)});
                              return true;
                            });
  EXPECT_FALSE(engine->TextStopped());
  if (warnings) *warnings = engine->LastError();
  return pages;
}

void ExpectSameWords(const TPdfPageWords& a, const TPdfPageWords& b) {
  EXPECT_EQ(a.Width, b.Width);
  EXPECT_EQ(a.Height, b.Height);
  EXPECT_EQ(a.Cut, b.Cut);
  ASSERT_EQ(a.Words.size(), b.Words.size());
  for (size_t i = 0; i < a.Words.size(); ++i) {
    const TPdfWord &x = a.Words[i], &y = b.Words[i];
    EXPECT_TRUE(x.Text == y.Text && x.Left == y.Left && x.Top == y.Top && x.Right == y.Right &&
                x.Bottom == y.Bottom)
        << "word " << i << " " << Utf16ToUtf8(x.Text) << " / " << Utf16ToUtf8(y.Text);
  }
}

// The layout text's words, line by line.
std::vector<std::vector<std::u16string>> LineTokens(const std::u16string& text) {
  std::vector<std::vector<std::u16string>> lines(1);
  std::u16string token;
  for (char16_t c : text + u'\n') {
    if (c != u' ' && c != u'\r' && c != u'\n') {
      token += c;
      continue;
    }
    if (!token.empty()) lines.back().push_back(std::move(token));
    token.clear();
    if (c == u'\n') lines.emplace_back();
  }
  return lines;
}

// Each word is a word of the layout text, found on its line: the words of
// a line lie on one row, each to the right of the one before; of the rows
// that would do, the topmost whose words are not taken yet. On a page whose
// text is all upright, every word of the layout text is one.
void ExpectWordsAgreeWithText(const TPageRead& page, bool allUpright) {
  const std::vector<TPdfWord>& words = page.Words.Words;
  std::vector<bool> used(words.size());
  // The line's words from the one given for its first: the indexes found
  // (words.size() for a word of the text with none).
  auto rowFrom = [&](const std::vector<std::u16string>& line, size_t first) {
    std::vector<size_t> row = {first};
    const TPdfWord* previous = &words[first];
    for (size_t t = 1; t < line.size(); ++t) {
      size_t best = words.size();
      for (size_t i = 0; i < words.size(); ++i) {
        const TPdfWord& word = words[i];
        if (used[i] || word.Text != line[t] || std::find(row.begin(), row.end(), i) != row.end())
          continue;
        if (word.Top < previous->Bottom && previous->Top < word.Bottom &&
            word.Left >= previous->Right - 0.01f &&
            (best == words.size() || word.Left < words[best].Left))
          best = i;
      }
      row.push_back(best);
      if (best < words.size()) previous = &words[best];
    }
    return row;
  };
  int lineNumber = 0;
  for (const std::vector<std::u16string>& line : LineTokens(page.Text)) {
    ++lineNumber;
    // The line's first word that is one (a turned word of the text is none).
    for (size_t start = 0; start < line.size(); ++start) {
      std::vector<size_t> best;
      size_t bestCount = 0;
      for (size_t i = 0; i < words.size(); ++i) {
        if (used[i] || words[i].Text != line[start]) continue;
        std::vector<size_t> row = rowFrom({line.begin() + start, line.end()}, i);
        const size_t count =
            std::count_if(row.begin(), row.end(), [&](size_t at) { return at < words.size(); });
        if (count > bestCount || (count == bestCount && words[i].Top < words[best[0]].Top)) {
          best = row;
          bestCount = count;
        }
      }
      if (best.empty()) continue;
      for (size_t t = 0; t < best.size(); ++t) {
        if (best[t] < words.size())
          used[best[t]] = true;
        else if (allUpright)
          ADD_FAILURE() << "line " << lineNumber << ": no word for \""
                        << Utf16ToUtf8(line[start + t]) << "\"";
      }
      break;
    }
  }
  for (size_t i = 0; i < words.size(); ++i)
    EXPECT_TRUE(used[i]) << "not on its line of the text: \"" << Utf16ToUtf8(words[i].Text)
                         << "\" at " << words[i].Left << ", " << words[i].Top;
  for (const TPdfWord& word : words) {
    EXPECT_LE(word.Left, word.Right);
    EXPECT_LE(word.Top, word.Bottom);
    EXPECT_TRUE(word.Left >= 0 && word.Top >= 0 && word.Left <= page.Words.Width &&
                word.Top <= page.Words.Height)
        << Utf16ToUtf8(word.Text);
  }
}

// Each word is a word of the layout text, as often as it is one there.
void ExpectWordsAreWordsOfText(const TPageRead& page) {
  std::map<std::u16string, int> left;
  for (const auto& line : LineTokens(page.Text))
    for (const std::u16string& token : line) ++left[token];
  for (const TPdfWord& word : page.Words.Words)
    EXPECT_GE(--left[word.Text], 0)
        << "not a word of the text: \"" << Utf16ToUtf8(word.Text) << "\"";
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

// The reader reads the font configuration only for a document that may ask
// for a system font: one with a form or with annotations.
TEST(PdfEngineFonts, SystemFontsOnlyForFormsAndAnnotations) {
  const std::pair<const char*, bool> cases[] = {
      {"form.pdf", true}, {"onefield.pdf", true}, {"twopages.pdf", false}, {"slow.pdf", false}};
  for (const auto& [name, needs] : cases) {
    SCOPED_TRACE(name);
    std::unique_ptr<IPdfEngine> engine = CreateInProcessPdfEngine();
    const int document = engine->OpenDocument(Utf8ToUtf16(Fixture(name)), u"");
    ASSERT_NE(document, 0);
    EXPECT_EQ(engine->MayNeedSystemFonts(document), needs);
  }
}

TEST_P(PdfEngineWorkersTest, FixturePagesMatchPdftotextLayout) {
  // twopages: a table line, a gap of empty lines, and a turned page whose text
  // lies partly outside its crop box.
  for (const char* name : {"twopages.pdf", "form.pdf", "onefield.pdf", "form-owner.pdf"})
    ExpectTextMatchesOracle(Fixture(name), GetParam());
}

// The same words in process and through the reader, as the layout text
// shows them, on printed documents and on pages made to show one case each.
TEST_P(PdfEngineWorkersTest, WordsAreTheSameInBothEnginesAndAgreeWithTheText) {
  struct Case {
    std::string Path;
    bool AllUpright;
  };
  std::vector<Case> cases = {{Fixture("words.pdf"), false}, {Fixture("twopages.pdf"), false}};
  for (const auto& entry : fs::directory_iterator(KV_SOURCE_DIR "/tests/printed/documents"))
    if (entry.path().extension() == ".pdf") cases.push_back({entry.path().string(), true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    const std::vector<TPageRead> here = ReadWords(c.Path, true, GetParam());
    const std::vector<TPageRead> reader = ReadWords(c.Path, false, GetParam());
    ASSERT_EQ(here.size(), reader.size());
    ASSERT_FALSE(here.empty());
    for (size_t page = 0; page < here.size(); ++page) {
      SCOPED_TRACE("page " + std::to_string(page + 1));
      EXPECT_EQ(Utf16ToUtf8(here[page].Text), Utf16ToUtf8(reader[page].Text));
      ExpectSameWords(here[page].Words, reader[page].Words);
      ExpectWordsAgreeWithText(here[page], c.AllUpright);
      EXPECT_FALSE(here[page].Words.Cut);
    }
  }
}

TEST_F(PdfEngineTest, CorpusWordsAreTheSameInBothEnginesAndAgreeWithTheText) {
  const fs::path corpus = KV_CORPUS_DIR;
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(corpus))
    if (entry.path().extension() == ".pdf" &&
        entry.path().filename().string().rfind("stress__", 0) != 0)
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    // What pdftotext cannot read (the damaged files) gives nothing to compare.
    std::unique_ptr<IPdfEngine> probe = CreateInProcessPdfEngine();
    if (probe->OpenDocument(Utf8ToUtf16(file.string()), u"") == 0) continue;
    const std::vector<TPageRead> here = ReadWords(file.string(), true, 2);
    const std::vector<TPageRead> reader = ReadWords(file.string(), false, 2);
    ASSERT_EQ(here.size(), reader.size());
    for (size_t page = 0; page < here.size(); ++page) {
      SCOPED_TRACE("page " + std::to_string(page + 1));
      ExpectSameWords(here[page].Words, reader[page].Words);
      // Not line by line: a line of the layout text may join text from rows
      // a little apart, in the order of their columns.
      ExpectWordsAreWordsOfText(here[page]);
    }
  }
}

// A word printed in two fonts is one word, as in the layout text; a line
// turned a quarter gives none; a page turned by /Rotate is measured as
// shown, and its text drawn turned back reads upright.
TEST_P(PdfEngineWorkersTest, WordsOfAKnownPage) {
  const std::vector<TPageRead> pages = ReadWords(Fixture("words.pdf"), true, GetParam());
  ASSERT_EQ(pages.size(), 2u);
  struct Expected {
    size_t Page;
    std::u16string Text;
    float Left;
    float Baseline;  // from the top, as shown
  } expected[] = {
      {0, u"Menge", 72, 792 - 700}, {0, u"Bezeichnung", 0, 92}, {0, u"Preis", 0, 92},
      {0, u"3", 72, 792 - 680},     {0, u"Fettdruck", 0, 112},  {0, u"9,95", 0, 112},
      {1, u"quer", 72, 300},  // drawn upwards from x 300 on the page turned right
      {1, u"gedruckt", 0, 300},
  };
  std::vector<size_t> next(pages.size());
  for (const Expected& e : expected) {
    SCOPED_TRACE(Utf16ToUtf8(e.Text));
    const std::vector<TPdfWord>& words = pages[e.Page].Words.Words;
    ASSERT_LT(next[e.Page], words.size());
    const TPdfWord& word = words[next[e.Page]++];
    EXPECT_EQ(Utf16ToUtf8(word.Text), Utf16ToUtf8(e.Text));
    if (e.Left > 0) {
      EXPECT_NEAR(word.Left, e.Left, 0.01);
    }
    EXPECT_LT(word.Top, e.Baseline);
    EXPECT_GT(word.Bottom, e.Baseline);
  }
  for (size_t page = 0; page < pages.size(); ++page)
    EXPECT_EQ(next[page], pages[page].Words.Words.size()) << "page " << page + 1;
  EXPECT_EQ(pages[0].Words.Width, 612);
  EXPECT_EQ(pages[0].Words.Height, 792);
  EXPECT_EQ(pages[1].Words.Width, 792);
  EXPECT_EQ(pages[1].Words.Height, 612);
}

// A page of more words than a page may give keeps none, says so, and the
// pages after it keep theirs; its text stays whole.
TEST_P(PdfEngineWorkersTest, PageOfTooManyWordsIsCut) {
  const std::u16string warning = WordsCutText(1, false);
  EXPECT_EQ(Utf16ToUtf8(warning),
            "Seite 1: mehr als 20.000 Wörter, die Tabelle wird nur aus dem Seitentext gelesen.");
  for (bool inProcess : {true, false}) {
    SCOPED_TRACE(inProcess ? "in process" : "reader process");
    std::u16string warnings;
    const std::vector<TPageRead> pages =
        ReadWords(Fixture("manywords.pdf"), inProcess, GetParam(), &warnings);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(pages[0].Words.Cut);
    EXPECT_TRUE(pages[0].Words.Words.empty());
    EXPECT_EQ(pages[0].Words.Width, 3400);
    EXPECT_EQ(LineTokens(pages[0].Text)[1].size(), 200u);
    EXPECT_FALSE(pages[1].Words.Cut);
    EXPECT_EQ(pages[1].Words.Words.size(), 3u);
    EXPECT_EQ(Utf16ToUtf8(warnings), Utf16ToUtf8(warning));
  }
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

// The parser holds one entry of words per page, read with the text only;
// a cut page's warning is one of the load's.
TEST_F(PdfEngineTest, ParserHoldsThePagesWords) {
  TPDFParser parser;
  parser.LoadDocument(Fixture("manywords.pdf"));
  ASSERT_TRUE(parser.DocumentOpened) << parser.LoadError;
  EXPECT_EQ(parser.Outcome.Result, TLoadResult::Ok);
  EXPECT_EQ(parser.LoadError, WideToAnsi(WordsCutText(1, false)));
  ASSERT_EQ(parser.PageWords().size(), 2u);
  EXPECT_EQ(parser.PageFirstLines.size(), 2u);
  EXPECT_TRUE(parser.PageWords()[0].Cut);
  EXPECT_EQ(parser.PageWords()[1].Words.size(), 3u);

  parser.LoadDocument(Fixture("words.pdf"));
  ASSERT_EQ(parser.PageWords().size(), 2u);
  EXPECT_EQ(Utf16ToUtf8(parser.PageWords()[0].Words.at(4).Text), "Fettdruck");
  EXPECT_EQ(parser.LoadError, "");

  parser.ReadPageText = false;
  parser.LoadDocument(Fixture("manywords.pdf"));
  EXPECT_TRUE(parser.PageWords().empty());
  EXPECT_EQ(parser.LoadError, "");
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

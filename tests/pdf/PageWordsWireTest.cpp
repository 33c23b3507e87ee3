// A page's words on their way from the reader process: the encoding both
// sides share, the bounds the receiving side holds them to, and the order
// of the frames that carry them, told by a stand-in reader that writes
// frames made here.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "pdf/IPdfEngine.h"
#include "pdf/PdfReaderProtocol.h"
#include "pdf/PdfStopText.h"
#include "util/CodePage.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

TPdfPageWords SomeWords() {
  TPdfPageWords words;
  words.Width = 595.5f;
  words.Height = 842;
  words.Words = {{u"Menge", 72, 83.5f, 108.75f, 94.25f},
                 {u"Gr\u00f6\u00dfe \U0001F600", 120, 83.5f, 180, 94.25f},
                 {u"", 0, 0, 0, 0}};
  return words;
}

void ExpectEqual(const TPdfPageWords& a, const TPdfPageWords& b) {
  EXPECT_EQ(a.Width, b.Width);
  EXPECT_EQ(a.Height, b.Height);
  EXPECT_EQ(a.Cut, b.Cut);
  ASSERT_EQ(a.Words.size(), b.Words.size());
  for (size_t i = 0; i < a.Words.size(); ++i) {
    EXPECT_TRUE(a.Words[i].Text == b.Words[i].Text);
    EXPECT_EQ(a.Words[i].Left, b.Words[i].Left);
    EXPECT_EQ(a.Words[i].Top, b.Words[i].Top);
    EXPECT_EQ(a.Words[i].Right, b.Words[i].Right);
    EXPECT_EQ(a.Words[i].Bottom, b.Words[i].Bottom);
  }
}

// The encoding written field by field, so that a case can break one.
struct TRawWord {
  uint32_t Units = 1;
  float Box[4] = {1, 2, 3, 4};
};
std::string RawWords(const std::vector<TRawWord>& words, int32_t count, bool cut = false,
                     float width = 612) {
  TFrameWriter out;
  out.U8(cut ? 1 : 0);
  out.F32(width);
  out.F32(792);
  out.I32(count);
  for (const TRawWord& word : words) {
    out.Text(std::u16string(word.Units, u'x'));
    for (float at : word.Box) out.F32(at);
  }
  return out.Payload();
}

TEST(PageWordsWire, WordsComeAsTheyWent) {
  const TPdfPageWords words = SomeWords();
  TPdfPageWords read;
  ASSERT_TRUE(DecodePageWords(EncodePageWords(words), read));
  ExpectEqual(read, words);

  TPdfPageWords cut;
  cut.Cut = true;
  cut.Width = 10;
  ASSERT_TRUE(DecodePageWords(EncodePageWords(cut), read));
  ExpectEqual(read, cut);
}

TEST(PageWordsWire, WordsPastTheBoundsAreRefused) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float infinite = std::numeric_limits<float>::infinity();
  const std::string good = EncodePageWords(SomeWords());
  struct Case {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"more words than a page may give",
       RawWords(std::vector<TRawWord>(MaxPageWords + 1), MaxPageWords + 1)},
      {"a count below zero", RawWords({}, -1)},
      {"more words counted than sent", RawWords({TRawWord{}}, 2)},
      {"bytes after the last word", RawWords({TRawWord{}, TRawWord{}}, 1)},
      {"a word cut short", good.substr(0, good.size() - 1)},
      {"a left that is no number", RawWords({TRawWord{1, {nan, 2, 3, 4}}}, 1)},
      {"a bottom past every number", RawWords({TRawWord{1, {1, 2, 3, infinite}}}, 1)},
      {"left past right", RawWords({TRawWord{1, {5, 2, 3, 4}}}, 1)},
      {"top past bottom", RawWords({TRawWord{1, {1, 5, 3, 4}}}, 1)},
      {"a width past every number", RawWords({}, 0, false, infinite)},
      {"a cut page with words", RawWords({TRawWord{}}, 1, true)},
      {"texts longer than a page's words may be",
       RawWords({TRawWord{MaxPageWordUnits / 2 + 1}, TRawWord{MaxPageWordUnits / 2}}, 2)},
      {"more bytes than any page's words", std::string(MaxPageWordsBytes + 1, '\0')},
      {"a text longer than the bytes", good.substr(0, 14) + std::string(4, '\xff')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TPdfPageWords read;
    EXPECT_FALSE(DecodePageWords(c.Bytes, read));
  }
  // The bounds themselves are within.
  TPdfPageWords read;
  EXPECT_TRUE(DecodePageWords(RawWords(std::vector<TRawWord>(MaxPageWords), MaxPageWords), read));
  EXPECT_TRUE(DecodePageWords(
      RawWords({TRawWord{MaxPageWordUnits / 2}, TRawWord{MaxPageWordUnits / 2}}, 2), read));
}

#ifndef _WIN32

// The frames a reader writes, page by page.
struct TFrames {
  std::string Bytes;

  TFrames& Start(int pages) {
    TFrameWriter open;
    open.U8(0);
    open.I32(pages);
    open.Text(u"");
    Bytes += open.Frame(TReaderFrame::Open);
    TFrameWriter fieldsEnd;
    fieldsEnd.Text(u"");
    Bytes += fieldsEnd.Frame(TReaderFrame::FieldsEnd);
    TFrameWriter eDocument;
    eDocument.U8(1);
    Bytes += eDocument.Frame(TReaderFrame::EDocument);
    TFrameWriter filesEnd;
    filesEnd.Text(u"");
    Bytes += filesEnd.Frame(TReaderFrame::FilesEnd);
    return *this;
  }
  TFrames& Text(int page) {
    TFrameWriter text;
    text.I32(page);
    text.U8(1);
    text.Text(u"Seite " + Utf8ToUtf16(std::to_string(page)) + u"\r\n");
    Bytes += text.Frame(TReaderFrame::PageText);
    return *this;
  }
  // The words in as many pieces as given.
  TFrames& Words(int page, const std::string& words, size_t pieces = 1) {
    const size_t size = (words.size() + pieces - 1) / pieces;
    for (size_t piece = 0; piece < pieces; ++piece) {
      TFrameWriter frame;
      frame.I32(page);
      frame.U8(piece + 1 == pieces ? 1 : 0);
      frame.Raw(std::string_view(words).substr(piece * size, size));
      Bytes += frame.Frame(TReaderFrame::PageWords);
    }
    return *this;
  }
  TFrames& Done() {
    TFrameWriter done;
    done.U8(0);
    done.Text(u"");
    Bytes += done.Frame(TReaderFrame::Done);
    return *this;
  }
};

// A stand-in reader: writes the frames given and keeps its arguments.
class TStandInReader {
 public:
  explicit TStandInReader(const std::string& frames) {
    Dir = fs::temp_directory_path() / ("kv-words-reader-" + std::to_string(::getpid()));
    fs::create_directories(Dir);
    std::ofstream(Dir / "frames", std::ios::binary) << frames;
    const fs::path script = Dir / "reader";
    std::ofstream(script) << "#!/bin/sh\necho \"$@\" >'" << (Dir / "args").string()
                          << "'\nexec cat '" << (Dir / "frames").string() << "' >&3\n";
    fs::permissions(script, fs::perms::owner_all);
    if (const char* named = ::getenv("PDFKONV_READER")) Before = named;
    ::setenv("PDFKONV_READER", script.c_str(), 1);
  }
  ~TStandInReader() {
    ::setenv("PDFKONV_READER", Before.c_str(), 1);
    std::error_code ignored;
    fs::remove_all(Dir, ignored);
  }
  std::string Args() const {
    std::ifstream in(Dir / "args");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  fs::path Dir;
  std::string Before;
};

// A page comes with its words once they came whole and within the bounds;
// words that make no sense where they come end the reading as a reader
// that talks nonsense does, and the page they belong to is not handed
// over.
TEST(PageWordsWire, TheReaderEngineTakesWordsOnlyWhereTheyBelong) {
  const std::string good = EncodePageWords(SomeWords());
  const std::string bad = RawWords({TRawWord{1, {5, 2, 3, 4}}}, 1);
  struct Case {
    const char* Name;
    TFrames Frames;
    bool AskWords;
    int PagesHandedOver;
    bool Whole;
  } cases[] = {
      {"each page's words after its text",
       TFrames().Start(2).Text(1).Words(1, good).Text(2).Words(2, good).Done(), true, 2, true},
      {"words in pieces", TFrames().Start(1).Text(1).Words(1, good, 3).Done(), true, 1, true},
      {"words past the bounds",
       TFrames().Start(2).Text(1).Words(1, good).Text(2).Words(2, bad).Done(), true, 1, false},
      {"words of another page", TFrames().Start(2).Text(1).Words(2, good).Done(), true, 0, false},
      {"words before the text", TFrames().Start(1).Words(1, good).Text(1).Done(), true, 0, false},
      {"the next page before the words", TFrames().Start(2).Text(1).Text(2).Done(), true, 0, false},
      {"done before the words", TFrames().Start(1).Text(1).Done(), true, 0, false},
      {"words not asked for", TFrames().Start(1).Text(1).Words(1, good).Done(), false, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TStandInReader reader(c.Frames.Bytes);
    std::unique_ptr<IPdfEngine> engine = CreateDefaultPdfEngine();
    TPdfReadLimits limits;
    limits.PageWords = c.AskWords;
    engine->SetReadLimits(limits);
    const int document = engine->OpenDocument(u"egal.pdf", u"");
    ASSERT_NE(document, 0) << Utf16ToUtf8(engine->LastError());
    int pages = 0;
    engine->PagesTextAndWords(
        document, PageTextLayout, [&](int number, std::u16string text, TPdfPageWords words) {
          ++pages;
          EXPECT_EQ(number, pages);
          EXPECT_EQ(Utf16ToUtf8(text), "Seite " + std::to_string(number) + "\r\n");
          if (c.AskWords)
            ExpectEqual(words, SomeWords());
          else
            EXPECT_TRUE(words.Words.empty());
          return true;
        });
    EXPECT_EQ(pages, c.PagesHandedOver);
    EXPECT_EQ(engine->TextStopped(), !c.Whole);
    EXPECT_EQ(Utf16ToUtf8(engine->LastError()), c.Whole ? "" : Utf16ToUtf8(ReaderEndedText));
    EXPECT_EQ(reader.Args().find("--words") != std::string::npos, c.AskWords);
  }
}

#endif

}  // namespace
}  // namespace kv

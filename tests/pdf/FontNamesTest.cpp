// Fonts whose CMap names climb out of poppler's data folder: each is refused
// with a warning wherever the document draws with it, and poppler never
// opens the file the name points to. The file is a FIFO, so an open would
// block the reading; a watchdog that finds a reader at the FIFO says so
// (and lets that reader go on).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pdf/IPdfEngine.h"
#include "pdf/PdfFontNames.h"
#include "tests/PdfBytes.h"
#include "util/CodePage.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// Objects numbered from 1 in the order they are added.
struct TPdf {
  std::vector<std::string> Objects;

  int Add(std::string body) {
    Objects.push_back(std::move(body));
    return static_cast<int>(Objects.size());
  }
  int Stream(const std::string& dict, const std::string& data) {
    return Add("<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
               "\nendstream");
  }
  void Write(const fs::path& file, int root) const {
    std::ofstream(file, std::ios::binary) << test::PdfOfObjects(Objects, root);
  }
};

std::string R(int number) {
  return std::to_string(number) + " 0 R";
}

// A PDF name that climbs from poppler's CMap folder to `target`.
std::string ClimbingName(const fs::path& target) {
  std::string name = "/";
  for (int i = 0; i < 8; ++i) name += "..#2F";
  const std::string path = target.string().substr(1);
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      name += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "#%02X", c);
      name += hex;
    }
  }
  return name;
}

const char JapanInfo[] = "<< /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >>";

// A composite font named Boese; `encoding` and `info` in PDF syntax.
std::string CompositeFont(const std::string& encoding, const std::string& info = JapanInfo) {
  return ("<< /Type /Font /Subtype /Type0 /BaseFont /Boese /Encoding " + encoding +
          " /DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Boese "
          "/CIDSystemInfo " +
          info + " /DW 1000 >>] >>");
}

const char Drawn[] = "BT /F2 12 Tf 72 600 Td <00410042> Tj ET\n";

// Where the document draws with the font.
enum class TWhere { Page, FormXObject, Annotation, Type3, FormResources };

// One page with "Bestellung" in Helvetica, and the font at `where`.
// The font in PDF syntax: a reference or the dictionary itself.
void WriteDocument(const fs::path& file, TWhere where,
                   const std::function<std::string(TPdf&)>& makeFont) {
  TPdf pdf;
  const int helvetica = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const std::string font = makeFont(pdf);
  std::string resources = "/Font << /F1 " + R(helvetica);
  std::string content = "BT /F1 12 Tf 72 700 Td (Bestellung) Tj ET\n";
  std::string extra;
  std::string form;
  switch (where) {
    case TWhere::Page:
      resources += " /F2 " + font + " >>";
      content += Drawn;
      break;
    case TWhere::FormXObject: {
      // The form lists itself among its resources: a loop to walk through.
      const int self = static_cast<int>(pdf.Objects.size()) + 1;
      pdf.Stream("/Type /XObject /Subtype /Form /BBox [0 0 600 800] /Resources << /Font << /F2 " +
                     font + " >> /XObject << /Me " + R(self) + " >> >>",
                 Drawn);
      resources += " >> /XObject << /X " + R(self) + " >>";
      content += "/X Do\n";
      break;
    }
    case TWhere::Annotation: {
      const int look = pdf.Stream(
          "/Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /Font << /F2 " + font +
              " >> >>",
          Drawn);
      resources += " >>";
      extra = " /Annots [<< /Type /Annot /Subtype /Stamp /Rect [72 500 272 520] /AP << /N " +
              R(look) + " >> >>]";
      break;
    }
    case TWhere::Type3: {
      const int glyph = pdf.Stream("", "1000 0 0 0 750 750 d1 " + std::string(Drawn));
      resources +=
          " /F3 << /Type /Font /Subtype /Type3 /FontBBox [0 0 750 750] "
          "/FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /a " +
          R(glyph) +
          " >> /Encoding << /Differences [65 /a] >> /FirstChar 65 /LastChar 65 "
          "/Widths [1000] /Resources << /Font << /F2 " +
          font + " >> >> >> >>";
      content += "BT /F3 12 Tf 72 650 Td (A) Tj ET\n";
      break;
    }
    case TWhere::FormResources:
      resources += " >>";
      form = " /AcroForm << /Fields [] /DR << /Font << /F2 " + font + " >> >> >>";
      break;
  }
  const int contents = pdf.Stream("", content);
  const int pages = static_cast<int>(pdf.Objects.size()) + 2;
  const int page =
      pdf.Add("<< /Type /Page /Parent " + R(pages) + " /MediaBox [0 0 612 792] /Resources << " +
              resources + " >> /Contents " + R(contents) + extra + " >>");
  pdf.Add("<< /Type /Pages /Kids [" + R(page) + "] /Count 1 >>");
  pdf.Write(file, pdf.Add("<< /Type /Catalog /Pages " + R(pages) + form + " >>"));
}

struct TCase {
  const char* Name;
  TWhere Where;
  // The font, given the name that climbs to the FIFO.
  std::function<std::string(TPdf&, const std::string& climb)> Font;
  const char* Warning;  // empty: none
  bool Direct = false;  // the font's dictionary stands where it is used
};

const char NameRefused[] =
    "Schrift Boese auf Seite 1 wird nicht gelesen: "
    "ihr Kodierungsname ist unzulässig.";

const TCase Cases[] = {
    {"EncodingName", TWhere::Page,
     [](TPdf&, const std::string& climb) { return CompositeFont(climb); }, NameRefused},
    {"EncodingNameIndirect", TWhere::Page,
     [](TPdf& pdf, const std::string& climb) { return CompositeFont(R(pdf.Add(climb))); },
     NameRefused},
    {"EmbeddedCMapUsesName", TWhere::Page,
     [](TPdf& pdf, const std::string& climb) {
       const int cMap = pdf.Stream(
           "/Type /CMap /CMapName /Eigen /UseCMap " + climb + " /CIDSystemInfo " + JapanInfo,
           "begincmap\nendcmap\n");
       return CompositeFont(R(cMap));
     },
     NameRefused},
    {"EmbeddedCMapContentUsesName", TWhere::Page,
     [](TPdf& pdf, const std::string&) {
       const int cMap =
           pdf.Stream("/Type /CMap /CMapName /Eigen /CIDSystemInfo " + std::string(JapanInfo),
                      "begincmap\n/.. usecmap\nendcmap\n");
       return CompositeFont(R(cMap));
     },
     NameRefused},
    {"EmbeddedCMapUsesItself", TWhere::Page,
     [](TPdf& pdf, const std::string&) {
       const int self = static_cast<int>(pdf.Objects.size()) + 1;
       pdf.Stream("/Type /CMap /CMapName /Eigen /UseCMap " + R(self), "begincmap\nendcmap\n");
       return CompositeFont(R(self));
     },
     "Schrift Boese auf Seite 1 wird nicht gelesen: ihre Kodierung verweist im Kreis oder zu "
     "tief."},
    {"CollectionName", TWhere::Page,
     [](TPdf&, const std::string&) {
       return CompositeFont("/Identity-H",
                            "<< /Registry (Adobe) /Ordering (Japan1/../../x) /Supplement 6 >>");
     },
     "Schrift Boese auf Seite 1 wird nicht gelesen: der Name ihrer Zeichensammlung ist "
     "unzulässig."},
    {"InFormXObject", TWhere::FormXObject,
     [](TPdf&, const std::string& climb) { return CompositeFont(climb); }, NameRefused},
    {"InAnnotationAppearance", TWhere::Annotation,
     [](TPdf&, const std::string& climb) { return CompositeFont(climb); }, NameRefused},
    {"InType3Resources", TWhere::Type3,
     [](TPdf&, const std::string& climb) { return CompositeFont(climb); }, NameRefused},
    {"InFormDefaultResources", TWhere::FormResources,
     [](TPdf&, const std::string& climb) { return CompositeFont(climb); },
     "Schrift Boese des Formulars wird nicht gelesen: ihr Kodierungsname ist unzulässig."},
    {"DirectOnPage", TWhere::Page,
     [](TPdf&, const std::string& climb) { return CompositeFont(climb); }, NameRefused, true},
    {"DirectInFormXObject", TWhere::FormXObject,
     [](TPdf&, const std::string& climb) { return CompositeFont(climb); }, NameRefused, true},
    {"PlainNameIsRead", TWhere::Page,
     [](TPdf&, const std::string&) { return CompositeFont("/UniJIS-UCS2-H"); }, ""},
};

class FontNames : public ::testing::TestWithParam<TCase> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kvfont-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    Dir = pattern;
    Fifo = Dir / "cmap";
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
    Pdf = Dir / "font.pdf";
    const TCase& c = GetParam();
    const std::string climb = ClimbingName(Fifo);
    WriteDocument(Pdf, c.Where, [&](TPdf& pdf) {
      const std::string font = c.Font(pdf, climb);
      return c.Direct ? font : R(pdf.Add(font));
    });
  }
  void TearDown() override { fs::remove_all(Dir); }

  fs::path Dir, Fifo, Pdf;
};

// Reads the whole document while a watchdog looks for a reader at the FIFO.
void ExpectReadWithoutTheFifo(IPdfEngine& engine, const fs::path& pdf, const fs::path& fifo,
                              const TCase& c) {
  std::atomic<bool> done{false};
  std::atomic<bool> opened{false};
  std::thread watchdog([&] {
    while (!done) {
      // Succeeds only while someone has the FIFO open for reading.
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        opened = true;
        ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  TPdfReadLimits limits;
  limits.TimeLimitSeconds = 600;
  engine.SetReadLimits(limits);
  const int document = engine.OpenDocument(Utf8ToUtf16(pdf.string()), u"");
  std::u16string text;
  if (document) {
    engine.LoadDataFiles(document);
    engine.PagesText(document, PageTextLayout, [&text](int, std::u16string page) {
      text += page;
      return true;
    });
  }
  done = true;
  watchdog.join();

  ASSERT_NE(document, 0) << Utf16ToUtf8(engine.LastError());
  EXPECT_FALSE(opened) << "poppler opened the file the font names";
  EXPECT_FALSE(engine.TextStopped()) << Utf16ToUtf8(engine.LastError());
  EXPECT_NE(Utf16ToUtf8(text).find("Bestellung"), std::string::npos);
  const std::string warnings = Utf16ToUtf8(engine.LastError());
  if (*c.Warning)
    EXPECT_NE(warnings.find(c.Warning), std::string::npos) << warnings;
  else
    EXPECT_EQ(warnings.find("Schrift"), std::string::npos) << warnings;
}

TEST_P(FontNames, RefusedInProcess) {
  std::unique_ptr<IPdfEngine> engine = CreateInProcessPdfEngine();
  ExpectReadWithoutTheFifo(*engine, Pdf, Fifo, GetParam());
}

TEST_P(FontNames, RefusedByTheReader) {
  std::unique_ptr<IPdfEngine> engine = CreateDefaultPdfEngine();
  ExpectReadWithoutTheFifo(*engine, Pdf, Fifo, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Fonts, FontNames, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(FontNames, PlainNames) {
  using poppler::IsPlainName;
  for (const char* plain : {"UniJIS-UCS2-H", "Identity-V", "Adobe", "Japan1", "A.B"})
    EXPECT_TRUE(IsPlainName(plain)) << plain;
  for (const std::string& unsafe : std::vector<std::string>{
           "", "../x", "a/b", "..", "a..b", "a\\b", std::string("a\0b", 3), std::string(128, 'a')})
    EXPECT_FALSE(IsPlainName(unsafe)) << unsafe;
  EXPECT_TRUE(IsPlainName(std::string(127, 'a')));
}

}  // namespace
}  // namespace kv

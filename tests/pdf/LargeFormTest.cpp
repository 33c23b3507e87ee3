// A form of 50,000 fields, one widget a page, is read whole: every field
// with its page, by the in-process engine and through the reader.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "pdf/IPdfEngine.h"
#include "tests/PdfBytes.h"
#include "util/CodePage.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

constexpr int FieldCount = 50000;

// Field i (from 0) is a widget on page i + 1; every other one names its
// page by /P, the rest only by the page's /Annots.
void WriteLargeForm(const fs::path& file) {
  std::vector<std::string> objects;  // object n at n - 1
  const int pagesNumber = 2, firstPage = 4, firstField = firstPage + FieldCount;
  std::string kids, fields;
  objects.push_back("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] >> >>");
  objects.push_back("");  // the page tree, filled below
  objects.push_back("<< /Length 0 >>\nstream\n\nendstream");
  for (int i = 0; i < FieldCount; ++i) {
    const std::string page = std::to_string(firstPage + i) + " 0 R";
    const std::string field = std::to_string(firstField + i) + " 0 R";
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 3 0 R "
        "/Annots [" +
        field + "] >>");
    kids += page + " ";
    fields += field + " ";
  }
  for (int i = 0; i < FieldCount; ++i)
    objects.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (F" + std::to_string(i + 1) +
                      ") /V (" + std::to_string(i) + ") /Rect [10 10 50 20]" +
                      (i % 2 == 0 ? " /P " + std::to_string(firstPage + i) + " 0 R" : "") + " >>");
  objects[pagesNumber - 1] =
      "<< /Type /Pages /Count " + std::to_string(FieldCount) + " /Kids [" + kids + "] >>";
  objects[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] >> >>";

  std::ofstream(file, std::ios::binary) << test::PdfOfObjects(objects);
}

TEST(LargeForm, EveryFieldIsReadWithItsPage) {
  const fs::path file =
      fs::temp_directory_path() / ("kv-large-form-" + std::to_string(::getpid()) + ".pdf");
  WriteLargeForm(file);
  struct {
    const char* Name;
    std::unique_ptr<IPdfEngine> (*Create)();
  } const engines[] = {{"in process", CreateInProcessPdfEngine},
                       {"reader", CreateDefaultPdfEngine}};
  for (const auto& e : engines) {
    SCOPED_TRACE(e.Name);
    std::unique_ptr<IPdfEngine> engine = e.Create();
    TPdfReadLimits limits;
    limits.TimeLimitSeconds = 0;
    limits.PageText = false;
    engine->SetReadLimits(limits);
    const int document = engine->OpenDocument(Utf8ToUtf16(file.string()), u"");
    ASSERT_NE(document, 0) << Utf16ToUtf8(engine->LastError());
    ASSERT_EQ(engine->FormFieldCount(document), FieldCount) << Utf16ToUtf8(engine->LastError());
    EXPECT_EQ(engine->LastError(), u"");
    for (int position : {1, 2, FieldCount - 1, FieldCount}) {
      SCOPED_TRACE(position);
      EXPECT_EQ(engine->FormFieldTitle(document, position),
                Utf8ToUtf16("F" + std::to_string(position)));
      EXPECT_EQ(engine->FormFieldValue(document, position),
                Utf8ToUtf16(std::to_string(position - 1)));
      TPdfFieldPlace place;
      ASSERT_TRUE(engine->FormFieldPlace(document, position, place));
      EXPECT_EQ(place.Page, position);
    }
  }
  fs::remove(file);
}

}  // namespace
}  // namespace kv

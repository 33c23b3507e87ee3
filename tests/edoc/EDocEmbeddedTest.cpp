// The embedded files the PDF engine hands over when many or large other
// attachments come before the e-document: the standard names are decoded
// first and reached past every bound on the others.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "pdf/IPdfEngine.h"
#include "tests/edoc/TestPdf.h"
#include "util/CodePage.h"

namespace kv {
namespace {

using test::Deflated;
constexpr auto Pdf = test::OnePagePdf;

// A file: its specification and its stream, as the next two objects.
void AddFile(std::vector<std::string>& objects, const std::string& name, const std::string& bytes) {
  const int stream = static_cast<int>(objects.size()) + 5;  // the object after the spec
  const std::string data = Deflated(bytes);
  objects.push_back("<< /Type /Filespec /F (" + name + ") /UF (" + name + ") /EF << /F " +
                    std::to_string(stream) + " 0 R >> >>");
  objects.push_back("<< /Type /EmbeddedFile /Length " + std::to_string(data.size()) +
                    " /Filter /FlateDecode >>\nstream\n" + data + "\nendstream");
}

const std::string Invoice =
    "<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\"/>";

struct TEmbedded {
  std::vector<std::string> Names;
  std::string Warnings;
};

TEmbedded Embedded(const std::string& name, const std::string& pdf) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream(path, std::ios::binary) << pdf;
  std::unique_ptr<IPdfEngine> engine = CreateInProcessPdfEngine();
  const int document = engine->OpenDocument(Utf8ToUtf16(path), u"");
  EXPECT_NE(document, 0);
  TEmbedded embedded;
  for (const TPdfEmbeddedFile& file : engine->EmbeddedFiles(document))
    embedded.Names.push_back(Utf16ToUtf8(file.Name));
  embedded.Warnings = Utf16ToUtf8(engine->LastError());
  std::remove(path.c_str());
  return embedded;
}

class EDocEmbedded : public ::testing::Test {
 protected:
  void SetUp() override { SetProcessCodePage(CP_UTF8); }
  void TearDown() override { SetProcessCodePage(CP_WINDOWS_1252); }
};

// Three 11 MiB attachments that are no XML use up no bound, and are not
// handed over.
TEST_F(EDocEmbedded, LargeOtherAttachmentsFirst) {
  std::vector<std::string> objects;
  std::string names;
  for (const char* name : {"anhang1.pdf", "anhang2.pdf", "anhang3.pdf", "factur-x.xml"}) {
    names += "(" + std::string(name) + ") " + std::to_string(objects.size() + 4) + " 0 R ";
    AddFile(objects, name,
            std::string(name) == "factur-x.xml"
                ? Invoice
                : "%PDF-1.4\n" + std::string(size_t{11} << 20, '\0'));
  }
  const TEmbedded embedded =
      Embedded("edoc-large-others.pdf",
               Pdf("/Names << /EmbeddedFiles << /Names [" + names + "] >> >>", objects));
  EXPECT_EQ(embedded.Names, std::vector<std::string>{"factur-x.xml"});
  EXPECT_EQ(embedded.Warnings, "");
}

// XML attachments that pass the total before it: the standard name is read
// first, the other that does not fit is named.
TEST_F(EDocEmbedded, StandardNameBeforeTheTotal) {
  const std::string twelve = "<a>" + std::string(size_t{12} << 20, ' ') + "</a>";
  std::vector<std::string> objects;
  std::string af;
  for (const char* name : {"a.xml", "b.xml", "c.xml", "xrechnung.xml"}) {
    af += std::to_string(objects.size() + 4) + " 0 R ";
    AddFile(objects, name, std::string(name) == "xrechnung.xml" ? Invoice : twelve);
  }
  const TEmbedded embedded = Embedded("edoc-total.pdf", Pdf("/AF [" + af + "]", objects));
  EXPECT_EQ(embedded.Names, (std::vector<std::string>{"a.xml", "b.xml", "xrechnung.xml"}));
  EXPECT_EQ(embedded.Warnings,
            "Die eingebetteten Dateien sind zusammen größer als 32 MiB; die Datei \"c.xml\" und "
            "die weiteren wurden nicht gelesen.");
}

// More than 1,000 files, and a name tree of more than 10,000 nodes, before
// the standard name.
TEST_F(EDocEmbedded, ManyFilesAndNodesFirst) {
  std::vector<std::string> objects;
  std::string names;
  for (int i = 0; i < 1001; ++i) {
    const std::string name = "beleg" + std::to_string(i) + ".xml";
    names += "(" + name + ") " + std::to_string(objects.size() + 4) + " 0 R ";
    AddFile(objects, name, "<beleg/>");
  }
  names += "(ZUGFeRD-invoice.xml) " + std::to_string(objects.size() + 4) + " 0 R ";
  AddFile(objects, "ZUGFeRD-invoice.xml", Invoice);
  const TEmbedded many =
      Embedded("edoc-many-files.pdf",
               Pdf("/Names << /EmbeddedFiles << /Names [" + names + "] >> >>", objects));
  ASSERT_EQ(many.Names.size(), 1001u);
  EXPECT_EQ(many.Names.back(), "ZUGFeRD-invoice.xml");
  EXPECT_EQ(many.Warnings,
            "Das PDF hat mehr als 1000 eingebettete Dateien; die weiteren wurden nicht gelesen.");

  // A root with 10,001 empty leaves, the file in the last.
  objects.clear();
  const int leaves = 10001;
  std::string kids;
  for (int i = 0; i < leaves; ++i) {
    kids += std::to_string(5 + i) + " 0 R ";
  }
  objects.push_back("<< /Kids [" + kids + "] >>");  // 4
  for (int i = 0; i + 1 < leaves; ++i) objects.push_back("<< /Names [] >>");
  objects.push_back("<< /Names [(factur-x.xml) " + std::to_string(5 + leaves) + " 0 R] >>");
  AddFile(objects, "factur-x.xml", Invoice);
  const TEmbedded deep =
      Embedded("edoc-many-nodes.pdf", Pdf("/Names << /EmbeddedFiles 4 0 R >>", objects));
  EXPECT_EQ(deep.Names, std::vector<std::string>{"factur-x.xml"});
  EXPECT_EQ(deep.Warnings,
            "Der Namensbaum der eingebetteten Dateien ist zu tief oder zu groß; ein Teil wurde "
            "nicht gelesen.");
}

}  // namespace
}  // namespace kv

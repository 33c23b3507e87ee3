// E-documents in PDFs and through the conversion: embedded files read by the
// real engine from PDFs written here (name-tree order, /AF, bombs, loops),
// the mustang PDFs of the shared corpus, the transfer and pdfkonv.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CliCommand.h"
#include "edoc/EDocWire.h"
#include "import/UKorvesta_JSON_Import.h"
#include "parser/UPDFParser.h"
#include "pdf/IPdfEngine.h"
#include "tests/Corpus.h"
#include "tests/ScriptedEngine.h"
#include "tests/edoc/TestPdf.h"
#include "util/CodePage.h"
#include "util/Errors.h"
#include "util/Settings.h"

namespace kv {
namespace {

// Path of a fixture under the directory given by KV_EDOC_FIXTURES at build time.
std::string Fixture(const std::string& name) {
  return std::string(KV_EDOC_FIXTURES) + "/" + name;
}

// Path of a file in the shared corpus directory given by KV_CORPUS_DIR; tests that use it start
// with KV_SKIP_WITHOUT_CORPUS.
std::string Corpus(const std::string& name) {
  return std::string(KV_CORPUS_DIR) + "/" + name;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

using test::Deflated;
// The objects given to Pdf get numbers from 4 on in order, as the numbered notes in the tests
// show, so references are written by position.
constexpr auto Pdf = test::OnePagePdf;

// /Length is the size of the bytes actually stored, deflated or raw, and /FlateDecode is added
// only when deflating.
std::string Stream(const std::string& bytes, bool deflate) {
  const std::string data = deflate ? Deflated(bytes) : bytes;
  return "<< /Type /EmbeddedFile /Length " + std::to_string(data.size()) +
         (deflate ? " /Filter /FlateDecode" : "") + " >>\nstream\n" + data + "\nendstream";
}

// The name goes into both /F and /UF, and /EF /F refers to the stream object by its number.
std::string FileSpec(const std::string& name, int streamObject) {
  return "<< /Type /Filespec /F (" + name + ") /UF (" + name + ") /EF << /F " +
         std::to_string(streamObject) + " 0 R >> >>";
}

// Writes the bytes into gtest's temp directory and returns the path; the file stays there after
// the test.
std::string WritePdf(const std::string& name, const std::string& bytes) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// XML whose root is no e-document; tests use it for a file that must be passed over.
const std::string UnknownXml = "<?xml version=\"1.0\"?><Rechnungsdaten/>";

class EDocPdf : public ::testing::Test {
 protected:
  // Every test runs with the UTF-8 code page and ',' as decimal separator, which is why prices in
  // the JSON read "39,9"; TearDown puts back only the code page.
  void SetUp() override {
    SetProcessCodePage(CP_UTF8);
    SetDecimalSeparator(',');
  }
  void TearDown() override { SetProcessCodePage(CP_WINDOWS_1252); }

  // Uses a new in-process engine for each call. LastError is read after the listing, because bound
  // messages are reported as warnings while the files are listed.
  std::vector<TPdfEmbeddedFile> Embedded(const std::string& path, std::u16string& warnings) {
    std::unique_ptr<IPdfEngine> engine = CreateInProcessPdfEngine();
    const int document = engine->OpenDocument(Utf8ToUtf16(path), u"");
    EXPECT_NE(document, 0);
    std::vector<TPdfEmbeddedFile> files = engine->EmbeddedFiles(document);
    warnings = engine->LastError();
    return files;
  }

  // Converts the UTF-16 names to UTF-8 so they can be compared with string literals.
  static std::vector<std::string> Names(const std::vector<TPdfEmbeddedFile>& files) {
    std::vector<std::string> names;
    for (const TPdfEmbeddedFile& file : files) names.push_back(Utf16ToUtf8(file.Name));
    return names;
  }
};

// Name tree in its own order (not sorted), then /AF without repeating a file;
// the parser takes the first that holds an e-document.
TEST_F(EDocPdf, NameTreeOrderThenAssociatedFiles) {
  const std::string invoice = FileBytes(Fixture("cii-invoice.xml"));
  const std::string order = FileBytes(Fixture("ubl-order-gbp.xml"));
  // Object 4 is the name-tree root with two leaves. /AF lists 8, which the tree already holds, and
  // 12. factur-x.xml must therefore appear once and bestellung.xml last.
  const std::string path =
      WritePdf("edoc-order.pdf", Pdf("/Names << /EmbeddedFiles 4 0 R >> /AF [8 0 R 12 0 R]",
                                     {"<< /Kids [5 0 R 6 0 R] >>",  // 4: root with two leaves
                                      "<< /Names [(zz-notiz.xml) 7 0 R] >>",  // 5
                                      "<< /Names [(factur-x.xml) 8 0 R] >>",  // 6
                                      FileSpec("zz-notiz.xml", 9),            // 7
                                      FileSpec("factur-x.xml", 10),           // 8
                                      Stream(UnknownXml, false),              // 9
                                      Stream(invoice, true),                  // 10
                                      Stream(order, true),                    // 11
                                      FileSpec("bestellung.xml", 11)}));      // 12
  std::u16string warnings;
  const std::vector<TPdfEmbeddedFile> files = Embedded(path, warnings);
  // zz-notiz.xml comes first although it sorts after factur-x.xml, so leaf order is kept as
  // written.
  EXPECT_EQ(Names(files),
            (std::vector<std::string>{"zz-notiz.xml", "factur-x.xml", "bestellung.xml"}));
  EXPECT_EQ(warnings, u"");
  ASSERT_EQ(files.size(), 3u);
  // files[1] is factur-x.xml; its Bytes must equal the invoice before deflating.
  EXPECT_EQ(files[1].Bytes, invoice);

  // The parser skips zz-notiz.xml, which is no e-document, and takes factur-x.xml, the first file
  // that holds one.
  TPDFParser parser;
  parser.LoadDocument(path);
  EXPECT_TRUE(parser.DocumentOpened);
  ASSERT_TRUE(parser.EDocument);
  EXPECT_EQ(parser.EDocumentFile, "factur-x.xml");
  EXPECT_EQ(parser.EDocumentBytes, invoice);
  EXPECT_EQ(parser.EDocument->Kind, "Factur-X");
  EXPECT_TRUE(parser.EDocumentGivesLines());
  // XmlFile stays false because the source opened was a PDF.
  EXPECT_FALSE(parser.XmlFile);
}

// A small stream that inflates past the bound is left out with a message and
// never held whole; the next file is still read. So is a set of files that
// passes the total bound together; a name tree that refers to itself ends.
TEST_F(EDocPdf, BoundsOnEmbeddedFiles) {
  const std::string invoice = FileBytes(Fixture("ubl-invoice.xml"));
  // About 20 MiB of spaces. Deflated it stays below 1 MiB (checked next), so only the inflated
  // size passes the 16 MiB bound named in the message.
  const std::string bomb = "<a>" + std::string(size_t{20} << 20, ' ') + "</a>";
  const std::string path = WritePdf(
      "edoc-bomb.pdf",
      Pdf("/Names << /EmbeddedFiles 4 0 R >>",
          {"<< /Kids [4 0 R 5 0 R] >>",  // 4: a loop to itself
           "<< /Names [(bomb.xml) 6 0 R (xrechnung.xml) 7 0 R] >>", FileSpec("bomb.xml", 8),
           FileSpec("xrechnung.xml", 9), Stream(bomb, true), Stream(invoice, true)}));
  EXPECT_LT(FileBytes(path).size(), size_t{1} << 20);
  std::u16string warnings;
  EXPECT_EQ(Names(Embedded(path, warnings)), std::vector<std::string>{"xrechnung.xml"});
  EXPECT_EQ(Utf16ToUtf8(warnings),
            "Die eingebettete Datei \"bomb.xml\" ist entpackt größer als 16 MiB und wurde nicht "
            "gelesen.");

  TPDFParser parser;
  parser.LoadDocument(path);
  ASSERT_TRUE(parser.EDocument);
  EXPECT_EQ(parser.EDocument->Kind, "XRechnung");
  // The skipped file's name also reaches LoadError.
  EXPECT_NE(parser.LoadError.find("bomb.xml"), std::string::npos);

  // Three files of about 12 MiB each that differ by trailing spaces. a and b together stay under
  // 32 MiB, and c would pass it.
  const std::string twelve = "<a>" + std::string(size_t{12} << 20, ' ') + "</a>";
  const std::string many = WritePdf(
      "edoc-many.pdf",
      Pdf("/AF [4 0 R 5 0 R 6 0 R]",
          {FileSpec("a.xml", 7), FileSpec("b.xml", 8), FileSpec("c.xml", 9), Stream(twelve, true),
           Stream(twelve + " ", true), Stream(twelve + "  ", true)}));
  EXPECT_EQ(Names(Embedded(many, warnings)), (std::vector<std::string>{"a.xml", "b.xml"}));
  EXPECT_EQ(Utf16ToUtf8(warnings),
            "Die eingebetteten Dateien sind zusammen größer als 32 MiB; die Datei \"c.xml\" und "
            "die weiteren wurden nicht gelesen.");
}

// Broken XML in a PDF names the file; the PDF is still read as a PDF.
TEST_F(EDocPdf, BrokenEmbeddedXmlKeepsThePdf) {
  // One stream has unclosed tags and the other declares a DTD; both must be refused.
  const std::string path = WritePdf(
      "edoc-broken.pdf",
      Pdf("/Names << /EmbeddedFiles << /Names [(factur-x.xml) 4 0 R (dtd.xml) 6 0 R] >> >>",
          {FileSpec("factur-x.xml", 5), Stream("<rsm:CrossIndustryInvoice><a>", false),
           FileSpec("dtd.xml", 7), Stream("<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>", false)}));
  TPDFParser parser;
  parser.LoadDocument(path);
  EXPECT_TRUE(parser.DocumentOpened);
  EXPECT_FALSE(parser.EDocument);
  // The page text is still read although no e-document was found.
  EXPECT_FALSE(parser.TextLines.Strings.empty());
  // Each reason is prefixed with the quoted file name, and the reasons are joined with a newline
  // in name-tree order.
  EXPECT_EQ(parser.EDocumentMessage,
            "\"factur-x.xml\": Die E-Rechnung ist kein lesbares XML: Start- und Endtag passen "
            "nicht zusammen (bei "
            "Byte 28)\n\"dtd.xml\": Die E-Rechnung enthält eine DTD und wird nicht gelesen.");
}

// With page text off, only the embedded files decide the result. ZugferdDev.de.pdf must yield no
// e-document, and each found one must pass the sum check.
TEST_F(EDocPdf, MustangPdfs) {
  KV_SKIP_WITHOUT_CORPUS();
  struct Case {
    const char* File;
    const char* Kind;  // nullptr: none embedded
    int Items;
    const char* Currency;
  } cases[] = {
      {"mustang__EXTENDED_Fremdwaehrung_wdis_fx-pdfa4.pdf", "Factur-X", 1, "GBP"},
      {"mustang__ORDER-X_EX01_ORDER_FULL_DATA-COMFORT.pdf", "Order-X", 3, "EUR"},
      {"mustang__zugferd_2p1_EXTENDED_PDFA-3A.pdf", "Factur-X", 6, "EUR"},
      {"mustang__ZugferdDev.de.pdf", nullptr, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    TPDFParser parser;
    parser.ReadPageText = false;
    parser.LoadDocument(Corpus(c.File));
    ASSERT_TRUE(parser.DocumentOpened);
    ASSERT_EQ(parser.EDocument != nullptr, c.Kind != nullptr);
    if (!c.Kind) continue;
    EXPECT_EQ(parser.EDocument->Kind, c.Kind);
    EXPECT_EQ(parser.EDocument->Items, c.Items);
    EXPECT_EQ(parser.EDocument->Currency, c.Currency);
    EXPECT_EQ(SumCheckOf(*parser.EDocument).State, TEDocSumState::Match);
    EXPECT_TRUE(StartsLikeXml(parser.EDocumentBytes));
  }
}

// One call to Host.Write: the data sent and the index it was sent under.
struct TSent {
  std::string Data;
  int32_t Index;
};

class EDocTransfer : public EDocPdf {
 protected:
  // The factory reads Script when the parser asks for an engine, so tests fill Script before
  // LoadDocument.
  void SetUp() override {
    EDocPdf::SetUp();
    Parser = std::make_unique<TPDFParser>(
        [this] { return std::make_unique<test::TScriptedEngine>(Script); });
    // Only TAXH is answered, with "19"; every other setting reads empty.
    Parser->Host.ReadSetting = [](const std::string& name) {
      return name == "TAXH" ? std::string("19") : std::string();
    };
    // Each write is recorded and answered with a default TDeliveryResult.
    Parser->Host.Write = [this](const std::string& data, int32_t index, const std::string&) {
      Sent.push_back({data, index});
      return TDeliveryResult{};
    };
  }
  void TearDown() override {
    std::string rest;
    TJSON::OutputDocument("", OutputToText, rest);
    EDocPdf::TearDown();
  }
  // Cuts the last sent document between "\"Parts\":[" (9 characters) and "],\"Adress\"", giving
  // the array's items without brackets.
  std::string Parts() {
    const std::string& doc = Sent.back().Data;
    const size_t from = doc.find("\"Parts\":[") + 9;
    return doc.substr(from, doc.find("],\"Adress\"") - from);
  }

  test::TScript Script;
  std::unique_ptr<TPDFParser> Parser;
  std::vector<TSent> Sent;
  std::vector<std::string> Owned;
};

// The e-document's lines win over a stored assignment; every member is set.
TEST_F(EDocTransfer, EDocumentLinesBeforeTheAssignment) {
  // The fields would give a "Schrauben" line through the saved assignment; the embedded UBL lines
  // must replace it.
  Script.Fields = {{u"Menge", u"2"}, {u"Text", u"Schrauben"}, {u"Preis", u"1"}};
  Script.Embedded = {{u"xrechnung.xml", FileBytes(Fixture("ubl-invoice.xml"))}};
  Parser->LoadDocument("/pdf/rechnung.pdf");
  Parser->SaveAssignment({"Menge", "Text", "Preis"});
  Parser->ConvertAndTransfer({}, "PDF", TransferSendToHost, 1);
  // Two writes: the PDF path under index 16, then the JSON document with the lines.
  ASSERT_EQ(Sent.size(), 2u);
  EXPECT_EQ(Sent[0].Data, "/pdf/rechnung.pdf");
  EXPECT_EQ(Sent[0].Index, 16);
  // The UBL lines in order, with prices in the ',' form set in SetUp and tax rates taken per line.
  EXPECT_EQ(
      Parts(),
      R"({"TypLine":"","Unit":"Std","Quantity":"12","Description1":"Beratung","Number":"B-1",)"
      R"("DeliverNumber":"S-77","Price":"85","TaxRate":"19"},)"
      R"({"TypLine":"","Unit":"","Quantity":"1","Description1":"Rabatt","Number":"",)"
      R"("DeliverNumber":"","Price":"-60","TaxRate":"19"},)"
      R"({"TypLine":"","Unit":"Stk","Quantity":"2","Description1":"Fachbuch","Number":"",)"
      R"("DeliverNumber":"","Price":"39,9","TaxRate":"0"},)"
      R"({"TypLine":"","Unit":"","Quantity":"1","Description1":"Versandkosten","Number":"",)"
      R"("DeliverNumber":"","Price":"6,9","TaxRate":"19"},)"
      R"({"TypLine":"","Unit":"","Quantity":"1","Description1":"Sonderrabatt","Number":"",)"
      R"("DeliverNumber":"","Price":"-20","TaxRate":"19"})");
  EXPECT_NE(Sent[1].Data.find(R"("NettoPrices":true)"), std::string::npos);
  EXPECT_NE(Sent[1].Data.find(R"("Description":"PDF")"), std::string::npos);
}

// Without lines of its own the document leaves the lines to the assignment.
TEST_F(EDocTransfer, MinimumProfileFallsBackToTheAssignment) {
  // A minimum-profile document without lines: EDocumentGivesLines is false, the message says so,
  // and the parts come from the assignment's "Schrauben".
  KV_SKIP_WITHOUT_CORPUS();
  Script.Fields = {{u"Menge", u"2"}, {u"Text", u"Schrauben"}, {u"Preis", u"1"}};
  Script.Embedded = {{u"factur-x.xml", FileBytes(Corpus("edoc/facturFrMinimum.xml"))}};
  Parser->LoadDocument("/pdf/rechnung.pdf");
  Parser->SaveAssignment({"Menge", "Text", "Preis"});
  EXPECT_FALSE(Parser->EDocumentGivesLines());
  EXPECT_NE(Parser->EDocumentMessage.find("enthält keine Positionen"), std::string::npos);
  Parser->ConvertAndTransfer({}, "PDF", TransferSendToHost, 1);
  EXPECT_NE(Parts().find("\"Description1\":\"Schrauben\""), std::string::npos);
}

// A credit note must throw EKVError before anything is written; ADD_FAILURE fires only if no
// exception came.
TEST_F(EDocTransfer, CreditNoteSendsNothing) {
  KV_SKIP_WITHOUT_CORPUS();
  Script.Embedded = {{u"credit.xml", FileBytes(Corpus("edoc/ubl-creditnote.xml"))}};
  Parser->LoadDocument("/pdf/gutschrift.pdf");
  try {
    Parser->ConvertAndTransfer({}, "PDF", TransferSendToHost, 1);
    ADD_FAILURE() << "no error";
  } catch (const EKVError& e) {
    EXPECT_EQ(std::string(e.what()), "Gutschriften werden nicht als Bestellzeilen übernommen.");
  }
  EXPECT_TRUE(Sent.empty());
}

// A pure XML file: never opened as a PDF, its path goes as OUTDATA 16, its
// rendering is the text.
TEST_F(EDocTransfer, PureXmlFile) {
  // A plain XML path is read without the engine, so OpenedPaths stays empty, and TextLines starts
  // with the rendering's heading.
  const std::string path = Fixture("zugferd1-invoice.xml");
  Parser->LoadDocument(path);
  EXPECT_TRUE(Script.OpenedPaths.empty());
  EXPECT_TRUE(Parser->XmlFile);
  EXPECT_TRUE(Parser->DocumentOpened);
  EXPECT_EQ(Parser->TextLines[0], "E-Rechnung (ZUGFeRD)");
  Parser->ConvertAndTransfer({}, "PDF", TransferSendToHost, 1);
  ASSERT_EQ(Sent.size(), 2u);
  EXPECT_EQ(Sent[0].Data, path);
  EXPECT_NE(Parts().find(R"("Quantity":"4","Description1":"Kaffee, ganze Bohne","Number":"K-7")"),
            std::string::npos);

  // A broken one does not open, and says why.
  const std::string broken = WritePdf("edoc-broken.xml", "\xEF\xBB\xBF\n <a><b></a>");
  Parser->LoadDocument(broken);
  EXPECT_FALSE(Parser->DocumentOpened);
  EXPECT_EQ(Parser->LoadError.rfind("Die E-Rechnung ist kein lesbares XML: ", 0), 0u);
  EXPECT_TRUE(Script.OpenedPaths.empty());
}

struct TRun {
  int Code;
  std::string Out;
  std::string Err;
};

// Runs the command line in process with string streams and returns the exit code and both outputs.
TRun Pdfkonv(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int code = cli::RunCli(args, out, err);
  return {code, out.str(), err.str()};
}

// Exit code 0 means the sum matches. Code 3 means a warning, such as a foreign currency or a sum
// that cannot be checked. Code 1 means the document is refused, and for those only Err is checked.
TEST_F(EDocPdf, PdfkonvCheck) {
  KV_SKIP_WITHOUT_CORPUS();
  struct Case {
    std::string File;
    int Code;
    std::string OutStart;  // the first line after the head
    std::string LastLine;
    std::string Err;
  } cases[] = {
      // Amounts in German form whatever the locale; the seller's article
      // number beside the buyer's.
      {Fixture("ubl-invoice.xml"), 0, "1\t12\tStd\tB-1\tS-77\tBeratung\t85,00\t19\t\n",
       "Summe stimmt: 1.026,70", ""},
      {Fixture("ubl-order-gbp.xml"), 3, "1\t3\tStk\tW-1\t\tWidget\t15,00\t20\t\n",
       "Summe stimmt: 42,00", "Beträge in GBP"},
      {Corpus("mustang__ORDER-X_EX01_ORDER_FULL_DATA-COMFORT.pdf"), 0,
       "1\t6\tStk\t654987321\t987654321\tProduct Name\t10,00\t20\t\n", "Summe stimmt: 300,00", ""},
      {Corpus("edoc/ubl-creditnote.xml"), 1, "", "",
       "Gutschriften werden nicht als Bestellzeilen übernommen."},
      {Corpus("edoc/facturFrMinimum.xml"), 1, "", "", "enthält keine Positionen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    TRun run = Pdfkonv({"--utf8", "convert", "--check", "--taxh", "19", "--dbpath",
                        ::testing::TempDir() + "edoc-nodb", c.File});
    EXPECT_EQ(run.Code, c.Code) << run.Err;
    EXPECT_NE(run.Err.find(c.Err), std::string::npos) << run.Err;
    if (c.Code == 1) continue;
    const std::string head =
        "Zeile\tMenge\tEinheit\tNummer\tLief.-Art.-Nr.\tText\tPreis\tSteuersatz\tHinweise\n";
    // Only the header plus the first line and the final line of Out are compared; the lines
    // between are not checked.
    EXPECT_EQ(run.Out.substr(0, head.size() + c.OutStart.size()), head + c.OutStart);
    EXPECT_EQ(run.Out.substr(run.Out.size() - c.LastLine.size() - 1), c.LastLine + "\n");
  }

  // A value that cannot be read, so that the sum cannot be checked.
  const std::string differs = WritePdf(
      "edoc-differs.xml",
      "<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\" "
      "xmlns:cac=\"urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2\" "
      "xmlns:cbc=\"urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2\">"
      "<cac:LegalMonetaryTotal><cbc:TaxExclusiveAmount>9.99</"
      "cbc:TaxExclusiveAmount></cac:LegalMonetaryTotal><cac:InvoiceLine><cbc:InvoicedQuantity>2</"
      "cbc:InvoicedQuantity><cac:Item><cbc:Name>Teil</cbc:Name></cac:Item><cac:Price><cbc:"
      "PriceAmount>5,00</cbc:PriceAmount></cac:Price></cac:InvoiceLine></Invoice>");
  TRun run = Pdfkonv({"--utf8", "convert", "--check", "--taxh", "19", "--dbpath",
                      ::testing::TempDir() + "edoc-nodb", differs});
  EXPECT_EQ(run.Code, 3);
  EXPECT_EQ(run.Out,
            "Zeile\tMenge\tEinheit\tNummer\tLief.-Art.-Nr.\tText\tPreis\tSteuersatz\tHinweise\n"
            "1\t2\t\t\t\tTeil\t\t19\tPreis: Nicht als Zahl lesbar: 5,00\n"
            "Summe nicht prüfbar: Zeile 1: der Preis \"5,00\" ist keine Zahl\n");
}

TEST_F(EDocPdf, PdfkonvXmlAndText) {
  KV_SKIP_WITHOUT_CORPUS();
  const std::string pdf = Corpus("mustang__zugferd_2p1_EXTENDED_PDFA-3A.pdf");
  TPDFParser parser;
  parser.ReadPageText = false;
  parser.LoadDocument(pdf);
  // The xml command must print exactly the bytes the parser found embedded.
  TRun xml = Pdfkonv({"xml", pdf});
  EXPECT_EQ(xml.Code, 0);
  EXPECT_EQ(xml.Out, parser.EDocumentBytes);

  TRun none = Pdfkonv({"xml", Corpus("mustang__ZugferdDev.de.pdf")});
  EXPECT_EQ(none.Code, 1);
  EXPECT_NE(none.Err.find("enthält keine E-Rechnung"), std::string::npos);

  TRun text = Pdfkonv({"--utf8", "text", Fixture("orderx-order.xml")});
  EXPECT_EQ(text.Code, 0);
  // The text command writes CRLF line ends; the first 32 characters cover the heading and the
  // start of the number line.
  EXPECT_EQ(text.Out.substr(0, 32), "E-Bestellung (Order-X)\r\nNummer: ");

  // The JSON of convert carries the XML's numbers with every decimal.
  TRun json = Pdfkonv({"convert", "--taxh", "19", "--dbpath", ::testing::TempDir() + "edoc-nodb",
                       Fixture("cii-invoice.xml")});
  EXPECT_EQ(json.Code, 0) << json.Err;
  // The price 0.123456789 appears as ",123456789": OrderText with ',' keeps all nine decimals and
  // drops the leading zero.
  EXPECT_NE(json.Out.find(R"("Quantity":"616290","Description1":"Strom Arbeitspreis","Number":"",)"
                          R"("DeliverNumber":"","Price":",123456789","TaxRate":"19")"),
            std::string::npos)
      << json.Out;
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// The reader process parses the embedded XML: an e-document it cannot read
// stands between the sources (the strip says so, --check exits 3), and the
// bytes handed on are those of the file that was read, not of another file
// of the same name.
TEST_F(EDocPdf, ReaderProcessParsesTheEmbeddedXml) {
  const std::string invoice = FileBytes(Fixture("cii-invoice.xml"));
  // Two files both named factur-x.xml. The first holds unknown XML and the second the invoice, so
  // the bytes handed on must come from the second, not be looked up by name.
  const std::string twins = WritePdf(
      "edoc-twins.pdf",
      Pdf("/Names << /EmbeddedFiles << /Names [(factur-x.xml) 4 0 R (factur-x.xml) 6 0 R] >> >>",
          {FileSpec("factur-x.xml", 5), Stream(UnknownXml, false), FileSpec("factur-x.xml", 7),
           Stream(invoice, true)}));
  TPDFParser parser;
  parser.ReadPageText = false;
  parser.LoadDocument(twins);
  ASSERT_TRUE(parser.EDocument);
  EXPECT_FALSE(parser.EDocumentUnreadable);
  EXPECT_EQ(parser.EDocumentBytes, invoice);
  const TRun xml = Pdfkonv({"xml", twins});
  EXPECT_EQ(xml.Code, 0);
  EXPECT_EQ(xml.Out, invoice);

  // Mismatched tags in the only embedded file.
  const std::string broken =
      WritePdf("edoc-unreadable.pdf",
               Pdf("/Names << /EmbeddedFiles << /Names [(factur-x.xml) 4 0 R] >> >>",
                   {FileSpec("factur-x.xml", 5),
                    Stream("<rsm:CrossIndustryInvoice xmlns:rsm=\"urn:x\"><a></b>", false)}));
  parser.LoadDocument(broken);
  EXPECT_FALSE(parser.EDocument);
  // EDocumentUnreadable marks that a file was found but could not be read, which EDocument being
  // null alone cannot show.
  EXPECT_TRUE(parser.EDocumentUnreadable);
  EXPECT_NE(parser.EDocumentMessage.find("\"factur-x.xml\": "), std::string::npos)
      << parser.EDocumentMessage;
  const TRun check = Pdfkonv({"--utf8", "convert", "--check", "--taxh", "19", "--dbpath",
                              ::testing::TempDir() + "edoc-nodb", broken});
  // --check must exit with 3 and name the unreadable file in Err.
  EXPECT_EQ(check.Code, 3);
  EXPECT_NE(check.Err.find("Die E-Rechnung im PDF ist nicht lesbar: \"factur-x.xml\""),
            std::string::npos)
      << check.Err;
}

// A cancel reaches the XML's reading too, and the message names that phase.
TEST_F(EDocPdf, CancelWhileTheXmlIsRead) {
  TPDFParser parser;
  // With CancelRequested set before loading, the XML read stops and LoadError names the reading
  // phase.
  parser.CancelRequested = true;
  parser.LoadDocument(Fixture("cii-invoice.xml"));
  EXPECT_FALSE(parser.DocumentOpened);
  EXPECT_EQ(parser.LoadError, "Das Laden wurde beim Lesen der E-Rechnung abgebrochen.");
  // A second load with the same parser succeeds, so the cancel affects only the one load.
  parser.LoadDocument(Fixture("cii-invoice.xml"));
  EXPECT_TRUE(parser.EDocument);
}

// The model crosses the process boundary whole, and bytes that are not a
// whole model are refused rather than read in part.
TEST_F(EDocPdf, ModelCrossesWhole) {
  // Each model is encoded, decoded and encoded again to the same bytes. Every truncation (0, 1,
  // half, one short) and one extra byte must be refused.
  for (const char* name : {"cii-invoice.xml", "ubl-order-gbp.xml", "orderx-order.xml"}) {
    SCOPED_TRACE(name);
    TEDocFound found;
    found.Document = ReadEDocumentFile(Fixture(name)).Document;
    ASSERT_TRUE(found.Document);
    found.FileName = name;
    found.FileIndex = 2;
    found.Messages = "Hinweis";
    const std::string bytes = EncodeEDocFound(found);
    TEDocFound decoded;
    ASSERT_TRUE(DecodeEDocFound(bytes, decoded));
    EXPECT_EQ(EncodeEDocFound(decoded), bytes);
    EXPECT_EQ(decoded.FileIndex, 2);
    EXPECT_EQ(decoded.Document->Lines.size(), found.Document->Lines.size());
    for (size_t cut : {size_t{0}, size_t{1}, bytes.size() / 2, bytes.size() - 1})
      EXPECT_FALSE(DecodeEDocFound(std::string_view(bytes).substr(0, cut), decoded)) << cut;
    EXPECT_FALSE(DecodeEDocFound(bytes + "x", decoded));
  }
}

}  // namespace
}  // namespace kv

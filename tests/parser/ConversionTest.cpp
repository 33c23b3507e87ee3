// From assigned form fields to order lines: the value rules, the conversion
// into the import document, and the transfer to a real korvesta-sim.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../ipc/IpcTestSupport.h"
#include "cli/CliCommand.h"
#include "ipc/IPCClient.h"
#include "ipc/UIPCCalcExChangeServerCommon.h"
#include "parser/UOrderLineRules.h"
#include "parser/UPDFParser.h"
#include "tests/ScriptedEngine.h"
#include "tests/cli/CliRun.h"
#include "util/CodePage.h"
#include "util/Settings.h"
#include "util/TextUtils.h"

namespace kv {
namespace {

using test::TScript;
using test::TScriptedEngine;

// TrimColumn trims blanks at both ends and drops trailing empty rows but keeps those before the
// first title, since row positions count: "\r\nPreis2\r\n" keeps its leading empty row and still
// names row 2.
TEST(OrderLineRules, TrimColumnKeepsLeadingEmptyRows) {
  const struct {
    const char *Column, *Stored;
  } cases[] = {
      {" Menge1\r\nMenge2\r\n\r\n ", "Menge1\r\nMenge2"},
      {"\r\nPreis2\r\n", "\r\nPreis2"},
      {" \t\r\n\r\n  Preis3", "\r\n\r\nPreis3"},
      {"\r\n\r\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Column);
    EXPECT_EQ(TrimColumn(c.Column), c.Stored);
  }
}

// FieldValueFor matches names without regard to case and returns the value of the first match:
// INPUT2 appears twice and gives Schrauben.
TEST(OrderLineRules, FieldValueIgnoresCase) {
  SetProcessCodePage(CP_WINDOWS_1252);
  TStringList fields;
  fields.SetText(
      "INPUT2=Schrauben\r\nStra\xDF"
      "e=x\r\n\xC4nderung=ja\r\nLeer=\r\nINPUT2=zweiter");
  EXPECT_EQ(FieldValueFor(fields, "input2"), "Schrauben");
  EXPECT_EQ(FieldValueFor(fields, "\xE4nderung"), "ja");  // ä finds Ä
  // A present field with an empty value, a missing field and an empty name all give an empty
  // string.
  EXPECT_EQ(FieldValueFor(fields, "Leer"), "");
  EXPECT_EQ(FieldValueFor(fields, "fehlt"), "");
  EXPECT_EQ(FieldValueFor(fields, ""), "");
  // Names match whole: INPUT does not match INPUT2.
  EXPECT_EQ(FieldValueFor(fields, "INPUT"), "");
}

// What the parser would send to Korvesta, in order.
struct TSent {
  std::string Data;
  // The slot index the host hook receives: 16 for the path and 11 for the document in these tests.
  int32_t Index;
  std::string Command;
};

// Each test gets a parser whose host hooks are replaced: settings are answered from Tax with every
// requested name logged, and writes are recorded and answered with a default delivery result.
class Conversion : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProcessCodePage(CP_WINDOWS_1252);
    SetDecimalSeparator(',');
    Parser =
        std::make_unique<TPDFParser>([this] { return std::make_unique<TScriptedEngine>(Script); });
    Parser->Host.ReadSetting = [this](const std::string& name) {
      Asked.push_back(name);
      // Only TAXH has a value; any other setting reads as empty.
      return name == "TAXH" ? Tax : std::string();
    };
    Parser->Host.Write = [this](const std::string& data, int32_t index,
                                const std::string& command) {
      Sent.push_back({data, index, command});
      return TDeliveryResult{};
    };
  }
  void TearDown() override {
    // No document may be left to the next test.
    std::string rest;
    // The text goes into rest and is dropped; only the emptying matters.
    TJSON::OutputDocument("", OutputToText, rest);
  }

  // Each call reloads the document with the given fields and stores the three columns, so one test
  // can try several assignments on the same parser.
  void Load(std::vector<std::pair<std::u16string, std::u16string>> fields, const char* stock,
            const char* text, const char* price) {
    Script.Fields = std::move(fields);
    Parser->LoadDocument("/pdf/auftrag.pdf");
    Parser->SaveAssignment({stock, text, price});  // no folder: kept in memory
  }
  // The document's "Parts" after a press of "Nur übernehmen".
  std::string PartsAfterTransfer() {
    // The last recorded send is the document, since the path is sent first.
    Parser->ConvertAndTransfer({}, "PDF", TransferSendToHost, 1);
    const std::string& doc = Sent.back().Data;
    // 9 is the length of "\"Parts\":[", so the slice starts after the bracket and ends before
    // "],\"Adress\""; a document without lines gives an empty string.
    const size_t from = doc.find("\"Parts\":[") + 9;
    return doc.substr(from, doc.find("],\"Adress\"") - from);
  }

  TScript Script;
  std::unique_ptr<TPDFParser> Parser;
  std::string Tax = "19";
  std::vector<std::string> Asked;
  std::vector<TSent> Sent;
};

// Builds one expected order line with its members in the order the document writes them; tax
// defaults to 19, unit and DeliverNumber to empty.
std::string Line(const char* quantity, const char* text, const char* price, const char* tax = "19",
                 const char* unit = "", const char* deliverNumber = "") {
  return std::string(R"({"TypLine":"","Unit":")") + unit + R"(","Quantity":")" + quantity +
         R"(","Description1":")" + text + R"(","Number":"","DeliverNumber":")" + deliverNumber +
         R"(","Price":")" + price + R"(","TaxRate":")" + tax + "\"}";
}

TEST_F(Conversion, OneLineAndTheMessagesInOrder) {
  Load({{u"INPUT1", u"2"}, {u"INPUT2", u"Schrauben"}, {u"INPUT3", u"9.50"}}, "INPUT1", "INPUT2",
       "INPUT3");
  Parser->ConvertAndTransfer({}, "PDF", TransferSendToHost, 1);
  // Two sends: first the PDF path at index 16, then the document at index 11, both as OUTDATA.
  ASSERT_EQ(Sent.size(), 2u);
  EXPECT_EQ(Sent[0].Data, "/pdf/auftrag.pdf");
  EXPECT_EQ(Sent[0].Index, 16);
  EXPECT_EQ(Sent[0].Command, "OUTDATA");
  // The tax rate is asked once, and nothing but TAXH.
  EXPECT_EQ(Asked, std::vector<std::string>{"TAXH"});
  EXPECT_EQ(Sent[1].Index, 11);
  EXPECT_EQ(Sent[1].Command, "OUTDATA");
  // "9.50" is sent as "9,5": written with the comma set in SetUp and without the trailing zero.
  EXPECT_EQ(Sent[1].Data, R"({"Order":[{"Parts":[)" + Line("2", "Schrauben", "9,5") +
                              R"(],"Adress":[{}],"NettoPrices":true,"TaxImport":false,)"
                              R"("UpdateParts":false,"AppendMode":true}],"Description":"PDF"})");
  // TransferredText keeps exactly the document that was sent.
  EXPECT_EQ(Parser->TransferredText, Sent[1].Data);
}

// M2 and P2 are not among the fields, and T2 is present but empty.
TEST_F(Conversion, RowsFollowTheTextColumn) {
  const std::vector<std::pair<std::u16string, std::u16string>> fields = {
      {u"M1", u"3,5"},     {u"T1", u"Winkel"},       {u"T2", u""},     {u"T3", u"Mutter \xE4"},
      {u"P1", u"1.234,5"}, {u"P3", u"12,50 \x20AC"}, {u"M3", u"5 Stk"}};
  struct Case {
    const char* Name;
    const char *Stock, *Text, *Price;
    std::string Parts;
  } cases[] = {
      {"three text rows, one quantity row", "M1", "T1\r\nT3\r\nt1", "P1",
       Line("3,5", "Winkel", "1234,5") + "," + Line("", "Mutter \xC3\xA4", "") + "," +
           Line("", "Winkel", "")},
      // A unit after the quantity goes to "Unit", a currency after the price
      // is read over.
      {"empty text field gives no line", "M1\r\nM3\r\nM3", "T2\r\nT3\r\nfehlt", "P1\r\nP3",
       Line("5", "Mutter \xC3\xA4", "12,5", "19", "Stk")},
      {"no assignment rows", "", "", "", ""},
  };
  // In the first case each of the three text rows gives a line, t1 finding T1 regardless of case,
  // while only row 1 has a quantity and a price, and 1.234,5 is sent as 1234,5.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // In the second case T2 is empty and fehlt names no field, so only row 2 gives a line, with M3
    // and P3.
    Load(fields, c.Stock, c.Text, c.Price);
    EXPECT_EQ(PartsAfterTransfer(), c.Parts);
  }
}

// The preview's rows and the transfer's document come from one code: for
// every number case, title case and missing field they agree row by row.
TEST_F(Conversion, RowsEqualTheDocumentLines) {
  // Values of both decimal conventions, with units and currency, empty, blank, zero, negative and
  // ambiguous.
  const char* values[] = {"3,5",     "3.5",  "1.234,5", "1,234.5", "12.34,5", "5 Stk", "",
                          "12,50 €", "0,00", "-2",      "2.675",   " ",       "1.234"};
  // Row i gets the fields M, T and P; quantities run through the values in order and prices
  // through the same values shifted by five, so each value is tried both as quantity and price.
  std::vector<std::pair<std::u16string, std::u16string>> fields;
  std::string stock, text, price;
  for (size_t i = 0; i < std::size(values); ++i) {
    const std::string n = std::to_string(i);
    fields.push_back({AnsiToWide("M" + n), Utf8ToUtf16(values[i])});
    // Text is empty for rows 3, 7 and 11, so these rows give no line.
    fields.push_back({AnsiToWide("T" + n), i % 4 == 3 ? u"" : AnsiToWide("Zeile " + n)});
    fields.push_back({AnsiToWide("P" + n), Utf8ToUtf16(values[(i + 5) % std::size(values)])});
    // Stock titles are written in lower case so they must be found regardless of case; rows 4 and
    // 9 name a missing field.
    stock += (i % 5 == 4 ? "fehlt" : "m" + n) + "\r\n";
    // Row 6's text names a missing field.
    text += (i == 6 ? "t-fehlt" : "t" + n) + "\r\n";
    price += "P" + n + "\r\n";
  }
  Load(fields, stock.c_str(), text.c_str(), price.c_str());
  // OrderRows gives one row per text row, whether it gives a line or not.
  const std::vector<TOrderRow> rows = Parser->OrderRows(*Parser->Assignment);
  ASSERT_EQ(rows.size(), std::size(values));

  Parser->ConvertAndTransfer({}, "PDF", TransferSendToHost, 1);
  // Parses the sent document back and walks to Order[0].Parts.
  std::unique_ptr<TKVCustomJSON> doc = TKVJSONText::FromText(Sent.back().Data);
  TKVCustomJSON* parts =
      doc->ItemByKey(std::u16string(u"Order"))->GetChild(0)->ItemByKey(std::u16string(u"Parts"));
  int line = 0;
  for (const TOrderRow& row : rows) {
    SCOPED_TRACE(row.Text.Title);
    // Values that point both ways leave "1.234" and "2.675" ambiguous.
    EXPECT_EQ(row.Quantity.Unreadable || row.Quantity.Ambiguous,
              !row.Quantity.Raw.empty() && row.Quantity.Raw != " " && row.Quantity.Text.empty());
    // Rows without a line are skipped and the line counter moves only on the others, so the k-th
    // member of Parts is compared with the k-th row that gives a line.
    if (!row.GivesLine()) continue;
    TKVCustomJSON* member = parts->GetChild(line++);
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->GetStringByName("Quantity"), row.Quantity.Text);
    EXPECT_EQ(member->GetStringByName("Description1"), row.Text.Text);
    EXPECT_EQ(member->GetStringByName("Price"), row.Price.Text);
    EXPECT_EQ(member->GetStringByName("Unit"), row.Unit);
  }
  // No member of Parts is left without a row.
  EXPECT_EQ(line, parts->GetCount());
  // More than five lines, so the comparison covered more than a handful of rows.
  EXPECT_GT(line, 5);
  EXPECT_FALSE(rows[4].Quantity.Found);  // "fehlt"
  EXPECT_FALSE(rows[6].Text.Found);
  EXPECT_EQ(rows[5].Quantity.Text, "5");  // "5 Stk"
  EXPECT_EQ(rows[5].Unit, "Stk");
  EXPECT_EQ(rows[8].Quantity.Text, "0");     // "0,00"
  EXPECT_TRUE(rows[12].Quantity.Ambiguous);  // "1.234"
}

// Two fields with only T assigned, so every transfer sends the single line "x" and only the tax
// rate varies.
TEST_F(Conversion, TaxRateReadAsItStands) {
  Load({{u"T", u"x"}, {u"U", u""}}, "", "T", "");
  const struct {
    const char* Tax;
    const char* Expected;
  } cases[] = {{"19", "19"}, {"7,5", "7,5"}, {"7.5", ""}, {"", ""}};
  // With the comma as decimal separator, 7,5 is taken as written while 7.5 gives an empty rate; an
  // empty setting gives an empty rate too.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Tax);
    Tax = c.Tax;
    EXPECT_EQ(PartsAfterTransfer(), Line("", "x", "", c.Expected));
  }
}

// Loaded without SaveAssignment and without a data folder, so no assignment exists.
TEST_F(Conversion, WithoutAnyAssignmentADocumentWithoutLines) {
  Script.Fields = {{u"A", u"1"}, {u"B", u"2"}};
  Parser->LoadDocument("/pdf/a.pdf");
  ASSERT_EQ(Parser->Assignment, nullptr);
  EXPECT_EQ(PartsAfterTransfer(), "");
  EXPECT_NE(Parser->Assignment, nullptr);  // an empty one, made by the conversion
}

// The real exchange: the simulator records the path, then the document, both
// byte for byte through the code page; a second press sends the same lines.
// How many exchanges korvesta-sim recorded (one JSON line each).
size_t RecordedLines(const std::string& record) {
  // A record that was never created, as when no simulator ran, counts 0 lines.
  std::ifstream in(record, std::ios::binary);
  size_t lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

TEST(ConversionToKorvesta, TheSimulatorReceivesPathThenDocument) {
  SetProcessCodePage(CP_WINDOWS_1252);
  SetDecimalSeparator(',');
  test::TPrivateTempFolder temp;
  const std::string record = temp.Path() + "/record.jsonl";
  test::TSimProcess sim({"--dbpath", "/daten/", "--taxh", "19", "--record", record,
                         "--service-name", "ConversionSim"});
  ASSERT_TRUE(sim.Started());

  TScript script;
  // The text field holds characters outside ASCII; the expectation below shows them sent in UTF-8.
  script.Fields = {{u"Menge", u"2"},
                   {u"Text",
                    u"Gr\xFC\x00DF"
                    u"e \x20AC"},
                   {u"Preis", u"9.50"}};
  TPDFParser parser([&] { return std::make_unique<TScriptedEngine>(script); });
  // The path itself holds a code-page character, which reaches the record in UTF-8.
  parser.LoadDocument("/pdf/B\xE4r.pdf");
  parser.SaveAssignment({"Menge", "Text", "Preis"});
  parser.ConvertAndTransfer({}, "PDF", TransferSendToHost, 1);
  const std::string first = parser.TransferredText;
  // A second press must send exactly the same document.
  parser.ConvertAndTransfer({}, "PDF", TransferSendToHost, 1);
  EXPECT_EQ(parser.TransferredText, first);
  EXPECT_NE(first.find("\"Description1\":\"Gr\xC3\xBC\xC3\x9F"
                       "e \xE2\x82\xAC\""),
            std::string::npos);
  // The record is read only after the simulator has stopped.
  sim.Stop();

  // Quotes text as a JSON string, escaping quote and backslash, to match how the record holds the
  // sent document.
  auto quoted = [](const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + "\"";
  };
  const std::string pathLine = R"({"command":"OUTDATA","index":16,"data":"/pdf/B)"
                               "\xC3\xA4"
                               R"(r.pdf"})";
  const std::string docLine = R"({"command":"OUTDATA","index":11,"data":)" + quoted(first) + "}";
  std::ifstream in(record, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Two presses give four records in the order path, document, path, document.
  EXPECT_EQ(lines, (std::vector<std::string>{pathLine, docLine, pathLine, docLine}));
}

// How a transfer ends with Korvesta in each of its ways, and what it got:
// the document is never tried where Korvesta is not there, and never sent
// twice.
TEST(ConversionToKorvesta, DeliveryInEveryWayKorvestaBehaves) {
  SetProcessCodePage(CP_WINDOWS_1252);
  SetDecimalSeparator(',');
  // The answer timeout is lowered to 300 ms for these cases and restored at the end.
  const uint32_t savedTimeout = DefaultAnswerTimeout();
  SetDefaultAnswerTimeout(300);
  TScript script;
  script.Fields = {{u"Text", u"Stifte"}, {u"Menge", u"2"}};
  const struct {
    const char* Name;
    std::vector<std::string> Options;  // empty: no Korvesta
    TDelivery Delivery;
    const char* Reason;
    size_t Records;
  } cases[] = {
      {"answers", {"--taxh", "19"}, TDelivery::Delivered, "", 2},
      {"slow", {"--delay-ms", "100"}, TDelivery::Delivered, "", 2},
      {"not running", {}, TDelivery::NotSent, "Korvesta l\xE4uft nicht.", 0},
      {"never answers", {"--never-answer"}, TDelivery::Unconfirmed, "", 2},
      {"hangs up", {"--hang-up"}, TDelivery::Unconfirmed, "", 2},
  };
  // A 100 ms delay is within the 300 ms timeout and counts as delivered; a simulator that never
  // answers or hangs up got both messages, two records, yet the delivery stays unconfirmed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TPrivateTempFolder temp;
    const std::string record = temp.Path() + "/record.jsonl";
    std::unique_ptr<test::TSimProcess> sim;
    // Only cases with options start a simulator; an empty list means the host is not running.
    if (!c.Options.empty()) {
      std::vector<std::string> args = {"--dbpath", "/daten/",        "--record",
                                       record,     "--service-name", "DeliverySim"};
      args.insert(args.end(), c.Options.begin(), c.Options.end());
      sim = std::make_unique<test::TSimProcess>(args);
      ASSERT_TRUE(sim->Started());
    }
    TPDFParser parser([&] { return std::make_unique<TScriptedEngine>(script); });
    parser.LoadDocument("/pdf/a.pdf");
    parser.SaveAssignment({"Menge", "Text", ""});
    const TDeliveryResult result = parser.ConvertAndTransfer({}, "PDF", TransferSendToHost, 1);
    EXPECT_EQ(result.Delivery, c.Delivery);
    // Only a delivery that was not sent carries a reason to compare.
    if (c.Delivery == TDelivery::NotSent) {
      EXPECT_EQ(result.Reason, c.Reason);
    }
    if (sim) sim->Stop();
    // Counting records after Stop shows whether anything was tried: zero where the host is absent.
    EXPECT_EQ(RecordedLines(record), c.Records);
  }
  SetDefaultAnswerTimeout(savedTimeout);
}

// A too large request or a busy pipe means not sent; written but unanswered by the deadline means
// unconfirmed; written and answered means delivered.
TEST(ConversionToKorvesta, DeliveryOfAnExchangeOutcome) {
  TIPCExchangeOutcome tooLarge;
  tooLarge.TooLarge = true;
  EXPECT_EQ(DeliveryOf(tooLarge).Delivery, TDelivery::NotSent);
  EXPECT_NE(DeliveryOf(tooLarge).Reason.find("32 MiB Text"), std::string::npos);
  TIPCExchangeOutcome busy;
  busy.LastErrorCode = WinErrorPipeBusy;
  EXPECT_EQ(DeliveryOf(busy).Delivery, TDelivery::NotSent);
  TIPCExchangeOutcome written;
  written.RequestWritten = true;
  written.DeadlineMissed = true;
  EXPECT_EQ(DeliveryOf(written).Delivery, TDelivery::Unconfirmed);
  TIPCExchangeOutcome answered;
  answered.AnswerReceived = true;
  answered.RequestWritten = true;
  EXPECT_TRUE(DeliveryOf(answered).Delivered());
}

}  // namespace
}  // namespace kv

namespace kv::cli {
namespace {

namespace fs = std::filesystem;

using TRun = test::TCliRun;
constexpr auto Pdfkonv = test::RunPdfkonv;

class ConvertCommand : public ::testing::Test {
 protected:
  // The same per-process temp folder scheme as the assignment store tests, with a comma as decimal
  // separator for the expected numbers.
  void SetUp() override {
    SetProcessCodePage(CP_WINDOWS_1252);
    SetDecimalSeparator(',');
    Root = fs::temp_directory_path() / ("kvconvert" + std::to_string(::getpid()));
    fs::remove_all(Root);
    fs::create_directories(Root);
  }
  void TearDown() override { fs::remove_all(Root); }

  // Stores the columns for the layout of the PDF below the test's data folder.
  void Assign(const std::string& pdf, const std::string& json) {
    TPDFParser parser;
    // Page text is not needed for the key and the host hooks are cleared; the load only names the
    // layout file, which a command run with --dbpath Root then finds.
    parser.ReadPageText = false;
    parser.Host = {};
    parser.AssignmentFolder = TPDFParser::AssignmentFolderFor(Root.string());
    parser.LoadDocument(pdf);
    fs::create_directories(parser.AssignmentFolder);
    std::ofstream(parser.AssignmentFolder + parser.AssignmentFileName, std::ios::binary) << json;
  }

  fs::path Root;
  const std::string Sample = KV_SOURCE_DIR "/samples/bestellformular.pdf";
  // All five rows of the sample: they add up to its printed total.
  const std::string SampleAssignment =
      R"({"Stock":"Menge1\r\nMenge2\r\nMenge3\r\nMenge4\r\nMenge5",)"
      R"("Text":"Artikel1\r\nArtikel2\r\nArtikel3\r\nArtikel4\r\nArtikel5",)"
      R"("Price":"Preis1\r\nPreis2\r\nPreis3\r\nPreis4\r\nPreis5"})";
};

// The sample's price fields hold line totals, as its printed total shows:
// each price is the total over the quantity.
TEST_F(ConvertCommand, SampleWithStoredAssignment) {
  Assign(Sample, SampleAssignment);
  // With the stored assignment the command prints the document and a newline; slashes in the
  // article numbers appear escaped as \/ in the JSON.
  const TRun run = Pdfkonv({"convert", "--dbpath", Root.string(), "--taxh", "19", Sample});
  EXPECT_EQ(run.Code, ExitOk);
  EXPECT_EQ(run.Err, "");
  EXPECT_EQ(run.Out,
            R"({"Order":[{"Parts":[)" + Line("100", "4711-0815\\/A", "12,5") + "," +
                Line("25", "4711-0816\\/B", "4,5") + "," + Line("10", "0815-4711\\/C", "3,99") +
                "," + Line("5", "2026-1213\\/D", "1,49") + "," + Line("1", "7000-0001\\/E", "89") +
                R"(],"Adress":[{}],"NettoPrices":true,"TaxImport":false,)"
                R"("UpdateParts":false,"AppendMode":true}],"Description":"PDF"})"
                "\n");

  // --out writes the same bytes as a file and nothing to standard output.
  const std::string out = (Root / "auftrag.json").string();
  // The file holds the document without the final newline that standard output adds.
  const TRun file =
      Pdfkonv({"convert", "--dbpath", Root.string(), "--taxh", "19", "--out", out, Sample});
  EXPECT_EQ(file.Code, ExitOk);
  EXPECT_EQ(file.Out, "");
  std::ifstream in(out, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}) + "\n", run.Out);
}

TEST_F(ConvertCommand, ErrorsAndMissingAssignment) {
  // A form whose page text holds no table: no line without an assignment.
  const std::string form = KV_PARSER_FIXTURES "/form.pdf";
  // No assignment is stored and the page text gives no table, so the command still succeeds but
  // sends an empty Parts and warns on standard error.
  const TRun none = Pdfkonv({"convert", "--dbpath", Root.string(), "--taxh", "19", form});
  EXPECT_EQ(none.Code, ExitOk);
  EXPECT_NE(none.Out.find(R"("Parts":[])"), std::string::npos);
  EXPECT_NE(none.Err.find("keine Zuweisung gespeichert"), std::string::npos);

  // No file, two files and an empty --out are usage errors; a missing PDF is a failure.
  EXPECT_EQ(Pdfkonv({"convert"}).Code, ExitUsage);
  EXPECT_EQ(Pdfkonv({"convert", Sample, Sample}).Code, ExitUsage);
  EXPECT_EQ(Pdfkonv({"convert", "--out", "", Sample}).Code, ExitUsage);
  EXPECT_EQ(Pdfkonv({"convert", "--dbpath", Root.string(), (Root / "fehlt.pdf").string()}).Code,
            ExitFailure);
}

TEST_F(ConvertCommand, CheckFlagsUnreadableValues) {
  // "1.000" that nothing decides, and a price that is no number.
  const std::string doubtful = KV_PARSER_FIXTURES "/doubtful.pdf";
  Assign(doubtful,
         R"({"Stock":"q1\r\nq2\r\nq3","Text":"t1\r\nt2\r\nt3","Price":"p1\r\np2\r\np3"})");
  const TRun flagged =
      Pdfkonv({"convert", "--check", "--dbpath", Root.string(), "--taxh", "19", doubtful});
  // Exit code 3 marks flagged values; each line is listed with its hints, a doubtful value left
  // empty, and the report ends with the document-total line.
  EXPECT_EQ(flagged.Code, 3);
  EXPECT_EQ(flagged.Out,
            "Zeile\tMenge\tText\tPreis\tSteuersatz\tHinweise\n"
            "1\t\tSchrauben\t12,00\t19\tMenge: Mehrdeutig (Dezimalzeichen des Belegs unklar): "
            "1.000 (Feld q1)\n"
            "2\t2\tMuttern\t\t19\tPreis: Nicht als Zahl lesbar: a. A. (Feld p2)\n"
            "3\t3\tScheiben\t4,00\t19\t\n"
            "Keine Belegsumme gefunden\n");

  // Units and currencies around a form's numbers are read as a table's.
  const std::string units = KV_SOURCE_DIR "/samples/bestellformular-einheiten.pdf";
  Assign(units, R"({"Stock":"Menge1\r\nMenge2\r\nMenge3","Text":"Artikel1\r\nArtikel2\r\n)"
                R"(Artikel3","Price":"Preis1\r\nPreis2\r\nPreis3"})");
  // Every value here reads cleanly, so the exit code is ExitOk; this report has a unit column that
  // the first one lacks.
  const TRun clean =
      Pdfkonv({"convert", "--check", "--dbpath", Root.string(), "--taxh", "19", units});
  EXPECT_EQ(clean.Code, ExitOk);
  EXPECT_EQ(clean.Out,
            "Zeile\tMenge\tEinheit\tText\tPreis\tSteuersatz\tHinweise\n"
            "1\t2\t\tStifte, schwarz\t12,50\t19\t\n"
            "2\t5\tStk\tHefter\t7,45\t19\t\n"
            "3\t1\t\tLocher\t3,20\t19\t\n"
            "Keine Belegsumme gefunden\n");
  // --check and --send exclude each other.
  EXPECT_EQ(Pdfkonv({"convert", "--check", "--send", Sample}).Code, ExitUsage);
}

// --send asks nothing: it exits 0 only when Korvesta received the lines, 3
// where the window would ask (unless --trotzdem), 5 and 6 for the ways a
// delivery fails; what Korvesta recorded shows what went.
TEST_F(ConvertCommand, SendExitsByWhatKorvestaGot) {
  const std::string doubtful = KV_PARSER_FIXTURES "/doubtful.pdf";
  Assign(Sample, SampleAssignment);
  Assign(doubtful, R"({"Stock":"q1\r\nq2","Text":"t1\r\nt2","Price":"p1\r\np2"})");
  // A printed table whose lines do not make its printed total.
  const std::string wrongSum =
      KV_SOURCE_DIR "/tests/printed/documents/12-rechnung-summe-falsch.pdf";
  const uint32_t savedTimeout = DefaultAnswerTimeout();
  SetDefaultAnswerTimeout(300);
  const struct {
    const char* Name;
    std::vector<std::string> Sim;  // empty: no Korvesta
    std::string File;
    bool Anyway;
    int Code;
    const char* Err;  // part of standard error
    size_t Records;
  } cases[] = {
      {"delivered", {"--taxh", "19"}, Sample, false, ExitOk, "", 2},
      {"not running", {}, Sample, false, 5, "Korvesta hat die Bestellzeilen nicht erhalten", 0},
      {"never answers", {"--never-answer"}, Sample, false, 6, "den Empfang nicht best", 2},
      {"flagged values", {"--taxh", "19"}, doubtful, false, 3, "nichts gesendet", 0},
      {"flagged values anyway", {"--taxh", "19"}, doubtful, true, ExitOk, "", 2},
      {"sum differs", {"--taxh", "19"}, wrongSum, false, 3, "Summe weicht ab", 0},
      {"sum differs anyway", {"--taxh", "19"}, wrongSum, true, ExitOk, "", 2},
  };
  // Without a simulator the exit is 5 with no record; a simulator that never answers got both
  // messages but gives 6; flagged values or a differing total stop the send with 3 unless
  // --trotzdem is given.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TPrivateTempFolder temp;
    const std::string record = temp.Path() + "/record.jsonl";
    std::unique_ptr<test::TSimProcess> sim;
    if (!c.Sim.empty()) {
      std::vector<std::string> args = {"--dbpath", Root.string() + "/", "--record", record};
      args.insert(args.end(), c.Sim.begin(), c.Sim.end());
      sim = std::make_unique<test::TSimProcess>(args);
      ASSERT_TRUE(sim->Started());
    }
    std::vector<std::string> args = {"convert",     "--send", "--dbpath",
                                     Root.string(), "--taxh", "19"};
    // --trotzdem sends despite flagged values or a differing total.
    if (c.Anyway) args.push_back("--trotzdem");
    args.push_back(c.File);
    const TRun run = Pdfkonv(args);
    EXPECT_EQ(run.Code, c.Code) << run.Err;
    EXPECT_NE(run.Err.find(c.Err), std::string::npos) << run.Err;
    if (sim) sim->Stop();
    // Two records mean both path and document went; zero that nothing did.
    EXPECT_EQ(RecordedLines(record), c.Records);
  }
  SetDefaultAnswerTimeout(savedTimeout);
  // --trotzdem without --send is a usage error.
  EXPECT_EQ(Pdfkonv({"convert", "--trotzdem", Sample}).Code, ExitUsage);
}

// A file that cannot be written says why, not only that it was not.
TEST_F(ConvertCommand, OutNamesWhyTheFileCannotBeWritten) {
  Assign(Sample, R"({"Stock":"Menge1","Text":"Artikel1","Price":"Preis1"})");
  // The parent folder fehlt is never created, so the output file cannot be opened.
  const std::string missing = (Root / "fehlt" / "auftrag.json").string();
  const TRun run =
      Pdfkonv({"convert", "--dbpath", Root.string(), "--taxh", "19", "--out", missing, Sample});
  EXPECT_EQ(run.Code, ExitFailure);
  // The message goes on after the colon with the reason.
  EXPECT_NE(run.Err.find("kann nicht erstellt werden: "), std::string::npos) << run.Err;
}

TEST_F(ConvertCommand, SuggestFromNamesAndNearMatch) {
  // Without a stored assignment, suggest builds the columns from the field names: Menge1 to Menge5
  // for Stock, and likewise for Text and Price.
  const TRun run = Pdfkonv({"suggest", Sample});
  EXPECT_EQ(run.Code, ExitOk);
  EXPECT_EQ(run.Out, R"({"Stock":"Menge1\r\nMenge2\r\nMenge3\r\nMenge4\r\nMenge5",)"
                     R"("Text":"Artikel1\r\nArtikel2\r\nArtikel3\r\nArtikel4\r\nArtikel5",)"
                     R"("Price":"Preis1\r\nPreis2\r\nPreis3\r\nPreis4\r\nPreis5"})"
                     "\n");

  // The sample's assignment fits the form with units, whose layout differs.
  const std::string units = KV_SOURCE_DIR "/samples/bestellformular-einheiten.pdf";
  Assign(Sample, R"({"Stock":"Menge1","Text":"Artikel1\r\nArtikel2","Price":"Preis2"})");
  // --near looks in the data folder for a stored assignment whose titles are fields of this form
  // and prints it.
  const TRun near = Pdfkonv({"suggest", "--near", "--dbpath", Root.string(), units});
  EXPECT_EQ(near.Code, ExitOk);
  EXPECT_NE(near.Out.find(R"({"Stock":"Menge1","Text":"Artikel1\r\nArtikel2","Price":"Preis2"})"),
            std::string::npos);
  // --dbpath without --near is a usage error.
  EXPECT_EQ(Pdfkonv({"suggest", "--dbpath", Root.string(), units}).Code, ExitUsage);
}

// Every form of the shared corpus, its first three fields assigned: a valid
// document each, never a crash.
TEST_F(ConvertCommand, CorpusFormsGiveValidDocuments) {
  const fs::path corpus = KV_CORPUS_DIR;
  // The corpus is optional; without it the test is skipped, not failed.
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus beside the project";
  int forms = 0;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    if (entry.path().extension() != ".pdf") continue;
    const std::string pdf = entry.path().string();
    SCOPED_TRACE(pdf);
    TPDFParser parser;
    parser.ReadPageText = false;
    parser.Host = {};
    parser.LoadDocument(pdf);
    std::string columns[3];
    // Up to three field names, each the part before '='; a form with fewer fields leaves the rest
    // empty.
    for (int i = 0; i < 3 && i < parser.FormFields.Count(); ++i)
      columns[i] = parser.FormFields[i].substr(0, parser.FormFields[i].find('='));
    // Counts PDFs with at least one field; more than ten must be seen.
    forms += parser.FormFields.Count() > 0;
    TKVJSON assignment;
    assignment.SetStringByName("Stock", columns[0]);
    assignment.SetStringByName("Text", columns[1]);
    assignment.SetStringByName("Price", columns[2]);
    Assign(pdf, TKVJSONText::ToText(&assignment));

    const TRun run = Pdfkonv({"convert", "--dbpath", Root.string(), "--taxh", "19", pdf});
    // A PDF the parser could not open must make convert fail too.
    if (!parser.DocumentOpened) {
      EXPECT_EQ(run.Code, ExitFailure);
      continue;
    }
    EXPECT_EQ(run.Code, ExitOk) << run.Err;
    // The output must parse as a JSON object with an Order member and Description PDF.
    std::unique_ptr<TKVCustomJSON> doc = TKVJSONText::FromText(run.Out);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->ClassOf(), TJSONClass::Object);
    EXPECT_NE(static_cast<TKVJSON*>(doc.get())->MemberByName(u"Order"), nullptr);
    EXPECT_EQ(doc->GetStringByName("Description"), "PDF");
  }
  EXPECT_GT(forms, 10);
}

// Where the order lines of a printed PDF come from: the table in its page
// text, after an e-document and a form assignment; the user's stored choice
// of its columns; and pdfkonv table.
class TableSource : public ConvertCommand {
 protected:
  // Loads with the host hooks cleared and the test's assignment folder, so assignments and table
  // layouts stored below Root take effect.
  std::unique_ptr<TPDFParser> Load(const std::string& pdf) {
    auto parser = std::make_unique<TPDFParser>();
    parser->Host = {};
    parser->AssignmentFolder = TPDFParser::AssignmentFolderFor(Root.string());
    parser->LoadDocument(pdf);
    return parser;
  }
  std::string Convert(const std::string& pdf) {
    const TRun run = Pdfkonv({"convert", "--dbpath", Root.string(), "--taxh", "19", pdf});
    EXPECT_EQ(run.Code, ExitOk) << run.Err;
    return run.Out;
  }

  const std::string Printed = KV_SOURCE_DIR "/samples/bestellung-ohne-formular.pdf";
  const std::string Form = KV_SOURCE_DIR "/samples/bestellformular.pdf";
};

// The sample's "Preis" holds line totals: they make its printed total.
const std::string ByCaptions =
    Line("100", "Kugelschreiber blau", "12,5", "19", "", "4711-0815\\/A") + "," +
    Line("25", "Ordner A4, 8 cm breit", "4,5", "19", "", "4711-0816\\/B") + "," +
    Line("10", "Kopierpapier 80 g\\/m\xC2\xB2", "3,99", "19", "", "0815-4711\\/C") + "," +
    Line("5", "Heftklammern 24\\/6", "1,49", "19", "", "2026-1213\\/D") + "," +
    Line("1", "Schreibtischlampe LED", "89", "19", "", "7000-0001\\/E");

TEST_F(TableSource, FirstSourceThatGivesLines) {
  // No form, no XML: the table.
  std::unique_ptr<TPDFParser> printed = Load(Printed);
  // The header's captions name the quantity, text and price columns, and five rows are read.
  EXPECT_EQ(printed->LineSource(), TPDFParser::TLineSource::Table);
  EXPECT_EQ(TableFoundText(printed->Table),
            "Tabelle erkannt: 5 Positionen (Menge, Bezeichnung, Preis)");
  const TRun run = Pdfkonv({"convert", "--dbpath", Root.string(), "--taxh", "19", Printed});
  EXPECT_NE(run.Out.find(R"("Parts":[)" + ByCaptions + "]"), std::string::npos) << run.Out;
  EXPECT_NE(run.Err.find("Tabelle erkannt: 5 Positionen"), std::string::npos);

  // A form without an assignment has its table read; one whose assignment
  // gives no line too; one whose assignment gives lines has them sent.
  EXPECT_NE(Convert(Form).find(ByCaptions), std::string::npos);
  // The form's layout file name is learned from a load.
  const std::string folder = TPDFParser::AssignmentFolderFor(Root.string());
  const std::string key = Load(Form)->AssignmentFileName;
  fs::create_directories(folder);
  // An assignment naming a field that does not exist gives no line, so the table is read instead.
  std::ofstream(folder + key, std::ios::binary) << R"({"Text":"Gibtsnicht"})";
  EXPECT_EQ(Load(Form)->LineSource(), TPDFParser::TLineSource::Table);
  // This assignment gives one line, so it now wins over the table.
  std::ofstream(folder + key, std::ios::binary) << R"({"Stock":"Menge1","Text":"Artikel1"})";
  EXPECT_EQ(Load(Form)->LineSource(), TPDFParser::TLineSource::Assignment);
  // That line has row 1's quantity and article number and no price, as no Price column is
  // assigned.
  EXPECT_NE(Convert(Form).find(R"("Parts":[)" + Line("100", "4711-0815\\/A", "") + "]"),
            std::string::npos);
}

TEST_F(TableSource, StoredColumnsWinOverTheCaptions) {
  std::unique_ptr<TPDFParser> parser = Load(Printed);
  // The table must be found from its captions before any layout is stored.
  ASSERT_TRUE(parser->Table.Found());
  EXPECT_FALSE(parser->Table.FromStoredLayout);

  // Only the header's tokens, one per column; typed in any case.
  const std::pair<TColumns, std::string> refused[] = {
      {{"Menge", "Gibtsnicht", "Preis"},
       "Die Spalte Text nennt keine \xDC"
       "berschrift der Tabelle: Gibtsnicht"},
      {{"", "Bezeichnung", "Preis"},
       "Die Spalte Menge braucht genau eine \xDC"
       "berschrift der Tabelle."},
      {{"Menge", "Bezeichnung", "Preis\r\nPos"},
       "Die Spalte Preis braucht genau eine \xDC"
       "berschrift der Tabelle."},
      // One token in two columns would give no row at all.
      {{"Menge", "preis", "Preis"},
       "Die Spalten Text und Preis nennen dieselbe \xDC"
       "berschrift der Tabelle: Preis"},
  };
  // Each refused layout throws EKVError with its own message and writes nothing.
  for (const auto& [columns, message] : refused) {
    try {
      parser->SaveTableLayout(columns);
      ADD_FAILURE() << "stored: " << columns.Text;
    } catch (const EKVError& error) {
      EXPECT_EQ(error.Message(), message);
    }
  }
  // The refused saves created no table folder.
  EXPECT_FALSE(fs::exists(parser->TableFolder()));

  // Titles are matched to the header regardless of case and surrounding blanks, and stored in the
  // header's spelling: " menge " becomes Menge, ART.-NR. becomes Art.-Nr.
  parser->SaveTableLayout({" menge ", "ART.-NR.", "Preis"});
  const std::string file = parser->TableFolder() + std::to_string(parser->Table.Key) + ".json";
  EXPECT_EQ(parser->TableFolder(), Root.string() + "/TPDFParser.File.Setup/TableSetup/");
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
            R"({"Stock":"Menge","Text":"Art.-Nr.","Price":"Preis"})");
  // The table is read again at once with the saved columns; Text now holds the article number.
  EXPECT_TRUE(parser->Table.FromStoredLayout);
  ASSERT_EQ(parser->Table.Rows.size(), 5u);
  EXPECT_EQ(parser->Table.Rows[0].Text, "4711-0815/A");

  // Read again by the next load, and by convert.
  EXPECT_EQ(Load(Printed)->Table.Columns, (TColumns{"Menge", "Art.-Nr.", "Preis"}));
  // convert finds the stored layout too.
  EXPECT_NE(Convert(Printed).find(Line("100", "4711-0815\\/A", "12,5")), std::string::npos);

  // A stored file that is no layout is said and the captions name the columns.
  std::ofstream(file, std::ios::binary) << R"({"Stock":"Menge","Text":"","Price":"Preis"})";
  // An empty Text column makes the stored file unusable; the captions choose the columns again and
  // TableProblem names the file.
  std::unique_ptr<TPDFParser> again = Load(Printed);
  EXPECT_FALSE(again->Table.FromStoredLayout);
  EXPECT_EQ(again->Table.Columns.Text, "Bezeichnung");
  EXPECT_EQ(again->TableProblem, "Die Tabellenzuweisung " + std::to_string(again->Table.Key) +
                                     ".json wird nicht verwendet: die Spalte Text nennt nicht "
                                     "genau eine \xDC"
                                     "berschrift");
}

TEST_F(TableSource, TableCommand) {
  // The first output line is the table's header as printed, then one line per row with quantity,
  // unit, text and price separated by tabs.
  const TRun run = Pdfkonv({"--cp1252", "table", Printed});
  EXPECT_EQ(run.Code, ExitOk) << run.Err;
  EXPECT_EQ(run.Out,
            "Pos   Art.-Nr.        Bezeichnung                    Menge         Preis\n"
            "100\t\tKugelschreiber blau\t12,5\n"
            "25\t\tOrdner A4, 8 cm breit\t4,5\n"
            "10\t\tKopierpapier 80 g/m\xB2\t3,99\n"
            "5\t\tHeftklammern 24/6\t1,49\n"
            "1\t\tSchreibtischlampe LED\t89\n");
  // Units from the quantity's word.
  const TRun units = Pdfkonv({"table", KV_SOURCE_DIR "/samples/bestellformular-einheiten.pdf"});
  // The fixture's row with 5 Stk gives quantity 5 and unit Stk.
  EXPECT_NE(units.Out.find("5\tStk\tHefter\t7,45\n"), std::string::npos) << units.Out;

  // A document without a table fails with nothing on standard output.
  const TRun none = Pdfkonv({"table", KV_PARSER_FIXTURES "/twopages.pdf"});
  EXPECT_EQ(none.Code, ExitFailure);
  EXPECT_EQ(none.Out, "");
  EXPECT_NE(none.Err.find("keine Tabelle"), std::string::npos) << none.Err;
  EXPECT_EQ(Pdfkonv({"table"}).Code, ExitUsage);
}

}  // namespace
}  // namespace kv::cli

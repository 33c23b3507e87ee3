// The window's decisions without a window: a transfer's questions in their
// order, what is sent, what is said and whether the window closes, for every
// source and answer; and the data-folder question beside a load.

#include "session/Session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include <unistd.h>

#include "edoc/EDocRows.h"
#include "session/SessionTexts.h"
#include "tests/ScriptedEngine.h"
#include "util/CodePage.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// Answers each question from a table (a question not in it gets its
// default) and records the questions in their order.
class TScriptedOwner : public ISessionOwner {
 public:
  // Typed is what the panel reports as typed; Untouched answers ColumnsUntouched and stays true
  // unless a test changes it.
  TColumns Typed;
  bool Untouched = true;
  // Answers per question kind; a kind missing from the map gets the question's own Default.
  std::map<TQuestionKind, TAnswer> Answers;
  // Asked, AskedTexts and Questions each record every question in the order asked, as kinds, texts
  // and whole questions.
  std::vector<TQuestionKind> Asked;
  std::vector<std::string> AskedTexts;
  std::vector<TQuestion> Questions;
  // Work posted from the session's threads waits here until RunPosted, as a window's loop would
  // run it later.
  std::vector<std::function<void()>> Posted;
  int StripDrawn = 0, PanelDrawn = 0;

  TColumns TypedColumns() const override { return Typed; }
  bool ColumnsUntouched() const override { return Untouched; }
  void StripChanged() override { ++StripDrawn; }
  // A panel redraw resets Typed to the session's columns as set, so after the redraw the typed
  // columns match the session; Session must point at the session before any redraw.
  void PanelChanged() override {
    ++PanelDrawn;
    Typed = Session->ColumnsAsSet();
  }
  TAnswer Ask(const TQuestion& question) override {
    Asked.push_back(question.Kind);
    AskedTexts.push_back(question.Text);
    Questions.push_back(question);
    const auto answer = Answers.find(question.Kind);
    return answer == Answers.end() ? question.Default : answer->second;
  }
  // Off-thread work runs inline; posted work is only queued.
  void RunOffThread(const std::function<void()>& work) override { work(); }
  void Post(std::function<void()> work) override { Posted.push_back(std::move(work)); }
  // Runs what the session's threads posted, as the window's loop would.
  void RunPosted() {
    // std::exchange empties Posted before the work runs, so anything posted while running waits
    // for the next call.
    for (auto& work : std::exchange(Posted, {})) work();
  }
  TSession* Session = nullptr;
};

// Each source decides in Open which document, form fields, page text or embedded file the session
// loads.
enum class TSource {
  CreditNote,
  EDocument,
  EDocumentGbp,
  EDocumentNoPrice,     // one value unreadable, and so the sum
  EDocumentBadTotal,    // the sum cannot be checked
  EDocumentSumDiffers,  // the lines do not make the net total
  EDocumentBadTax,      // one value unreadable
  EDocumentGbpBadTax,   // both questions, in their order
  Form,                 // a stored assignment
  FormUnreadablePrice,  // a stored assignment, one value unreadable
  FormEmptyFields,      // the stored assignment gives no line
  Table,
  TableSumDiffers,  // a printed total that the rows do not make
  TableGross,       // gross prices, their total made by the rows
  UnreadableEDocumentWithTable,
  UnreadableEDocumentWithForm,
  PlainText,      // neither form, table nor e-document
  FormWithTable,  // form fields, and a table in the page text
};

// AsStored keeps the owner's typed columns as the session set them; Changed replaces the text
// column; ChangedTable types a table's header names.
enum class TTyped { AsStored, Changed, ChangedTable };

// An empty price leaves out the whole net price element; the total defaults to "3.00", which is 2
// × 1.50, so the sum agrees, while "2.00" differs and "drei" cannot be checked; TypeCode "381"
// gives the credit note.
std::string CiiInvoice(const std::string& typeCode, const std::string& currency,
                       const std::string& price, const std::string& tax,
                       const std::string& total = "3.00") {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<rsm:CrossIndustryInvoice xmlns:rsm="urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100"
 xmlns:ram="urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100"
 xmlns:udt="urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100">
<rsm:ExchangedDocument><ram:ID>R-1</ram:ID><ram:TypeCode>)" +
         typeCode + R"(</ram:TypeCode></rsm:ExchangedDocument>
<rsm:SupplyChainTradeTransaction>
<ram:IncludedSupplyChainTradeLineItem>
<ram:SpecifiedTradeProduct><ram:Name>Schraube</ram:Name></ram:SpecifiedTradeProduct>
<ram:SpecifiedLineTradeAgreement>)" +
         (price.empty() ? std::string()
                        : "<ram:NetPriceProductTradePrice><ram:ChargeAmount>" + price +
                              "</ram:ChargeAmount></ram:NetPriceProductTradePrice>") +
         R"(</ram:SpecifiedLineTradeAgreement>
<ram:SpecifiedLineTradeDelivery><ram:BilledQuantity unitCode="C62">2</ram:BilledQuantity></ram:SpecifiedLineTradeDelivery>
<ram:SpecifiedLineTradeSettlement><ram:ApplicableTradeTax><ram:TypeCode>VAT</ram:TypeCode><ram:RateApplicablePercent>)" +
         tax +
         R"(</ram:RateApplicablePercent></ram:ApplicableTradeTax></ram:SpecifiedLineTradeSettlement>
</ram:IncludedSupplyChainTradeLineItem>
<ram:ApplicableHeaderTradeSettlement><ram:InvoiceCurrencyCode>)" +
         currency + R"(</ram:InvoiceCurrencyCode>
<ram:SpecifiedTradeSettlementHeaderMonetarySummation><ram:TaxBasisTotalAmount>)" +
         total + R"(</ram:TaxBasisTotalAmount></ram:SpecifiedTradeSettlementHeaderMonetarySummation>
</ram:ApplicableHeaderTradeSettlement>
</rsm:SupplyChainTradeTransaction>
</rsm:CrossIndustryInvoice>
)";
}

// Rows 2 × 1,50 = 3,00 and 5 × 0,20 = 1,00 make 4,00, the row sum the strip reports against a
// printed 9,99.
const std::u16string TablePage =
    u"Bestellung\n\nMenge   Bezeichnung          Preis    Gesamt\n"
    u"2       Schraube M4          1,50     3,00\n"
    u"5       Mutter M4            0,20     1,00\n";

// The table above with a printed net total that its rows do not make.
const std::u16string TablePageWrongTotal = TablePage + u"\n                Summe netto    9,99\n";

// The defaults describe a delivered transfer with no questions, one send, the window kept and no
// message, so a case lists only where it differs.
struct TCase {
  const char* Name;
  TSource Source;
  TTyped Typed = TTyped::AsStored;
  std::map<TQuestionKind, TAnswer> Answers = {};
  TDelivery Delivery = TDelivery::Delivered;
  bool AndClose = false;
  // Expected:
  std::vector<TQuestionKind> Asked = {};
  TTransferEnd End = TTransferEnd::Delivered;
  bool Sent = true;
  bool Closes = false;
  bool SaysSomething = false;
  // Only when the data folder is not known (Korvesta silent).
  bool NoDataFolder = false;
};

// Lets gtest print a failing parameter by its name.
void PrintTo(const TCase& c, std::ostream* out) {
  *out << c.Name;
}

using Q = TQuestionKind;
// Short names for the answers used throughout the case table.
constexpr TAnswer Yes = TAnswer::Yes, No = TAnswer::No, Cancel = TAnswer::Cancel;

// Each case loads its source, types columns, answers by the table, then expects the listed
// questions in order, the end, whether one send happened, whether the window closes and whether a
// message is given.
const TCase Cases[] = {
    {.Name = "CreditNoteRefused",
     .Source = TSource::CreditNote,
     .End = TTransferEnd::Refused,
     .Sent = false,
     .SaysSomething = true},
    {.Name = "CreditNoteRefusedAlsoWhenFinishing",
     .Source = TSource::CreditNote,
     .AndClose = true,
     .End = TTransferEnd::Refused,
     .Sent = false,
     .SaysSomething = true},
    {.Name = "EDocumentDelivered", .Source = TSource::EDocument},
    {.Name = "EDocumentDeliveredAndFinished",
     .Source = TSource::EDocument,
     .AndClose = true,
     .Closes = true},
    {.Name = "EDocumentNotSentKeepsTheWindow",
     .Source = TSource::EDocument,
     .Delivery = TDelivery::NotSent,
     .AndClose = true,
     .End = TTransferEnd::NotSent,
     .SaysSomething = true},
    {.Name = "EDocumentUnconfirmedKeepsTheWindow",
     .Source = TSource::EDocument,
     .Delivery = TDelivery::Unconfirmed,
     .AndClose = true,
     .End = TTransferEnd::Unconfirmed,
     .SaysSomething = true},
    {.Name = "EDocumentIgnoresTypedColumns",
     .Source = TSource::EDocument,
     .Typed = TTyped::Changed},
    {.Name = "ForeignCurrencyYes",
     .Source = TSource::EDocumentGbp,
     .Answers = {{Q::ForeignCurrency, Yes}},
     .Asked = {Q::ForeignCurrency}},
    {.Name = "ForeignCurrencyNo",
     .Source = TSource::EDocumentGbp,
     .Answers = {{Q::ForeignCurrency, No}},
     .Asked = {Q::ForeignCurrency},
     .End = TTransferEnd::Declined,
     .Sent = false},
    {.Name = "UncheckedSumYes",
     .Source = TSource::EDocumentBadTotal,
     .Answers = {{Q::Sum, Yes}},
     .Asked = {Q::Sum}},
    {.Name = "UncheckedSumNo",
     .Source = TSource::EDocumentBadTotal,
     .Answers = {{Q::Sum, No}},
     .Asked = {Q::Sum},
     .End = TTransferEnd::Declined,
     .Sent = false},
    {.Name = "DifferingSumYes",
     .Source = TSource::EDocumentSumDiffers,
     .Answers = {{Q::Sum, Yes}},
     .Asked = {Q::Sum}},
    {.Name = "DifferingSumNo",
     .Source = TSource::EDocumentSumDiffers,
     .Answers = {{Q::Sum, No}},
     .Asked = {Q::Sum},
     .End = TTransferEnd::Declined,
     .Sent = false},
    {.Name = "PrintedSumDiffersNo",
     .Source = TSource::TableSumDiffers,
     .Answers = {{Q::Sum, No}},
     .AndClose = true,
     .Asked = {Q::Sum},
     .End = TTransferEnd::Declined,
     .Sent = false},
    {.Name = "PrintedSumDiffersYes",
     .Source = TSource::TableSumDiffers,
     .Answers = {{Q::Sum, Yes}},
     .Asked = {Q::Sum}},
    {.Name = "GrossPricesYes",
     .Source = TSource::TableGross,
     .Answers = {{Q::GrossPrices, Yes}},
     .Asked = {Q::GrossPrices}},
    {.Name = "GrossPricesNo",
     .Source = TSource::TableGross,
     .Answers = {{Q::GrossPrices, No}},
     .Asked = {Q::GrossPrices},
     .End = TTransferEnd::Declined,
     .Sent = false},
    {.Name = "ValuesBeforeSum",
     .Source = TSource::EDocumentNoPrice,
     .Answers = {{Q::UnreadableValues, Yes}, {Q::Sum, Yes}},
     .Asked = {Q::UnreadableValues, Q::Sum}},
    {.Name = "EDocumentValuesYes",
     .Source = TSource::EDocumentBadTax,
     .Answers = {{Q::UnreadableValues, Yes}},
     .Asked = {Q::UnreadableValues}},
    {.Name = "EDocumentValuesNo",
     .Source = TSource::EDocumentBadTax,
     .Answers = {{Q::UnreadableValues, No}},
     .Asked = {Q::UnreadableValues},
     .End = TTransferEnd::Declined,
     .Sent = false},
    {.Name = "ValuesBeforeCurrency",
     .Source = TSource::EDocumentGbpBadTax,
     .Answers = {{Q::UnreadableValues, Yes}, {Q::ForeignCurrency, No}},
     .Asked = {Q::UnreadableValues, Q::ForeignCurrency},
     .End = TTransferEnd::Declined,
     .Sent = false},
    {.Name = "FormDelivered", .Source = TSource::Form},
    {.Name = "FormDeliveredAndFinished", .Source = TSource::Form, .AndClose = true, .Closes = true},
    {.Name = "FormNotSent",
     .Source = TSource::Form,
     .Delivery = TDelivery::NotSent,
     .End = TTransferEnd::NotSent,
     .SaysSomething = true},
    {.Name = "FormUnconfirmedAndFinishing",
     .Source = TSource::Form,
     .Delivery = TDelivery::Unconfirmed,
     .AndClose = true,
     .End = TTransferEnd::Unconfirmed,
     .SaysSomething = true},
    {.Name = "UnsavedCancel",
     .Source = TSource::Form,
     .Typed = TTyped::Changed,
     .Answers = {{Q::UnsavedColumns, Cancel}},
     .Asked = {Q::UnsavedColumns},
     .End = TTransferEnd::Declined,
     .Sent = false},
    {.Name = "UnsavedNoSendsTheStoredColumns",
     .Source = TSource::Form,
     .Typed = TTyped::Changed,
     .Answers = {{Q::UnsavedColumns, No}},
     .Asked = {Q::UnsavedColumns}},
    {.Name = "UnsavedYesStoresAndSends",
     .Source = TSource::Form,
     .Typed = TTyped::Changed,
     .Answers = {{Q::UnsavedColumns, Yes}},
     .AndClose = true,
     .Asked = {Q::UnsavedColumns},
     .Closes = true},
    {.Name = "UnsavedYesWithoutDataFolderSendsNothing",
     .Source = TSource::Form,
     .Typed = TTyped::Changed,
     .Answers = {{Q::UnsavedColumns, Yes}},
     .Asked = {Q::UnsavedColumns},
     .End = TTransferEnd::Failed,
     .Sent = false,
     .SaysSomething = true,
     .NoDataFolder = true},
    {.Name = "FormValuesYes",
     .Source = TSource::FormUnreadablePrice,
     .Answers = {{Q::UnreadableValues, Yes}},
     .Asked = {Q::UnreadableValues}},
    {.Name = "FormValuesNo",
     .Source = TSource::FormUnreadablePrice,
     .Answers = {{Q::UnreadableValues, No}},
     .Asked = {Q::UnreadableValues},
     .End = TTransferEnd::Declined,
     .Sent = false},
    {.Name = "FormWithoutLine",
     .Source = TSource::FormEmptyFields,
     .End = TTransferEnd::NoLine,
     .Sent = false,
     .SaysSomething = true},
    {.Name = "NoSourceAtAll",
     .Source = TSource::PlainText,
     .End = TTransferEnd::NoLine,
     .Sent = false,
     .SaysSomething = true},
    {.Name = "TableDelivered", .Source = TSource::Table},
    {.Name = "TableUnsavedYesStoresTheLayout",
     .Source = TSource::Table,
     .Typed = TTyped::ChangedTable,
     .Answers = {{Q::UnsavedColumns, Yes}},
     .Asked = {Q::UnsavedColumns}},
    {.Name = "UnreadableEDocumentTableYes",
     .Source = TSource::UnreadableEDocumentWithTable,
     .Answers = {{Q::UnreadableEDocument, Yes}},
     .Asked = {Q::UnreadableEDocument}},
    {.Name = "UnreadableEDocumentNo",
     .Source = TSource::UnreadableEDocumentWithTable,
     .Answers = {{Q::UnreadableEDocument, No}},
     .AndClose = true,
     .Asked = {Q::UnreadableEDocument},
     .End = TTransferEnd::Declined,
     .Sent = false},
    {.Name = "UnreadableEDocumentThenUnsavedColumns",
     .Source = TSource::UnreadableEDocumentWithForm,
     .Typed = TTyped::Changed,
     .Answers = {{Q::UnreadableEDocument, Yes}, {Q::UnsavedColumns, Yes}},
     .Asked = {Q::UnreadableEDocument, Q::UnsavedColumns}},
};

class SessionTransfer : public ::testing::TestWithParam<TCase> {
 protected:
  // The code page is set to 1252 before each test, and each test gets a data folder named by
  // process id and test name.
  void SetUp() override {
    SetProcessCodePage(1252);
    Folder = fs::temp_directory_path() /
             ("kv-session-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Folder);
    fs::create_directories(Folder / "data");
  }
  void TearDown() override { fs::remove_all(Folder); }

  std::string Write(const std::string& name, const std::string& bytes) {
    const fs::path path = Folder / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  // The document of a source, loaded into a session.
  void Open(const TCase& c) {
    // The bare PDF is the default; e-document sources overwrite the path with an XML file, and the
    // others only script fields or pages for the PDF.
    std::string path = Write("doc.pdf", "%PDF-1.4\n");
    switch (c.Source) {
      case TSource::CreditNote:
        path = Write("doc.xml", CiiInvoice("381", "EUR", "1.50", "19"));
        break;
      case TSource::EDocument:
        path = Write("doc.xml", CiiInvoice("380", "EUR", "1.50", "19"));
        break;
      case TSource::EDocumentGbp:
        path = Write("doc.xml", CiiInvoice("380", "GBP", "1.50", "19"));
        break;
      case TSource::EDocumentNoPrice:
        path = Write("doc.xml", CiiInvoice("380", "EUR", "", "19"));
        break;
      case TSource::EDocumentBadTotal:
        path = Write("doc.xml", CiiInvoice("380", "EUR", "1.50", "19", "drei"));
        break;
      case TSource::EDocumentSumDiffers:
        path = Write("doc.xml", CiiInvoice("380", "EUR", "1.50", "19", "2.00"));
        break;
      case TSource::EDocumentBadTax:
        path = Write("doc.xml", CiiInvoice("380", "EUR", "1.50", "neunzehn"));
        break;
      case TSource::EDocumentGbpBadTax:
        path = Write("doc.xml", CiiInvoice("380", "GBP", "1.50", "neunzehn"));
        break;
      case TSource::Form:
      case TSource::UnreadableEDocumentWithForm:
        Script.Fields = {{u"Menge1", u"2"}, {u"Artikel1", u"Schraube"}, {u"Preis1", u"1,50"}};
        break;
      case TSource::FormUnreadablePrice:
        Script.Fields = {{u"Menge1", u"2"}, {u"Artikel1", u"Schraube"}, {u"Preis1", u"a. A."}};
        break;
      case TSource::FormEmptyFields:
        Script.Fields = {{u"Menge1", u""}, {u"Artikel1", u""}, {u"Preis1", u""}};
        break;
      case TSource::Table:
      case TSource::UnreadableEDocumentWithTable:
        Script.Pages = {TablePage};
        break;
      case TSource::TableSumDiffers:
        Script.Pages = {TablePageWrongTotal};
        break;
      case TSource::TableGross:
        Script.Pages = {
            u"Bestellung\n\nMenge   Bezeichnung          Preis brutto    Gesamt\n"
            u"2       Schraube M4                  1,50      3,00\n"
            u"5       Mutter M4                    0,20      1,00\n\n"
            u"Gesamtbetrag        4,00\n"};
        break;
      case TSource::PlainText:
        Script.Pages = {u"Sehr geehrte Damen und Herren,\n"};
        break;
      case TSource::FormWithTable:
        Script.Fields = {{u"Menge1", u"2"}, {u"Artikel1", u"Schraube"}, {u"Preis1", u"1,50"}};
        Script.Pages = {TablePage};
        break;
    }
    // Both sources also embed a broken XML attachment next to their form or table, which leads to
    // the unreadable e-document question.
    if (c.Source == TSource::UnreadableEDocumentWithTable ||
        c.Source == TSource::UnreadableEDocumentWithForm)
      Script.Embedded = {{u"factur-x.xml", "<rsm:CrossIndustryInvoice><kaputt"}};

    // The factory captures the fixture, so the engine reads Script as it is when the engine is
    // built, after the switch above.
    auto parser = std::make_unique<TPDFParser>(
        [this] { return std::make_unique<test::TScriptedEngine>(Script); });
    parser->AssignmentFolder = TPDFParser::AssignmentFolderFor((Folder / "data").string() + "/");
    // The tax rate setting always answers "19"; no other setting has a value, so DBPATH is empty
    // here.
    parser->Host.ReadSetting = [](const std::string& name) {
      return name == "TAXH" ? std::string("19") : std::string();
    };
    // Only writes to index 11 count as a send and are recorded; writes to other indexes return a
    // default result. "Pipe zu" is the reason given when not delivered.
    parser->Host.Write = [this, c](const std::string& data, int32_t index, const std::string&) {
      if (index != 11) return TDeliveryResult{};
      Sent.push_back(data);
      return TDeliveryResult{c.Delivery, c.Delivery == TDelivery::Delivered ? "" : "Pipe zu"};
    };
    Session = std::make_unique<TSession>(std::move(parser), Owner);
    Owner.Session = Session.get();
    // A fixed clock makes the delivered status text comparable with DeliveredText(lines, "12:34").
    Session->ClockText = [] { return std::string("12:34"); };
    Session->Load(path, nullptr);
    Session->RefreshPanel();
  }

  // One field per column, each ending in CRLF as typed columns do in these tests.
  TColumns StoredForm() const { return {"Menge1\r\n", "Artikel1\r\n", "Preis1\r\n"}; }

  test::TScript Script;
  TScriptedOwner Owner;
  std::unique_ptr<TSession> Session;
  std::vector<std::string> Sent;
  fs::path Folder;
};

TEST_P(SessionTransfer, AsksSendsAndEnds) {
  const TCase& c = GetParam();
  Open(c);
  // Form sources store their assignment before the transfer, so a later change of the typed
  // columns counts as unsaved.
  const bool form = c.Source == TSource::Form || c.Source == TSource::FormUnreadablePrice ||
                    c.Source == TSource::FormEmptyFields ||
                    c.Source == TSource::UnreadableEDocumentWithForm;
  if (form) {
    // Stored once, as "Anwenden" does.
    Owner.Typed = StoredForm();
    ASSERT_EQ(Session->Apply(), "");
  }
  // Set after the load, so storing typed columns on "Ja" has to ask the host for the folder;
  // DBPATH is empty, so the transfer fails and sends nothing.
  if (c.NoDataFolder) Session->Parser().AskHostForFolder = true;
  // The text column is typed with Artikel1 twice, so it no longer equals the stored assignment.
  if (c.Typed == TTyped::Changed) Owner.Typed.Text = "Artikel1\r\nArtikel1\r\n";
  if (c.Typed == TTyped::ChangedTable) Owner.Typed = {"Menge\r\n", "Bezeichnung\r\n", "Gesamt\r\n"};
  // Answers are set only now, after the load and Apply, just before the transfer.
  Owner.Answers = c.Answers;

  const TTransferOutcome outcome = Session->Transfer(c.AndClose);

  EXPECT_EQ(Owner.Asked, c.Asked);
  EXPECT_EQ(outcome.End, c.End);
  EXPECT_EQ(Sent.size(), c.Sent ? 1u : 0u);
  EXPECT_EQ(outcome.CloseWindow, c.Closes);
  EXPECT_EQ(!outcome.Message.empty(), c.SaysSomething) << outcome.Message;
  // Every delivered case must send at least one line and show it with the fixed clock in the
  // strip.
  if (c.End == TTransferEnd::Delivered) {
    EXPECT_EQ(Session->Strip().TransferStatus, DeliveredText(outcome.Lines, "12:34"));
    EXPECT_GT(outcome.Lines, 0);
  }
  // What answering "Ja" stored is what the next transfer takes as saved.
  if (c.Typed != TTyped::AsStored && c.Answers.count(Q::UnsavedColumns) &&
      c.Answers.at(Q::UnsavedColumns) == Yes && !c.NoDataFolder) {
    EXPECT_FALSE(Session->ColumnsUnsaved());
  }
}

// Each instance is named by its case, so a failure names the case directly.
INSTANTIATE_TEST_SUITE_P(Cases, SessionTransfer, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The texts of the outcomes and questions name what happens.
TEST_F(SessionTransfer, MessagesNameTheCause) {
  // A form transfer whose write is not sent; the message must carry the write's reason.
  TCase c{.Name = "NotSent", .Source = TSource::Form, .Delivery = TDelivery::NotSent};
  Open(c);
  Owner.Typed = StoredForm();
  ASSERT_EQ(Session->Apply(), "");
  EXPECT_EQ(Session->Transfer(false).Message, NotDeliveredText("Pipe zu"));
  EXPECT_EQ(Session->Transfer(false).End, TTransferEnd::NotSent);  // nothing remembered
}

// The typed text column names only Preis1; answering "Nein" sends the stored assignment, so the
// sent data must contain Artikel1's value "Schraube", and the typed columns stay unsaved.
TEST_F(SessionTransfer, UnsavedNoSendsWhatIsStored) {
  TCase c{.Name = "UnsavedNo", .Source = TSource::Form};
  Open(c);
  Owner.Typed = StoredForm();
  ASSERT_EQ(Session->Apply(), "");
  Owner.Typed = {"", "Preis1\r\n", ""};
  Owner.Answers = {{Q::UnsavedColumns, No}};
  ASSERT_EQ(Session->Transfer(false).End, TTransferEnd::Delivered);
  ASSERT_EQ(Sent.size(), 1u);
  EXPECT_NE(Sent[0].find("Schraube"), std::string::npos) << Sent[0];
  EXPECT_TRUE(Session->ColumnsUnsaved());
}

// Korvesta's data folder is asked beside the load; its answer waits for the
// load's end and then fills untouched columns, or says that it is silent.
TEST_F(SessionTransfer, DataFolderAnswerAfterTheLoad) {
  // Once with the host answering the data folder and once with it silent.
  for (const bool answers : {true, false}) {
    SCOPED_TRACE(answers);
    Script.Fields = {{u"Menge1", u"2"}, {u"Artikel1", u"Schraube"}, {u"Preis1", u"1,50"}};
    const std::string data = (Folder / "data").string() + "/";
    {
      // Stored by an earlier session.
      auto parser = std::make_unique<TPDFParser>(
          [this] { return std::make_unique<test::TScriptedEngine>(Script); });
      // This parser stores the assignment in the data folder and is destroyed at the end of the
      // block, before the session under test loads.
      parser->AssignmentFolder = TPDFParser::AssignmentFolderFor(data);
      parser->LoadDocument(Write("doc.pdf", "%PDF-1.4\n"));
      parser->SaveAssignment(StoredForm());
    }
    auto parser = std::make_unique<TPDFParser>(
        [this] { return std::make_unique<test::TScriptedEngine>(Script); });
    // The new parser has no folder of its own and must get it from the DBPATH setting, which
    // returns the data folder only when answers is true.
    parser->AskHostForFolder = true;
    parser->Host.ReadSetting = [&](const std::string& name) {
      return answers && name == "DBPATH" ? data : std::string();
    };
    // A fresh owner per round, so questions and posted work from the first round do not carry
    // over.
    Owner = TScriptedOwner();
    Session = std::make_unique<TSession>(std::move(parser), Owner);
    Owner.Session = Session.get();
    Session->Load(Write("doc.pdf", "%PDF-1.4\n"), nullptr);
    Session->RefreshPanel();
    // Right after the load the answer has not been run yet, so no columns are set.
    EXPECT_EQ(Session->ColumnsAsSet(), TColumns{});
    // The question's thread posts its answer; the owner runs it later.
    while (Owner.Posted.empty()) std::this_thread::yield();
    Owner.RunPosted();
    // With an answer, the stored assignment fills the untouched columns: the text column reads
    // "Artikel1" without its line ending and the anchor is found.
    if (answers) {
      EXPECT_EQ(Session->Strip().HostStatus, "");
      EXPECT_EQ(Session->ColumnsAsSet().Text, "Artikel1");
      EXPECT_EQ(Session->Strip().Anchor, TAnchor::Found);
    } else {
      // Silent, the strip says so, and Apply returns the same text, since it has no folder to
      // store in.
      EXPECT_EQ(Session->Strip().HostStatus, HostSilentText());
      EXPECT_EQ(Session->Apply(), HostSilentText());
    }
  }
}

// The panel lists a table's header tokens before a form's fields, and a
// column's line is marked by what it names.
TEST_F(SessionTransfer, PanelAndMarksOfATable) {
  // A form field whose value spans two lines, next to the table in the page text.
  Script.Fields = {{u"Kunde", u"Meier\nGmbH"}};
  TCase c{.Name = "Table", .Source = TSource::Table};
  Open(c);
  // Table header tokens come first, the form field last as "name=value"; dragging an entry gives
  // only its name.
  ASSERT_TRUE(Session->TableColumns());
  const std::vector<std::string> entries = Session->PanelEntries();
  ASSERT_GE(entries.size(), 4u);
  EXPECT_EQ(entries[0], "Menge");
  EXPECT_EQ(entries.back(), "Kunde=Meier\nGmbH");
  EXPECT_EQ(Session->DragText(0, entries[0]), "Menge");
  EXPECT_EQ(Session->DragText(static_cast<int>(entries.size()) - 1, entries.back()), "Kunde");
  // Marks ignore surrounding blanks and letter case, so " menge " names the Menge column and
  // "kunde" the Kunde field; an unknown name is not known, a blank one is.
  EXPECT_EQ(Session->MarkOf(" menge ").Info, TableColumnInfo("Menge"));
  const TColumnMark field = Session->MarkOf("kunde");
  EXPECT_TRUE(field.Known && field.Field);
  EXPECT_EQ(field.FieldValue, "Meier\nGmbH");
  EXPECT_FALSE(Session->MarkOf("Gibtsnicht").Known);
  EXPECT_TRUE(Session->MarkOf("  ").Known);
}

// The unsaved-columns box names what each button sends: the second button
// says what the transfer uses instead, and is missing where nothing would go.
TEST_F(SessionTransfer, UnsavedColumnsButtonsNameWhatIsSent) {
  // NoText is the expected label of the second button, compared after AnsiToUtf8; empty means the
  // box has no such button.
  struct TButtons {
    const char* Name;
    TSource Source;
    bool StoreForm;
    TColumns Typed;
    std::string NoText;  // empty: no such button
  };
  const TButtons cases[] = {
      {"StoredAssignment",
       TSource::Form,
       true,
       {"", "Artikel1\r\n", ""},
       "Gespeicherte Zuweisung übernehmen"},
      {"DetectedTable",
       TSource::Table,
       false,
       {"Menge\r\n", "Bezeichnung\r\n", "Gesamt\r\n"},
       "Erkannte Spalten übernehmen"},
      // "Vorschlag" filled the form's fields in while the page's table gives the lines.
      {"FormFieldsOverATable",
       TSource::FormWithTable,
       false,
       {"Menge1\r\n", "Artikel1\r\n", "Preis1\r\n"},
       "Erkannte Spalten übernehmen"},
      {"NothingInUse", TSource::Form, false, {"", "Artikel1\r\n", ""}, ""},
  };
  for (const TButtons& c : cases) {
    SCOPED_TRACE(c.Name);
    // Script, owner and sent data are reset, because Open reads the script and the owner records
    // questions across transfers.
    Script = {};
    Owner = TScriptedOwner();
    Sent.clear();
    // Each case on a data folder of its own: one form layout throughout.
    fs::remove_all(Folder / "data");
    fs::create_directories(Folder / "data");
    Open({.Name = c.Name, .Source = c.Source});
    if (c.StoreForm) {
      Owner.Typed = StoredForm();
      ASSERT_EQ(Session->Apply(), "");
    }
    Owner.Typed = c.Typed;
    Owner.Answers = {{Q::UnsavedColumns, No}};
    const TTransferOutcome outcome = Session->Transfer(false);
    // The unsaved-columns box must be the only question, with "Abbrechen" as its default.
    ASSERT_EQ(Owner.Questions.size(), 1u);
    const TQuestion& question = Owner.Questions[0];
    EXPECT_EQ(question.Kind, Q::UnsavedColumns);
    EXPECT_EQ(question.Text, UnsavedColumnsText());
    EXPECT_EQ(AnsiToUtf8(question.YesText), "Anwenden und übernehmen");
    EXPECT_EQ(question.Default, Cancel);
    // The second button is offered exactly when the case names it.
    EXPECT_EQ(question.WithNo, !c.NoText.empty());
    EXPECT_EQ(AnsiToUtf8(question.NoText), c.NoText);
    // The second button sends what it names; without it nothing goes.
    EXPECT_EQ(Sent.size(), c.NoText.empty() ? 0u : 1u);
    EXPECT_EQ(outcome.End, c.NoText.empty() ? TTransferEnd::Declined : TTransferEnd::Delivered);
  }
}

// What the strip says and offers for each kind of document.
TEST_F(SessionTransfer, StripSaysWhatIsTrue) {
  // Status is compared as a part of the strip's document lines after AnsiToUtf8; empty means the
  // lines must be empty.
  struct TStripCase {
    const char* Name;
    TSource Source;
    TStripLinks Links;
    std::string Status;  // a part of the document lines
  };
  const TStripCase cases[] = {
      {"Table", TSource::Table, TStripLinks::Table, "Tabelle erkannt: 2 Positionen"},
      {"TableSum", TSource::TableSumDiffers, TStripLinks::Table,
       "Summe weicht ab: Zeilen 4,00, Beleg 9,99"},
      {"EDocument", TSource::EDocument, TStripLinks::EDocument, "Summe stimmt: 3,00"},
      {"Form", TSource::Form, TStripLinks::Form, ""},
      {"FormWithTable", TSource::FormWithTable, TStripLinks::Table, "Tabelle erkannt"},
      {"Nothing", TSource::PlainText, TStripLinks::Form,
       "Kein Formular, keine Tabelle mit Menge, Bezeichnung und Preis, keine E-Rechnung gefunden"},
  };
  for (const TStripCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Script = {};
    Owner = TScriptedOwner();
    Open({.Name = c.Name, .Source = c.Source});
    EXPECT_EQ(Session->Strip().Links, c.Links);
    const std::string status = AnsiToUtf8(Session->Strip().DocumentStatus);
    // The form source with a stored layout shows no document line at all.
    if (c.Status.empty())
      EXPECT_EQ(status, "");
    else
      EXPECT_NE(status.find(c.Status), std::string::npos) << status;
  }
}

// An XML file that cannot be read names its reason in the strip too.
TEST_F(SessionTransfer, UnreadableXmlFileSaysWhyInTheStrip) {
  // No owner link and no host setup are needed: the load of malformed XML has to fail on its own,
  // and the strip's document status must equal the parser's load error.
  Owner.Session = nullptr;
  auto parser = std::make_unique<TPDFParser>(
      [this] { return std::make_unique<test::TScriptedEngine>(Script); });
  Session = std::make_unique<TSession>(std::move(parser), Owner);
  Owner.Session = Session.get();
  Session->Load(Write("doc.xml", "<?xml version=\"1.0\"?>\n<a><b></a>"), nullptr);
  Session->RefreshPanel();
  EXPECT_FALSE(Session->Strip().DocumentStatus.empty());
  EXPECT_EQ(Session->Strip().DocumentStatus, Session->Parser().LoadError);
}

// A table's "Vorschlag" brings its detected columns back; a second transfer
// of the same document says which one it was.
TEST_F(SessionTransfer, TableSuggestionAndTransferCount) {
  // The detected columns are what "Vorschlag" gives back and what the lines come from; a second
  // transfer of the same document adds its count to the status.
  Open({.Name = "Table", .Source = TSource::Table});
  const TColumns detected = Session->ColumnsAsSet();
  ASSERT_FALSE(detected.Text.empty());
  EXPECT_EQ(Session->Suggestion(), detected);
  EXPECT_EQ(Session->LinesFrom(), TLinesFrom::TableDetected);
  ASSERT_EQ(Session->Transfer(false).End, TTransferEnd::Delivered);
  EXPECT_EQ(Session->Strip().TransferStatus, DeliveredText(2, "12:34"));
  ASSERT_EQ(Session->Transfer(false).End, TTransferEnd::Delivered);
  EXPECT_EQ(AnsiToUtf8(Session->Strip().TransferStatus),
            "2 Bestellzeilen an Korvesta übergeben, 12:34 (2. Übergabe)");
}

// Korvesta silent at the load and answering later: "Anwenden" asks again,
// stores, and the strip's line about it goes.
TEST_F(SessionTransfer, DataFolderAskedAgainAtApply) {
  Script.Fields = {{u"Menge1", u"2"}, {u"Artikel1", u"Schraube"}, {u"Preis1", u"1,50"}};
  const std::string data = (Folder / "data").string() + "/";
  // Decides when the DBPATH setting answers: false during the load, so the host seems silent, then
  // true before Apply.
  std::atomic<bool> running{false};
  auto parser = std::make_unique<TPDFParser>(
      [this] { return std::make_unique<test::TScriptedEngine>(Script); });
  parser->AskHostForFolder = true;
  parser->Host.ReadSetting = [&](const std::string& name) {
    return running && name == "DBPATH" ? data : std::string();
  };
  Session = std::make_unique<TSession>(std::move(parser), Owner);
  Owner.Session = Session.get();
  Session->Load(Write("doc.pdf", "%PDF-1.4\n"), nullptr);
  Session->RefreshPanel();
  while (Owner.Posted.empty()) std::this_thread::yield();
  Owner.RunPosted();
  EXPECT_EQ(Session->Strip().HostStatus, HostSilentText());

  // Apply now finds the host answering, stores the assignment file in the returned folder and
  // stops asking the host.
  running = true;  // Korvesta started meanwhile
  Owner.Typed = StoredForm();
  EXPECT_EQ(Session->Apply(), "");
  EXPECT_EQ(Session->Strip().HostStatus, "");
  EXPECT_FALSE(Session->Parser().AskHostForFolder);
  const TPDFParser& doc = Session->Parser();
  EXPECT_TRUE(fs::exists(doc.AssignmentFolder + doc.AssignmentFileName));
  // Running the question's post after Apply must leave the strip's host line empty.
  Owner.RunPosted();  // the question's own post finds it answered
  EXPECT_EQ(Session->Strip().HostStatus, "");
}

}  // namespace
}  // namespace kv

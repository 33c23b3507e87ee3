// Reading e-documents: the fixtures written for each syntax, small documents
// for the rules of single lines, hostile and broken XML, and the e-documents
// of the shared corpus.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "edoc/EDocRows.h"
#include "edoc/EDocument.h"
#include "tests/Corpus.h"
#include "util/CodePage.h"

namespace kv {
namespace {

// Builds the path by joining the name to the KV_EDOC_FIXTURES directory with '/', so the name may
// hold subdirectories but must not start with a slash.
std::string Fixture(const std::string& name) {
  return std::string(KV_EDOC_FIXTURES) + "/" + name;
}

// Same as Fixture but under KV_CORPUS_DIR; the tests that read corpus files call
// KV_SKIP_WITHOUT_CORPUS first.
std::string Corpus(const std::string& name) {
  return std::string(KV_CORPUS_DIR) + "/" + name;
}

// Each test runs with the process code page set to UTF-8, because the expected texts hold umlauts
// and the euro sign as UTF-8 bytes. TearDown sets Windows-1252 afterwards rather than restoring a
// saved value.
class EDocTest : public ::testing::Test {
 protected:
  void SetUp() override { SetProcessCodePage(CP_UTF8); }
  void TearDown() override { SetProcessCodePage(CP_WINDOWS_1252); }
};

// Rows as "Quantity|Unit|Description1|Number|Price|TaxRate", "!" after a
// flagged row; numbers with ",".
std::vector<std::string> RowsOf(const TEDocument& doc, const std::string& taxh = "16") {
  // Each row becomes one string so a whole document can be compared with a single vector equality,
  // and a mismatch shows every field at once.
  std::vector<std::string> rows;
  // ',' is the decimal separator for quantities, prices and rates. taxh is the rate a row gets
  // when its item has none; the "no rate" case in RulesOfSingleLines expects 16, the default.
  for (const TEDocRow& row : EDocumentRows(doc, ',', taxh))
    rows.push_back(row.Quantity.Text + "|" + row.Unit + "|" + row.Description + "|" + row.Number +
                   "|" + row.Price.Text + "|" + row.TaxRate.Text + (row.Flagged() ? "!" : ""));
  return rows;
}

// Parses XML from memory, so the cases below need no files; the fixtures and the corpus use
// ReadEDocumentFile instead.
TEDocReadResult Read(const std::string& xml) {
  return ReadEDocument(xml);
}

// One fixture file with its expected strip text, rows (as RowsOf gives them with the default rate)
// and sum-check text.
struct TFixtureCase {
  const char* File;
  const char* Strip;
  std::vector<std::string> Rows;
  const char* Sum;
};

// Inherits EDocTest, so each parameter also runs under the UTF-8 code page.
class EDocFixtures : public EDocTest, public ::testing::WithParamInterface<TFixtureCase> {};

// Each syntax with basis quantities, line and document allowances and
// charges, a 0 % line; the sums agree with the documents' net totals.
TEST_P(EDocFixtures, LinesAndSum) {
  const TFixtureCase& c = GetParam();
  TEDocReadResult read = ReadEDocumentFile(Fixture(c.File));
  // Asserted before any dereference: as RootsAndBadXml checks, Document is set only when the
  // status is Read.
  ASSERT_EQ(read.Status, TEDocStatus::Read) << read.Error;
  EXPECT_EQ(RowsOf(*read.Document), c.Rows);
  EXPECT_EQ(SumCheckOf(*read.Document).Text, c.Sum);
  EXPECT_EQ(EDocumentStripText(*read.Document), c.Strip);
}

// Allowances appear as their own rows with quantity 1, no unit or number and a negative price, and
// charges the same way with a positive price. For example "1||Mengenrabatt||-5|0" is an allowance
// of 5 at 0 %.
INSTANTIATE_TEST_SUITE_P(
    Syntaxes, EDocFixtures,
    ::testing::Values(
        TFixtureCase{
            "cii-invoice.xml",
            "E-Rechnung (Factur-X) mit 3 Positionen, Summe stimmt: 76.393,48; die Übernahme "
            "verwendet ihre Zeilen.",
            {"200|Stk|Schrauben M4 & Muttern|K-100|1,25|19", "3|Stk|Fachbuch Größen||20|0",
             "1||Mengenrabatt||-5|0", "1||Zuschlag||2,5|0",
             "616290|KWH|Strom Arbeitspreis||,123456789|19", "1||Treuerabatt||-10|19",
             "1||Zuschlag||4,9|19", "1||Versand||5,9|19"},
            "Summe stimmt: 76.393,48"},
        TFixtureCase{"zugferd1-invoice.xml",
                     "E-Rechnung (ZUGFeRD) mit 2 Positionen, Summe stimmt: 34,00; die Übernahme "
                     "verwendet ihre Zeilen.",
                     {"4|kg|Kaffee, ganze Bohne|K-7|3,6|7", "1||Aktion||-,4|7", "1|Stk|Porto||15|0",
                      "1||Sofortrabatt||-1|7", "1||Kleinmengenzuschlag||2|7", "1||Fracht||4|7"},
                     "Summe stimmt: 34,00"},
        TFixtureCase{"orderx-order.xml",
                     "E-Bestellung (Order-X) mit 2 Positionen, Summe stimmt: 150,00; die Übernahme "
                     "verwendet ihre Zeilen.",
                     {"5|Karton|Papier A4, 5 x 500 Blatt|4711|24|19", "1||Aktionsrabatt||-6|19",
                      "10|Stk|Wandkalender||3|0", "1||Expresszuschlag||8|19", "1||Nachlass||-2|19"},
                     "Summe stimmt: 150,00"},
        TFixtureCase{
            "ubl-invoice.xml",
            "E-Rechnung (XRechnung) mit 2 Positionen, Summe stimmt: 1.026,70; die Übernahme "
            "verwendet ihre Zeilen.",
            {"12|Std|Beratung|B-1|85|19", "1||Rabatt||-60|19", "2|Stk|Fachbuch||39,9|0",
             "1||Versandkosten||6,9|19", "1||Sonderrabatt||-20|19"},
            "Summe stimmt: 1.026,70"},
        TFixtureCase{
            "ubl-order-gbp.xml",
            "E-Bestellung (UBL) mit 2 Positionen, Summe stimmt: 42,00; die Übernahme verwendet "
            "ihre Zeilen. Beträge in GBP.",
            {"3|Stk|Widget|W-1|15|20", "1||Packaging||1,5|20", "1|pauschal|Setup||0|0",
             "1||Discount||-4,5|20"},
            "Summe stimmt: 42,00"}),
    [](const auto& info) {
      // gtest accepts only letters, digits and underscores in parameter names, so
      // "cii-invoice.xml" becomes "cii_invoice_xml".
      std::string name = info.param.File;
      // The cast to unsigned char keeps isalnum defined for bytes above 127.
      for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// A CII invoice around the given line items and header settlement parts.
std::string Cii(const std::string& items, const std::string& settlement = "",
                const std::string& total = "", const std::string& guideline = "",
                const std::string& typeCode = "380") {
  // Without a guideline the document has no ExchangedDocumentContext at all. KindFromGuideline
  // expects that to read as "CII".
  std::string context = guideline.empty()
                            ? ""
                            : "<rsm:ExchangedDocumentContext><ram:"
                              "GuidelineSpecifiedDocumentContextParameter><ram:ID>" +
                                  guideline +
                                  "</ram:ID></ram:GuidelineSpecifiedDocumentContextParameter></"
                                  "rsm:ExchangedDocumentContext>";
  // The document ID is always T-1 and the currency always EUR. Items go inside the transaction
  // before the header settlement. A total is written as TaxBasisTotalAmount only when it is
  // non-empty, which is how the NoTotal cases are made.
  return "<rsm:CrossIndustryInvoice "
         "xmlns:rsm=\"urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100\" "
         "xmlns:ram=\"urn:un:unece:uncefact:data:standard:"
         "ReusableAggregateBusinessInformationEntity:100\" "
         "xmlns:udt=\"urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100\">" +
         context + "<rsm:ExchangedDocument><ram:ID>T-1</ram:ID><ram:TypeCode>" + typeCode +
         "</ram:TypeCode></rsm:ExchangedDocument><rsm:SupplyChainTradeTransaction>" + items +
         "<ram:ApplicableHeaderTradeSettlement><ram:InvoiceCurrencyCode>EUR</"
         "ram:InvoiceCurrencyCode>" +
         settlement +
         (total.empty() ? ""
                        : "<ram:SpecifiedTradeSettlementHeaderMonetarySummation><ram:"
                          "TaxBasisTotalAmount>" +
                              total +
                              "</ram:TaxBasisTotalAmount></"
                              "ram:SpecifiedTradeSettlementHeaderMonetarySummation>") +
         "</ram:ApplicableHeaderTradeSettlement></rsm:SupplyChainTradeTransaction></"
         "rsm:CrossIndustryInvoice>";
}

// With no members set this is one piece named Teil at rate 19 with no price. RulesOfSingleLines
// flags such a row as having no price.
struct TItem {
  std::string Name = "Teil";
  // Only "-" drops the BilledQuantity element. An empty string still writes an empty element.
  std::string Quantity = "1";  // "-": none
  std::string Price;           // net price; empty: none
  // Written only when Price is set too, since it sits inside the net price element.
  std::string Basis;
  std::string Total;  // line total; empty: none
  // Empty drops the ApplicableTradeTax element, so the row falls back to RowsOf's taxh.
  std::string Rate = "19";
  // Written as LineStatusReasonCode. GROUP and INFORMATION suppress the line; DETAIL does not.
  std::string Status;
  std::string Allowance;  // one line allowance of this amount
};

// "q=3|p=10|b=3": the members of TItem to set, by their first letters.
TItem ItemOf(std::string_view spec) {
  // Walks the spec part by part, setting one member per "key=value" part; later parts overwrite
  // earlier ones with the same key.
  TItem item;
  while (!spec.empty()) {
    // find gives npos for the last part, and min clamps it to the size so that part runs to the
    // end.
    const size_t end = std::min(spec.find('|'), spec.size());
    const std::string_view part = spec.substr(0, end);
    // Without '=' the key is the whole part, and equals + 1 wraps from npos to 0, so the value is
    // the whole part too.
    const size_t equals = part.find('=');
    const std::string_view key = part.substr(0, equals);
    const std::string value(part.substr(equals + 1));
    // Any key not listed, including the "a" the cases use, sets Allowance. "name=" sets Name to
    // empty, which omits the Name element.
    std::string* member = key == "name" ? &item.Name
                          : key == "q"  ? &item.Quantity
                          : key == "p"  ? &item.Price
                          : key == "b"  ? &item.Basis
                          : key == "t"  ? &item.Total
                          : key == "r"  ? &item.Rate
                          : key == "s"  ? &item.Status
                                        : &item.Allowance;
    *member = value;
    // Skips the part and its '|'. The min stops remove_prefix from running past the end on the
    // last part: "q=3|p=10" removes 4, then min(5, 4) = 4, leaving nothing.
    spec.remove_prefix(std::min(end + 1, spec.size()));
  }
  return item;
}

// Emits the CII line item children in a fixed order and leaves out each element whose member is
// empty, as the TItem field comments describe.
std::string Item(std::string_view spec) {
  const TItem i = ItemOf(spec);
  std::string xml = "<ram:IncludedSupplyChainTradeLineItem><ram:AssociatedDocumentLineDocument>";
  if (!i.Status.empty())
    xml += "<ram:LineStatusReasonCode>" + i.Status + "</ram:LineStatusReasonCode>";
  xml += "</ram:AssociatedDocumentLineDocument><ram:SpecifiedTradeProduct>";
  if (!i.Name.empty()) xml += "<ram:Name>" + i.Name + "</ram:Name>";
  xml += "</ram:SpecifiedTradeProduct><ram:SpecifiedLineTradeAgreement>";
  if (!i.Price.empty()) {
    xml += "<ram:NetPriceProductTradePrice><ram:ChargeAmount>" + i.Price + "</ram:ChargeAmount>";
    if (!i.Basis.empty()) xml += "<ram:BasisQuantity>" + i.Basis + "</ram:BasisQuantity>";
    xml += "</ram:NetPriceProductTradePrice>";
  }
  xml += "</ram:SpecifiedLineTradeAgreement><ram:SpecifiedLineTradeDelivery>";
  // The unit code is always XYZ, which is why every item row in the tests below shows XYZ as its
  // unit.
  if (i.Quantity != "-")
    xml += "<ram:BilledQuantity unitCode=\"XYZ\">" + i.Quantity + "</ram:BilledQuantity>";
  xml += "</ram:SpecifiedLineTradeDelivery><ram:SpecifiedLineTradeSettlement>";
  if (!i.Rate.empty())
    xml += "<ram:ApplicableTradeTax><ram:RateApplicablePercent>" + i.Rate +
           "</ram:RateApplicablePercent></ram:ApplicableTradeTax>";
  // The indicator is always false, so this is an allowance. It comes out as a second row with a
  // negative price at the item's rate, e.g. "1||Nachlass||-1,5|7".
  if (!i.Allowance.empty())
    xml +=
        "<ram:SpecifiedTradeAllowanceCharge><ram:ChargeIndicator><udt:Indicator>false</"
        "udt:Indicator></ram:ChargeIndicator><ram:ActualAmount>" +
        i.Allowance + "</ram:ActualAmount></ram:SpecifiedTradeAllowanceCharge>";
  if (!i.Total.empty())
    xml += "<ram:SpecifiedTradeSettlementLineMonetarySummation><ram:LineTotalAmount>" + i.Total +
           "</ram:LineTotalAmount></ram:SpecifiedTradeSettlementLineMonetarySummation>";
  return xml + "</ram:SpecifiedLineTradeSettlement></ram:IncludedSupplyChainTradeLineItem>";
}

// Worked cases: q=3, p=10, b=3 gives 10 / 3 = 3,333333 per unit. q=3, t=10.00 gives the same price
// from the line total, and its allowance of 5 adds no row. q=0 cannot divide, so the price stays
// empty and the row ends in "!".
TEST_F(EDocTest, RulesOfSingleLines) {
  struct Case {
    const char* Name;
    const char* Item;
    std::vector<std::string> Rows;
  } cases[] = {
      {"net price per basis quantity, rounded to six decimals",
       "q=3|p=10|b=3",
       {"3|XYZ|Teil||3,333333|19"}},
      {"basis quantity zero is no basis", "p=4.5|b=0", {"1|XYZ|Teil||4,5|19"}},
      {"without a net price: line total by quantity, its allowances inside the total",
       "q=3|t=10.00|a=5",
       {"3|XYZ|Teil||3,333333|19"}},
      {"line total of a zero quantity is unknown", "q=0|t=5", {"0|XYZ|Teil|||19!"}},
      {"free line", "q=2|p=0.00|r=0", {"2|XYZ|Teil||0|0"}},
      {"line allowance takes the item's rate",
       "p=10|r=7|a=1.5",
       {"1|XYZ|Teil||10|7", "1||Nachlass||-1,5|7"}},
      {"no rate: Korvesta's", "p=2|r=", {"1|XYZ|Teil||2|16"}},
      {"name without quantity", "q=-|p=2", {"||Teil||2|19!"}},
      {"name without price", "q=2", {"2|XYZ|Teil|||19!"}},
      {"quantity that is no decimal", "q=1,5|p=2", {"|XYZ|Teil||2|19!"}},
      {"price that is no decimal", "p=2 EUR", {"1|XYZ|Teil|||19!"}},
      {"rate that is no decimal", "p=2|r=19%", {"1|XYZ|Teil||2|!"}},
      {"a note gives no line", "name=|q=-", {}},
      {"a group gives no line", "p=5|s=GROUP", {}},
      {"information gives no line", "p=5|s=INFORMATION", {}},
      {"a detail does", "p=5|s=DETAIL", {"1|XYZ|Teil||5|19"}},
  };
  // Each case wraps one item into a CII invoice without a total, so only the rows are checked
  // here, not the sum.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Only Document is asserted, not the status, because every case here is well-formed.
    TEDocReadResult read = Read(Cii(Item(c.Item)));
    ASSERT_TRUE(read.Document) << read.Error;
    // A value that does not parse leaves its field empty and flags the row. For example "q=1,5" is
    // not accepted because the XML must use '.'.
    EXPECT_EQ(RowsOf(*read.Document), c.Rows);
  }
}

TEST_F(EDocTest, SumCheck) {
  const std::string items = Item("q=3|p=0.125") +  // 0.375 → 0.38
                            Item("q=1000|p=1.23456");
  // Lines: 3 × 0.125 gives 0.38, and 1000 × 1.23456 gives 1234.56, so they sum to 1234.94. A total
  // of "1234.94" matches and "1240" differs. An empty total is NoTotal, and "1.234,94" is not an
  // XML decimal, so the total itself cannot be checked.
  struct Case {
    std::string Total;
    const char* Text;
    TEDocSumState State;
  } cases[] = {
      {"1234.94", "Summe stimmt: 1.234,94", TEDocSumState::Match},
      {"1240", "Summe weicht ab: Zeilen 1.234,94, Rechnung 1.240,00", TEDocSumState::Differ},
      {"", "Keine Rechnungssumme zum Vergleich", TEDocSumState::NoTotal},
      {"1.234,94", "Summe nicht prüfbar: die Rechnungssumme \"1.234,94\" ist keine Zahl",
       TEDocSumState::Unchecked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    TEDocReadResult read = Read(Cii(items, "", c.Total));
    ASSERT_TRUE(read.Document);
    const TEDocSumCheck check = SumCheckOf(*read.Document);
    EXPECT_EQ(check.Text, c.Text);
    EXPECT_EQ(check.State, c.State);
  }
  // The guideline makes the kind XRechnung, and the strip text repeats the differ message before
  // its closing clause.
  TEDocReadResult differs = Read(Cii(items, "", "1240", "urn:xrechnung"));
  EXPECT_EQ(EDocumentStripText(*differs.Document),
            "E-Rechnung (XRechnung) mit 2 Positionen, Summe weicht ab: Zeilen 1.234,94, Rechnung "
            "1.240,00; die Übernahme verwendet ihre Zeilen.");
}

// Each way a sum cannot be known exactly says which line or total stops it;
// an absent total is no comparison at all.
TEST_F(EDocTest, SumThatCannotBeChecked) {
  // Reasons count rows, not items. In "a price that is no number", the first item gives an item
  // row plus an allowance row, so the bad price is on row 3. In "an item without a price", the
  // second item is row 2.
  struct Case {
    const char* Name;
    std::string Items;
    std::string Total;
    TEDocSumState State;
    std::string Reason;
  } cases[] = {
      {"an item without a price", Item("p=1") + Item("q=2"), "1", TEDocSumState::Unchecked,
       "Zeile 2 hat keinen Preis"},
      {"an item without a quantity", Item("q=-|p=1"), "1", TEDocSumState::Unchecked,
       "Zeile 1 hat keine Menge"},
      {"a quantity that is no number", Item("q=1,5|p=2"), "3", TEDocSumState::Unchecked,
       "Zeile 1: die Menge \"1,5\" ist keine Zahl"},
      {"a price that is no number", Item("p=2|a=1") + Item("p=2 EUR"), "3",
       TEDocSumState::Unchecked, "Zeile 3: der Preis \"2 EUR\" ist keine Zahl"},
      {"a price that cannot be derived", Item("q=0|t=5"), "5", TEDocSumState::Unchecked,
       "Zeile 1 hat keinen Preis"},
      {"a product beyond the exact range",
       Item("p=1") + Item("q=1.0000000000000000000001|p=99.9900000000000000000001"), "100",
       TEDocSumState::Unchecked, "Zeile 2: das Produkt liegt außerhalb des genauen Zahlenbereichs"},
      {"a sum beyond the exact range",
       Item("q=99999999999999999999|p=9999999999999999.99") +
           Item("q=99999999999999999999|p=9999999999999999.99"),
       "1", TEDocSumState::Unchecked,
       "Zeile 2: die Summe liegt außerhalb des genauen Zahlenbereichs"},
      {"a total that is no number", Item("p=1000"), "1.000,00", TEDocSumState::Unchecked,
       "die Rechnungssumme \"1.000,00\" ist keine Zahl"},
      {"no total, whatever the lines", Item("q=2"), "", TEDocSumState::NoTotal, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A total is needed for any comparison; without one the state is NoTotal even when the lines
    // have faults.
    TEDocReadResult read = Read(Cii(c.Items, "", c.Total, "urn:xrechnung"));
    ASSERT_TRUE(read.Document) << read.Error;
    const TEDocSumCheck check = SumCheckOf(*read.Document);
    EXPECT_EQ(check.State, c.State);
    EXPECT_EQ(check.Reason, c.Reason);
    // Only Unchecked results carry the flag, the "nicht prüfbar" text and the question, so the
    // other states stop here.
    if (c.State != TEDocSumState::Unchecked) continue;
    EXPECT_TRUE(check.Flagged());
    EXPECT_EQ(check.Text, "Summe nicht prüfbar: " + c.Reason);
    EXPECT_EQ(SumQuestion(check), "Die Summe der Bestellzeilen kann nicht geprüft werden: " +
                                      c.Reason + ". Trotzdem übernehmen?");
    // Singular "Position" only when Items is exactly 1; zero and two or more take the plural.
    const std::string positions = std::to_string(read.Document->Items) +
                                  (read.Document->Items == 1 ? " Position" : " Positionen");
    EXPECT_EQ(EDocumentStripText(*read.Document), "E-Rechnung (XRechnung) mit " + positions +
                                                      ", Summe nicht prüfbar: " + c.Reason +
                                                      "; die Übernahme verwendet ihre Zeilen.");
  }
}

// The kind follows the guideline ID. A plain EN 16931 guideline and a missing context both stay
// "CII".
TEST_F(EDocTest, KindFromGuideline) {
  struct Case {
    const char* Guideline;
    const char* Kind;
  } cases[] = {
      {"urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0", "XRechnung"},
      {"urn:cen.eu:en16931:2017#conformant#urn:factur-x.eu:1p0:extended", "Factur-X"},
      {"urn:cen.eu:en16931:2017#conformant#urn:zugferd.de:2p0:extended", "ZUGFeRD"},
      {"urn:cen.eu:en16931:2017", "CII"},
      {"", "CII"},
  };
  for (const Case& c : cases) {
    TEDocReadResult read = Read(Cii(Item("p=1"), "", "", c.Guideline));
    ASSERT_TRUE(read.Document);
    EXPECT_EQ(read.Document->Kind, c.Kind) << c.Guideline;
  }
}

TEST_F(EDocTest, CreditNotesGiveNoLines) {
  // The UBL credit note comes from the corpus, so the whole test is skipped without it, including
  // the inline CII case.
  KV_SKIP_WITHOUT_CORPUS();
  TEDocReadResult cii = Read(Cii(Item("p=1"), "", "1", "", "381"));
  ASSERT_TRUE(cii.Document);
  TEDocReadResult ubl = ReadEDocumentFile(Corpus("edoc/ubl-creditnote.xml"));
  ASSERT_TRUE(ubl.Document);
  for (const TEDocument* doc : {cii.Document.get(), ubl.Document.get()}) {
    EXPECT_TRUE(doc->CreditNote);
    EXPECT_FALSE(doc->Lines.empty());  // shown, not sent
    // A credit note yields no rows whatever rate is passed, while its Lines stay filled for
    // display.
    EXPECT_TRUE(EDocumentRows(*doc, ',', "19").empty());
    EXPECT_EQ(EDocumentNoLinesText(*doc, "g.xml"),
              "\"g.xml\": Gutschriften werden nicht als Bestellzeilen übernommen.");
    EXPECT_NE(EDocumentStripText(*doc).find("Gutschriften werden nicht als Bestellzeilen"),
              std::string::npos);
  }
}

// A credit note by its type code whatever the root, or by a negative total.
TEST_F(EDocTest, CreditNotesByTypeCodeOrTotal) {
  // The type code is padded with blanks, and the case expects TypeCode "381", so it is read
  // trimmed.
  const std::string ubl =
      "<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\" "
      "xmlns:cbc=\"urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2\">"
      "<cbc:InvoiceTypeCode> 381 </cbc:InvoiceTypeCode></Invoice>";
  // The type code sits under HeaderExchangedDocument in this root, and this invoice code must not
  // be taken as a credit note.
  const std::string zugferd1 =
      "<rsm:CrossIndustryDocument xmlns:rsm=\"urn:ferd:CrossIndustryDocument:invoice:1p0\" "
      "xmlns:ram=\"urn:un:unece:uncefact:data:standard:"
      "ReusableAggregateBusinessInformationEntity:12\"><rsm:HeaderExchangedDocument><ram:"
      "TypeCode>380</ram:TypeCode></rsm:HeaderExchangedDocument></rsm:CrossIndustryDocument>";
  struct Case {
    const char* Name;
    std::string Xml;
    const char* TypeCode;
    bool CreditNote;
  } cases[] = {
      {"invoice", Cii(Item("p=1"), "", "1", "", "380"), "380", false},
      {"corrected invoice", Cii(Item("p=1"), "", "1", "", "384"), "384", false},
      {"credit note", Cii(Item("p=1"), "", "1", "", "381"), "381", true},
      {"self-billed credit note", Cii(Item("p=1"), "", "1", "", "261"), "261", true},
      {"factored credit note", Cii(Item("p=1"), "", "1", "", "396"), "396", true},
      {"credit note related to financial adjustments", Cii(Item("p=1"), "", "1", "", "81"), "81",
       true},
      {"a UBL invoice with a credit note's code", ubl, "381", true},
      {"ZUGFeRD 1 header", zugferd1, "380", false},
      {"a negative net total", Cii(Item("q=-1|p=5"), "", "-5", "", "380"), "380", true},
  };
  // The last case keeps an invoice type code but has a total of -5 from quantity -1 at price 5,
  // and is still a credit note.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TEDocReadResult read = Read(c.Xml);
    ASSERT_TRUE(read.Document) << read.Error;
    EXPECT_EQ(read.Document->TypeCode, c.TypeCode);
    EXPECT_EQ(read.Document->CreditNote, c.CreditNote);
  }
}

// The seller's identifiers and article numbers, each as written.
TEST_F(EDocTest, SellerIdentifiers) {
  // There are two tax registrations. SellerVatId must come from the one with scheme VA, not the FC
  // one listed first.
  const std::string ciiSeller =
      "<ram:ApplicableHeaderTradeAgreement><ram:SellerTradeParty><ram:GlobalID "
      "schemeID=\"0088\">4000001123452</ram:GlobalID><ram:Name>Lieferant GmbH</ram:Name>"
      "<ram:SpecifiedTaxRegistration><ram:ID schemeID=\"FC\">201/113/40209</ram:ID>"
      "</ram:SpecifiedTaxRegistration><ram:SpecifiedTaxRegistration><ram:ID schemeID=\"VA\">"
      "DE123456789</ram:ID></ram:SpecifiedTaxRegistration></ram:SellerTradeParty>"
      "</ram:ApplicableHeaderTradeAgreement>";
  std::string cii = Cii(Item("p=1"));
  // Cii always writes the header settlement tag, so find cannot fail here. The agreement goes just
  // before it.
  cii.insert(cii.find("<ram:ApplicableHeaderTradeSettlement>"), ciiSeller);
  // The article numbers are inserted after the product Name, inside SpecifiedTradeProduct.
  cii.insert(cii.find("</ram:SpecifiedTradeProduct>"),
             "<ram:SellerAssignedID>S-4711</ram:SellerAssignedID><ram:BuyerAssignedID>B-1</"
             "ram:BuyerAssignedID>");
  TEDocReadResult fromCii = Read(cii);
  ASSERT_TRUE(fromCii.Document) << fromCii.Error;
  EXPECT_EQ(fromCii.Document->Seller, "Lieferant GmbH");
  EXPECT_EQ(fromCii.Document->SellerVatId, "DE123456789");
  EXPECT_EQ(fromCii.Document->SellerGlobalId, "4000001123452");
  EXPECT_EQ(fromCii.Document->SellerGlobalScheme, "0088");
  EXPECT_EQ(fromCii.Document->Lines.at(0).SellerNumber, "S-4711");
  EXPECT_EQ(fromCii.Document->Lines.at(0).BuyerNumber, "B-1");

  // The party has both an EndpointID and a PartyIdentification. The test expects the endpoint's ID
  // and scheme to be taken over the identification, and the VAT scheme's CompanyID as the VAT ID.
  const std::string party =
      "<cac:Party><cbc:EndpointID schemeID=\"EM\">rechnung@example.org</cbc:EndpointID>"
      "<cac:PartyIdentification><cbc:ID schemeID=\"0088\">4000001123452</cbc:ID>"
      "</cac:PartyIdentification><cac:PartyTaxScheme><cbc:CompanyID>201/113/40209</cbc:CompanyID>"
      "<cac:TaxScheme><cbc:ID>FC</cbc:ID></cac:TaxScheme></cac:PartyTaxScheme><cac:PartyTaxScheme>"
      "<cbc:CompanyID>DE123456789</cbc:CompanyID><cac:TaxScheme><cbc:ID>VAT</cbc:ID></"
      "cac:TaxScheme>"
      "</cac:PartyTaxScheme></cac:Party>";
  const std::string ubl =
      "<Order xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Order-2\" "
      "xmlns:cac=\"urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2\" "
      "xmlns:cbc=\"urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2\">"
      "<cac:SellerSupplierParty>" +
      party +
      "</cac:SellerSupplierParty><cac:OrderLine><cac:LineItem><cbc:Quantity>1</cbc:Quantity>"
      "<cac:Item><cbc:Name>Teil</cbc:Name><cac:SellersItemIdentification><cbc:ID>S-9</cbc:ID>"
      "</cac:SellersItemIdentification></cac:Item></cac:LineItem></cac:OrderLine></Order>";
  TEDocReadResult order = Read(ubl);
  ASSERT_TRUE(order.Document) << order.Error;
  EXPECT_EQ(order.Document->SellerVatId, "DE123456789");
  EXPECT_EQ(order.Document->SellerGlobalId, "rechnung@example.org");
  EXPECT_EQ(order.Document->SellerGlobalScheme, "EM");
  EXPECT_EQ(order.Document->Lines.at(0).SellerNumber, "S-9");
  // Cuts from the EndpointID start up to the PartyIdentification; the length is the difference of
  // the two positions. The global ID must then come from the identification.
  std::string withoutEndpoint = ubl;
  withoutEndpoint.erase(
      withoutEndpoint.find("<cbc:EndpointID"),
      withoutEndpoint.find("<cac:PartyIdentification>") - withoutEndpoint.find("<cbc:EndpointID"));
  TEDocReadResult identified = Read(withoutEndpoint);
  ASSERT_TRUE(identified.Document);
  EXPECT_EQ(identified.Document->SellerGlobalId, "4000001123452");
  EXPECT_EQ(identified.Document->SellerGlobalScheme, "0088");
}

// These cases cover namespace handling, a byte-order mark and blanks before the root, and inputs
// that must not parse. A declaration with entities is refused as Dtd before its nested entity
// would expand.
TEST_F(EDocTest, RootsAndBadXml) {
  const std::string ns = "urn:oasis:names:specification:ubl:schema:xsd:Invoice-2";
  struct Case {
    const char* Name;
    std::string Xml;
    TEDocStatus Status;
    // Only this prefix of the message is compared. Empty means nothing is checked, since substr(0,
    // 0) is always empty.
    std::string Error;  // the start of the message
  } cases[] = {
      {"default namespace", "<Invoice xmlns=\"" + ns + "\"/>", TEDocStatus::Read, ""},
      {"prefixed", "<x:Invoice xmlns:x=\"" + ns + "\"/>", TEDocStatus::Read, ""},
      {"byte-order mark and blanks", "\xEF\xBB\xBF \r\n\t<Invoice xmlns=\"" + ns + "\"/>",
       TEDocStatus::Read, ""},
      {"another namespace", "<Invoice xmlns=\"urn:other\"/>", TEDocStatus::Unknown,
       "Das XML ist keine bekannte E-Rechnung oder E-Bestellung (Wurzel Invoice)"},
      {"prefix bound elsewhere", "<x:Invoice xmlns=\"" + ns + "\" xmlns:x=\"urn:other\"/>",
       TEDocStatus::Unknown, "Das XML ist keine"},
      {"no XML", "%PDF-1.7", TEDocStatus::NotXml, "Die Datei ist kein XML."},
      {"a document type declaration",
       "<?xml version=\"1.0\"?><!DOCTYPE Invoice [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
       "\"&a;&a;&a;&a;&a;&a;\">]><Invoice xmlns=\"" +
           ns + "\"><Note>&b;</Note></Invoice>",
       TEDocStatus::Dtd, "Die E-Rechnung enthält eine DTD und wird nicht gelesen."},
      {"an external DTD", "<!DOCTYPE Invoice SYSTEM \"http://example.invalid/x.dtd\"><Invoice/>",
       TEDocStatus::Dtd, "Die E-Rechnung enthält eine DTD und wird nicht gelesen."},
      {"tags that do not match", "<Invoice xmlns=\"" + ns + "\"><a></b></Invoice>",
       TEDocStatus::Malformed,
       "Die E-Rechnung ist kein lesbares XML: Start- und Endtag passen nicht zusammen"},
      {"cut short", "<Invoice xmlns=\"" + ns + "\"><a>", TEDocStatus::Malformed,
       "Die E-Rechnung ist kein lesbares XML: "},
      {"empty", "", TEDocStatus::NotXml, "Die Datei ist kein XML."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TEDocReadResult read = Read(c.Xml);
    EXPECT_EQ(read.Status, c.Status);
    EXPECT_EQ(read.Error.substr(0, c.Error.size()), c.Error);
    // A Document exists exactly when the status is Read; every failing status leaves it null.
    EXPECT_EQ(read.Document != nullptr, c.Status == TEDocStatus::Read);
  }
}

// Only the five predefined entities and decimal or hex character references are decoded, the
// references to UTF-8. Any other entity makes the document Malformed, and the message gives the
// entity and a byte offset.
TEST_F(EDocTest, PredefinedEntitiesAndCharacterReferencesOnly) {
  TEDocReadResult read = Read(Cii(Item("name=A &amp; B &lt;&#228;&#x20AC;&gt; &quot;&apos;|p=1")));
  ASSERT_TRUE(read.Document) << read.Error;
  EXPECT_EQ(read.Document->Lines.at(0).Name, "A & B <ä€> \"'");
  TEDocReadResult unknown = Read(Cii(Item("name=A &unknown;|p=1")));
  EXPECT_EQ(unknown.Status, TEDocStatus::Malformed);
  EXPECT_TRUE(unknown.Error.starts_with(
      "Die E-Rechnung ist kein lesbares XML: nicht deklarierte Entität \"&unknown;\" (bei Byte"))
      << unknown.Error;
}

TEST_F(EDocTest, ForeignCurrencyQuestion) {
  // This fixture's amounts are in GBP. The question warns that the prices are taken without
  // conversion.
  TEDocReadResult read = ReadEDocumentFile(Fixture("ubl-order-gbp.xml"));
  ASSERT_TRUE(read.Document);
  EXPECT_TRUE(read.Document->ForeignCurrency());
  EXPECT_EQ(ForeignCurrencyQuestion(*read.Document),
            "Die Beträge sind in GBP und werden ohne Umrechnung als Preise übernommen. Trotzdem "
            "übernehmen?");
}

// Columns have fixed widths, amounts are right-aligned with two decimals, and allowance and charge
// rows leave Pos empty. At 7 %: 14,40 - 0,40 - 1,00 + 2,00 + 4,00 = 19,00, whose tax is 1,33.
// Adding Porto at 0 % gives the 34,00 net and 35,33 gross shown.
TEST_F(EDocTest, Rendering) {
  TEDocReadResult read = ReadEDocumentFile(Fixture("zugferd1-invoice.xml"));
  ASSERT_TRUE(read.Document);
  const std::vector<std::string> expected = {
      "E-Rechnung (ZUGFeRD)",
      "Nummer:    ZF1-77",
      "Datum:     12.05.2014",
      "Verkäufer: Kaffeerösterei Nord",
      "Käufer:    Büro Sued",
      "Währung:   EUR",
      "",
      "Pos  Menge  Einheit  Art.-Nr.  Bezeichnung          Einzelpreis  MwSt",
      "---------------------------------------------------------------------",
      "1        4  kg       K-7       Kaffee, ganze Bohne         3,60   7 %",
      "         1                     Aktion                     -0,40   7 %",
      "2        1  Stk                Porto                      15,00   0 %",
      "         1                     Sofortrabatt               -1,00   7 %",
      "         1                     Kleinmengenzuschlag         2,00   7 %",
      "         1                     Fracht                      4,00   7 %",
      "",
      "Netto:  34,00 EUR",
      "MwSt:    1,33 EUR",
      "Brutto: 35,33 EUR",
  };
  EXPECT_EQ(EDocumentViewLines(*read.Document), expected);
}

TEST_F(EDocTest, FileBounds) {
  // The file holds MaxEDocumentBytes blanks plus the seven bytes of the two tags, so it is just
  // over the limit.
  const std::string path = ::testing::TempDir() + "edoc-large.xml";
  {
    // The inner scope closes the stream, so the bytes are on disk before the file is read.
    std::ofstream out(path, std::ios::binary);
    out << "<a>";
    out << std::string(MaxEDocumentBytes, ' ');
    out << "</a>";
  }
  TEDocReadResult read = ReadEDocumentFile(path);
  EXPECT_EQ(read.Error, "Die E-Rechnung ist größer als 16 MiB und wird nicht gelesen.");
  // A directory and a missing path each give their own short error instead of a read attempt.
  EXPECT_EQ(ReadEDocumentFile(::testing::TempDir()).Error, "keine gewöhnliche Datei");
  EXPECT_EQ(ReadEDocumentFile(path + ".fehlt").Error, "Datei nicht gefunden");
  std::remove(path.c_str());
}

// The e-documents of the shared corpus.
TEST_F(EDocTest, Corpus) {
  // Items counts items, Lines counts the lines read, and the two differ only for the credit note.
  // The minimum profile has neither, and its sum differs.
  KV_SKIP_WITHOUT_CORPUS();
  struct Case {
    const char* File;
    const char* Kind;
    int Items;
    size_t Lines;
    TEDocSumState Sum;
  } cases[] = {
      {"factur-x.xml", "CII", 3, 3, TEDocSumState::Match},
      {"Factur-X_basic.xml", "Factur-X", 1, 1, TEDocSumState::Match},
      {"facturFrMinimum.xml", "Factur-X", 0, 0, TEDocSumState::Differ},
      {"Extended_SubInvoiceLines_Hardware_Bsp2.xml", "Factur-X", 4, 4, TEDocSumState::Match},
      {"line-total-4-decimals.xml", "CII", 1, 1, TEDocSumState::Match},
      {"ZUGFeRD1_COMFORT_Einfach.xml", "ZUGFeRD", 2, 2, TEDocSumState::Match},
      {"XRECHNUNG_Einfach.ubl.xml", "UBL", 2, 2, TEDocSumState::Match},
      {"XRECHNUNG_Elektron.ubl.xml", "UBL", 2, 2, TEDocSumState::Match},
      {"XRECHNUNG_Reisekostenabrechnung.ubl.xml", "UBL", 4, 4, TEDocSumState::Match},
      {"ubl-creditnote.xml", "UBL", 5, 7, TEDocSumState::Match},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    TEDocReadResult read = ReadEDocumentFile(Corpus(std::string("edoc/") + c.File));
    ASSERT_TRUE(read.Document) << read.Error;
    EXPECT_EQ(read.Document->Kind, c.Kind);
    EXPECT_EQ(read.Document->Items, c.Items);
    EXPECT_EQ(read.Document->Lines.size(), c.Lines);
    EXPECT_EQ(SumCheckOf(*read.Document).State, c.Sum);
    // No row of a corpus document may be flagged. A credit note gives no rows, so the loop checks
    // nothing for it.
    for (const TEDocRow& row : EDocumentRows(*read.Document, ',', "19"))
      EXPECT_FALSE(row.Flagged()) << row.Description;
  }
  // With no positions the message names the file and the kind and says there are no order lines.
  TEDocReadResult minimum = ReadEDocumentFile(Corpus("edoc/facturFrMinimum.xml"));
  EXPECT_EQ(EDocumentNoLinesText(*minimum.Document, "m.xml"),
            "\"m.xml\": Die E-Rechnung (Factur-X) enthält keine Positionen (keine Bestellzeilen).");
}

}  // namespace
}  // namespace kv

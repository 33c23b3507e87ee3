// The preview's rows: what each cell shows and why, the check's notes, and
// totals that agree with the transfer's question on the same document.

#include "session/PreviewRows.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

#include <unistd.h>

#include "session/Session.h"
#include "session/SessionTexts.h"
#include "tests/CodePage1252.h"
#include "tests/ScriptedEngine.h"
#include "util/CodePage.h"
#include "util/Settings.h"
#include "util/StringList.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using C = TPreviewColumn;

// A row as "shown|shown|...": a flagged cell carries its kind (U unreadable,
// A ambiguous, M missing, R replaced), "+" when marked and "!" when counted, and the text
// as sent after "=" where that differs from what is shown; a row that gives
// no line starts with "-".
std::string Render(const TPreviewRow& row) {
  // A row that gives no line is prefixed with "-", so an expected string starting with "-" asserts
  // GivesLine is false, whatever its cells show.
  std::string out = row.GivesLine ? "" : "-";
  for (size_t i = 0; i < row.Cells.size(); ++i) {
    const TPreviewCell& cell = row.Cells[i];
    if (i > 0) out += "|";
    out += cell.Shown;
    if (cell.Flag != TPreviewFlag::None || cell.Marked || cell.Counted) {
      // The table is indexed by the flag's integer value, so its order must follow TPreviewFlag's
      // enumerators with None first; a cell that is only marked or counted would print "-" as its
      // kind.
      const char kinds[] = {'-', 'U', 'A', 'M', 'R'};
      out += std::string("[") + kinds[static_cast<int>(cell.Flag)] + (cell.Marked ? "+" : "") +
             (cell.Counted ? "!" : "") + "]";
    }
    // The sent text is appended only when it is non-empty and differs from what is shown: a price
    // shown "1,50" and sent "1,5" renders "1,50=1,5", while an unreadable cell with empty text
    // renders just its shown text.
    if (cell.Text != cell.Shown && !cell.Text.empty()) out += "=" + cell.Text;
  }
  return out;
}

// Rows and notes are collected and compared as whole vectors, so a failure prints every row at
// once; each row must also carry exactly one cell per column of the preview.
void ExpectRows(const TPreview& preview, const std::vector<std::string>& shown,
                const std::vector<std::string>& notes) {
  std::vector<std::string> rendered, written;
  for (const TPreviewRow& row : preview.Rows) {
    EXPECT_EQ(row.Cells.size(), preview.Columns.size());
    rendered.push_back(Render(row));
    written.push_back(row.Notes);
  }
  EXPECT_EQ(rendered, shown);
  EXPECT_EQ(written, notes);
}

// Entries keep their given order, each in the "Name=Value" form the form cases read their fields
// from.
TStringList Fields(std::initializer_list<const char*> entries) {
  TStringList fields;
  for (const char* entry : entries) fields.Add(entry);
  return fields;
}

// A row of the page text's table, as the parser builds it: printed values,
// read by ReadPrintedLines.
TOrderRow TableRow(const char* quantity, const char* unit, const char* text, const char* price) {
  // Only quantity, text and price get a title, Found and a raw printed value; the unit is a plain
  // string, and the text also gets its Text set directly, since it is not read as a number.
  TOrderRow row;
  for (auto [value, title, raw] :
       {std::tuple{&row.Quantity, "Menge", quantity}, std::tuple{&row.Text, "Bezeichnung", text},
        std::tuple{&row.Price, "Preis", price}}) {
    value->Title = title;
    value->Found = true;
    value->Raw = raw;
  }
  row.Text.Text = text;
  row.Unit = unit;
  return row;
}

std::vector<TOrderRow> Read(std::vector<TOrderRow> rows) {
  // The rows go through ReadPrintedLines with ',' as decimal mark and an empty second argument,
  // and only the read rows are kept, so their numbers are read as the table path reads them.
  return ReadPrintedLines(std::move(rows), {}, ',').Rows;
}

class PreviewRows : public test::TCodePage1252Test {};

TEST_F(PreviewRows, FormAndTableRows) {
  // Menge1 "5 x 2" and Preis1 "12,50 EUR/kg" cannot be read as numbers, Menge2 "x" neither,
  // Artikel2 is empty, and Preis2 "1.234,50" is read with a thousands separator and sent as
  // "1234,5".
  const TStringList form =
      Fields({"Menge1=5 x 2", "Artikel1=Stifte", "Preis1=12,50 EUR/kg", "Menge2=x",
              "Artikel2=", "Preis2=1.234,50", "Menge3=2", "Artikel3=Hefte", "Preis3=1,5"});
  // TaxRate is parsed per case with ',' by TaxRateOf; Table selects the table overload of
  // PreviewOf; Lines and Flagged are the preview's totals of rows giving a line and of counted
  // cells.
  struct Case {
    const char* Name;
    std::vector<TOrderRow> Rows;
    const char* TaxRate;
    bool Table;
    std::vector<C> Columns;
    std::vector<std::string> Shown;
    std::vector<std::string> Notes;
    int Lines, Flagged;
  } cases[] = {
      {"unreadable values of a line are marked and counted",
       OrderRowsOf(form, "Menge1\r\nMenge3", "Artikel1\r\nArtikel3", "Preis1\r\nPreis3", ','),
       "19",
       false,
       {C::Quantity, C::Text, C::Price, C::TaxRate},
       {"nicht lesbar[U+!]|Stifte|nicht lesbar[U+!]|19", "2|Hefte|1,50=1,5|19"},
       {"Menge: Nicht als Zahl lesbar: 5 x 2 (Feld Menge1); Preis: Nicht als Zahl lesbar: "
        "12,50 EUR/kg (Feld Preis1)",
        ""},
       2,
       2},
      {"a row without a line shows its values but counts none",
       OrderRowsOf(form, "Menge2", "Artikel2", "Preis2", ','),
       "19",
       false,
       {C::Quantity, C::Text, C::Price, C::TaxRate},
       {"-nicht lesbar[U]|keine Zeile: Textfeld leer|1.234,50=1234,5|19"},
       {"Menge: Nicht als Zahl lesbar: x (Feld Menge2); keine Zeile: Textfeld leer"},
       0,
       0},
      {"a title without a field is missing, not counted",
       OrderRowsOf(form, "Gibtsnicht\r\nMenge3", "Artikel9\r\nArtikel3", "\r\nPreis9", ','),
       "19",
       false,
       {C::Quantity, C::Text, C::Price, C::TaxRate},
       {"-Feld nicht gefunden[M]|Feld nicht gefunden[M]||19", "2|Hefte|Feld nicht gefunden[M]|19"},
       {"Menge: Feld nicht gefunden: Gibtsnicht; Text: Feld nicht gefunden: Artikel9",
        "Preis: Feld nicht gefunden: Preis9"},
       1,
       0},
      {"Korvesta's unreadable rate is marked in every row, not counted",
       OrderRowsOf(form, "Menge3\r\nMenge2", "Artikel3\r\nArtikel2", "Preis3\r\nPreis2", ','),
       "neunzehn",
       false,
       {C::Quantity, C::Text, C::Price, C::TaxRate},
       {"2|Hefte|1,50=1,5|nicht lesbar[U+]",
        "-nicht lesbar[U]|keine Zeile: Textfeld leer|1.234,50=1234,5|"
        "nicht lesbar[U+]"},
       {"Steuersatz: Nicht als Zahl lesbar: neunzehn (Feld TAXH)",
        "Menge: Nicht als Zahl lesbar: x (Feld Menge2); Steuersatz: Nicht als Zahl lesbar: "
        "neunzehn (Feld TAXH); keine Zeile: Textfeld leer"},
       1,
       0},
      {"a table's units give a column; its notes name columns",
       Read({TableRow("20", "Stk", "Schrauben M4", "0,12"), TableRow("3", "", "Muttern", "a. A.")}),
       "19",
       true,
       {C::Quantity, C::Unit, C::Text, C::Price, C::TaxRate},
       {"20|Stk|Schrauben M4|0,12=,12|19", "3||Muttern|nicht lesbar[U+!]|19"},
       {"", "Preis: Nicht als Zahl lesbar: a. A. (Spalte Preis)"},
       2,
       1},
      {"an amount the document's decimal mark does not decide goes empty, counted",
       Read({TableRow("1.000", "", "Schrauben M4", "12")}),
       "19",
       true,
       {C::Quantity, C::Text, C::Price, C::TaxRate},
       {"mehrdeutig[A+!]|Schrauben M4|12,00=12|19"},
       {"Menge: Mehrdeutig (Dezimalzeichen des Belegs unklar): 1.000 (Spalte Menge)"},
       1,
       1},
  };
  // SCOPED_TRACE puts the case's name into every failure message of its iteration.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // In these cases the Unit column appears only in the table case whose rows carry a unit; the
    // sum check is expected empty for every form and table case.
    const TPreview preview = PreviewOf(c.Rows, TaxRateOf(c.TaxRate, ','), c.Table);
    EXPECT_EQ(preview.Columns, c.Columns);
    ExpectRows(preview, c.Shown, c.Notes);
    EXPECT_EQ(preview.Lines, c.Lines);
    EXPECT_EQ(preview.Flagged, c.Flagged);
    EXPECT_EQ(preview.SumCheck, "");
  }
}

TEST_F(PreviewRows, EDocumentRows) {
  // Every row gets unit "Stk" and number "A-1"; a value is unreadable when its raw text is empty
  // or holds any character other than a digit, and only readable values get a Text, so "zwei", ""
  // and "x" are unreadable while "19" is sent as "19".
  auto row = [](const char* quantity, const char* price, const char* rate, const char* text) {
    TEDocRow r;
    r.Unit = "Stk";
    r.Number = "A-1";
    r.Description = text;
    const std::pair<TEDocValue*, const char*> values[] = {
        {&r.Quantity, quantity}, {&r.Price, price}, {&r.TaxRate, rate}};
    for (const auto& [value, raw] : values) {
      value->Raw = raw;
      value->Unreadable = std::string(raw).find_first_not_of("0123456789") != std::string::npos ||
                          value->Raw.empty();
      if (!value->Unreadable) value->Text = raw;
    }
    return r;
  };
  // A readable row whose description is marked as having replaced characters; it is still sent
  // with its text.
  TEDocRow replaced = row("2", "5", "19", "Schraube ?");
  replaced.TextReplaced = true;
  // An empty description flagged unreadable; its numbers stay readable.
  TEDocRow unreadableText = row("2", "5", "19", "");
  unreadableText.DescriptionUnreadable = true;
  // A copy of the unreadable-text row that also carries the replaced flag; the expected output
  // shows only the unreadable mark but counts two.
  TEDocRow both = unreadableText;
  both.TextReplaced = true;  // in its number
  // Flagged is the only total that varies here; Lines is expected to equal the row count in every
  // case.
  struct Case {
    const char* Name;
    std::vector<TEDocRow> Rows;
    std::vector<std::string> Shown;
    std::vector<std::string> Notes;
    int Flagged;
  } cases[] = {
      {"readable lines", {row("2", "5", "19", "Teil")}, {"2|Stk|A-1||Teil|5,00=5|19"}, {""}, 0},
      {"unreadable and missing numbers, each counted",
       {row("zwei", "", "7", "Teil"), row("1", "5", "x", "Teil")},
       {"nicht lesbar[U+!]|Stk|A-1||Teil|nicht lesbar[U+!]|7",
        "1|Stk|A-1||Teil|5,00=5|nicht lesbar[U+!]"},
       {"Menge: Nicht als Zahl lesbar: zwei; Preis: fehlt", "Steuersatz: Nicht als Zahl lesbar: x"},
       3},
      {"a text with replaced characters goes as it is, marked",
       {replaced},
       {"2|Stk|A-1||Schraube ?[R+!]|5,00=5|19"},
       {"Text: Zeichen ersetzt"},
       1},
      {"a text that cannot be read goes empty",
       {unreadableText},
       {"2|Stk|A-1||nicht lesbar[U+!]|5,00=5|19"},
       {"Text: nicht lesbar"},
       1},
      {"unreadable and replaced count twice, as the transfer counts them",
       {both},
       {"2|Stk|A-1||nicht lesbar[U+!]|5,00=5|19"},
       {"Text: nicht lesbar"},
       2},
      {"a number before the text in the notes",
       {[&] {
         // Only the price is taken from a throwaway row whose raw "x" is unreadable, so the row
         // keeps the replaced text and gains an unreadable number, and the notes list the price
         // before the text.
         TEDocRow r = replaced;
         r.Price = row("1", "x", "1", "").Price;
         return r;
       }()},
       {"2|Stk|A-1||Schraube ?[R+!]|nicht lesbar[U+!]|19"},
       {"Preis: Nicht als Zahl lesbar: x; Text: Zeichen ersetzt"},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The e-document overload takes the sum check as a string, and the preview carries it through
    // unchanged; the column set is fixed at seven, with the delivery number rendered empty for
    // these rows.
    const TPreview preview = PreviewOf(c.Rows, "Summe stimmt: 10,00");
    EXPECT_EQ(preview.Columns, (std::vector<C>{C::Quantity, C::Unit, C::Number, C::DeliverNumber,
                                               C::Text, C::Price, C::TaxRate}));
    ExpectRows(preview, c.Shown, c.Notes);
    // Unreadable values do not drop a line here: every e-document row gives one.
    EXPECT_EQ(preview.Lines, static_cast<int>(c.Rows.size()));
    EXPECT_EQ(preview.Flagged, c.Flagged);
    EXPECT_EQ(preview.SumCheck, "Summe stimmt: 10,00");
  }
}

// Answers "Ja" to every question and keeps their texts.
class TAgreeingOwner : public ISessionOwner {
 public:
  // Typed is what TypedColumns reports; Asked keeps each question in the order the session asked
  // it.
  TColumns Typed;
  std::vector<TQuestion> Asked;
  TColumns TypedColumns() const override { return Typed; }
  bool ColumnsUntouched() const override { return true; }
  void StripChanged() override {}
  void PanelChanged() override {}
  TAnswer Ask(const TQuestion& question) override {
    Asked.push_back(question);
    return TAnswer::Yes;
  }
  // Off-thread work runs inline, so it has finished when the call returns; posted work is dropped
  // and never runs.
  void RunOffThread(const std::function<void()>& work) override { work(); }
  void Post(std::function<void()>) override {}
};

// A CII invoice of one line per name, each with the given tax rate.
std::string CiiInvoice(const std::vector<std::string>& names, const std::string& tax) {
  // Every line gets price 1.50 and quantity 2; the tax text is inserted as it stands, so "sieben"
  // makes each line's rate unreadable.
  std::string xml =
      R"(<?xml version="1.0" encoding="UTF-8"?>
<rsm:CrossIndustryInvoice xmlns:rsm="urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100"
 xmlns:ram="urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100">
<rsm:ExchangedDocument><ram:ID>R-1</ram:ID><ram:TypeCode>380</ram:TypeCode></rsm:ExchangedDocument>
<rsm:SupplyChainTradeTransaction>)";
  for (const std::string& name : names)
    xml +=
        R"(<ram:IncludedSupplyChainTradeLineItem>
<ram:SpecifiedTradeProduct><ram:Name>)" +
        name + R"(</ram:Name></ram:SpecifiedTradeProduct>
<ram:SpecifiedLineTradeAgreement><ram:NetPriceProductTradePrice><ram:ChargeAmount>1.50</ram:ChargeAmount></ram:NetPriceProductTradePrice></ram:SpecifiedLineTradeAgreement>
<ram:SpecifiedLineTradeDelivery><ram:BilledQuantity unitCode="C62">2</ram:BilledQuantity></ram:SpecifiedLineTradeDelivery>
<ram:SpecifiedLineTradeSettlement><ram:ApplicableTradeTax><ram:TypeCode>VAT</ram:TypeCode><ram:RateApplicablePercent>)" +
        tax +
        R"(</ram:RateApplicablePercent></ram:ApplicableTradeTax></ram:SpecifiedLineTradeSettlement>
</ram:IncludedSupplyChainTradeLineItem>)";
  return xml + R"(
<ram:ApplicableHeaderTradeSettlement><ram:InvoiceCurrencyCode>EUR</ram:InvoiceCurrencyCode>
</ram:ApplicableHeaderTradeSettlement>
</rsm:SupplyChainTradeTransaction>
</rsm:CrossIndustryInvoice>
)";
}

// The preview of a document and a transfer of the same document in a
// session: the preview's totals are the lines the transfer sends and the
// values its question counts.
TEST_F(PreviewRows, TotalsAreTheTransfers) {
  // The folder name carries the process id, so parallel runs of the test binary do not share
  // files; it is cleared first in case an earlier run left it behind.
  const fs::path folder = fs::temp_directory_path() / ("kv-preview-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder / "data");
  // Writes the bytes in binary mode under the case folder and returns the path, which is then
  // handed to Session::Load.
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream((folder / name).string(), std::ios::binary) << bytes;
    return (folder / name).string();
  };
  // A case gives either scripted form fields, a page text or an e-document XML; Typed is stored
  // through Apply before the transfer only when its text column is non-empty.
  struct Case {
    const char* Name;
    std::vector<std::pair<std::u16string, std::u16string>> Fields;
    std::u16string Page;
    std::string Xml;
    TColumns Typed;  // stored before the transfer
    const char* TaxRate;
    int Lines, Flagged;
  } cases[] = {
      {"form",
       {{u"Menge1", u"5 x 2"},
        {u"Artikel1", u"Stifte"},
        {u"Preis1", u"a. A."},
        {u"Menge2", u"x"},
        {u"Artikel2", u""},
        {u"Menge3", u"2"},
        {u"Artikel3", u"Hefte"}},
       u"",
       "",
       {"Menge1\r\nMenge2\r\nMenge3\r\nGibtsnicht\r\n", "Artikel1\r\nArtikel2\r\nArtikel3\r\n",
        "Preis1\r\nPreis2\r\nPreis9\r\n"},
       "neunzehn",
       2,
       2},
      {"table",
       {},
       u"Bestellung\n\nMenge   Bezeichnung          Preis    Gesamt\n"
       u"2       Schraube M4          1,50     3,00\n"
       u"5       Mutter M4            a. A.    1,00\n",
       "",
       {},
       "19",
       2,
       1},
      {"e-document",
       {},
       u"",
       CiiInvoice({"Schraube", "Schneemann \xE2\x98\x83"}, "sieben"),
       {},
       "19",
       2,
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TScript script;
    script.Fields = c.Fields;
    // The page list is set only for the table case, so the form and e-document cases have no page
    // text.
    if (!c.Page.empty()) script.Pages = {c.Page};
    // The factory builds a scripted engine over the case's script, captured by reference, so the
    // engine reads the fields and pages set just above.
    auto parser = std::make_unique<TPDFParser>(
        [&script] { return std::make_unique<test::TScriptedEngine>(script); });
    parser->AssignmentFolder = TPDFParser::AssignmentFolderFor((folder / "data").string() + "/");
    // Only the TAXH setting is answered, with the case's rate text; every other setting reads as
    // empty.
    parser->Host.ReadSetting = [&c](const std::string& name) {
      return name == "TAXH" ? std::string(c.TaxRate) : std::string();
    };
    // Every write reports Delivered, so each case reaches the end of the transfer once its
    // questions are answered "Ja".
    parser->Host.Write = [](const std::string&, int32_t, const std::string&) {
      return TDeliveryResult{TDelivery::Delivered, ""};
    };
    TAgreeingOwner owner;
    TSession session(std::move(parser), owner);
    // E-document cases load the XML file; the others load a bare PDF header whose content comes
    // from the scripted engine.
    session.Load(c.Xml.empty() ? write("doc.pdf", "%PDF-1.4\n") : write("doc.xml", c.Xml), nullptr);
    session.RefreshPanel();
    // With no typed text the owner reports the session's own columns, so no unsaved-columns
    // question comes up; otherwise the typed columns are stored first, and Apply must return an
    // empty message.
    owner.Typed = c.Typed.Text.empty() ? session.ColumnsAsSet() : c.Typed;
    if (!c.Typed.Text.empty()) {
      ASSERT_EQ(session.Apply(), "");
    }

    const TPDFParser& doc = session.Parser();
    // The preview is built the way its source gives lines: e-document rows with the raw rate text
    // and an empty sum check, or the session's preview lines with the rate read using the
    // process's decimal separator.
    const TPreview preview =
        doc.EDocumentGivesLines()
            ? PreviewOf(doc.EDocumentOrderRows(c.TaxRate), "")
            : PreviewOf(session.PreviewLines(), TaxRateOf(c.TaxRate, DecimalSeparator()));
    EXPECT_EQ(preview.Lines, c.Lines);
    EXPECT_EQ(preview.Flagged, c.Flagged);

    // Transfer(false) keeps the window open; the transfer must deliver the preview's line count,
    // and the owner must have been asked exactly one unreadable-values question whose text is
    // built from the preview's flagged count.
    const TTransferOutcome outcome = session.Transfer(false);
    EXPECT_EQ(outcome.End, TTransferEnd::Delivered) << outcome.Message;
    EXPECT_EQ(outcome.Lines, preview.Lines);
    std::vector<std::string> valueQuestions;
    for (const TQuestion& question : owner.Asked)
      if (question.Kind == TQuestionKind::UnreadableValues) valueQuestions.push_back(question.Text);
    EXPECT_EQ(valueQuestions, std::vector<std::string>{UnreadableValuesText(preview.Flagged)});
  }
  // The folder is removed again after the last case.
  fs::remove_all(folder);
}

}  // namespace
}  // namespace kv

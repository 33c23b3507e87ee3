/*
 * Finds the header line of an order table in text pages, picks the quantity, text and price
 * captions or a stored layout found by key, and cuts the lines below it into rows. The fixture
 * writes pages in UTF-8, converts them to the process code page and keeps them in a deque that the
 * page lines refer into. RowsOf converts the found cells back for comparison. The cases cover
 * caption choice, which lines become rows, joined text lines, tables over several pages, the end
 * of a table, stored layouts and both code pages.
 */
#include "parser/UTableRows.h"

#include <gtest/gtest.h>

#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "parser/UPDFParser.h"
#include "util/CodePage.h"

namespace kv {
namespace {

// Pages written in UTF-8 here, held in the process code page as the engine
// gives them.
class TableRows : public ::testing::Test {
 protected:
  // The process code page is global, and BothCodePages switches it to UTF-8. TearDown restores
  // Windows-1252 so later tests do not inherit the change.
  void SetUp() override { SetProcessCodePage(CP_WINDOWS_1252); }
  void TearDown() override { SetProcessCodePage(CP_WINDOWS_1252); }

  // Each call appends one page. Every line is stored in the deque first and the page then refers
  // to that copy; deque::emplace_back keeps references to earlier elements valid, which a growing
  // vector of strings would not.
  void AddPage(std::initializer_list<const char*> utf8Lines) {
    TPageLines& page = Pages.emplace_back();
    for (const char* line : utf8Lines) page.push_back(Store.emplace_back(Utf8ToAnsi(line)));
  }
  // With no stored layouts, the captions alone decide the header.
  TTable Read(const TTableLayouts& stored = {}) const { return ReadTable(Pages, stored); }
  static std::string Utf8(const std::string& text) { return AnsiToUtf8(text); }

  std::deque<std::string> Store;  // stable addresses for the views
  std::vector<TPageLines> Pages;
};

// The cells of one found row in UTF-8, plus whether its price was unreadable. The defaulted ==
// compares every field.
struct TRowText {
  std::string Quantity, Unit, Text, Price;
  bool Unreadable = false;
  bool operator==(const TRowText&) const = default;
};

// gtest calls this, found by argument lookup, to print a TRowText readably in failure messages.
void PrintTo(const TRowText& r, std::ostream* os) {
  *os << "{" << r.Quantity << " | " << r.Unit << " | " << r.Text << " | " << r.Price
      << (r.Unreadable ? " | unreadable" : "") << "}";
}

// Converts Quantity, Unit, Text and Price back to UTF-8, keeping the order of table.Rows.
std::vector<TRowText> RowsOf(const TTable& table) {
  std::vector<TRowText> rows;
  for (const TTableRow& row : table.Rows) {
    rows.push_back({AnsiToUtf8(row.Quantity), AnsiToUtf8(row.Unit), AnsiToUtf8(row.Text),
                    AnsiToUtf8(row.Price), row.PriceUnreadable});
  }
  return rows;
}

// Each case puts a title line above the header. Columns lists the quantity (Stock), text and price
// captions. The cases expect that captions inside longer words do not count, and that a total
// caption is passed over for the price when a unit-price caption exists, though "Gesamtpreis"
// alone is taken. A single token may serve as both quantity and unit ("Menge Einheit"), and two
// families alone are no table.
TEST_F(TableRows, HeaderCaptions) {
  struct Case {
    const char* Name;
    const char* Header;  // UTF-8
    bool Found;
    TColumns Columns;  // UTF-8
    const char* Unit;
  } cases[] = {
      {"german",
       "Pos   Art.-Nr.     Bezeichnung        Menge     Preis",
       true,
       {"Menge", "Bezeichnung", "Preis"},
       ""},
      {"unit column, total never price",
       "Pos.  Menge  Beschreibung  Einheit  VK-Preis  Zeilenbetrag",
       true,
       {"Menge", "Beschreibung", "VK-Preis"},
       "Einheit"},
      {"two captions in a token",
       "Pos  Art.-Nr.  Bezeichnung  Menge Einheit  Preis/Einh €  Gesamt €",
       true,
       {"Menge Einheit", "Bezeichnung", "Preis/Einh €"},
       "Menge Einheit"},
      {"dutch, multi-word caption, first from the left",
       "Artikel  Aantal  Prijs per stuk  BTW Prijs incl. BTW",
       true,
       {"Aantal", "Artikel", "Prijs per stuk"},
       ""},
      {"english, longest caption wins",
       "Item   Qty   Unit price   Total Price",
       true,
       {"Qty", "Item", "Unit price"},
       ""},
      {"total token skipped for the price",
       "Description  Quantity  Total Price  Price",
       true,
       {"Quantity", "Description", "Price"},
       ""},
      {"french, accents, case",
       "DÉSIGNATION   QTÉ   UNITÉ   PRIX UNITAIRE",
       true,
       {"QTÉ", "DÉSIGNATION", "PRIX UNITAIRE"},
       "UNITÉ"},
      {"punctuated captions", "Stückpreis  Anz.  Text", true, {"Anz.", "Text", "Stückpreis"}, ""},
      {"price per unit is no unit",
       "Stk.  Artikelbezeichnung  Preis/ME",
       true,
       {"Stk.", "Artikelbezeichnung", "Preis/ME"},
       ""},
      {"captions inside longer words",
       "Mengenrabatt  Textil  Preisliste  Stückzahl",
       false,
       {},
       ""},
      // Line totals alone: the prices are the totals over the quantities.
      {"only a total price",
       "Menge  Bezeichnung  Gesamtpreis",
       true,
       {"Menge", "Bezeichnung", "Gesamtpreis"},
       ""},
      {"two families only", "Menge  Bezeichnung", false, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Read takes every page in the fixture, so each case starts from no pages.
    Pages.clear();
    AddPage({"Rechnung 4711", c.Header});
    const TTable table = Read();
    ASSERT_EQ(table.Found(), c.Found);
    if (!c.Found) continue;
    EXPECT_EQ(Utf8(table.HeaderLine), c.Header);
    EXPECT_EQ(Utf8(table.Columns.Stock), c.Columns.Stock);
    EXPECT_EQ(Utf8(table.Columns.Text), c.Columns.Text);
    EXPECT_EQ(Utf8(table.Columns.Price), c.Columns.Price);
    EXPECT_EQ(Utf8(table.UnitToken), c.Unit);
    // The key is derived from the header line itself, so a stored layout can match it later. No
    // layouts were passed, so FromStoredLayout stays false.
    EXPECT_EQ(table.Key, TableLayoutKey(table.HeaderLine));
    EXPECT_FALSE(table.FromStoredLayout);
  }
}

// Tokens are split at runs of two or more spaces, so "Menge Einheit" stays one token. The key
// ignores how much whitespace lies between words but keeps their order.
TEST_F(TableRows, TokensAndKey) {
  EXPECT_EQ(TableTokens("  Pos  Menge Einheit   Preis/Einh  "),
            (std::vector<std::string>{"Pos", "Menge Einheit", "Preis/Einh"}));
  EXPECT_EQ(TableLayoutKey("  Pos  Menge Einheit   Preis  "),
            TableLayoutKey("Pos Menge Einheit Preis"));
  EXPECT_NE(TableLayoutKey("Pos  Menge  Preis"), TableLayoutKey("Pos  Preis  Menge"));
}

// One page that shows the rules of a German invoice, line by line.
TEST_F(TableRows, RowsOfAnInvoice) {
  AddPage({
      "Rechnung Nr. 2026-17                          Datum: 02.02.2026",
      "",
      "Pos.  Menge    Beschreibung                    MwSt.       VK-Preis   Zeilenbetrag",
      "                                                           Ohne MwSt.",
      "-------------------------------------------------------------------------------------",
      "Vertrag 88/2026",
      "  1   20 Stk   Schrauben M6 verzinkt           19 %           12,50         250,00",
      "               DIN 933, 8.8",
      "               Beutel zu 100",
      "               (nicht mehr Teil des Textes)",
      "  2   3 m²     Kabelkanal weiß                 19 %        € 399,00       1.197,00",
      "",
      "  3  1.250,00  Unterlegscheiben                19 %        84,95 EUR    106.187,50",
      "  4       1    Montage vor Ort                 19 %           a. A.",
      "  5       2    Bohrer ohne Preis               19 %",
      "          7    ",
      "  6       1    Kleinteile                      19 %            1,00          1,00",
      "         10          850,00                                    8,75",
      "                                              Summe netto:               107.635,50",
      "  7       1    nach der Summe                  19 %            5,00          5,00",
  });
  // The second header line, the rule line and "Vertrag 88/2026" give no rows. Two indented lines
  // join row 1's text, but the third does not. Units are split from quantities ("20 Stk", "3 m²"),
  // and currency is dropped from Price. "a. A." gives an empty, unreadable price. Row 5 and its
  // "7" line give nothing, nor does the "850,00" line. The total line ends the table, so row 7 is
  // not read.
  const TTable table = Read();
  ASSERT_TRUE(table.Found());
  EXPECT_EQ(table.Columns, (TColumns{"Menge", "Beschreibung", "VK-Preis"}));
  EXPECT_EQ(RowsOf(table),
            (std::vector<TRowText>{
                {"20", "Stk", "Schrauben M6 verzinkt DIN 933, 8.8 Beutel zu 100", "12,50"},
                {"3", "m²", "Kabelkanal weiß", "399,00"},
                {"1.250,00", "", "Unterlegscheiben", "84,95"},
                {"1", "", "Montage vor Ort", "", true},
                {"1", "", "Kleinteile", "1,00"},
            }));
  ASSERT_EQ(table.Rows.size(), 5u);
  // PriceCell keeps the cell as printed, with its currency sign, while Price holds only the
  // number.
  EXPECT_EQ(table.Rows[1].PriceCell, Utf8ToAnsi("€ 399,00"));
  EXPECT_EQ(table.Rows[3].PriceCell, "a. A.");
  // Page numbers start at 1.
  EXPECT_EQ(table.Rows[0].Page, 1);
}

TEST_F(TableRows, UnitColumnAndEnglishTotal) {
  AddPage({
      "Item                    Qty    Unit    Unit price      Amount",
      "Printer paper A4         10    box        $ 4.50        $ 45.00",
      "Toner black               2              89.90 USD     179.80",
      "Subtotal                                               224.80",
      "Stapler                   1    pc          9.99          9.99",
  });
  // "Unit" becomes the unit column, and "$ 4.50" and "89.90 USD" lose their currency. The
  // "Subtotal" line ends the table, so "Stapler" after it is not read.
  const TTable table = Read();
  EXPECT_EQ(table.UnitToken, "Unit");
  EXPECT_EQ(RowsOf(table), (std::vector<TRowText>{{"10", "box", "Printer paper A4", "4.50"},
                                                  {"2", "", "Toner black", "89.90"}}));
}

TEST_F(TableRows, TableOverTwoPages) {
  AddPage({
      "Artikel                 Aantal    Prijs per stuk    BTW",
      "Koffiebonen 1 kg             2           18,95      9%",
      "Filterzakjes                10            2,49      9%",
      "",
      "                                  Transport:   21,39",
      "",
      "",
  });
  AddPage({
      "Pagina 2",
      "  Artikel                 Aantal    Prijs per stuk    BTW",
      "  Melkopschuimer               1           59,00     21%",
      "  Subtotaal                                 121,80",
      "  Kopjes                       6            4,50     21%",
  });
  AddPage({
      "Artikel                 Aantal    Prijs per stuk    BTW",
      "Theelepels                   6            1,20     21%",
  });
  AddPage({"Niet de kop: Artikel  Aantal  Prijs per stuk  BTW",
           "Servetten                   50            0,05     21%"});
  // On the first page the "Transport" line gives no row. The indented header repeated on page 2
  // resumes the table, and the "Subtotaal" line ends that part, so "Kopjes" is not read. The
  // header at the top of page 3 resumes again. The last page's caption line has other text before
  // it, and its row is not read.
  const TTable table = Read();
  EXPECT_EQ(RowsOf(table), (std::vector<TRowText>{{"2", "", "Koffiebonen 1 kg", "18,95"},
                                                  {"10", "", "Filterzakjes", "2,49"},
                                                  {"1", "", "Melkopschuimer", "59,00"},
                                                  {"6", "", "Theelepels", "1,20"}}));
  ASSERT_EQ(table.Rows.size(), 4u);
  EXPECT_EQ(table.Rows[1].Page, 1);
  EXPECT_EQ(table.Rows[2].Page, 2);
  EXPECT_EQ(table.Rows[3].Page, 3);
}

// Two empty lines stay inside the table, but three end it, so "Dritte" is not read.
TEST_F(TableRows, ThreeEmptyLinesEndTheTable) {
  AddPage({"Menge  Bezeichnung      Preis", "    1  Erste             1,00", "", "",
           "    2  Zweite            2,00", "", "", "", "    3  Dritte            3,00"});
  EXPECT_EQ(RowsOf(Read()),
            (std::vector<TRowText>{{"1", "", "Erste", "1,00"}, {"2", "", "Zweite", "2,00"}}));
}

// Both header lines hold known captions, but the stored layout matches the second, and that line
// becomes the header. Tokens are all of that header's tokens, while Columns are the stored choice.
TEST_F(TableRows, StoredLayoutWinsOverCaptions) {
  AddPage({
      "Menge  Bezeichnung  Preis",
      "Lieferschein",
      "Nr.   Stk   Ware                 Netto/St.   Summe",
      "1      4    Dübel 8 mm              0,12      0,48",
  });
  const std::string stored = Utf8ToAnsi("Nr.   Stk   Ware                 Netto/St.   Summe");
  const TTableLayouts layouts{{TableLayoutKey(stored), {"Stk", "Ware", "Netto/St."}}};
  const TTable table = Read(layouts);
  EXPECT_TRUE(table.FromStoredLayout);
  EXPECT_EQ(table.HeaderLine, stored);
  EXPECT_EQ(table.Tokens, (std::vector<std::string>{"Nr.", "Stk", "Ware", "Netto/St.", "Summe"}));
  EXPECT_EQ(table.Columns, (TColumns{"Stk", "Ware", "Netto/St."}));
  EXPECT_EQ(RowsOf(table), (std::vector<TRowText>{{"4", "", "Dübel 8 mm", "0,12"}}));

  // A stored choice naming tokens the line does not hold is no header.
  const TTableLayouts stale{{TableLayoutKey(stored), {"Stk", "Ware", "Preis"}}};
  // The stale layout names "Preis", which the stored line lacks, so it is ignored and the first
  // line is found by its captions.
  const TTable families = Read(stale);
  EXPECT_FALSE(families.FromStoredLayout);
  EXPECT_EQ(families.HeaderLine, "Menge  Bezeichnung  Preis");
}

// Columns are characters, not bytes: the same page gives the same rows in
// both code pages.
TEST_F(TableRows, BothCodePages) {
  for (int codePage : {CP_WINDOWS_1252, CP_UTF8}) {
    SCOPED_TRACE(codePage);
    SetProcessCodePage(codePage);
    // AddPage converts with the current code page, so the page is rebuilt after each switch. In
    // both code pages the "Übertrag" line gives no row.
    Pages.clear();
    AddPage({
        "Désignation                    Qté      Unité   Prix unitaire",
        "Crème brûlée à l'Éspresso       12      Stück        3,50 €",
        "Übergröße Schürze                2      Stück       19,00 €",
        "Übertrag                                            80,00 €",
    });
    const TTable table = Read();
    EXPECT_EQ(Utf8(table.Columns.Stock), "Qté");
    EXPECT_EQ(Utf8(table.UnitToken), "Unité");
    EXPECT_EQ(RowsOf(table),
              (std::vector<TRowText>{{"12", "Stück", "Crème brûlée à l'Éspresso", "3,50"},
                                     {"2", "Stück", "Übergröße Schürze", "19,00"}}));
  }
}

// The project's sample without a form, through the parser as the tool reads it.
TEST_F(TableRows, SampleWithoutForm) {
  TPDFParser parser;
  parser.LoadDocument(KV_SOURCE_DIR "/samples/bestellung-ohne-formular.pdf");
  ASSERT_TRUE(parser.DocumentOpened) << parser.LoadError;
  // PageLines gives the loaded pages in the form ReadTable takes. "1.250,00" for 100 pieces stays
  // as printed, because ReadTable does not divide line totals.
  const TTable table = ReadTable(parser.PageLines());
  EXPECT_EQ(table.Columns, (TColumns{"Menge", "Bezeichnung", "Preis"}));
  EXPECT_EQ(table.Tokens,
            (std::vector<std::string>{"Pos", "Art.-Nr.", "Bezeichnung", "Menge", "Preis"}));
  EXPECT_EQ(RowsOf(table), (std::vector<TRowText>{
                               {"100", "", "Kugelschreiber blau", "1.250,00"},
                               {"25", "", "Ordner A4, 8 cm breit", "112,50"},
                               {"10", "", "Kopierpapier 80 g/m²", "39,90"},
                               {"5", "", "Heftklammern 24/6", "7,45"},
                               {"1", "", "Schreibtischlampe LED", "89,00"},
                           }));
}

}  // namespace
}  // namespace kv

// The table read from the words' boxes, on made-up pages: each line is
// written as it would look in a fixed-pitch font, every character 5 points
// wide and 14 high, a word being a run of characters between blanks. One
// blank between words is a word space (5 points, narrower than a cell's
// gap), two or more are a gap between cells.

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "parser/ULineSource.h"
#include "parser/UTableRows.h"
#include "util/CodePage.h"

namespace kv {
namespace {

// Every character is CharWidth points wide, so a word starting at column i has its Left at 20 + 5
// * i. LineHeight is the height of each word box.
constexpr float CharWidth = 5;
constexpr float LineHeight = 14;

// With the default Pitch of 16 and boxes 14 high, 2 points separate one line's box from the next.
struct TPageSpec {
  std::vector<const char*> Lines;  // UTF-8; "" is an empty line
  float Pitch = 16;                // from one line's top to the next
};

// Turns a spec into the word boxes a PDF would give. The page is 595 by 842 points, the left
// margin is 20, and the first line's top is 40. Each word is boxed from its first character to
// just past its last. For example, the line "ab  cd" gives "ab" at 20..30 and "cd" at 40..50, so
// the two-blank gap is 10 points.
TPdfPageWords WordsOf(const TPageSpec& spec) {
  TPdfPageWords page;
  page.Width = 595;
  page.Height = 842;
  float top = 40;
  for (const char* utf8 : spec.Lines) {
    const std::u16string line = Utf8ToUtf16(utf8);
    for (size_t i = 0; i < line.size();) {
      // Blanks produce no word. They show only as the distance to the next word's Left.
      if (line[i] == u' ') {
        ++i;
        continue;
      }
      size_t end = i;
      while (end < line.size() && line[end] != u' ') ++end;
      page.Words.push_back({line.substr(i, end - i), 20 + CharWidth * static_cast<float>(i), top,
                            20 + CharWidth * static_cast<float>(end), top + LineHeight});
      i = end;
    }
    // Empty lines still advance by Pitch, which leaves the vertical gaps that the "rows far apart"
    // case depends on.
    top += spec.Pitch;
  }
  return page;
}

class TableWords : public ::testing::Test {
 protected:
  void SetUp() override { SetProcessCodePage(CP_WINDOWS_1252); }

  // Adds one page twice: as word boxes for the word reader, and as text lines converted into the
  // process code page for the page-text reader.
  void AddPage(TPageSpec spec) {
    Words.push_back(WordsOf(spec));
    TPageLines& lines = Lines.emplace_back();
    // The strings live in Store, a deque. Its emplace_back never moves earlier elements, so what
    // TPageLines takes from them stays valid as more pages are added.
    for (const char* line : spec.Lines) lines.push_back(Store.emplace_back(Utf8ToAnsi(line)));
  }
  // Reads the table from all pages added so far, optionally with stored layouts that choose the
  // columns.
  TTable Read(const TTableLayouts& stored = {}) const { return ReadTable(Lines, Words, stored); }
  // Converts a process code page string back to UTF-8, so it can be compared with the UTF-8
  // literals.
  static std::string Utf8(const std::string& text) { return AnsiToUtf8(text); }

  std::deque<std::string> Store;
  std::vector<TPageLines> Lines;
  std::vector<TPdfPageWords> Words;
};

// The four cells the tests check, in UTF-8. The defaulted == lets EXPECT_EQ compare whole rows.
struct TRowText {
  std::string Quantity, Unit, Text, Price;
  bool operator==(const TRowText&) const = default;
};

// The gtest printing hook, so a failed comparison shows each row as {quantity | unit | text |
// price}.
void PrintTo(const TRowText& r, std::ostream* os) {
  *os << "{" << r.Quantity << " | " << r.Unit << " | " << r.Text << " | " << r.Price << "}";
}

// Charge rows are left out, so a case lists only the order lines. Charges are checked through
// table.Rows directly.
std::vector<TRowText> RowsOf(const TTable& table) {
  std::vector<TRowText> rows;
  for (const TTableRow& row : table.Rows)
    if (!row.Charge)
      rows.push_back({AnsiToUtf8(row.Quantity), AnsiToUtf8(row.Unit), AnsiToUtf8(row.Text),
                      AnsiToUtf8(row.Price)});
  return rows;
}

// One scenario: its name for SCOPED_TRACE, its pages, and the non-charge rows expected from them.
struct TCase {
  const char* Name;
  std::vector<TPageSpec> Pages;
  std::vector<TRowText> Rows;
};

// Layouts the page text loses; each row is what the order line gets.
TEST_F(TableWords, RealLayouts) {
  // Among these cases, "7Stk" with no blank splits into quantity 7 and unit Stk. A continuation
  // line joins the row's text with one blank. A subtotal line or a closing VAT or IBAN line gives
  // no row. "1.250" and "3,5" stay as printed. A digits-only article number left of the text is
  // never taken as the quantity.
  const TCase cases[] = {
      {"quantities right of their caption and under the unit's",
       {{{"Pos  Bezeichnung              Menge    Einheit       Preis",
          "1    Schrauben M6                  20   Stk           12,50",
          "2    Kabelkanal weiß              1.250    m             0,85",
          "3    Dübel 8 mm                     7Stk               3,10"}}},
       {{"20", "Stk", "Schrauben M6", "12,50"},
        {"1.250", "m", "Kabelkanal weiß", "0,85"},
        {"7", "Stk", "Dübel 8 mm", "3,10"}}},
      {"a quantity with its unit straddling two captions",
       {{{"Artikel-Nr.  Bezeichnung          Menge  ME    Einzelpreis",
          "A-100        Ordner A4              2 Stk         4,90",
          "A-200        Karton Papier            3 BOX      21,00"}}},
       {{"2", "Stk", "Ordner A4", "4,90"}, {"3", "BOX", "Karton Papier", "21,00"}}},
      {"article numbers of digits only, left of the text",
       {{{"Art.-Nr.      Bezeichnung               Menge      Preis",
          "90375         Haken verzinkt               10       1,20",
          "933 08 030    Sechskantschraube             5       0,40"}}},
       {{"10", "", "Haken verzinkt", "1,20"}, {"5", "", "Sechskantschraube", "0,40"}}},
      {"a text caption over article numbers, a pack size column",
       {{{"Position  Artikel   Text                   Menge   Verp.-Einh.   E-Preis",
          "      10  455267    Toner schwarz             20             5     73,20",
          "      20  69686     Montage Heizkörper       3,5            10     63,35"}}},
       {{"20", "", "Toner schwarz", "73,20"}, {"3,5", "", "Montage Heizkörper", "63,35"}}},
      {"a header on two lines",
       {{{"Pos  Bezeichnung            Menge   Einzelpreis     Gesamt",
          "                                        EUR             EUR",
          "1    Toner schwarz              2       89,90         179,80"}}},
       {{"2", "", "Toner schwarz", "89,90"}}},
      {"captions staggered over two lines",
       {{{"                                     Preis", "Pos  Bezeichnung         Menge    je Stk",
          "1    Druckerpapier          10     4,50"}}},
       {{"10", "", "Druckerpapier", "4,50"}}},
      {"captions wrapped inside their words",
       {{{"Pos  Bezeichnung           Men-     Einzel-",
          "                           ge       preis",
          "1    Kopierpapier            10       4,50"}}},
       {{"10", "", "Kopierpapier", "4,50"}}},
      {"a caption over its second word",
       {{{"Désignation            Qté      Prix       Total",
          "                                unitaire   HT",
          "Stylo bleu              12      1,20       14,40"}}},
       {{"12", "", "Stylo bleu", "1,20"}}},
      {"rows far apart and a continuation line",
       {{{"Pos  Menge  Bezeichnung                    Preis", "", "1       3   Kopierpapier A4",
          "            Karton à 5 x 500 Blatt        24,90", "", "",
          "2       1   Locher                          7,50", "", "", "",
          "3       2   Heftgerät                       9,95"}}},
       {{"3", "", "Kopierpapier A4 Karton à 5 x 500 Blatt", "24,90"},
        {"1", "", "Locher", "7,50"},
        {"2", "", "Heftgerät", "9,95"}}},
      {"numbers between the lines of their text, as cells centred in a row",
       {{{"Menge  Bezeichnung               Einzelpreis",
          "    2  Ordner                           4,90", "       Toner schwarz",
          "    1                               89,90", "       TN-2420 Original",
          "    3  Locher                           7,50"}}},
       {{"2", "", "Ordner", "4,90"},
        {"1", "", "Toner schwarz TN-2420 Original", "89,90"},
        {"3", "", "Locher", "7,50"}}},
      {"a subtotal inside the table",
       {{{"Pos  Menge  Bezeichnung                        Preis",
          "1.1     2   Mauerwerk                      1.500,00",
          "1.2     1   Putz                           1.825,30",
          "Summe Titel 1                              3.325,30",
          "2.1     4   Fenster                          800,00",
          "Nettobetrag                                6.525,30",
          "MwSt 19 %                                  1.239,81",
          "IBAN DE12 3456 7890 1234 5678 90"}}},
       {{"2", "", "Mauerwerk", "1.500,00"},
        {"1", "", "Putz", "1.825,30"},
        {"4", "", "Fenster", "800,00"}}},
      {"a unit after the price and a pack size",
       {{{"Menge   Bezeichnung          VE           Preis     pro",
          "   10   Kabel NYM             12 x 0,15    12,50     m",
          "    4   Klebeband             6 x 50       3,20 / Rolle",
          "    2   Kabelbinder           1 x 100       4,10/Pkg"}}},
       {{"10", "m", "Kabel NYM", "12,50"},
        {"4", "Rolle", "Klebeband", "3,20"},
        {"2", "Pkg", "Kabelbinder", "4,10"}}},
      {"a unit after the quantity beside a code column, a pack size, a price with its unit",
       {{{"Qté   Code    Description        Conditionnement  Prix HT  Taux TVA  Total ligne",
          "  4 h  396837  Pose radiateur           24 x 0,33  67,71 / h      20       270,84",
          "2 bte  52472   Collier de serrage         6 x 1,5  8,31 / bte     20        16,62",
          " 30 u  589007  Silicone blanc                1/50   5,26          20       157,80",
          " 24 pr 496842  Gants T10                        5   3,95          20        94,80"}}},
       {{"4", "h", "Pose radiateur", "67,71"},
        {"2", "bte", "Collier de serrage", "8,31"},
        {"30", "u", "Silicone blanc", "5,26"},
        {"24", "pr", "Gants T10", "3,95"}}},
      {"english captions",
       {{{"Product                 Units      Each        Amount",
          "Printer paper A4           10      4.50         45.00",
          "Toner black                 2  EUR 89.90    EUR 179.80"}}},
       {{"10", "", "Printer paper A4", "4.50"}, {"2", "", "Toner black", "89.90"}}},
      {"french captions, narrow no-break space in the thousands",
       {{{"Libellé                  Nombre      P.U. HT",
          "Bureau chêne                1      1\u202F245,00 €"}}},
       {{"1", "", "Bureau chêne", "1\u00A0245,00"}}},
  };
  // SCOPED_TRACE puts the case's name into every failure inside this iteration.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Every case starts from empty pages, so none reads rows left over from the case before.
    Lines.clear();
    Words.clear();
    Store.clear();
    for (const TPageSpec& page : c.Pages) AddPage(page);
    const TTable table = Read();
    ASSERT_TRUE(table.Found());
    // FromWords says the rows came from the word boxes rather than from the page text.
    EXPECT_TRUE(table.FromWords);
    EXPECT_EQ(RowsOf(table), c.Rows);
  }
}

// Groups of rows under their headings and sums: a heading right under the
// header is no line of it, a group's sum ends no table, and a charge below
// the rows is a line of its own.
TEST_F(TableWords, GroupsAndCharges) {
  // Positions and article numbers a blank apart, or two.
  AddPage({{"  Line Part no.   Description              Ordered  Unit      Each    Amount",
            "                  Section 1 Hardware",
            "   100 248 95     Packing tape clear           15 roll       3.15     47.25",
            "   200 123 91     Cordless drill 18 V            4  pcs     172.43    689.72",
            "                  Total section 1                                    736.97",
            "                  Section 2 Safety", "",
            "   250  555 01   Sample catalogue               1  pcs",
            "     30  600 54   Safety boots S3                3  pair    108.99    326.97",
            "                  Total section 2                                   1063.94",
            "                                     Carriage                          9.50",
            "                                     Subtotal                       1073.44"}});
  // Positions and part numbers stand one blank apart in some rows and two in others, yet the part
  // number must still come out as one cell.
  const TTable table = Read();
  ASSERT_TRUE(table.FromWords);
  // Captions of several words a single blank apart, such as "Part no.", stay one token.
  EXPECT_EQ(table.Tokens, (std::vector<std::string>{"Line", "Part no.", "Description", "Ordered",
                                                    "Unit", "Each", "Amount"}));
  EXPECT_EQ(Utf8(table.Columns.Text), "Description");
  // Section headings and "Total section" lines give no row. "Sample catalogue" has no price and is
  // kept with an empty one, and "Cordless drill 18 V" keeps its number.
  EXPECT_EQ(RowsOf(table), (std::vector<TRowText>{{"15", "roll", "Packing tape clear", "3.15"},
                                                  {"4", "pcs", "Cordless drill 18 V", "172.43"},
                                                  {"1", "pcs", "Sample catalogue", ""},
                                                  {"3", "pair", "Safety boots S3", "108.99"}}));
  // Five rows: the four order lines plus the Carriage charge. Subtotal makes no row.
  ASSERT_EQ(table.Rows.size(), 5u);
  // DeliverNumber gets the part number with its inner blank, so "248 95" stays whole and is not
  // split into position and number.
  EXPECT_EQ(table.Rows[0].DeliverNumber, "248 95");
  EXPECT_EQ(table.Rows[1].DeliverNumber, "123 91");
  EXPECT_EQ(table.Rows[3].DeliverNumber, "600 54");
  // The charge below the rows takes its word as text and its amount as price.
  EXPECT_TRUE(table.Rows[4].Charge);
  EXPECT_EQ(table.Rows[4].Text, "Carriage");
  EXPECT_EQ(table.Rows[4].Price, "9.50");
}

// Where the table ends and goes on: a net total ends it unless rows follow
// in its columns; a later page goes on with or without its header.
TEST_F(TableWords, EndAndLaterPages) {
  // In these cases, a net total ends the table unless later rows fall in its columns. A carried
  // total ("Übertrag", "Transport") is skipped on both pages. A letterhead line on a later page is
  // no row. A header repeated at a shifted place sets the new columns. A headerless later page may
  // have each column somewhat moved.
  const TCase cases[] = {
      {"rows after a subtotal, none after the net total's VAT and bank lines",
       {{{"Menge  Bezeichnung               Einzelpreis    Gesamt",
          "    2  Ordner                           4,90      9,80",
          "Zwischensumme                                     9,80",
          "    1  Locher                           7,50      7,50",
          "Summe netto                                      17,30",
          "MwSt. 19 % von 17,30                              3,29",
          "Zahlbar innerhalb 14 Tagen, 2 % Skonto", "Bankverbindung  IBAN DE12 3456",
          "   10  Kunden-Nr. 4711                12.03.2027"}}},
       {{"2", "", "Ordner", "4,90"}, {"1", "", "Locher", "7,50"}}},
      {"a later page without its header, its letterhead no row",
       {{{"Menge  Bezeichnung               Einzelpreis",
          "    2  Ordner                           4,90",
          "Übertrag                               9,80"}},
        {{"Bürobedarf Hansen KG   Seite 2", "Übertrag                               9,80",
          "    3  Heftgerät                        9,95", "Summe netto                   39,65"}}},
       {{"2", "", "Ordner", "4,90"}, {"3", "", "Heftgerät", "9,95"}}},
      {"a net total ends the table before the next page",
       {{{"Menge  Bezeichnung               Einzelpreis",
          "    2  Ordner                           4,90", "Nettobetrag                    9,80"}},
        {{"    5  Geschäftsbedingungen             1,00"}}},
       {{"2", "", "Ordner", "4,90"}}},
      {"the header repeated where the columns moved",
       {{{"Menge  Bezeichnung               Einzelpreis",
          "    2  Ordner                           4,90"}},
        {{"Seite 2", "     Menge  Bezeichnung               Einzelpreis",
          "         1  Locher                           7,50"}}},
       {{"2", "", "Ordner", "4,90"}, {"1", "", "Locher", "7,50"}}},
      {"a carried total after the last row, brought to a page of totals, is no charge",
       {{{"Aantal  Omschrijving               Prijs", "     2  Ordner                      4,90",
          "Transport                           9,80"}},
        {{"Transport                           9,80", "Subtotaal                           9,80"}}},
       {{"2", "", "Ordner", "4,90"}}},
      {"a later page without its header, each column at another place",
       {{{"Nr.  Art.nr.  Omschrijving            Aantal  Eenh.     Prijs  BTW    Bedrag",
          "  1  82890    Sinaasappelsap 1 l           4  doos      16,85    9     67,40",
          "  2  68631    Mineraalwater plat           2  doos       5,06    9     10,12"}},
        {{"  3  19543   Koperen buis 15 mm       50  m       9,49  21  474,50",
          "  4  131504  Spaanplaatschroef 4x40    2  pak    10,82  21   21,64",
          "  5  682150  Montage radiator        3,5  uur    60,42  21  211,47"}}},
       {{"4", "doos", "Sinaasappelsap 1 l", "16,85"},
        {"2", "doos", "Mineraalwater plat", "5,06"},
        {"50", "m", "Koperen buis 15 mm", "9,49"},
        {"2", "pak", "Spaanplaatschroef 4x40", "10,82"},
        {"3,5", "uur", "Montage radiator", "60,42"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Lines.clear();
    Words.clear();
    Store.clear();
    for (const TPageSpec& page : c.Pages) AddPage(page);
    const TTable table = Read();
    ASSERT_TRUE(table.FromWords);
    EXPECT_EQ(RowsOf(table), c.Rows);
    // None of the totals in these cases may become a charge. The streamed text names the row that
    // did.
    for (const TTableRow& row : table.Rows) EXPECT_FALSE(row.Charge) << row.Text;
  }
}

// A delivery note: the rows go with empty prices, flagged, and the columns
// named are the quantity and the text.
TEST_F(TableWords, DeliveryNoteWithoutPrices) {
  AddPage({{"Pos  Art.-Nr.     Bezeichnung                  Menge   Einheit",
            "1    4711-001     Schraube M4x20                  250   Stk",
            "2    4711-002     Mutter M4                       250   Stk"}});
  const TTable table = Read();
  ASSERT_TRUE(table.FromWords);
  // Without a price caption, the Price column name stays empty.
  EXPECT_EQ(table.Columns, (TColumns{"Menge", "Bezeichnung", ""}));
  // The message lists only the columns that were named, so here it has two.
  EXPECT_EQ(TableFoundText(table), "Tabelle erkannt: 2 Positionen (Menge, Bezeichnung)");
  ASSERT_EQ(table.Rows.size(), 2u);
  // PriceMissing marks the row as having no price cell, while DeliverNumber still takes the
  // article number.
  EXPECT_TRUE(table.Rows[0].PriceMissing);
  EXPECT_EQ(table.Rows[0].DeliverNumber, "4711-001");
  // TableLines turns the rows into printed lines with values and flags.
  const TPrintedLines lines = TableLines(table);
  ASSERT_EQ(lines.Rows.size(), 2u);
  EXPECT_EQ(lines.Rows[0].Quantity.Text, "250");
  EXPECT_EQ(lines.Rows[0].Unit, "Stk");
  EXPECT_TRUE(lines.Rows[0].Price.Text.empty());
  // Flagged, but not asked about: the document has no prices.
  EXPECT_TRUE(lines.Rows[0].Price.Flagged());
  EXPECT_EQ(UnreadableValueCount(lines.Rows), 0);
}

TEST_F(TableWords, CaptionFamilies) {
  struct Case {
    const char* Name;
    const char* Header;  // UTF-8
    TColumns Columns;
    const char* Tax;
    // Apart spreads the header's words further than the page text shows, testing that word boxes,
    // not blanks, separate the captions.
    bool Apart = false;  // the words stand further apart than the page text shows
  } cases[] = {
      {"rate beside a tax caption is no price",
       "Qty   Description        Rate      VAT rate    Amount",
       {"Qty", "Description", "Rate"},
       "VAT rate"},
      {"rate with a percent sign is no price",
       "Units   Product        Rate %    Each      Amount",
       {"Units", "Product", "Each"},
       ""},
      {"captions a single blank apart",
       "Pos Anzahl Artikel-Nr. Bezeichnung Preis/Stk.",
       {"Anzahl", "Bezeichnung", "Preis/Stk."},
       "",
       true},
      {"of two line totals and no unit price, the left one is the price",
       "Qté   Désignation        Prix HT    Taux TVA    Total ligne",
       {"Qté", "Désignation", "Prix HT"},
       "Taux TVA"},
      {"the quantity ordered",
       "Qty ordered   Description     Unit price",
       {"Qty ordered", "Description", "Unit price"},
       ""},
      {"ordered alone", "Ordered   Description     Each", {"Ordered", "Description", "Each"}, ""},
      {"bestellt",
       "Bestellt   Bezeichnung     Einzelpreis",
       {"Bestellt", "Bezeichnung", "Einzelpreis"},
       ""},
      {"besteld", "Besteld   Omschrijving     Prijs", {"Besteld", "Omschrijving", "Prijs"}, ""},
      {"commandé",
       "Commandé   Désignation     Prix unitaire",
       {"Commandé", "Désignation", "Prix unitaire"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Lines.clear();
    Words.clear();
    Store.clear();
    // A letterhead line above the header, with commas and a number, must not be taken as the
    // header.
    AddPage({{"Bürobedarf Hansen KG, Am Sandtorkai 8, Hamburg", c.Header}});
    float shift = 0;
    for (TPdfWord& word : Words[0].Words)
      if (c.Apart && word.Top > 50) {
        word.Left += shift;
        word.Right += shift;
        shift += 8;
      }
    const TTable table = Read();
    ASSERT_TRUE(table.Found());
    EXPECT_EQ(Utf8(table.Columns.Stock), c.Columns.Stock);
    EXPECT_EQ(Utf8(table.Columns.Text), c.Columns.Text);
    EXPECT_EQ(Utf8(table.Columns.Price), c.Columns.Price);
    // TaxToken is the caption of the tax-rate column, or empty when the header has none.
    EXPECT_EQ(Utf8(table.TaxToken), c.Tax);
  }
}

// Stored layouts: one kept under the page text's header line is found and
// named by the captions; new ones are kept under the captions' words.
TEST_F(TableWords, StoredLayouts) {
  AddPage({{"Nr.   Stk   Ware                 Netto/St.   Summe",
            "1      4    Dübel 8 mm              0,12      0,48"}});
  const std::string oldHeader = Utf8ToAnsi("Nr.   Stk   Ware                 Netto/St.   Summe");
  const TColumns chosen{"Stk", "Ware", "Netto/St."};
  const std::vector<std::string> captions = {"Nr.", "Stk", "Ware", "Netto/St.", "Summe"};
  // The same choice is stored in two ways: keyed by the page text's header line, and keyed by the
  // captions. Both are found. Key always comes out as the caption key, so a later save is stored
  // under the captions.
  for (const TTableLayouts& stored : {TTableLayouts{{TableLayoutKey(oldHeader), chosen}},
                                      TTableLayouts{{CaptionLayoutKey(captions), chosen}}}) {
    const TTable table = Read(stored);
    EXPECT_TRUE(table.FromWords);
    EXPECT_TRUE(table.FromStoredLayout);
    EXPECT_EQ(table.Tokens, captions);
    EXPECT_EQ(table.Key, CaptionLayoutKey(captions));
    EXPECT_EQ(table.Columns, chosen);
    EXPECT_EQ(RowsOf(table), (std::vector<TRowText>{{"4", "", "Dübel 8 mm", "0,12"}}));
  }
  // The key: lower case, one blank between words, whatever the spacing.
  EXPECT_EQ(CaptionLayoutKey({"Nr.", "STK", " Ware", "Netto/St.", "Summe"}),
            CaptionLayoutKey(captions));
  // The captions' order does change the key.
  EXPECT_NE(CaptionLayoutKey({"Stk", "Nr.", "Ware", "Netto/St.", "Summe"}),
            CaptionLayoutKey(captions));
  // The caption key equals TableLayoutKey of the lower-case captions joined by single blanks, so
  // both kinds of key share one form.
  EXPECT_EQ(CaptionLayoutKey(captions), TableLayoutKey("nr. stk ware netto/st. summe"));
}

// Without words the page text is read; a page whose words were cut is read
// from its text, with a warning.
TEST_F(TableWords, PageTextWithoutWords) {
  AddPage({{"Menge  Bezeichnung      Preis", "    1  Erste             1,00"}});
  // One page whose word list is empty and not marked Cut. The table is read from the page text,
  // FromWords stays false, and no warning is given.
  std::vector<TPdfPageWords> none(1);
  const TTable plain = ReadTable(Lines, none);
  EXPECT_FALSE(plain.FromWords);
  EXPECT_EQ(plain.Rows.size(), 1u);
  EXPECT_TRUE(plain.Warning.empty());

  // A cut page is read from its text, the other pages from their words.
  AddPage({{"Menge  Bezeichnung      Preis", "    2  Zweite            2,00"}});
  // Marking page 1 Cut makes it be read from its text while page 2 is read from its words.
  // FromWords is still set, and the warning names page 1.
  Words[0].Words.clear();
  Words[0].Cut = true;
  const TTable cut = Read();
  EXPECT_TRUE(cut.FromWords);
  EXPECT_EQ(RowsOf(cut),
            (std::vector<TRowText>{{"1", "", "Erste", "1,00"}, {"2", "", "Zweite", "2,00"}}));
  EXPECT_NE(cut.Warning.find("Seite 1"), std::string::npos);
}

// A tight header: captions and cells a blank apart where their words name
// two columns; a caption of linked words stays one.
TEST_F(TableWords, TightHeader) {
  AddPage({{"Bürobedarf Hansen KG, Am Sandtorkai 8, Hamburg",
            "Pos Art.-Nr.   Beschreibung         Anzahl Einheit   Preis inkl. MwSt.",
            "  1 560879     Papierhandtücher         10 Ktn                   32,66",
            "  2 41501      Silikon weiß              2 Stk                    8,01"}});
  const TTable table = Read();
  ASSERT_TRUE(table.FromWords);
  // "Pos Art.-Nr." and "Anzahl Einheit" stand a single blank apart yet split into separate
  // captions. "Preis inkl. MwSt." stays one caption.
  EXPECT_EQ(table.Tokens, (std::vector<std::string>{"Pos", "Art.-Nr.", "Beschreibung", "Anzahl",
                                                    "Einheit", "Preis inkl. MwSt."}));
  EXPECT_EQ(RowsOf(table), (std::vector<TRowText>{{"10", "Ktn", "Papierhandtücher", "32,66"},
                                                  {"2", "Stk", "Silikon weiß", "8,01"}}));
  ASSERT_EQ(table.Rows.size(), 2u);
  // The article number a single blank after the position goes into DeliverNumber, not into the
  // text.
  EXPECT_EQ(table.Rows[0].DeliverNumber, "560879");
  // The price caption's "inkl. MwSt." marks the page's prices as gross.
  EXPECT_TRUE(table.Page.GrossPrices);
}

}  // namespace
}  // namespace kv

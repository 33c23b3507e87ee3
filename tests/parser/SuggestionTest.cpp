// Suggested assignments from field names and widget places.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/USuggestion.h"
#include "util/CodePage.h"

namespace kv {
namespace {

TStringList Fields(std::initializer_list<const char*> entries) {
  TStringList list;
  for (const char* entry : entries) list.Add(entry);
  return list;
}

TEST(Suggestion, NumberedFamiliesOfNames) {
  SetProcessCodePage(CP_WINDOWS_1252);
  const struct {
    const char* Name;
    TStringList Form;
    TColumns Expected;  // as an assignment stores them: lines joined by CR LF
  } cases[] = {
      {"German, numbered",
       Fields(
           {"Menge1=2", "Menge2=3", "Artikel1=A", "Artikel2=B", "Preis1=1", "Preis2=2", "Summe=3"}),
       {"Menge1\r\nMenge2", "Artikel1\r\nArtikel2", "Preis1\r\nPreis2"}},
      {"English with underscores, mixed case",
       Fields({"qty_1=", "DESCRIPTION_1=x", "Price_1=", "Qty_2=", "Description_2=", "price_2="}),
       {"qty_1\r\nQty_2", "DESCRIPTION_1\r\nDescription_2", "Price_1\r\nprice_2"}},
      {"rows by the index of the parent",
       Fields({"Pos[2].Menge=1", "Pos[2].Bezeichnung=x", "Pos[1].Menge=1", "Pos[1].Bezeichnung=y",
               "Pos[1].Einzelpreis=4"}),
       {"Pos[1].Menge\r\nPos[2].Menge", "Pos[1].Bezeichnung\r\nPos[2].Bezeichnung",
        "Pos[1].Einzelpreis\r\n"}},
      {"gaps in the numbering, price family missing",
       Fields({"Anzahl1=", "Artikel1=", "Anzahl3=", "Artikel3=", "Artikel7=", "Datum=1.1.2026"}),
       {"Anzahl1\r\nAnzahl3\r\n", "Artikel1\r\nArtikel3\r\nArtikel7", "\r\n\r\n"}},
      {"qualified names of a designer form",
       Fields({"form[0].Page1[0].Menge1[0]=", "form[0].Page1[0].Beschreibung1[0]=",
               "form[0].Page1[0].UnitPrice1[0]="}),
       {"form[0].Page1[0].Menge1[0]", "form[0].Page1[0].Beschreibung1[0]",
        "form[0].Page1[0].UnitPrice1[0]"}},
      {"a lone family says nothing", Fields({"Text1=a", "Text2=b", "Text3=c"}), {}},
      {"no numbers say nothing", Fields({"Menge=1", "Artikel=x", "Preis=2"}), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TColumns s = SuggestFromNames(c.Form);
    EXPECT_EQ(s, c.Expected);
  }
  EXPECT_EQ(CategoryOfWord("GESAMTBETRAG"), 'P');
  EXPECT_EQ(CategoryOfWord("Datum"), 0);
}

// Names with umlauts are text of the code page: Windows-1252 bytes or UTF-8.
TEST(Suggestion, UmlautsInEitherCodePage) {
  const int saved = ProcessCodePage();
  for (int codePage : {CP_WINDOWS_1252, CP_UTF8}) {
    SCOPED_TRACE(codePage);
    SetProcessCodePage(codePage);
    TStringList form;
    // Row 2 finds "Stück" only by splitting the name where "Z" begins.
    for (const char* entry : {"Stück1=2", "Artikel1=Schrauben", "Preis1=1,50",
                              "StückZahl2=", "Beschreibung2=Muttern", "Einzelpreis2="})
      form.Add(Utf8ToAnsi(entry));
    EXPECT_EQ(SuggestFromNames(form),
              (TColumns{Utf8ToAnsi("Stück1\r\nStückZahl2"), "Artikel1\r\nBeschreibung2",
                        "Preis1\r\nEinzelpreis2"}));
    for (const char* word : {"Stück", "STÜCK", "stück", "Gesamtstück"})
      EXPECT_EQ(CategoryOfWord(Utf8ToAnsi(word)), 'Q') << word;
  }
  SetProcessCodePage(saved);
}

// Rows of widgets on a page: 20 points apart, fields left to right.
TEST(Suggestion, RowsOfWidgets) {
  TStringList form;
  std::vector<TPdfFieldPlace> places;
  auto add = [&](const std::string& entry, double left, double right, double bottom, int page = 1) {
    form.Add(entry);
    places.push_back({page, left, bottom, right, bottom + 14});
  };
  add("Kunde=Meier", 50, 300, 700);  // a lone field above the table
  for (int row = 0; row < 3; ++row) {
    const double y = 600 - 20 * row + (row == 1 ? 1.5 : 0);  // a slightly uneven baseline
    const std::string n = std::to_string(row * 4);
    add("Text" + n + "=" + (row == 2 ? "" : "5"), 50, 80, y);
    add("Text" + std::to_string(row * 4 + 1) + "=" + (row == 0 ? "Schrauben M4" : ""), 90, 350, y);
    add("Text" + std::to_string(row * 4 + 2) + "=1,50", 360, 420, y);
    add("Text" + std::to_string(row * 4 + 3) + "=7,50", 430, 500, y);
  }
  add("Text20=Summe", 50, 300, 500, 2);
  add("Text21=", 50, 300, 480, 2);  // one field per row: no table

  EXPECT_EQ(
      SuggestColumns(form, places),
      (TColumns{"Text0\r\nText4\r\nText8", "Text1\r\nText5\r\nText9", "Text2\r\nText6\r\nText10"}));

  // Without places nothing comes out; a single row is no table either.
  EXPECT_TRUE(SuggestColumns(form, {}).Empty());
  EXPECT_TRUE(
      SuggestFromPlaces(Fields({"A=1", "B=x"}), {{1, 0, 0, 10, 10}, {1, 20, 0, 90, 10}}).Empty());
}

}  // namespace
}  // namespace kv

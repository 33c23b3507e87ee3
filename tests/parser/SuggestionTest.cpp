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

using TLines = std::vector<std::string>;

TEST(Suggestion, NumberedFamiliesOfNames) {
  SetProcessCodePage(CP_WINDOWS_1252);
  const struct {
    const char* Name;
    TStringList Form;
    TLines Stock, Text, Price;
  } cases[] = {
      {"German, numbered",
       Fields(
           {"Menge1=2", "Menge2=3", "Artikel1=A", "Artikel2=B", "Preis1=1", "Preis2=2", "Summe=3"}),
       {"Menge1", "Menge2"},
       {"Artikel1", "Artikel2"},
       {"Preis1", "Preis2"}},
      {"English with underscores, mixed case",
       Fields({"qty_1=", "DESCRIPTION_1=x", "Price_1=", "Qty_2=", "Description_2=", "price_2="}),
       {"qty_1", "Qty_2"},
       {"DESCRIPTION_1", "Description_2"},
       {"Price_1", "price_2"}},
      {"rows by the index of the parent",
       Fields({"Pos[2].Menge=1", "Pos[2].Bezeichnung=x", "Pos[1].Menge=1", "Pos[1].Bezeichnung=y",
               "Pos[1].Einzelpreis=4"}),
       {"Pos[1].Menge", "Pos[2].Menge"},
       {"Pos[1].Bezeichnung", "Pos[2].Bezeichnung"},
       {"Pos[1].Einzelpreis", ""}},
      {"gaps in the numbering, price family missing",
       Fields({"Anzahl1=", "Artikel1=", "Anzahl3=", "Artikel3=", "Artikel7=", "Datum=1.1.2026"}),
       {"Anzahl1", "Anzahl3", ""},
       {"Artikel1", "Artikel3", "Artikel7"},
       {"", "", ""}},
      {"qualified names of a designer form",
       Fields({"form[0].Page1[0].Menge1[0]=", "form[0].Page1[0].Beschreibung1[0]=",
               "form[0].Page1[0].UnitPrice1[0]="}),
       {"form[0].Page1[0].Menge1[0]"},
       {"form[0].Page1[0].Beschreibung1[0]"},
       {"form[0].Page1[0].UnitPrice1[0]"}},
      {"a lone family says nothing", Fields({"Text1=a", "Text2=b", "Text3=c"}), {}, {}, {}},
      {"no numbers say nothing", Fields({"Menge=1", "Artikel=x", "Preis=2"}), {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TSuggestedColumns s = SuggestFromNames(c.Form);
    EXPECT_EQ(s.Stock, c.Stock);
    EXPECT_EQ(s.Text, c.Text);
    EXPECT_EQ(s.Price, c.Price);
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
    const TSuggestedColumns s = SuggestFromNames(form);
    EXPECT_EQ(s.Stock, (TLines{Utf8ToAnsi("Stück1"), Utf8ToAnsi("StückZahl2")}));
    EXPECT_EQ(s.Text, (TLines{"Artikel1", "Beschreibung2"}));
    EXPECT_EQ(s.Price, (TLines{"Preis1", "Einzelpreis2"}));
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

  const TSuggestedColumns s = SuggestColumns(form, places);
  EXPECT_EQ(s.Stock, (TLines{"Text0", "Text4", "Text8"}));
  EXPECT_EQ(s.Text, (TLines{"Text1", "Text5", "Text9"}));
  EXPECT_EQ(s.Price, (TLines{"Text2", "Text6", "Text10"}));

  // Without places nothing comes out; a single row is no table either.
  EXPECT_TRUE(SuggestColumns(form, {}).Empty());
  EXPECT_TRUE(
      SuggestFromPlaces(Fields({"A=1", "B=x"}), {{1, 0, 0, 10, 10}, {1, 20, 0, 90, 10}}).Empty());
}

}  // namespace
}  // namespace kv

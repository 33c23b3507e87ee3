#pragma once
// Shared by the import tests: every test starts without a process-wide
// document, in code page 1252, and leaves none behind.

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <string>

#include "import/UKorvesta_JSON.h"
#include "import/UKorvesta_JSON_Import.h"
#include "util/CodePage.h"

namespace kv::test {

inline void DropDocument() {
  std::string ignored;
  TJSON::OutputDocument({}, 0, ignored);
}

// The document's text through an output with flag 2 (which frees it).
inline std::string TakeText() {
  std::string text;
  TJSON::OutputDocument({}, OutputToText, text);
  return text;
}

// What the order-line conversion sends: description, the four order flags and
// one line per row of quantity, text, price and tax rate.
inline void FillLikeConversion(std::initializer_list<std::array<const char*, 4>> rows) {
  TJSONImport::SetDescription("PDF");
  TJSON::SetSectionBoolean(SectionOrder, "NettoPrices", true);
  TJSON::SetSectionBoolean(SectionOrder, "TaxImport", false);
  TJSON::SetSectionBoolean(SectionOrder, "UpdateParts", false);
  TJSON::SetSectionBoolean(SectionOrder, "AppendMode", true);
  for (const auto& [quantity, text, price, taxRate] : rows) {
    TJSON::StartLine();
    TJSON::SetSectionString(SectionLine, "TypLine", "");
    TJSON::SetSectionString(SectionLine, "Unit", "");
    TJSON::SetSectionString(SectionLine, "Quantity", quantity);
    TJSON::SetSectionString(SectionLine, "Description1", text);
    TJSON::SetSectionString(SectionLine, "Number", "");
    TJSON::SetSectionString(SectionLine, "DeliverNumber", "");
    TJSON::SetSectionString(SectionLine, "Price", price);
    TJSON::SetSectionString(SectionLine, "TaxRate", taxRate);
  }
}

inline constexpr char kExampleText[] =
    R"({"Order":[{"Parts":[{"TypLine":"","Unit":"","Quantity":"2","Description1":"Schrauben M4",)"
    R"("Number":"","DeliverNumber":"","Price":"9,5","TaxRate":"19"},{"TypLine":"","Unit":"",)"
    R"("Quantity":"1","Description1":"Winkel","Number":"","DeliverNumber":"","Price":"12,75",)"
    R"("TaxRate":"19"}],"Adress":[{}],"NettoPrices":true,"TaxImport":false,"UpdateParts":false,)"
    R"("AppendMode":true}],"Description":"PDF"})";

inline void FillExample() {
  FillLikeConversion({{"2", "Schrauben M4", "9,5", "19"}, {"1", "Winkel", "12,75", "19"}});
}

class ImportTest : public testing::Test {
 protected:
  void SetUp() override {
    SavedCodePage = ProcessCodePage();
    SetProcessCodePage(CP_WINDOWS_1252);
    DropDocument();
  }
  void TearDown() override {
    DropDocument();
    SetProcessCodePage(SavedCodePage);
  }

 private:
  int SavedCodePage = CP_WINDOWS_1252;
};

}  // namespace kv::test

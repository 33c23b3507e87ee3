#pragma once
// The parts of the table reader that the page-text reader (UTableRows.cpp)
// and the words reader (UTableWords.cpp) share: caption families, the cells
// of a row made into a TTableRow, the captions' further meaning and the
// charges below the rows. Internal to the parser.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "parser/UTableRows.h"
#include "parser/UWideText.h"

namespace kv::tableparts {

enum TFamily {
  FamQuantity,
  FamText,
  FamPrice,
  FamUnit,
  FamTotal,
  FamTax,
  FamDiscount,
  FamPriceUnit,
  FamNetPrice,
  FamDeliverNumber,
  FamNumber,
  FamPercent,   // a lone "%": the tax rate beside a discount column
  FamPosition,  // "Pos.": counts for a header, holds no value
  FamPack,      // a pack size ("VE", "Inhalt"): never the quantity
  FamilyCount
};

// The column (caption index) of each family, -1 for none.
using TFamilyColumns = std::array<int, FamilyCount>;

inline TFamilyColumns NoColumns() {
  TFamilyColumns columns;
  columns.fill(-1);
  return columns;
}

// The families a lower-case caption names, one bit each.
unsigned TokenFamilies(TWideView lower);

// The further columns, each the first caption of its family not in use yet;
// the unit column may be the quantity's ("Menge Einheit").
void PlaceFurtherColumns(const std::vector<unsigned>& families, TFamilyColumns& columns);

// The cells of a line under the header's columns.
struct TCells {
  std::array<TWide, FamilyCount> Cell;
  bool Elsewhere = false;  // some token went to another column
};

void AddToCell(TWide& cell, TWideView token);
bool ReadsAsNumber(TWideView text);

// A row of the cells, or false when they hold none: a quantity and a text
// with a letter, and (when `needPrice`) a price or a line total.
bool RowOf(const TCells& cells, TTableRow& row, bool needPrice);

// A page and a line of it.
struct TPlace {
  size_t Page = 0, Line = 0;
};

// Charges and allowances between the last row and the printed total on the
// last row's page are lines of their own; a total carried to the next page
// ("Transport" there again with its amount) is none.
void ReadCharges(const std::vector<TPageLines>& pages, TPlace from, std::vector<TTableRow>& rows);

// What the header's captions (table.Tokens) say beyond the columns:
// language, gross prices, a price unit in the price's caption, a discount
// in percent, tax rates.
void ReadCaptions(TTable& table, const TFamilyColumns& columns);

// The text of a header line as its key sees it.
std::string Collapsed(std::string_view line);

}  // namespace kv::tableparts

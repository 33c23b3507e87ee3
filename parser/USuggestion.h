#pragma once
// Suggested assignments: the three columns guessed from the form itself, and
// a stored assignment of another layout that fits the current form.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "parser/UColumns.h"
#include "pdf/IPdfEngine.h"
#include "util/StringList.h"

namespace kv {

// A suggestion is the three columns as an assignment stores them: one field
// title per line, lines joined by CR LF, the rows side by side (a row
// without a quantity or price field has an empty line there). Empty() when
// there is no row.

// Rows from numbered families of field names (Menge1 / Artikel1 / Preis1,
// Qty_1 / Description_1 / Price_1, Pos[2].Menge, ...) with German and English
// words for quantity, text and price. Empty when the names say nothing.
TColumns SuggestFromNames(const TStringList& formFields);

// Rows from the widgets' places: fields on one baseline, left to right; the
// widest field whose value is no number is the text, a number or empty field
// left of it the quantity, right of it the price. places runs parallel to
// formFields.
TColumns SuggestFromPlaces(const TStringList& formFields,
                           const std::vector<TPdfFieldPlace>& places);

// Names first, places when the names say nothing.
TColumns SuggestColumns(const TStringList& formFields, const std::vector<TPdfFieldPlace>& places);

// The category a word of a field name stands for: 'Q'uantity, 'T'ext,
// 'P'rice, or 0.
char CategoryOfWord(std::string_view word);

}  // namespace kv

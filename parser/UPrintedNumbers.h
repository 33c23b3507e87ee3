#pragma once
// Numbers as printed documents write them: form values and table cells, in
// the process code page. Which mark is the decimal mark is decided once per
// document from its own amounts, since "1.000" is one thousand in a German
// document and one in an English one; every printed decimal is kept, and a
// unit or currency around the number is read, not refused. No Qt.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edoc/Decimal.h"

namespace kv {

enum class TDecimalMark { Unknown, Comma, Point };

// The language of a document's captions, where they tell one.
enum class TCaptionLanguage { Unknown, German, English, Dutch, French };

// The mark a number shows to be its decimal mark by itself: it has both
// marks ("1.234,50": the last one), the same mark twice ("1.000.000": the
// other one), digits grouped by blanks or apostrophes ("1 234,5"), other
// than three digits after its mark ("12,50", "12.5") or only "0" or four
// and more digits before it ("0,048", "1234,567"). Unknown for "1.000",
// whole numbers and what is no number.
TDecimalMark OwnDecimalMark(std::string_view value);

// The document's decimal mark: the one its amounts show, else the one of its
// captions' language (German, Dutch, French: comma; English: point);
// Unknown where the amounts show both or neither and no language is known.
TDecimalMark DocumentDecimalMark(const std::vector<std::string_view>& amounts,
                                 TCaptionLanguage language);

struct TPrintedNumber {
  enum TState {
    Empty,       // blank
    Read,        // Value holds it
    Ambiguous,   // "1.000" where the document's mark is not known
    Unreadable,  // no number
  };
  TState State = Empty;
  TDecimal Value;
  std::string Unit;      // a word after the number ("Stk" of "5 Stk")
  std::string Currency;  // a sign or code before or after it ("€", "EUR")
  bool Percent = false;  // "19%", "10 %"
};

// A printed value read with the document's decimal mark: blanks, no-break
// spaces, thin spaces and apostrophes group digits in threes; a sign before
// the number, or a "-" after it, makes it negative.
TPrintedNumber ReadPrintedNumber(std::string_view value, TDecimalMark documentMark);

// "€", "$", "£", "¥".
bool IsCurrencySign(char16_t c);
// A cell without a currency sign or code before or after it ("€ 12,50",
// "12,50 EUR" → "12,50"), trimmed.
std::u16string_view WithoutCurrency(std::u16string_view cell);

}  // namespace kv

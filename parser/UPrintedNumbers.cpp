#include "parser/UPrintedNumbers.h"

#include <algorithm>
#include <array>

#include "parser/UWideText.h"
#include "util/CodePage.h"

namespace kv {
namespace {

bool IsMark(char16_t c) {
  return c == u'.' || c == u',';
}

// Blank, no-break space, narrow no-break space, thin space, apostrophes.
bool IsGroupMark(char16_t c) {
  return c == u' ' || c == 0xA0 || c == 0x202F || c == 0x2009 || c == u'\'' || c == 0x2019;
}

// Blanks of a cell, the no-break and thin ones included.
bool IsCellBlank(char16_t c) {
  return c <= 32 || c == 0xA0 || c == 0x202F || c == 0x2009;
}

bool IsLetter(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
  if (c == 0xB2 || c == 0xB3 || c == 0xB5) return true;  // m², m³, µ
  return c >= 0xC0 && c != 0xD7 && c != 0xF7 && c != 0x20AC && c != 0x2019;
}

constexpr std::array<TWideView, 12> CurrencyCodes = {
    u"EUR", u"USD", u"GBP", u"CHF", u"JPY", u"SEK", u"NOK", u"DKK", u"PLN", u"CZK", u"HUF", u"CAD"};

bool IsCurrencyCode(TWideView word) {
  return std::find(CurrencyCodes.begin(), CurrencyCodes.end(), word) != CurrencyCodes.end();
}

TWideView Trimmed(TWideView text) {
  while (!text.empty() && IsCellBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsCellBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A currency at the front ("€ 12,50", "EUR 12,50"), taken off.
bool TakeLeadingCurrency(TWideView& text, std::string& currency) {
  if (!text.empty() && IsCurrencySign(text.front())) {
    currency = WideToAnsi(text.substr(0, 1));
    text = Trimmed(text.substr(1));
    return true;
  }
  if (text.size() > 4 && IsCellBlank(text[3]) && IsCurrencyCode(text.substr(0, 3))) {
    currency = WideToAnsi(text.substr(0, 3));
    text = Trimmed(text.substr(4));
    return true;
  }
  return false;
}

// The digits of a number as printed: every digit, the marks between them and
// where digits were grouped by a blank or an apostrophe.
struct TDigits {
  std::u16string Chars;  // digits and marks
  bool Grouped = false;  // blank or apostrophe grouping seen
  bool Valid = true;
};

// A group mark at i: after a digit and before exactly three digits.
bool GroupMarkAt(TWideView text, size_t i) {
  const size_t n = text.size();
  if (!IsGroupMark(text[i]) || i == 0 || !IsAsciiDigit(text[i - 1]) || i + 3 >= n) return false;
  return IsAsciiDigit(text[i + 1]) && IsAsciiDigit(text[i + 2]) && IsAsciiDigit(text[i + 3]) &&
         (i + 4 == n || !IsAsciiDigit(text[i + 4]));
}

// Reads digits, marks and group marks from the front of text; a group mark
// counts only between digits and before exactly three of them.
TDigits TakeDigits(TWideView& text) {
  TDigits digits;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const char16_t c = text[i];
    if (IsAsciiDigit(c)) {
      digits.Chars += c;
      ++i;
    } else if (IsMark(c) && i + 1 < n && IsAsciiDigit(text[i + 1])) {
      digits.Chars += c;
      ++i;
    } else if (GroupMarkAt(text, i)) {
      // The run before the first group mark holds one to three digits.
      if (!digits.Grouped) {
        if (digits.Chars.size() > 3 || digits.Chars.find_first_of(u".,") != std::u16string::npos)
          digits.Valid = false;
      }
      digits.Grouped = true;
      ++i;
    } else {
      break;
    }
  }
  text = text.substr(i);
  return digits;
}

// Checks that every mark of `group` in chars stands between groups of three
// digits (the first group one to three digits) before the decimal mark at
// `decimalAt` (npos: none).
bool GroupsOfThree(const std::u16string& chars, char16_t group, size_t decimalAt) {
  const std::u16string integer = chars.substr(0, decimalAt);
  size_t start = 0;
  bool first = true;
  for (;;) {
    const size_t at = integer.find(group, start);
    const size_t size = (at == std::u16string::npos ? integer.size() : at) - start;
    if (first ? (size < 1 || size > 3) : size != 3) return false;
    if (at == std::u16string::npos) return true;
    first = false;
    start = at + 1;
  }
}

TDecimalMark MarkOf(char16_t c) {
  return c == u',' ? TDecimalMark::Comma : TDecimalMark::Point;
}

// How the digits read: the decimal mark they show themselves, or what the
// document's mark makes of them.
struct TReading {
  bool Valid = false;
  bool Ambiguous = false;
  TDecimalMark Own = TDecimalMark::Unknown;
  size_t DecimalAt = std::u16string::npos;  // in Chars
};

TReading ReadingOf(const TDigits& digits, TDecimalMark documentMark) {
  TReading r;
  if (!digits.Valid || digits.Chars.empty() || !IsAsciiDigit(digits.Chars.back())) return r;
  const std::u16string& chars = digits.Chars;
  const size_t commas = std::count(chars.begin(), chars.end(), u',');
  const size_t points = std::count(chars.begin(), chars.end(), u'.');
  if (commas + points == 0) {
    r.Valid = true;
    return r;
  }
  if (digits.Grouped) {
    // A blank groups the digits, so a mark can only be the decimal mark.
    if (commas + points > 1) return r;
    r.DecimalAt = chars.find_first_of(u".,");
    r.Own = MarkOf(chars[r.DecimalAt]);
    r.Valid = true;
    return r;
  }
  if (commas > 0 && points > 0) {
    const size_t last = chars.find_last_of(u".,");
    const char16_t decimal = chars[last];
    const char16_t group = decimal == u',' ? u'.' : u',';
    if (std::count(chars.begin(), chars.end(), decimal) != 1 || !GroupsOfThree(chars, group, last))
      return r;
    r.DecimalAt = last;
    r.Own = MarkOf(decimal);
    r.Valid = true;
    return r;
  }
  const char16_t mark = commas > 0 ? u',' : u'.';
  if (commas + points > 1) {
    // The same mark twice groups: the decimal mark is the other one.
    if (!GroupsOfThree(chars, mark, std::u16string::npos)) return r;
    r.Own = MarkOf(mark == u',' ? u'.' : u',');
    r.Valid = true;
    return r;
  }
  const size_t at = chars.find(mark);
  const size_t before = at, after = chars.size() - at - 1;
  r.Valid = true;
  if (after != 3 || before == 0 || before >= 4 || chars.compare(0, at, u"0") == 0) {
    r.Own = MarkOf(mark);
    r.DecimalAt = at;
    return r;
  }
  // "1.000": the document decides.
  if (documentMark == TDecimalMark::Unknown) {
    r.Ambiguous = true;
  } else if (documentMark == MarkOf(mark)) {
    r.DecimalAt = at;
  }
  return r;
}

// The value of valid digits with the decimal mark at `decimalAt`.
std::optional<TDecimal> ValueOf(const std::u16string& chars, size_t decimalAt, bool negative) {
  std::string plain = negative ? "-" : "";
  for (size_t i = 0; i < chars.size(); ++i) {
    if (IsAsciiDigit(chars[i]))
      plain += static_cast<char>(chars[i]);
    else if (i == decimalAt)
      plain += '.';
  }
  return TDecimal::Parse(plain);
}

// What follows the number: "-" (negative), "%", a currency and a unit word,
// each at most once, separated by blanks or not.
bool ReadTail(TWideView tail, TPrintedNumber& number, bool& negative) {
  tail = Trimmed(tail);
  bool minus = false;
  while (!tail.empty()) {
    const char16_t c = tail.front();
    if (c == u'-' && !negative && !minus) {
      minus = true;
      tail.remove_prefix(1);
    } else if (c == u'%' && !number.Percent) {
      number.Percent = true;
      tail.remove_prefix(1);
    } else if (IsCurrencySign(c) && number.Currency.empty()) {
      number.Currency = WideToAnsi(tail.substr(0, 1));
      tail.remove_prefix(1);
    } else if (IsLetter(c) && number.Unit.empty()) {
      size_t end = 1;
      while (end < tail.size() &&
             (IsLetter(tail[end]) || IsAsciiDigit(tail[end]) || tail[end] == u'.'))
        ++end;
      const TWideView word = tail.substr(0, end);
      if (IsCurrencyCode(word) && number.Currency.empty())
        number.Currency = WideToAnsi(word);
      else if (word.size() <= 12)
        number.Unit = WideToAnsi(word);
      else
        return false;
      tail.remove_prefix(end);
    } else {
      return false;
    }
    tail = Trimmed(tail);
  }
  negative = negative || minus;
  return !(number.Percent && !number.Unit.empty());
}

struct TParsed {
  TPrintedNumber Number;
  TDigits Digits;
  bool Negative = false;
};

// Everything but the digits' reading; false when the value is no number.
bool Parse(std::string_view value, TParsed& parsed) {
  const std::u16string wide = AnsiToWide(value);
  TWideView text = Trimmed(wide);
  if (text.empty()) return false;
  TakeLeadingCurrency(text, parsed.Number.Currency);
  if (!text.empty() && (text.front() == u'-' || text.front() == u'+' || text.front() == 0x2212)) {
    parsed.Negative = text.front() != u'+';
    text = Trimmed(text.substr(1));
    if (parsed.Number.Currency.empty()) TakeLeadingCurrency(text, parsed.Number.Currency);
  }
  if (text.empty() || !IsAsciiDigit(text.front())) return false;
  parsed.Digits = TakeDigits(text);
  return ReadTail(text, parsed.Number, parsed.Negative);
}

}  // namespace

bool IsCurrencySign(char16_t c) {
  return c == 0x20AC || c == u'$' || c == 0xA3 || c == 0xA5;
}

std::u16string_view WithoutCurrency(std::u16string_view cell) {
  cell = Trimmed(cell);
  std::string currency;
  TakeLeadingCurrency(cell, currency);
  if (!cell.empty() && IsCurrencySign(cell.back())) {
    cell = Trimmed(cell.substr(0, cell.size() - 1));
  } else if (cell.size() > 4 && IsCellBlank(cell[cell.size() - 4]) &&
             IsCurrencyCode(cell.substr(cell.size() - 3))) {
    cell = Trimmed(cell.substr(0, cell.size() - 4));
  }
  return cell;
}

TDecimalMark OwnDecimalMark(std::string_view value) {
  TParsed parsed;
  if (!Parse(value, parsed)) return TDecimalMark::Unknown;
  return ReadingOf(parsed.Digits, TDecimalMark::Unknown).Own;
}

TDecimalMark DocumentDecimalMark(const std::vector<std::string_view>& amounts,
                                 TCaptionLanguage language) {
  bool comma = false, point = false;
  for (std::string_view amount : amounts) {
    const TDecimalMark own = OwnDecimalMark(amount);
    comma = comma || own == TDecimalMark::Comma;
    point = point || own == TDecimalMark::Point;
  }
  if (comma != point) return comma ? TDecimalMark::Comma : TDecimalMark::Point;
  if (comma) return TDecimalMark::Unknown;  // they point both ways
  switch (language) {
    case TCaptionLanguage::German:
    case TCaptionLanguage::Dutch:
    case TCaptionLanguage::French:
      return TDecimalMark::Comma;
    case TCaptionLanguage::English:
      return TDecimalMark::Point;
    case TCaptionLanguage::Unknown:
      break;
  }
  return TDecimalMark::Unknown;
}

TPrintedNumber ReadPrintedNumber(std::string_view value, TDecimalMark documentMark) {
  TParsed parsed;
  const bool blank = std::all_of(value.begin(), value.end(),
                                 [](char c) { return static_cast<unsigned char>(c) <= 32; });
  if (blank) return {};
  if (!Parse(value, parsed)) {
    TPrintedNumber number;
    number.State = TPrintedNumber::Unreadable;
    return number;
  }
  TPrintedNumber number = std::move(parsed.Number);
  const TReading reading = ReadingOf(parsed.Digits, documentMark);
  if (!reading.Valid) {
    number.State = TPrintedNumber::Unreadable;
  } else if (reading.Ambiguous) {
    number.State = TPrintedNumber::Ambiguous;
  } else if (const std::optional<TDecimal> read =
                 ValueOf(parsed.Digits.Chars, reading.DecimalAt, parsed.Negative)) {
    number.State = TPrintedNumber::Read;
    number.Value = *read;
  } else {
    number.State = TPrintedNumber::Unreadable;
  }
  return number;
}

}  // namespace kv

#pragma once
// Exact decimal numbers for the amounts of e-documents: a 128-bit integer
// mantissa and a count of decimals. Binary floating point would turn 0.1 + 0.2
// into 0.30000000000000004 and a nine-decimal unit price into something else;
// every operation here is exact or rounds as it says. Operations that would
// leave the 128-bit range give no value rather than a wrong one.

#include <optional>
#include <string>
#include <string_view>

namespace kv {

__extension__ typedef __int128 TInt128;

class TDecimal {
 public:
  // Decimals a number may carry at most; more would leave no room to multiply.
  static constexpr int MaxScale = 30;
  // Significant digits a number read from text may have at most.
  static constexpr int MaxDigits = 36;

  TDecimal() = default;
  static TDecimal FromInteger(long long value) { return TDecimal(value, 0); }
  // The number of Mantissa() and Scale(), as it crosses a process boundary;
  // none for a scale outside 0..MaxScale.
  static std::optional<TDecimal> FromParts(TInt128 mantissa, int scale) {
    if (scale < 0 || scale > MaxScale) return std::nullopt;
    return TDecimal(mantissa, scale);
  }

  // An XML decimal: optional blanks, an optional sign, digits with at most one
  // ".", at least one digit, optional blanks; no exponent, no grouping.
  // Trailing zeros of the fraction are dropped (they change no value). None
  // for anything else or for more digits than MaxDigits and MaxScale allow.
  static std::optional<TDecimal> Parse(std::string_view text);

  TInt128 Mantissa() const { return Units; }
  int Scale() const { return Decimals; }
  bool IsZero() const { return Units == 0; }
  bool IsNegative() const { return Units < 0; }
  TDecimal Negated() const { return TDecimal(-Units, Decimals); }

  std::optional<TDecimal> Plus(const TDecimal& other) const;
  std::optional<TDecimal> Times(const TDecimal& other) const;
  // The quotient rounded to the given decimals, halves away from zero; none
  // for a zero divisor.
  std::optional<TDecimal> DividedBy(const TDecimal& divisor, int decimals) const;
  // Rounded to the given decimals, halves away from zero; a number with no
  // more decimals than that stays as it is.
  TDecimal Rounded(int decimals) const;

  // Equal in value, whatever the decimals: 1.50 == 1.5.
  bool operator==(const TDecimal& other) const;

  // The order-line form: the given decimal separator, every decimal the
  // number has but no trailing zeros, no grouping, no leading zero (0.5 is
  // ",5"), "-" before a negative number; 0 is "0".
  std::string OrderText(char separator) const;
  // For reading people: "." grouping thousands, "," before the decimals, at
  // least minDecimals decimals ("1.234,50" for 1234.5 and 2).
  std::string GermanText(int minDecimals) const;
  // "1234.5": "." before the decimals, nothing else; for tests and logs.
  std::string PlainText() const;

 private:
  TDecimal(TInt128 units, int decimals) : Units(units), Decimals(decimals) {}
  // Drops trailing zeros of the fraction.
  TDecimal Normalised() const;

  TInt128 Units = 0;
  int Decimals = 0;
};

}  // namespace kv

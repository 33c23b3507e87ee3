/*
 * Implements exact decimal arithmetic on a 128-bit mantissa and a decimal count. Parse builds the
 * mantissa digit by digit; Plus aligns both numbers to the larger decimal count, Times multiplies
 * mantissas and adds counts, and DividedBy shifts one side by a power of ten before one rounded
 * integer division. Every multiplication and addition is overflow-checked and gives no value
 * instead of a wrapped one, and results are normalised, so equal values share one form. All text
 * forms start from the decimal digits of the magnitude.
 */
#include "edoc/Decimal.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace kv {
namespace {

// 10^38 is the largest power of ten below 2^127, so Pow10 stays exact up to here.
constexpr int MaxPower = 38;

TInt128 Pow10(int n) {
  TInt128 value = 1;
  for (int i = 0; i < n; ++i) value *= 10;
  return value;
}

// Multiplies units by 10^by and fails on overflow; above MaxPower only zero can be scaled.
bool ScaleUp(TInt128 units, int by, TInt128& out) {
  if (by > MaxPower) return units == 0 ? (out = 0, true) : false;
  return !__builtin_mul_overflow(units, Pow10(by), &out);
}

// Integer quotient rounded half away from zero.
TInt128 DivideRounded(TInt128 numerator, TInt128 denominator) {
  // Division truncates towards zero; rest >= |d| - rest tests 2·rest >= |d| without doubling. 7/2
  // gives 3 rest 1 and rounds to 4, -7/2 rounds to -4, 5/3 rounds to 2.
  TInt128 quotient = numerator / denominator;
  TInt128 rest = numerator % denominator;
  if (rest < 0) rest = -rest;
  const TInt128 absDenominator = denominator < 0 ? -denominator : denominator;
  if (rest >= absDenominator - rest) quotient += (numerator < 0) != (denominator < 0) ? -1 : 1;
  return quotient;
}

std::string Digits(TInt128 value) {
  // value >= 0; nearly every amount fits 64 bits, whose digits need no
  // 128-bit division.
  if (value <= static_cast<TInt128>(UINT64_MAX))
    return std::to_string(static_cast<uint64_t>(value));
  std::string digits;
  do {
    digits += static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  std::reverse(digits.begin(), digits.end());
  return digits;
}

}  // namespace

std::optional<TDecimal> TDecimal::Parse(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::string_view integer = text, fraction;
  if (const size_t point = text.find('.'); point != std::string_view::npos) {
    integer = text.substr(0, point);
    fraction = text.substr(point + 1);
  }
  // A lone sign or "." has no digit; "5." and ".5" are accepted.
  if (integer.empty() && fraction.empty()) return std::nullopt;
  auto allDigits = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // A second "." lands in the fraction and fails here.
  if (!allDigits(integer) || !allDigits(fraction)) return std::nullopt;
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  while (!integer.empty() && integer.front() == '0') integer.remove_prefix(1);
  // Checked after the trailing zeros are dropped, so a fraction padded with 40 zeros still reads.
  if (fraction.size() > static_cast<size_t>(MaxScale)) return std::nullopt;
  TInt128 units = 0;
  int digits = 0;
  for (std::string_view part : {integer, fraction}) {
    for (char c : part) {
      // Only significant digits count, from the first non-zero one on: "0.0001" counts one,
      // "10.05" four. With at most 36 the mantissa stays below 10^36.
      if (units != 0 || c != '0') ++digits;
      if (digits > MaxDigits) return std::nullopt;
      units = units * 10 + (c - '0');
    }
  }
  return TDecimal(negative ? -units : units, static_cast<int>(fraction.size()));
}

std::optional<TDecimal> TDecimal::Plus(const TDecimal& other) const {
  // 1.5 + 0.25: both go to two decimals, 150 + 25 = 175, which is 1.75.
  const int decimals = std::max(Decimals, other.Decimals);
  TInt128 a = 0, b = 0, sum = 0;
  if (!ScaleUp(Units, decimals - Decimals, a) ||
      !ScaleUp(other.Units, decimals - other.Decimals, b))
    return std::nullopt;
  if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
  return TDecimal(sum, decimals).Normalised();
}

std::optional<TDecimal> TDecimal::Times(const TDecimal& other) const {
  TInt128 product = 0;
  // 1.5 × 0.2 is 15 × 2 = 30 at two decimals, normalised to 0.3.
  if (__builtin_mul_overflow(Units, other.Units, &product)) return std::nullopt;
  TDecimal result(product, Decimals + other.Decimals);
  result = result.Normalised();
  if (result.Decimals > MaxPower) return std::nullopt;
  return result;
}

std::optional<TDecimal> TDecimal::DividedBy(const TDecimal& divisor, int decimals) const {
  if (divisor.Units == 0) return std::nullopt;
  // Units / 10^Decimals / (d / 10^dd) to `decimals` decimals: Units * 10^(decimals + dd -
  // Decimals) / d.
  const int shift = decimals + divisor.Decimals - Decimals;
  TInt128 numerator = Units, denominator = divisor.Units;
  // A positive shift scales the dividend, a negative one the divisor. 10 / 3 to two decimals:
  // shift 2, 1000 / 3 rounds to 333, giving 3.33; 1.5 / 0.25: shift 3, 15000 / 25 = 600,
  // normalised to 6.
  if (shift >= 0 ? !ScaleUp(Units, shift, numerator) : !ScaleUp(divisor.Units, -shift, denominator))
    return std::nullopt;
  return TDecimal(DivideRounded(numerator, denominator), decimals).Normalised();
}

TDecimal TDecimal::Rounded(int decimals) const {
  if (Decimals <= decimals) return *this;
  // 1.235 to two decimals: 1235 / 10 is 123.5, rounded to 124, which is 1.24.
  return TDecimal(DivideRounded(Units, Pow10(Decimals - decimals)), decimals).Normalised();
}

bool TDecimal::operator==(const TDecimal& other) const {
  const TDecimal a = Normalised(), b = other.Normalised();
  return a.Units == b.Units && a.Decimals == b.Decimals;
}

TDecimal TDecimal::Normalised() const {
  TDecimal result = *this;
  // Zero always gets zero decimals, so 0.00 and 0 compare equal in operator==.
  if (result.Units == 0) result.Decimals = 0;
  while (result.Decimals > 0 && result.Units % 10 == 0) {
    result.Units /= 10;
    --result.Decimals;
  }
  return result;
}

std::string TDecimal::OrderText(char separator) const {
  const TDecimal n = Normalised();
  if (n.Units == 0) return "0";
  // The magnitude as digits; the most negative mantissa cannot come from
  // Parse or the checked operations.
  std::string digits = Digits(n.Units < 0 ? -n.Units : n.Units);
  // Pads with zeros so that one integer digit exists: 5 at two decimals becomes "005", integer
  // "0", fraction "05"; the "0" is then dropped, giving ",05".
  if (digits.size() <= static_cast<size_t>(n.Decimals))
    digits.insert(0, static_cast<size_t>(n.Decimals) - digits.size() + 1, '0');
  std::string integer = digits.substr(0, digits.size() - static_cast<size_t>(n.Decimals));
  const std::string fraction = digits.substr(integer.size());
  if (integer == "0") integer.clear();
  std::string text = n.Units < 0 ? "-" : "";
  text += integer;
  if (!fraction.empty()) text += separator + fraction;
  return text;
}

std::string TDecimal::GermanText(int minDecimals) const {
  const TDecimal n = Normalised();
  std::string digits = Digits(n.Units < 0 ? -n.Units : n.Units);
  const size_t decimals = static_cast<size_t>(n.Decimals);
  if (digits.size() <= decimals) digits.insert(0, decimals - digits.size() + 1, '0');
  const std::string integer = digits.substr(0, digits.size() - decimals);
  std::string fraction = digits.substr(integer.size());
  if (fraction.size() < static_cast<size_t>(minDecimals))
    fraction.append(static_cast<size_t>(minDecimals) - fraction.size(), '0');
  std::string text = n.Units < 0 ? "-" : "";
  for (size_t i = 0; i < integer.size(); ++i) {
    // A "." goes before each group of three digits counted from the right: "1234" becomes "1.234".
    // Zero keeps its "0" here, unlike OrderText.
    if (i > 0 && (integer.size() - i) % 3 == 0) text += '.';
    text += integer[i];
  }
  if (!fraction.empty()) text += ',' + fraction;
  return text;
}

std::string TDecimal::PlainText() const {
  std::string text = OrderText('.');
  // OrderText returns at least "0"; only a dropped leading zero is put back, so ".5" becomes "0.5"
  // and "-.5" becomes "-0.5".
  if (text.front() == '.') text.insert(0, "0");
  if (text.rfind("-.", 0) == 0) text.insert(1, "0");
  return text;
}

}  // namespace kv

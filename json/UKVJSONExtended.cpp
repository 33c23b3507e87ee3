// The 80-bit extended form by arithmetic, for long doubles of another format.

#include "json/UKVJSON.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace kv {
namespace {

constexpr int kBias = 16383;
constexpr unsigned kMaxExponent = 0x7FFF;
constexpr uint64_t kLeadingBit = uint64_t{1} << 63;
// A denormal's value is its mantissa times 2^-kDenormalShift.
constexpr int kDenormalShift = kBias + 62;

// m shifted right by drop bits, rounded to nearest-even.
uint64_t RoundShift(uint64_t m, int drop) {
  if (drop <= 0) return m;
  if (drop > 64) return 0;  // below half of the last bit kept
  const uint64_t kept = drop == 64 ? 0 : m >> drop;
  const uint64_t rest = drop == 64 ? m : m & ((uint64_t{1} << drop) - 1);
  const uint64_t half = uint64_t{1} << (drop - 1);
  return rest > half || (rest == half && (kept & 1) != 0) ? kept + 1 : kept;
}

}  // namespace

template <typename T>
void EncodeExtended(T value, unsigned char (&bytes)[10]) {
  uint64_t mantissa = 0;
  unsigned exponent = 0;
  if (std::isnan(value)) {
    exponent = kMaxExponent;
    mantissa = kLeadingBit | (kLeadingBit >> 1);  // quiet
  } else if (std::isinf(value)) {
    exponent = kMaxExponent;
    mantissa = kLeadingBit;
  } else if (value != 0) {
    const T magnitude = std::fabs(value);
    int e = 0;
    (void)std::frexp(magnitude, &e);  // magnitude in [2^(e-1), 2^e)
    // Scaled so that the leading bit lands on bit 63, or for what is below
    // the normal range, so that the mantissa is the denormal's.
    int shift = std::min(64 - e, kDenormalShift);
    const T scaled = std::ldexp(magnitude, shift);
    const T whole = std::floor(scaled);
    const T fraction = scaled - whole;  // nonzero only for a wider T
    mantissa = static_cast<uint64_t>(whole);
    if (fraction > T(0.5) || (fraction == T(0.5) && (mantissa & 1) != 0)) {
      if (++mantissa == 0) {
        mantissa = kLeadingBit;
        --shift;
      }
    }
    if ((mantissa & kLeadingBit) != 0) exponent = static_cast<unsigned>(kDenormalShift + 1 - shift);
    if (exponent >= kMaxExponent) {
      exponent = kMaxExponent;
      mantissa = kLeadingBit;
    }
  }
  if (std::signbit(value)) exponent |= 0x8000;
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(mantissa >> (8 * i));
  bytes[8] = static_cast<unsigned char>(exponent);
  bytes[9] = static_cast<unsigned char>(exponent >> 8);
}

template <typename T>
T DecodeExtended(const unsigned char (&bytes)[10]) {
  uint64_t mantissa = 0;
  for (int i = 7; i >= 0; --i) mantissa = (mantissa << 8) | bytes[i];
  const unsigned signAndExponent = bytes[8] | (unsigned{bytes[9]} << 8);
  const bool negative = (signAndExponent & 0x8000) != 0;
  const unsigned exponent = signAndExponent & kMaxExponent;
  const auto withSign = [negative](T v) { return negative ? -v : v; };
  // Besides NaNs, the forms the FPU refuses (an infinity or a normal without
  // the leading bit) read as NaN, as loading them there would give.
  if (exponent == kMaxExponent && mantissa == kLeadingBit)
    return withSign(std::numeric_limits<T>::infinity());
  if (exponent == kMaxExponent || (exponent != 0 && (mantissa & kLeadingBit) == 0))
    return withSign(std::numeric_limits<T>::quiet_NaN());
  if (mantissa == 0) return withSign(T(0));
  // The value is mantissa * 2^scale; a denormal's exponent counts as 1.
  int scale = static_cast<int>(std::max(exponent, 1u)) - kDenormalShift - 1;
  // Rounded to the bits T has at this magnitude, fewer below its normal
  // range, so that the conversion and ldexp below are exact.
  const int top = 63 - std::countl_zero(mantissa);
  const int leading = top + scale;  // the exponent of the leading bit
  int digits = std::numeric_limits<T>::digits;
  const int lowestNormal = std::numeric_limits<T>::min_exponent - 1;
  if (leading < lowestNormal) digits -= lowestNormal - leading;
  const int drop = top + 1 - digits;
  if (drop > 0) {
    mantissa = RoundShift(mantissa, drop);
    scale += drop;
  }
  return withSign(std::ldexp(static_cast<T>(mantissa), scale));
}

template void EncodeExtended<double>(double, unsigned char (&)[10]);
template void EncodeExtended<long double>(long double, unsigned char (&)[10]);
template double DecodeExtended<double>(const unsigned char (&)[10]);
template long double DecodeExtended<long double>(const unsigned char (&)[10]);

}  // namespace kv

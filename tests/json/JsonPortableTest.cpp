// The parts that differ by platform, each path checked on this one: the
// extended float's arithmetic form against its copied bytes, and every block
// scan against a byte-by-byte loop.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "json/UKVJSON.h"
#include "json/UKVJSONScan.h"

namespace kv {
namespace {

// --- Extended float ---

using TBytes = std::array<unsigned char, 10>;

// Lays out the 80-bit form as little-endian bytes: the 64-bit mantissa low byte first in bytes 0
// to 7, then sign and exponent in bytes 8 and 9. For example, mantissa 0x8000000000000000 with
// 0x3FFF gives byte 7 = 0x80, byte 8 = 0xFF, byte 9 = 0x3F and zeros elsewhere.
TBytes BytesOf(uint64_t mantissa, unsigned signAndExponent) {
  TBytes bytes{};
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(mantissa >> (8 * i));
  bytes[8] = static_cast<unsigned char>(signAndExponent);
  bytes[9] = static_cast<unsigned char>(signAndExponent >> 8);
  return bytes;
}

// Takes the first ten bytes of the long double's own representation as the reference encoding. It
// is used only by tests that skip unless TJSONExtended::kNative, where those bytes are the 80-bit
// form.
TBytes CopiedBytes(long double value) {
  TBytes bytes{};
  std::memcpy(bytes.data(), &value, bytes.size());
  return bytes;
}

// Runs EncodeExtended into a raw ten-byte buffer and copies it into a TBytes, so results compare
// with EXPECT_EQ. T picks which overload runs: a double argument goes through the double path, a
// long double through the long double one.
template <typename T>
TBytes Encoded(T value) {
  unsigned char bytes[10];
  EncodeExtended(value, bytes);
  TBytes result;
  std::memcpy(result.data(), bytes, result.size());
  return result;
}

// The inverse of Encoded: T selects whether DecodeExtended yields a double or a long double from
// the same ten bytes.
template <typename T>
T Decoded(const TBytes& bytes) {
  unsigned char raw[10];
  std::memcpy(raw, bytes.data(), sizeof raw);
  return DecodeExtended<T>(raw);
}

// Equal with the same sign, or both NaN with the same sign.
template <typename T>
testing::AssertionResult Same(T expected, T actual) {
  // NaN never compares equal, so NaNs only need to both be NaN. The signbit check separates 0.0
  // from -0.0 and NaN from -NaN, which == alone would let pass.
  const bool same = std::isnan(expected) ? std::isnan(actual) : expected == actual;
  if (same && std::signbit(expected) == std::signbit(actual)) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << std::hexfloat << "expected " << expected << ", got " << actual;
}

// Exact powers of two, so sums such as 1 + Pow2(-53) land exactly on the rounding boundaries the
// case names describe when long double has the 80-bit form.
long double Pow2(int e) {
  return std::ldexp(1.0L, e);
}

// Checks three routes against the hardware form: encoding a long double, decoding its copied
// bytes, and the round trip through TJSONExtended and back to long double.
TEST(JsonExtended, ArithmeticFormEqualsTheCopiedLongDouble) {
  // Without the native form there are no copied bytes to compare against.
  if (!TJSONExtended::kNative) GTEST_SKIP() << "long double is not the 80-bit form here";
  using Limits = std::numeric_limits<long double>;
  // Covers signed zeros, values inexact in binary, a full mantissa (2^64 - 1 fits all 64 bits
  // exactly), exponents beyond double's range, denormals, and infinities and NaNs of both signs.
  const struct Case {
    const char* Name;
    long double Value;
  } cases[] = {
      {"zero", 0.0L},
      {"minus zero", -0.0L},
      {"one", 1.0L},
      {"minus one", -1.0L},
      {"tenth", 0.1L},
      {"third", 1.0L / 3},
      {"every mantissa bit", 18446744073709551615.0L},
      {"1e300", 1e300L},
      {"beyond double", -3 * Pow2(13300)},
      {"largest", Limits::max()},
      {"smallest normal", Limits::min()},
      {"denormal", Limits::min() / 3},
      {"smallest denormal", -Limits::denorm_min()},
      {"infinity", Limits::infinity()},
      {"minus infinity", -Limits::infinity()},
      {"NaN", Limits::quiet_NaN()},
      {"minus NaN", -Limits::quiet_NaN()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A long double argument, so the long double encoding path is the one compared.
    EXPECT_EQ(Encoded(c.Value), CopiedBytes(c.Value));
    EXPECT_TRUE(Same(c.Value, Decoded<long double>(CopiedBytes(c.Value))));
    EXPECT_TRUE(Same(c.Value, static_cast<long double>(TJSONExtended(c.Value))));
  }
}

// Where long double is the 80-bit form the FPU's own conversions to and from
// double are the reference for the double path, the one a platform with a
// 64-bit long double takes: ties, overflow and results below double's normal
// range.
TEST(JsonExtended, DoubleConvertsAsTheFPUDoes) {
  if (!TJSONExtended::kNative) GTEST_SKIP() << "long double is not the 80-bit form here";
  // Kept as long double so that dblMax + Pow2(970) is formed exactly. DBL_MAX's last mantissa unit
  // is 2^971, so adding 2^970 lands exactly halfway to 2^1024.
  const long double dblMax = DBL_MAX;
  // Worked ties: 1 + 2^-53 is halfway between 1 and 1 + 2^-52 and goes to even 1, while 1 + 3 *
  // 2^-53 goes to 1 + 2^-51. DBL_MAX's all-ones mantissa is odd, so its tie rounds up to infinity,
  // and taking off 2^960 keeps it at DBL_MAX. Denormal units are 2^-1074: 1.5 and 2.5 units both
  // give 2, and half a unit gives zero.
  const struct Case {
    const char* Name;
    long double Value;
  } narrowed[] = {
      {"tenth", 0.1L},
      {"minus third", -1.0L / 3},
      {"tie to even below", 1 + Pow2(-53)},
      {"tie to even above", 1 + 3 * Pow2(-53)},
      {"above the tie", 1 + Pow2(-53) + Pow2(-63)},
      {"rounds to the largest", dblMax + Pow2(970) - Pow2(960)},
      {"rounds to infinity", dblMax + Pow2(970)},
      {"beyond double", -3 * Pow2(13300)},
      {"carries into the normal range", DBL_MIN - Pow2(-1080)},
      {"denormal", DBL_MIN / 3},
      {"denormal tie to even below", 1.5L * Pow2(-1074)},
      {"denormal tie to even above", 2.5L * Pow2(-1074)},
      {"half the smallest", Pow2(-1075)},
      {"above half the smallest", Pow2(-1075) + Pow2(-1100)},
      {"below double", -std::numeric_limits<long double>::min()},
      {"minus zero", -0.0L},
      {"infinity", std::numeric_limits<long double>::infinity()},
      {"NaN", -std::numeric_limits<long double>::quiet_NaN()},
  };
  for (const Case& c : narrowed) {
    SCOPED_TRACE(c.Name);
    // The reference is the hardware's static_cast to double. It is compared with the software
    // decoding of the same bytes, the path that platforms with a 64-bit long double take.
    EXPECT_TRUE(Same(static_cast<double>(c.Value), Decoded<double>(CopiedBytes(c.Value))));
  }
  // Widening a double is exact, so only the byte layout can differ: denormal doubles become normal
  // 80-bit numbers, and signs and NaNs must carry over.
  const double widened[] = {0.0,       -0.0,        1.0,
                            0.1,       -1e300,      DBL_MAX,
                            DBL_MIN,   DBL_MIN / 3, DBL_TRUE_MIN,
                            -INFINITY, INFINITY,    std::numeric_limits<double>::quiet_NaN()};
  for (double d : widened) {
    SCOPED_TRACE(testing::Message() << std::hexfloat << d);
    // CopiedBytes takes a long double, so d is widened by the hardware conversion here. Both the
    // double and the long double encoding paths must match it.
    EXPECT_EQ(Encoded(d), CopiedBytes(d));
    EXPECT_EQ(Encoded(static_cast<long double>(d)), CopiedBytes(d));
  }
}

// The bytes held are the same on every platform: values every long double
// holds exactly, against the 80-bit form written out by hand.
TEST(JsonExtended, HoldsTheSameBytesOnEveryPlatform) {
  // Runs on every platform with no skip. Every value is a double, which any long double holds
  // exactly, so only the byte layout is checked. 0x3FFF is the biased exponent of 1 (bias 16383),
  // and the smallest double 2^-1074 gets 16383 - 1074 = 15309 = 0x3BCD. The low eleven bits of a
  // double's mantissa are zero here because a double carries only 53 bits.
  const struct Case {
    const char* Name;
    double Value;
    uint64_t Mantissa;
    unsigned SignAndExponent;
  } cases[] = {
      {"one", 1.0, 0x8000000000000000, 0x3FFF},
      {"minus two", -2.0, 0x8000000000000000, 0xC000},
      {"tenth as a double", 0.1, 0xCCCCCCCCCCCCD000, 0x3FFB},
      {"smallest double", DBL_TRUE_MIN, 0x8000000000000000, 0x3BCD},
      {"minus zero", -0.0, 0, 0x8000},
      {"infinity", INFINITY, 0x8000000000000000, 0x7FFF},
      {"NaN", std::numeric_limits<double>::quiet_NaN(), 0xC000000000000000, 0x7FFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TBytes expected = BytesOf(c.Mantissa, c.SignAndExponent);
    // The test expects the first ten bytes of a TJSONExtended to be the 80-bit form on any
    // platform, whatever long double is.
    const TJSONExtended held = c.Value;
    TBytes bytes;
    std::memcpy(bytes.data(), &held, bytes.size());
    EXPECT_EQ(bytes, expected);
    // The value must come back unchanged through long double to double, and also from the
    // hand-written bytes alone.
    EXPECT_TRUE(Same(c.Value, static_cast<double>(static_cast<long double>(held))));
    EXPECT_TRUE(Same(c.Value, Decoded<double>(expected)));
  }
}

// A 128-bit long double (Linux on ARM) has more mantissa bits and a wider
// denormal range than the 80-bit form: rounded to nearest-even into it.
TEST(JsonExtended, WiderLongDoubleRoundsToNearestEven) {
  // The 80-bit form has 64 digits. Only a wider long double, such as one with 113 digits, has to
  // be rounded into it.
  if (std::numeric_limits<long double>::digits <= 64)
    GTEST_SKIP() << "long double has no more bits than the 80-bit form here";
  // Mantissa units for [1, 2) are 2^-63. 1 + 2^-64 is a tie that goes to even, giving mantissa
  // ...0, and 1 + 3 * 2^-64 gives ...2. -(2 - 2^-64) ties up to 2, carrying the exponent from
  // 0x3FFF to 0x4000, or 0xC000 with the sign. The 80-bit denormal unit is 2^-16445, so 1.5 units
  // give 2 and half a unit gives 0.
  const struct Case {
    const char* Name;
    long double Value;
    uint64_t Mantissa;
    unsigned SignAndExponent;
  } cases[] = {
      {"tenth", 0.1L, 0xCCCCCCCCCCCCCCCD, 0x3FFB},
      {"tie to even below", 1 + Pow2(-64), 0x8000000000000000, 0x3FFF},
      {"tie to even above", 1 + 3 * Pow2(-64), 0x8000000000000002, 0x3FFF},
      {"above the tie", 1 + Pow2(-64) + Pow2(-100), 0x8000000000000001, 0x3FFF},
      {"carries into the exponent", -(2 - Pow2(-64)), 0x8000000000000000, 0xC000},
      {"largest 80-bit", (2 - Pow2(-63)) * Pow2(16383), 0xFFFFFFFFFFFFFFFF, 0x7FFE},
      {"largest rounds to infinity", std::numeric_limits<long double>::max(), 0x8000000000000000,
       0x7FFF},
      {"carries into the normal range", Pow2(-16382) - Pow2(-16450), 0x8000000000000000, 0x0001},
      {"denormal", -3 * Pow2(-16445), 3, 0x8000},
      {"denormal tie to even", 1.5L * Pow2(-16445), 2, 0},
      {"half the smallest denormal", Pow2(-16446), 0, 0},
      {"above half the smallest denormal", Pow2(-16446) + Pow2(-16480), 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TBytes expected = BytesOf(c.Mantissa, c.SignAndExponent);
    EXPECT_EQ(Encoded(c.Value), expected);
    // Decoding the expected bytes into the wider type is exact, so encoding that value again must
    // reproduce the same bytes.
    EXPECT_EQ(Encoded(Decoded<long double>(expected)), expected);
  }
}

// --- Block scans ---

template <typename TB>
class JsonScan : public testing::Test {};

#if KV_JSON_SSE2
using TBlockTypes = testing::Types<jsonscan::TScalarBlock, jsonscan::TSse2Block>;
#else
using TBlockTypes = testing::Types<jsonscan::TScalarBlock>;
#endif
// Every typed test runs once per block type. The scalar block is always checked, and the SSE2
// block is checked only when KV_JSON_SSE2 is built, against the same expectations.
TYPED_TEST_SUITE(JsonScan, TBlockTypes);

// The bytes Specials() must flag: controls below 0x20, the quotation mark, the slash and the
// backslash. DEL and bytes at or above 0x80 are not special.
bool IsSpecial(unsigned char c) {
  return c < 0x20 || c == '"' || c == '/' || c == '\\';
}

// Every byte value at every position of a block of 'a'.
TYPED_TEST(JsonScan, MasksMatchTheBytes) {
  // All 256 byte values at all 16 positions. Each mask has bit i for byte i: for example, '"' at
  // position 5 must give QuotesAndBackslashes() and Specials() both equal to 1 << 5 = 32, and
  // HighBytes() 0.
  for (unsigned value = 0; value < 256; ++value) {
    for (unsigned at = 0; at < 16; ++at) {
      SCOPED_TRACE(testing::Message() << "byte " << value << " at " << at);
      unsigned char bytes[16];
      std::memset(bytes, 'a', sizeof bytes);
      bytes[at] = static_cast<unsigned char>(value);
      const TypeParam block = TypeParam::Load(bytes);
      const unsigned bit = 1u << at;
      EXPECT_EQ(block.HighBytes(), value >= 0x80 ? bit : 0);
      EXPECT_EQ(block.QuotesAndBackslashes(), value == '"' || value == '\\' ? bit : 0);
      EXPECT_EQ(block.Specials(), IsSpecial(static_cast<unsigned char>(value)) ? bit : 0);
      // Widening is checked only for blocks that are all ASCII, since a high byte here is a UTF-8
      // part and not one unit.
      if (value < 0x80) {
        char16_t units[16];
        block.Widen(units);
        for (unsigned i = 0; i < 16; ++i) ASSERT_EQ(units[i], bytes[i]);
      }
    }
  }
}

// Name feeds SCOPED_TRACE, so a failing scan reports which input it came from.
struct TScanInput {
  std::string Name;
  std::string Bytes;
};

// Texts of lengths around the block size with one byte of each kind at the
// edges of the blocks, and a few mixed ones.
std::vector<TScanInput> ScanInputs() {
  std::vector<TScanInput> inputs;
  // Lengths around 8, 16 and 32: empty, partial blocks, exactly one, two and three blocks, and one
  // byte over.
  const size_t lengths[] = {0, 1, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47};
  // Each byte a scan reacts to, plus its neighbours: the quotation mark, backslash, slash, both
  // ends of the control range, the space just above it, DEL, and the lowest and highest high
  // bytes.
  const char kinds[] = {'"', '\\', '/', '\0', '\x1F', ' ', '\x7F', '\x80', '\xFF'};
  for (size_t length : lengths) {
    inputs.push_back({"plain " + std::to_string(length), std::string(length, 'a')});
    for (char kind : kinds) {
      // The set drops repeated positions. For length 0, length - 1 wraps to the largest size_t and
      // is skipped by the check below. For length 16 the set is {0, 8, 15, 16}, and 16 is skipped.
      for (size_t at : std::set<size_t>{0, length / 2, 15, 16, length - 1}) {
        if (at >= length) continue;
        std::string bytes(length, 'a');
        bytes[at] = kind;
        inputs.push_back({"byte " + std::to_string(static_cast<unsigned char>(kind)) + " at " +
                              std::to_string(at) + " of " + std::to_string(length),
                          bytes});
      }
    }
  }
  // Mixed inputs: several escapes close together, two-byte sequences that straddle the first block
  // edge at byte 15, three-byte sequences followed by NULs, and every byte value in order.
  inputs.push_back({"escapes", "x\"y\\z/w\tv\x01u\bq\"\"\\\\end of it all"});
  inputs.push_back({"umlauts across blocks", std::string(15, 'a') + "\xC3\xA4\xC3\xA4" + "b"});
  inputs.push_back(
      {"euro signs and zeros", "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC" + std::string(31, '\0')});
  inputs.push_back({"all bytes", [] {
                      std::string all;
                      for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
                      return all;
                    }()});
  return inputs;
}

std::string EscapedByTheTable(std::string_view text) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const char code = c < 0x80 ? jsonscan::EscapeTable.Code[c] : 0;
    if (code == 0)
      out += ch;
    else if (code == 'u')
      out += std::string("\\u00") + Hex[c >> 4] + Hex[c & 15];
    else
      out += std::string("\\") + code;
  }
  return out;
}

// Per input it checks SkipPlain from every offset, the count of leading ASCII blocks with and
// without widening, and EscapeText against the reference escaper.
TYPED_TEST(JsonScan, ScansMatchTheByteLoop) {
  for (const TScanInput& input : ScanInputs()) {
    SCOPED_TRACE(input.Name);
    // Exactly the text's bytes, so that a read past them shows under ASan.
    const std::vector<unsigned char> bytes(input.Bytes.begin(), input.Bytes.end());
    const unsigned char* const first = bytes.data();
    const unsigned char* const end = first + bytes.size();

    // from runs up to and including the end, so an empty range is checked as well.
    for (size_t from = 0; from <= bytes.size(); ++from) {
      // The byte loop's answer: mark is the first quotation mark or backslash at or after from (or
      // the end), and high records whether any byte at or above 0x80 was passed. Control bytes do
      // not stop the loop.
      size_t mark = from;
      bool high = false;
      for (; mark < bytes.size() && bytes[mark] != '"' && bytes[mark] != '\\'; ++mark)
        high |= bytes[mark] >= 0x80;
      unsigned seen = 0;
      const auto* text = reinterpret_cast<const char*>(first);
      // SkipPlain must stop on the same byte and report a nonzero seen exactly when the loop
      // passed a high byte.
      const char* found = jsonscan::SkipPlain<TypeParam>(text + from, text + bytes.size(), seen);
      ASSERT_EQ(found - text, static_cast<ptrdiff_t>(mark)) << "from " << from;
      ASSERT_EQ(seen != 0, high) << "from " << from;
    }

    // Counts whole 16-byte blocks from the start up to the first block with a high byte; a tail of
    // under 16 bytes never counts. A plain text of 33 bytes gives 32; the umlaut input, with a
    // high byte at position 15, gives 0.
    size_t ascii = 0;
    while (bytes.size() - ascii >= 16 &&
           std::all_of(first + ascii, first + ascii + 16, [](unsigned char c) { return c < 0x80; }))
      ascii += 16;
    EXPECT_EQ(jsonscan::AsciiBlocks<TypeParam>(first, end), ascii);
    // One extra unit preset to '?' shows any write beyond the counted blocks.
    std::vector<char16_t> units(bytes.size() + 1, u'?');
    ASSERT_EQ(jsonscan::WidenAsciiBlocks<TypeParam>(first, end, units.data()), ascii);
    for (size_t i = 0; i < ascii; ++i) ASSERT_EQ(units[i], bytes[i]);
    EXPECT_EQ(units[ascii], u'?');

    std::vector<char> out(bytes.size() * 6 + 16);
    char* const written = jsonscan::EscapeText<TypeParam>(first, end, out.data());
    EXPECT_EQ(std::string(out.data(), written), EscapedByTheTable(input.Bytes));
  }
}

}  // namespace
}  // namespace kv

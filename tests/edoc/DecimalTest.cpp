// The decimal type: exact reading of XML numbers, exact sums and products,
// rounding halves away from zero, and the two written forms.

#include "edoc/Decimal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kv {
namespace {

// Parses text the test means to be valid; on failure it reports the text and returns a default
// TDecimal so the test can go on.
TDecimal D(const char* text) {
  std::optional<TDecimal> value = TDecimal::Parse(text);
  EXPECT_TRUE(value) << text;
  return value.value_or(TDecimal());
}

// A null Plain means Parse must return no value. The accepted cases show PlainText dropping a
// leading plus, leading zeros and trailing zeros, and adding a zero before a bare point, as in
// "-.5" giving "-0.5". The refused cases show that 37 integer digits or 31 decimals are out of
// range.
TEST(Decimal, ReadsXmlDecimalsAndNothingElse) {
  struct Case {
    const char* Text;
    const char* Plain;  // nullptr: no number
  } cases[] = {
      {"12.50", "12.5"},
      {" \n 7 \t", "7"},
      {"+0.000", "0"},
      {"-.5", "-0.5"},
      {"5.", "5"},
      {"007.0100", "7.01"},
      {"0.123456789", "0.123456789"},
      {"123456789012345678.123456789012345678", "123456789012345678.123456789012345678"},
      {"1.000000000000000000000000000000000000000000000", "1"},
      {"", nullptr},
      {".", nullptr},
      {"-", nullptr},
      {"1,5", nullptr},
      {"1.234.5", nullptr},
      {"1e3", nullptr},
      {"1 000", nullptr},
      {"0x10", nullptr},
      {"NaN", nullptr},
      {"12 EUR", nullptr},
      {"1234567890123456789012345678901234567", nullptr},  // 37 digits
      {"0.0000000000000000000000000000001", nullptr},      // 31 decimals
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    std::optional<TDecimal> value = TDecimal::Parse(c.Text);
    // ASSERT_EQ ends the whole test at the first case whose accept or refuse result differs.
    ASSERT_EQ(value.has_value(), c.Plain != nullptr);
    if (value) {
      EXPECT_EQ(value->PlainText(), c.Plain);
    }
  }
}

TEST(Decimal, SumsAndProductsAreExact) {
  // 0.1 plus 0.2 must give exactly "0.3" and compare equal to the parsed 0.3.
  EXPECT_EQ(D("0.1").Plus(D("0.2"))->PlainText(), "0.3");
  EXPECT_EQ(*D("0.1").Plus(D("0.2")), D("0.3"));
  // 616290 times 0.123456789 is 76085.18449281; all eight decimals of the product are kept.
  EXPECT_EQ(D("616290").Times(D("0.123456789"))->PlainText(), "76085.18449281");
  EXPECT_EQ(D("-2.5").Times(D("4"))->PlainText(), "-10");
  EXPECT_EQ(D("1.50"), D("1.5"));
  // Out of range gives no value instead of a wrong one.
  const TDecimal big = D("999999999999999999999999999999999999");
  EXPECT_FALSE(big.Times(big));
  EXPECT_FALSE(big.Plus(D("0.000000000001")));
}

TEST(Decimal, RoundsHalvesAwayFromZero) {
  struct Case {
    const char* Value;
    int Decimals;
    const char* Rounded;
  } rounding[] = {
      {"2.675", 2, "2.68"},   {"-2.675", 2, "-2.68"}, {"2.674999", 2, "2.67"}, {"0.005", 2, "0.01"},
      {"-0.005", 2, "-0.01"}, {"0.0049", 2, "0"},     {"9.995", 2, "10"},      {"1.5", 0, "2"},
      {"-1.5", 0, "-2"},      {"12.3", 2, "12.3"},
  };
  // Rounded(n) rounds halves away from zero: 2.675 gives 2.68 and -2.675 gives -2.68. 9.995 gives
  // "10" because trailing zeros are dropped, and 12.3 keeps its single decimal.
  for (const Case& c : rounding) {
    SCOPED_TRACE(c.Value);
    EXPECT_EQ(D(c.Value).Rounded(c.Decimals).PlainText(), c.Rounded);
  }
  struct Division {
    const char* Dividend;
    const char* Divisor;
    const char* Quotient;
  } divisions[] = {
      {"2", "3", "0.666667"},           {"-2", "3", "-0.666667"},
      {"1", "3", "0.333333"},           {"1", "8", "0.125"},
      {"0.000001", "2", "0.000001"},    {"-0.000001", "2", "-0.000001"},
      {"12.50", "10", "1.25"},          {"10", "0.3", "33.333333"},
      {"0.123456789", "1", "0.123457"}, {"76085.18", "616290", "0.123457"},
  };
  // DividedBy(d, 6) rounds to six decimals. For 2/3 = 0.666666… the result is 0.666667. For
  // 0.000001/2 = 0.0000005 the half rounds away from zero to 0.000001.
  for (const Division& c : divisions) {
    SCOPED_TRACE(std::string(c.Dividend) + " / " + c.Divisor);
    EXPECT_EQ(D(c.Dividend).DividedBy(D(c.Divisor), 6)->PlainText(), c.Quotient);
  }
  // A zero divisor gives no value instead of a quotient.
  EXPECT_FALSE(D("1").DividedBy(D("0"), 6));
}

TEST(Decimal, WrittenForms) {
  struct Case {
    const char* Value;
    const char* Order;   // separator ","
    const char* German;  // two decimals at least
  } cases[] = {
      {"0", "0", "0,00"},
      {"-0.00", "0", "0,00"},
      {"2", "2", "2,00"},
      {"2.5", "2,5", "2,50"},
      {"0.5", ",5", "0,50"},
      {"-0.5", "-,5", "-0,50"},
      {"10.00", "10", "10,00"},
      {"1234.567", "1234,567", "1.234,567"},
      {"0.123456789", ",123456789", "0,123456789"},
      {"-1234567.8", "-1234567,8", "-1.234.567,80"},
      {"100", "100", "100,00"},
      {"1000", "1000", "1.000,00"},
  };
  // OrderText drops the leading zero (0.5 becomes ",5") and trailing zeros. GermanText pads to at
  // least the given decimals and groups thousands with '.', so -1234567.8 becomes "-1.234.567,80".
  // "-0.00" loses its sign in both forms.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Value);
    EXPECT_EQ(D(c.Value).OrderText(','), c.Order);
    EXPECT_EQ(D(c.Value).GermanText(2), c.German);
  }
  // The separator comes from the argument, so '.' gives ".5".
  EXPECT_EQ(D("0.5").OrderText('.'), ".5");
}

}  // namespace
}  // namespace kv

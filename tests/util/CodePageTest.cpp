/*
 * Converts between bytes in the process code page and UTF-16 or UTF-8. The tests check a full byte
 * round trip in 1252, single-byte mappings both ways, '?' for characters the page cannot hold,
 * UTF-8 as the process page, U+FFFD for malformed UTF-8, and upper-casing by the page. TearDown
 * sets 1252 again, so a test that switches to UTF-8 leaves no trace for the next.
 */
#include "util/CodePage.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

class CodePageTest : public ::testing::Test {
 protected:
  void TearDown() override { SetProcessCodePage(CP_WINDOWS_1252); }
};

TEST_F(CodePageTest, AllBytesRoundTripIn1252) {
  SetProcessCodePage(CP_WINDOWS_1252);
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::u16string wide = AnsiToWide(all);
  // Every byte gives exactly one UTF-16 unit in 1252, 256 for 256.
  ASSERT_EQ(wide.size(), 256u);
  EXPECT_EQ(WideToAnsi(wide), all);
  // Through UTF-8 and back as well, as the clipboard and JSON text do.
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
}

TEST_F(CodePageTest, MapsLikeWindows) {
  struct Case {
    unsigned char byte;
    // Each pair has to convert in both directions.
    char16_t wide;
  } cases[] = {{0x80, 0x20AC}, {0x81, 0x0081}, {0x8D, 0x008D}, {0x8F, 0x008F}, {0x90, 0x0090},
               {0x9D, 0x009D}, {0x8A, 0x0160}, {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xE4, 0x00E4},
               {0xDF, 0x00DF}, {0x41, 0x0041}, {0x00, 0x0000}};
  for (const Case& c : cases) {
    // Cast to int so the trace prints the number rather than the raw byte.
    SCOPED_TRACE(static_cast<int>(c.byte));
    std::string byte(1, static_cast<char>(c.byte));
    EXPECT_EQ(AnsiToWide(byte), std::u16string(1, c.wide));
    EXPECT_EQ(WideToAnsi(std::u16string(1, c.wide)), byte);
  }
}

TEST_F(CodePageTest, UnmappableBecomesQuestionMark) {
  // Each character 1252 cannot hold becomes one '?'.
  EXPECT_EQ(WideToAnsi(u"a\u0100b\u4E2D"), "a?b?");
  // A character above U+FFFF is one character: one "?".
  EXPECT_EQ(WideToAnsi(u"x\U0001F600y"), "x?y");
  // A lone surrogate is also one '?'.
  EXPECT_EQ(WideToAnsi(u"\xD800"), "?");
}

TEST_F(CodePageTest, Utf8CodePage) {
  SetProcessCodePage(CP_UTF8);
  // With UTF-8 as the process page, the byte side is UTF-8.
  EXPECT_EQ(AnsiToWide("\xC3\xA4\xE2\x82\xAC"), u"\u00E4\u20AC");
  EXPECT_EQ(WideToAnsi(u"\u00E4\U0001F600"), "\xC3\xA4\xF0\x9F\x98\x80");
  // An invalid byte decodes to U+FFFD.
  EXPECT_EQ(AnsiToWide("a\xFF"), u"a\uFFFD");
  EXPECT_EQ(AnsiToUtf8("\xC3\xA4"), "\xC3\xA4");
}

TEST_F(CodePageTest, Utf8Decoding) {
  // Per the cases, an overlong two-byte form and an encoded surrogate each give a single U+FFFD,
  // while a cut three-byte sequence gives one per byte left.
  struct Case {
    const char* name;
    std::string utf8;
    std::u16string wide;
  } cases[] = {
      {"ascii", "abc", u"abc"},
      {"two bytes", "\xC3\xA9", u"\u00E9"},
      {"four bytes", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"overlong", "\xC0\xAF", u"\uFFFD"},
      {"truncated", "a\xE2\x82", u"a\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.wide);
  }
}

TEST_F(CodePageTest, UpperCaseFollowsTheCodePage) {
  // Bytes become their upper-case partners in 1252. \xDF has none and stays as it is.
  EXPECT_EQ(AnsiUpperCase("abc\xE4\xF6\xFC\xDF\xFF\x9A"), "ABC\xC4\xD6\xDC\xDF\x9F\x8A");
}

}  // namespace
}  // namespace kv

/*
 * Tests the text helpers: ElfHash values, UTF-16 to UTF-8 encoding one code unit at a time,
 * SplitText with piece limits and fixed counts, lenient and strict number reading, number
 * formatting that ignores the C runtime locale, ReplaceAllText, and FileExistsLenient on real
 * files. SetDecimalSeparator sets state that StrToFloatLenient reads, so the tests set it back to
 * '.' after using ','.
 */
#include "util/TextUtils.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <clocale>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "util/Settings.h"

namespace kv {
namespace {

TEST(ElfHash, KnownValues) {
  EXPECT_EQ(ElfHash(""), 0u);
  EXPECT_EQ(ElfHash("a"), 97u);
  EXPECT_EQ(ElfHash("abc"), 26499u);
  // Long texts keep the top four bits clear; bytes above 0x7F count unsigned.
  EXPECT_EQ(ElfHash(std::string(1000, '\xFF')) & 0xF0000000u, 0u);
  EXPECT_EQ(ElfHash("\xE4"), 0xE4u);
}

TEST(WideToUtf8, EncodesEachCodeUnit) {
  EXPECT_EQ(WideToUtf8(u""), "");
  EXPECT_EQ(WideToUtf8(u"A"), "A");
  EXPECT_EQ(WideToUtf8(u"\u00E9"), "\xC3\xA9");
  EXPECT_EQ(WideToUtf8(u"\u20AC"), "\xE2\x82\xAC");
  // Surrogate halves are not joined: six bytes for one character.
  EXPECT_EQ(WideToUtf8(u"\U0001F600"), "\xED\xA0\xBD\xED\xB8\x80");
}

TEST(SplitText, Cases) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    std::string separator, text;
    // limit caps the number of pieces, with the last piece holding the rest; fixed pads with empty
    // pieces or cuts to that count; 0 turns either off.
    int limit, fixed;
    V expected;
  } cases[] = {
      {"empty piece inside", ";", "a;;b", 0, 0, {"a", "", "b"}},
      {"leading separator", ";", ";a", 0, 0, {"", "a"}},
      {"trailing separator", ";", "a;", 0, 0, {"a"}},
      {"separators only", ";", ";;", 0, 0, {"", ""}},
      {"limit keeps the rest", ";", "a;b;c", 2, 0, {"a", "b;c"}},
      {"empty text ignores fixed length", ";", "", 0, 3, {}},
      {"negative limit", ";", "a;b", -1, 0, {}},
      {"empty separator", "", "a;b", 0, 0, {"a;b"}},
      {"fixed length pads", ";", "a;b", 0, 4, {"a", "b", "", ""}},
      {"fixed length cuts", ";", "a;b;c", 0, 2, {"a", "b"}},
      {"NUL ends the text", ";", std::string("a;b\0;c", 6), 0, 0, {"a", "b"}},
      {"long separator", "<>", "x<>y<>", 0, 0, {"x", "y"}},
      {"more than the first capacity",
       ",",
       "1,2,3,4,5,6,7",
       0,
       0,
       {"1", "2", "3", "4", "5", "6", "7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SplitText(c.separator, c.text, c.limit, c.fixed), c.expected);
  }
}

// With ',' as the separator, any text that does not parse as a whole gives 0: "12.5", thousands
// marks, a bare exponent, overflow, a leading tab or a space after the sign. Surrounding spaces
// are accepted, and so is a missing integer or fraction part (",5", "2,").
TEST(StrToFloatLenient, CommaSeparator) {
  SetDecimalSeparator(',');
  struct Case {
    const char* text;
    long double expected;
  } cases[] = {
      {"12,5", 12.5L}, {" 3 ", 3.0L}, {"-1,5E2", -150.0L}, {"12.5", 0.0L}, {"1.000,00", 0.0L},
      {"", 0.0L},      {"+7", 7.0L},  {"1e3", 1000.0L},    {"1E", 0.0L},   {"abc", 0.0L},
      {"1E99999", 0},  {"\t1", 0.0L}, {",5", 0.5L},        {"- 1", 0.0L},  {"2,", 2.0L},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StrToFloatLenient(c.text), c.expected);
  }
  // Extended precision survives.
  EXPECT_EQ(StrToFloatLenient("0,1"), 0.1L);
  SetDecimalSeparator('.');
  EXPECT_EQ(StrToFloatLenient("12.5"), 12.5L);
  EXPECT_EQ(StrToFloatLenient("12,5"), 0.0L);
}

// The C runtime's numeric locale as a German desktop has it after Qt starts;
// empty when the machine lacks the locale.
class GermanNumericLocale {
 public:
  // The current name is copied before any change, because the string setlocale returns may be
  // overwritten by the next call. The names are tried in order; if none exists the locale stays
  // "C".
  GermanNumericLocale() : Saved(std::setlocale(LC_NUMERIC, nullptr)) {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252"})
      if (std::setlocale(LC_NUMERIC, name) != nullptr) return;
  }
  ~GermanNumericLocale() { std::setlocale(LC_NUMERIC, Saved.c_str()); }
  // Any locale but "C" counts as active.
  static bool Active() { return std::string(std::setlocale(LC_NUMERIC, nullptr)) != "C"; }

 private:
  std::string Saved;
};

TEST(NumberText, SameBytesUnderEveryCRuntimeLocale) {
  GermanNumericLocale german;
  if (!GermanNumericLocale::Active()) GTEST_SKIP() << "no German locale on this machine";
  // FormatFixed writes '.' even under the German locale.
  EXPECT_EQ(FormatFixed(112.5, 1), "112.5");
  EXPECT_EQ(FormatFixed(-0.125, 2), "-0.12");  // ties to even, as printf
  EXPECT_EQ(FormatFixed(30, 0), "30");
  EXPECT_EQ(FormatFixed(0.1, 20), "0.10000000000000000555");
  // No exponent form: 1e308 comes out as all 309 digits.
  EXPECT_EQ(FormatFixed(1e308, 0).size(), 309u);

  struct Case {
    const char* text;
    bool reads;
    double value;
  } cases[] = {
      {"2.5", true, 2.5}, {"30", true, 30},  {"-1e2", true, -100}, {"2,5", false, 0},
      {"", false, 0},     {" 1", false, 0},  {"1 ", false, 0},     {"+1", false, 0},
      {"inf", false, 0},  {"nan", false, 0}, {"1e999", false, 0},  {"0x10", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starting at -7 shows that a failed read leaves value untouched. ParseDecimal accepts only
    // plain decimal text with '.': spaces, '+', inf, nan, hex and overflow are refused.
    double value = -7;
    EXPECT_EQ(ParseDecimal(c.text, value), c.reads);
    EXPECT_EQ(value, c.reads ? c.value : -7);
  }
#ifndef __MINGW32__  // MinGW's strtold reads by the runtime's locale, which stays "C" there
  SetDecimalSeparator(',');
  EXPECT_EQ(StrToFloatLenient("12,5"), 12.5L);
  SetDecimalSeparator('.');
#endif
}

// Matching ignores ASCII case only, runs left to right without overlap, and never rescans a
// replacement: "aaa" with "a" to "aa" gives six a's, not an endless loop.
TEST(ReplaceAllText, Cases) {
  struct Case {
    const char* name;
    std::string text, pattern, replacement, expected;
  } cases[] = {
      {"tags of both cases", "a<BR>b<br>c", "<br>", "\r\n", "a\r\nb\r\nc"},
      {"umlauts are not folded", "\xE4\xC4", "\xE4", "x", "x\xC4"},
      {"growing replacement", "aaa", "a", "aa", "aaaaaa"},
      {"no overlap", "aaaa", "aa", "b", "bb"},
      {"empty pattern", "abc", "", "x", "abc"},
      {"empty text", "", "a", "x", ""},
      {"replacement kept as written", "Hallo", "HALLO", "Welt", "Welt"},
      {"NUL ends the result", std::string("ab\0cd", 5), "b", "x", "ax"},
      {"partial match at end", "abca", "ab", "", "ca"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    ReplaceAllText(text, c.pattern, c.replacement);
    EXPECT_EQ(text, c.expected);
  }
}

#ifndef _WIN32
TEST(FileExistsLenient, Cases) {
  // The folder is named after the process id, so parallel runs do not collide.
  auto dir = std::filesystem::temp_directory_path() / ("kvfe" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string file = (dir / "datei.pdf").string();
  std::ofstream(file) << "x";
  std::string locked = (dir / "locked.pdf").string();
  std::ofstream(locked) << "x";
  ::chmod(locked.c_str(), 0);  // unreadable: still there

  EXPECT_TRUE(FileExistsLenient(file));
  // Permission does not matter: a file that cannot be read still counts as present.
  EXPECT_TRUE(FileExistsLenient(locked));
  EXPECT_FALSE(FileExistsLenient(dir.string()));
  EXPECT_FALSE(FileExistsLenient((dir / "fehlt.pdf").string()));
  // A path going through a regular file counts as missing, not as an error.
  EXPECT_FALSE(FileExistsLenient(file + "/x"));
  EXPECT_FALSE(FileExistsLenient(std::string("a\0b", 3)));
  EXPECT_FALSE(FileExistsLenient(""));
  std::filesystem::remove_all(dir);
}
#endif

}  // namespace
}  // namespace kv

// The compact writer and the lenient reader, byte for byte.

#include <gtest/gtest.h>

#include <cmath>

#include "JsonTestSupport.h"
#include "json/UKVJSON.h"

namespace kv {
namespace {

using test::ExpectSameTree;
using test::Reread;
using test::TLocaleScope;

// Wraps the value as member "a" of one object, so every expected text has the form {"a":"..."}.
std::string WriteString(std::u16string_view value) {
  auto object = std::make_unique<TKVJSON>();
  object->AddMember(u"a", TlkJSONstring::NewString(std::u16string(value)));
  return TKVJSONText::ToText(object.get());
}

TEST(JsonWriter, EscapesBytesByTheTable) {
  struct Case {
    const char* Name;
    std::u16string Value;
    std::string Text;
  } cases[] = {
      {"marks and slashes", u"x\"y/z\\w\t\x01", R"({"a":"x\"y\/z\\w\t\u0001"})"},
      {"named controls", u"\b\f\n\r", R"({"a":"\b\f\n\r"})"},
      {"other controls", std::u16string(u"\0\x1F\x0B", 3), R"({"a":"\u0000\u001F\u000B"})"},
      {"DEL unchanged", u"\x7F", "{\"a\":\"\x7F\"}"},
      {"a umlaut", u"\u00e4", "{\"a\":\"\xC3\xA4\"}"},
      {"euro", u"\u20ac", "{\"a\":\"\xE2\x82\xAC\"}"},
      {"surrogate pair as two sequences", u"\U0001F600", "{\"a\":\"\xED\xA0\xBD\xED\xB8\x80\"}"},
      {"empty", u"", R"({"a":""})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(WriteString(c.Value), c.Text);
    // and back again to the same UTF-16 text
    auto again = TKVJSONText::FromText(c.Text);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(static_cast<TKVJSON*>(again.get())->WideStringAt(0), c.Value);
  }
}

// Long texts go through the block-wise copy; a special unit at every
// position of a block and beyond must still be escaped or encoded.
TEST(JsonWriter, SpecialUnitsAnywhereInLongTexts) {
  const std::pair<char16_t, std::string> specials[] = {
      {u'"', "\\\""},          {u'\\', "\\\\"},
      {u'/', "\\/"},           {u'\n', "\\n"},
      {u'\x01', "\\u0001"},    {u'\x7F', "\x7F"},
      {u'\u00e4', "\xC3\xA4"}, {u'\u00ff', "\xC3\xBF"},
      {u'\u0100', "\xC4\x80"}, {u'\u20ac', "\xE2\x82\xAC"},
  };
  for (const auto& [unit, encoded] : specials) {
    // All 40 positions, so the unit sits at the start, middle and end of whatever blocks the
    // writer copies, and in the tail after them.
    for (size_t at = 0; at < 40; ++at) {
      SCOPED_TRACE(testing::Message() << int(unit) << " at " << at);
      std::u16string value(40, u'x');
      value[at] = unit;
      // The unit replaces one x, so the text keeps 40 units: for example, at = 0 gives the encoded
      // unit followed by 39 x.
      std::string expected =
          "{\"a\":\"" + std::string(at, 'x') + encoded + std::string(39 - at, 'x') + "\"}";
      ASSERT_EQ(WriteString(value), expected);
      auto again = TKVJSONText::FromText(expected);
      ASSERT_NE(again, nullptr);
      ASSERT_EQ(static_cast<TKVJSON*>(again.get())->WideStringAt(0), value);
    }
  }
  // A malformed sequence behind a long ASCII run still empties the text.
  auto bad = TKVJSONText::FromText("[\"" + std::string(33, 'x') + "\xC3\"]");
  ASSERT_NE(bad, nullptr);
  // As in the cut_utf8 read case, the lead byte with no continuation before the closing quote
  // leaves the whole string empty, even when a long ASCII run comes before it.
  EXPECT_EQ(static_cast<TKVSONList*>(bad.get())->WideStringAt(0), u"");
}

// Names take the same escaping as values: the quotation mark is escaped, and non-ASCII becomes
// UTF-8.
TEST(JsonWriter, MemberNamesAreEscapedLikeStrings) {
  TKVJSON object;
  object.AddMember(u"a\"\u00e4", std::make_unique<TlkJSONnull>());
  EXPECT_EQ(TKVJSONText::ToText(&object), "{\"a\\\"\xC3\xA4\":null}");
}

// Containers write nothing between their brackets when empty. A TlkJSONcustomlist or a bare
// TKVCustomJSON writes no text at all, leaving empty slots between commas. A null root gives an
// empty text.
TEST(JsonWriter, ContainersAndLiteralsWithoutWhitespace) {
  auto list = std::make_unique<TKVSONList>();
  list->AddElement(std::make_unique<TKVJSON>());
  list->AddElement(std::make_unique<TKVSONList>());
  list->AddElement(TlkJSONboolean::NewBoolean(true));
  list->AddElement(TlkJSONboolean::NewBoolean(false));
  list->AddElement(std::make_unique<TlkJSONnull>());
  list->AddElement(std::make_unique<TlkJSONcustomlist>());  // no text of its own
  list->AddElement(std::make_unique<TKVCustomJSON>());
  EXPECT_EQ(TKVJSONText::ToText(list.get()), "[{},[],true,false,null,,]");
  EXPECT_EQ(TKVJSONText::ToText(nullptr), "");
}

// Fifteen significant digits, an upper-case E, and exponents with no plus sign or leading zeros.
// 0.0001 stays fixed while 0.00001 turns to 1E-5, and 123456789012345 (15 digits) stays fixed
// while 1E15 does not. 999999999999999.9 rounds at 15 digits to 1000000000000000, written 1E15. -0
// is written 0.
TEST(JsonWriter, NumbersInTheGeneralFormatWithPrecision15) {
  const std::pair<long double, const char*> cases[] = {
      {0, "0"},
      {-0.0L, "0"},
      {-0.5L, "-0.5"},
      {1e20L, "1E20"},
      {0.00001L, "1E-5"},
      {0.0001L, "0.0001"},
      {0.001234L, "0.001234"},
      {1.0L / 3, "0.333333333333333"},
      {2.0L / 3, "0.666666666666667"},
      {123456789012345, "123456789012345"},
      {1e15L, "1E15"},
      {999999999999999.9L, "1E15"},
      {1234567890123456, "1.23456789012346E15"},
      {1.5e20L, "1.5E20"},
      {-1.5e-20L, "-1.5E-20"},
      {100, "100"},
      {2.5, "2.5"},
      {12.34L, "12.34"},
      {-7, "-7"},
      {1e100L, "1E100"},
      {1.7976931348623157e308L, "1.79769313486232E308"},
  };
  // The JSON text uses "." whatever the locale's separator is.
  for (char separator : {'.', ','}) {
    // Each pass sets the separator, and TLocaleScope restores it when the iteration ends.
    TLocaleScope locale(separator);
    for (const auto& [value, expected] : cases) {
      SCOPED_TRACE(expected);
      auto number = TlkJSONnumber::NewNumber(value);
      EXPECT_EQ(TKVJSONText::ToText(number.get()), expected);
      // FormatFloatGeneral uses the separator it is given, so the expected text has its '.'
      // swapped: "-0.5" becomes "-0,5", while "1E20" has no '.' and stays as it is.
      EXPECT_EQ(
          FormatFloatGeneral(value, separator), separator == '.' ? std::string(expected) : [&] {
            std::string s = expected;
            if (auto at = s.find('.'); at != std::string::npos) s[at] = ',';
            return s;
          }());
    }
  }
}

// Reading and writing the text use '.' whatever the locale. GetStringByName formats the number
// with the locale's ',', giving "2,5".
TEST(JsonReader, ReadsWithCommaAsTheLocalesSeparator) {
  TLocaleScope locale(',');
  auto value = TKVJSONText::FromText(R"({"p":2.5})");
  ASSERT_NE(value, nullptr);
  auto* object = static_cast<TKVJSON*>(value.get());
  EXPECT_EQ(object->DoubleAt(0), 2.5);
  EXPECT_EQ(object->GetStringByName("p"), "2,5");
  EXPECT_EQ(TKVJSONText::ToText(object), R"({"p":2.5})");
}

struct ReadCase {
  const char* Name;
  std::string Text;
  // Reread gives "<nil>" when FromText returns nothing, so one string column covers both success
  // and failure.
  std::string Expected;  // compact text of what was read, or <nil>
};

class JsonReaderTable : public testing::TestWithParam<ReadCase> {};

// Each row becomes its own test, named by the row's Name.
TEST_P(JsonReaderTable, ReadsLeniently) {
  EXPECT_EQ(Reread(GetParam().Text), GetParam().Expected);
}

const ReadCase kReadCases[] = {
    // commas
    {"missing_comma", "[1 2]", "[1,2]"},
    {"trailing_comma", "[1,]", "[1]"},
    {"object_trailing_comma", R"({"a":1,})", R"({"a":1})"},
    {"object_missing_comma", R"({"a":1 "b":2})", R"({"a":1,"b":2})"},
    {"double_comma", "[1,,2]", "<nil>"},
    {"leading_comma", "[,1]", "<nil>"},
    {"object_leading_comma", R"({,"a":1})", "<nil>"},
    // numbers
    {"plus", "+1", "1"},
    {"leading_zeros", "007", "7"},
    {"minus_zero", "-0", "0"},
    {"exponent", "[1e3,-2.5E-2,1E+2]", "[1000,-0.025,100]"},
    {"no_integer_part", ".5", "<nil>"},
    {"no_fraction_digits", "1.", "<nil>"},
    {"no_exponent_digits", "1e", "<nil>"},
    {"bare_sign", "-", "<nil>"},
    {"many_digits", "12345678901234567890", "1.23456789012346E19"},
    {"beyond_double", "1e400", "1E400"},
    {"overflow", "[1e5000]", "<nil>"},
    {"underflow", "1e-5000", "0"},
    // literals
    {"literals", "[true,false,null]", "[true,false,null]"},
    {"upper_case_true", "TRUE", "<nil>"},
    {"mixed_case_null", "Null", "<nil>"},
    {"nothing_needed_after_literal", "truex", "true"},
    // strings
    {"unicode_escape", R"("\u00e4")", "\"\xC3\xA4\""},
    {"apostrophe", R"("\'")", R"("'")"},
    {"unknown_escape_dropped", R"("a\qb")", R"("ab")"},
    {"bad_hex", R"("\u12G4")", "<nil>"},
    {"bad_hex_in_document", R"({"a":["\u12G4"]})", "<nil>"},
    {"short_hex_at_end", R"("\u41")", R"("A")"},
    {"no_hex_at_end", R"("\u")", "<nil>"},
    {"escaped_surrogates", R"("\ud83d\ude00")", "\"\xED\xA0\xBD\xED\xB8\x80\""},
    {"escaped_quote", R"("a\"b")", R"("a\"b")"},
    {"unterminated", R"("abc)", "<nil>"},
    {"escaped_last_quote", R"("abc\")", "<nil>"},
    {"raw_control_bytes", "\"a\tb\x01\"", R"("a\tb\u0001")"},
    {"not_utf8", "[\"\xE4\",1]", R"(["",1])"},
    {"cut_utf8", "\"\xC3\"", R"("")"},
    {"unquoted_name", "{a:1}", "<nil>"},
    {"single_quotes", "['a']", "<nil>"},
    // around the value
    {"empty", "", "<nil>"},
    {"blanks_only", " \t\r\n", "<nil>"},
    {"control_bytes_are_blanks", "\x01\x1F[ 1 ,\x7F]", "<nil>"},
    {"control_bytes_before", "\x01\x1F[ 1 , 2 ]", "[1,2]"},
    {"trailing_text", "{} trailing", "{}"},
    {"trailing_bracket", "[1]]", "[1]"},
    {"bom_only", "\xEF\xBB\xBF", "<nil>"},
    {"bom_array", "\xEF\xBB\xBF[]", "[]"},
    {"unclosed_array", "[1,2", "<nil>"},
    {"unclosed_object", R"({"a":1)", "<nil>"},
    {"member_without_value", R"({"a":})", "<nil>"},
    {"member_without_colon", R"({"a" 1})", "<nil>"},
    {"duplicate_names", R"({"k":1,"k":2})", R"({"k":1,"k":2})"},
    // blanks before the closing brace read like before a closing bracket
    {"empty_object_with_blank", "{ }", "{}"},
    {"blank_after_trailing_comma", "{\"a\":1,\n}", R"({"a":1})"},
    {"pretty_printed", "{\n  \"a\" : [ 1 , 2 ] ,\n  \"b\" : { }\n}\n", R"({"a":[1,2],"b":{}})"},
};

// The generator uses the row's Name as the test name, so each Name must be unique and made only of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, JsonReaderTable, testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Both members are kept, in their order, and a lookup by name finds the first one.
TEST(JsonReader, DuplicateNamesLookUpTheFirst) {
  auto value = TKVJSONText::FromText(R"({"k":1,"k":2})");
  ASSERT_NE(value, nullptr);
  auto* object = static_cast<TKVJSON*>(value.get());
  EXPECT_EQ(object->GetCount(), 2);
  EXPECT_EQ(object->GetStringByName("k"), "1");
  EXPECT_EQ(object->IntegerAt(1), 1);
}

// JSONMaxDepth levels read back unchanged, while one more level, or a million unclosed brackets,
// gives nothing.
TEST(JsonReader, NestingIsBounded) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_EQ(Reread(nested(JSONMaxDepth)), nested(JSONMaxDepth));
  EXPECT_EQ(Reread(nested(JSONMaxDepth + 1)), "<nil>");
  EXPECT_EQ(Reread(std::string(1000000, '[')), "<nil>");
  std::string objects;
  for (int i = 0; i < JSONMaxDepth; ++i) objects += R"({"a":)";
  objects += "1" + std::string(JSONMaxDepth, '}');
  EXPECT_EQ(Reread(objects), objects);
  // Objects and arrays count toward the same limit: the array adds a level to the JSONMaxDepth
  // nested objects, and the whole read fails.
  EXPECT_EQ(Reread("[" + objects + "]"), "<nil>");
}

// A stray continuation byte as lead yields a NUL unit and continues. A sequence that is cut off or
// lacks a continuation byte empties the whole text. A four-byte sequence is read as a three-byte
// one followed by a cut-off one.
TEST(JsonUtf8, DecodesAsTheReaderDoes) {
  const std::pair<std::string, std::u16string> cases[] = {
      {"abc", u"abc"},
      {"\xC3\xA4", u"\u00e4"},
      {"\xE2\x82\xAC", u"\u20ac"},
      {"\xED\xA0\xBD\xED\xB8\x80", u"\U0001F600"},
      {"\x80\x80", std::u16string(1, u'\0')},  // a stray continuation byte leads
      {"a\xC3", u""},                          // cut off
      {"\xC3"
       "a",
       u""},  // no continuation byte
      {"\xE2\x82"
       "a",
       u""},
      {"\xF0\x9F\x98\x80", u""},  // four bytes: three-byte sequence, then a cut-off one
  };
  for (const auto& [bytes, expected] : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(Utf8ToWide(bytes), expected);
  }
  // Each boundary of the one-, two- and three-byte forms: 0x7F and 0x80, 0x7FF and 0x800, and
  // 0xFFFF.
  const std::pair<uint32_t, std::string> points[] = {
      {0x41, "A"},         {0x7F, "\x7F"},          {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"}, {0x800, "\xE0\xA0\x80"}, {0xFFFF, "\xEF\xBF\xBF"},
      {0xE4, "\xC3\xA4"},
  };
  for (const auto& [codePoint, expected] : points) {
    SCOPED_TRACE(codePoint);
    EXPECT_EQ(CodePointToUtf8(codePoint), expected);
  }
}

// A read tree keeps its texts as the bytes it read where they are the form
// the writer gives (each UTF-16 unit as its own shortest sequence), and
// converts them otherwise: wherever a string stands, its UTF-16 value and the
// written bytes are those of the decoded text.
TEST(JsonReader, StringsGiveTheirDecodedTextWhereverTheyStand) {
  // Long enough that the ASCII part takes the block-wise path before the odd bytes at the end.
  const std::string longAscii(40, 'x');
  struct Case {
    const char* Name;
    std::string Content;  // between the quotation marks
    std::u16string Value;
    std::string Written;  // between the quotation marks
  } cases[] = {
      {"ascii", "plain", u"plain", "plain"},
      {"two and three bytes", "\xC3\xA4\xE2\x82\xAC", u"\u00e4\u20ac", "\xC3\xA4\xE2\x82\xAC"},
      {"surrogates as two sequences", "\xED\xA0\xBD\xED\xB8\x80", u"\U0001F600",
       "\xED\xA0\xBD\xED\xB8\x80"},
      {"escaped surrogate pair", "\\ud83d\\ude00", u"\U0001F600", "\xED\xA0\xBD\xED\xB8\x80"},
      {"four bytes cut off", "\xF0\x9F\x98\x80", u"", ""},
      {"four bytes read as three, then two", "\xF0\x9F\x98\x80\x80", std::u16string(u"\u07D8\0", 2),
       "\xDF\x98\\u0000"},
      {"overlong zero", "a\xC0\x80", std::u16string(u"a\0", 2), "a\\u0000"},
      {"overlong DEL", "\xC1\xBF", u"\x7F", "\x7F"},
      {"overlong slash", "\xE0\x80\xAF", u"/", "\\/"},
      {"continuation byte as lead", "\x80\x80z", std::u16string(u"\0z", 2), "\\u0000z"},
      {"continuation byte as three-byte lead", "\xA3\x80\x80", u"\u3000", "\xE3\x80\x80"},
      {"no UTF-8", "a\xE4q", u"", ""},
      {"short escape at the end", "\\u00e4\\u12", u"\u00e4\u0012", "\xC3\xA4\\u0012"},
      {"escapes", "\\\"\\/\\\\\\t\\q", u"\"/\\\t", "\\\"\\/\\\\\\t"},
      {"long, converted at the end", longAscii + "\xC0\x80",
       std::u16string(longAscii.begin(), longAscii.end()) + std::u16string(1, u'\0'),
       longAscii + "\\u0000"},
      {"long, cut off at the end", longAscii + "\xC3", u"", ""},
  };
  // Each case is read three ways: as the root, as a list element, and as both the name and the
  // value of a member. All must decode alike and be written alike.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string quoted = "\"" + c.Content + "\"";
    const std::string written = "\"" + c.Written + "\"";

    auto root = TKVJSONText::FromText(quoted);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->ClassOf(), TJSONClass::String);
    EXPECT_EQ(static_cast<TlkJSONstring&>(*root).Value.Wide(), c.Value);
    EXPECT_EQ(TKVJSONText::ToText(root.get()), written);

    // The same string twice, so element 2 is a second reading of a text that already appears at
    // element 1.
    auto list = TKVJSONText::FromText("[1," + quoted + "," + quoted + "]");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(static_cast<TKVSONList&>(*list).WideStringAt(2), c.Value);
    EXPECT_EQ(TKVJSONText::ToText(list.get()), "[1," + written + "," + written + "]");

    auto object = TKVJSONText::FromText("{" + quoted + ":" + quoted + "}");
    ASSERT_NE(object, nullptr);
    auto& members = static_cast<TKVJSON&>(*object);
    EXPECT_EQ(members.MemberNameAt(0), c.Value);
    // The lookup compares decoded text, so the name is found by its UTF-16 value even when it was
    // read as an overlong or escaped form.
    EXPECT_EQ(members.IndexOfMember(c.Value), 0);
    EXPECT_EQ(TKVJSONText::ToText(object.get()), "{" + written + ":" + written + "}");
    // the same as the text made from the UTF-16 value
    EXPECT_EQ(TKVJSONText::ToText(TlkJSONstring::NewString(c.Value).get()), written);
  }
}

// A read tree changed afterwards holds texts it read beside texts it was
// given; both outlive the reading and go with the tree.
TEST(JsonReader, ReadTreesTakeChangesBesideTheirTexts) {
  TLocaleScope locale(',');
  std::unique_ptr<TKVCustomJSON> value =
      TKVJSONText::FromText(R"({"Stock":"Menge","Text":"Bezeichnung","Lines":[{"a":"\u00e4"}]})");
  ASSERT_NE(value, nullptr);
  auto& object = static_cast<TKVJSON&>(*value);
  // An existing name is changed in place and keeps its position; the new name "Price" is appended
  // after "Lines", as the expected text shows.
  object.SetStringByName("Text", "Beschreibung");
  object.SetStringByName("Price", "Preis");
  auto* lines = static_cast<TKVSONList*>(object.MemberByName(u"Lines"));
  ASSERT_NE(lines, nullptr);
  lines->AddElement(TlkJSONstring::NewString(u"neu"));
  // Element 0 is replaced by the root of another read. The result is written with texts from both
  // reads and the appended "neu" side by side, after the second read's temporary owner is gone.
  lines->SetChild(0, TKVJSONText::FromText(R"({"b":"\u00f6"})"));
  EXPECT_EQ(TKVJSONText::ToText(value.get()),
            "{\"Stock\":\"Menge\",\"Text\":\"Beschreibung\",\"Lines\":[{\"b\":\"\xC3\xB6\"},"
            "\"neu\"],\"Price\":\"Preis\"}");
}

// The texts Korvesta and the assignment files hold, exactly.
const char kAssignmentText[] =
    R"({"Stock":"INPUT1\r\nINPUT3","Text":"INPUT2\r\nINPUT4","Price":""})";
// Prices are strings that carry the locale's ',' rather than numbers, so they are written as
// given.
const char kImportDocumentText[] =
    R"({"Order":[{"Parts":[{"TypLine":"","Unit":"","Quantity":"2","Description1":"Schrauben M4","Number":"","DeliverNumber":"","Price":"9,5","TaxRate":"19"},{"TypLine":"","Unit":"","Quantity":"1","Description1":"Winkel","Number":"","DeliverNumber":"","Price":"12,75","TaxRate":"19"}],"Adress":[{}],"NettoPrices":true,"TaxImport":false,"UpdateParts":false,"AppendMode":true}],"Description":"PDF"})";

// Built the way the order-line conversion fills the import document.
std::unique_ptr<TKVJSON> BuildImportDocument(const std::vector<std::array<const char*, 4>>& lines) {
  // The raw pointers are taken before the unique_ptrs are moved into the tree. The tree then owns
  // the objects, and the pointers stay usable while root lives.
  auto root = std::make_unique<TKVJSON>(true);
  auto orderList = std::make_unique<TKVSONList>();
  auto order = std::make_unique<TKVJSON>(true);
  auto parts = std::make_unique<TKVSONList>();
  auto addressList = std::make_unique<TKVSONList>();
  addressList->AddElement(std::make_unique<TKVJSON>(true));
  TKVJSON* orderObject = order.get();
  TKVSONList* partsList = parts.get();
  order->AddMember(u"Parts", std::move(parts));
  order->AddMember(u"Adress", std::move(addressList));
  orderList->AddElement(std::move(order));
  root->AddMember(u"Order", std::move(orderList));
  // With no lines only the skeleton is written: an empty Parts list and an Adress list holding one
  // empty object, with no Description and no flags, as the empty build's expected text shows.
  if (lines.empty()) return root;

  // Set after Order, so it is written after it; the four flags follow Parts and Adress inside the
  // order in the same way.
  root->SetStringByName("Description", "PDF");
  orderObject->SetBooleanByName("NettoPrices", true);
  orderObject->SetBooleanByName("TaxImport", false);
  orderObject->SetBooleanByName("UpdateParts", false);
  orderObject->SetBooleanByName("AppendMode", true);
  for (const auto& [quantity, text, price, tax] : lines) {
    auto line = std::make_unique<TKVJSON>(true);
    // Members are written in the order they were set, which fixes the key order the import text
    // expects.
    for (const char* name : {"TypLine", "Unit"}) line->SetStringByName(name, "");
    line->SetStringByName("Quantity", quantity);
    line->SetStringByName("Description1", text);
    line->SetStringByName("Number", "");
    line->SetStringByName("DeliverNumber", "");
    line->SetStringByName("Price", price);
    line->SetStringByName("TaxRate", tax);
    partsList->AddElement(std::move(line));
  }
  return root;
}

TEST(JsonRoundTrip, ImportDocumentAndAssignmentComeOutExactly) {
  TLocaleScope locale(',');
  auto document =
      BuildImportDocument({{"2", "Schrauben M4", "9,5", "19"}, {"1", "Winkel", "12,75", "19"}});
  EXPECT_EQ(TKVJSONText::ToText(document.get()), kImportDocumentText);
  EXPECT_EQ(TKVJSONText::ToText(BuildImportDocument({}).get()),
            R"({"Order":[{"Parts":[],"Adress":[{}]}]})");

  TKVJSON assignment(true);
  assignment.SetStringByName("Stock", "INPUT1\r\nINPUT3");
  assignment.SetStringByName("Text", "INPUT2\r\nINPUT4");
  assignment.SetStringByName("Price", "");
  EXPECT_EQ(TKVJSONText::ToText(&assignment), kAssignmentText);

  // Each built tree is written, read back, compared node by node, and written again, which must
  // give identical text.
  for (const TKVCustomJSON* built : {static_cast<const TKVCustomJSON*>(document.get()),
                                     static_cast<const TKVCustomJSON*>(&assignment)}) {
    std::string text = TKVJSONText::ToText(built);
    auto read = TKVJSONText::FromText(text);
    ExpectSameTree(built, read.get());
    EXPECT_EQ(TKVJSONText::ToText(read.get()), text);
  }
  auto read = TKVJSONText::FromText(kAssignmentText);
  ASSERT_NE(read, nullptr);
  // The CR LF pairs inside the value come back through reading unchanged.
  EXPECT_EQ(read->GetStringByName("Text"), "INPUT2\r\nINPUT4");
}

TEST(JsonRoundTrip, TextOutsideAsciiBecomesUtf8) {
  // SetStringByName takes narrow text in the process code page, here CP_WINDOWS_1252. The writer
  // must turn it into UTF-8, and the test pins the exact bytes.
  TLocaleScope locale(',', CP_WINDOWS_1252);
  auto document = BuildImportDocument({{"1",
                                        "Gr\xF6\xDF"
                                        "e \x80",
                                        "1", "19"}});
  std::string text = TKVJSONText::ToText(document.get());
  EXPECT_NE(text.find("\"Description1\":\"Gr\xC3\xB6\xC3\x9F"
                      "e \xE2\x82\xAC\""),
            std::string::npos);
  auto read = TKVJSONText::FromText(text);
  // The tree read back from the UTF-8 text must match the one built from code-page text.
  ExpectSameTree(document.get(), read.get());
}

}  // namespace
}  // namespace kv

// The value model: ownership, members and their index, typed access.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <set>

#include "JsonTestSupport.h"
#include "json/UKVJSON.h"
#include "util/Errors.h"

namespace kv {
namespace {

using test::TLocaleScope;

// Builds a list of number elements in the given order, so NumberList({1, 2}) prints as [1,2].
std::unique_ptr<TKVSONList> NumberList(std::initializer_list<long double> values) {
  auto list = std::make_unique<TKVSONList>();
  for (long double v : values) list->AddElement(TlkJSONnumber::NewNumber(v));
  return list;
}

TEST(JsonModel, KindsAreClassLevelAndPerInstance) {
  struct Case {
    const char* Name;
    int32_t ClassKind;
    std::string ClassKindName;
    std::unique_ptr<TKVCustomJSON> Instance;
  };
  Case cases[] = {
      {"base", TKVCustomJSON::ValueKind(), TKVCustomJSON::ValueKindName(),
       std::make_unique<TKVCustomJSON>()},
      {"number", TlkJSONnumber::ValueKind(), TlkJSONnumber::ValueKindName(),
       TlkJSONnumber::NewNumber(1)},
      {"string", TlkJSONstring::ValueKind(), TlkJSONstring::ValueKindName(),
       TlkJSONstring::NewString(u"x")},
      {"boolean", TlkJSONboolean::ValueKind(), TlkJSONboolean::ValueKindName(),
       TlkJSONboolean::NewBoolean(true)},
      {"null", TlkJSONnull::ValueKind(), TlkJSONnull::ValueKindName(),
       std::make_unique<TlkJSONnull>()},
      {"customlist", TlkJSONcustomlist::ValueKind(), TlkJSONcustomlist::ValueKindName(),
       std::make_unique<TlkJSONcustomlist>()},
      {"list", TKVSONList::ValueKind(), TKVSONList::ValueKindName(),
       std::make_unique<TKVSONList>()},
      {"object", TKVJSON::ValueKind(), TKVJSON::ValueKindName(), std::make_unique<TKVJSON>(true)},
      {"member", TlkJSONobjectmethod::ValueKind(), TlkJSONobjectmethod::ValueKindName(),
       std::make_unique<TlkJSONobjectmethod>()},
  };
  // Class-level and instance values must agree, and customlist and the member class report the
  // base kind 0 and js_Base.
  const std::pair<int32_t, const char*> expected[] = {
      {0, "js_Base"}, {1, "js_Number"}, {2, "js_String"}, {3, "js_Boolean"}, {4, "js_Null"},
      {0, "js_Base"}, {5, "js_List"},   {6, "js_Object"}, {0, "js_Base"}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].Name);
    EXPECT_EQ(cases[i].ClassKind, expected[i].first);
    EXPECT_EQ(cases[i].ClassKindName, expected[i].second);
    EXPECT_EQ(cases[i].Instance->GetValueKind(), expected[i].first);
    EXPECT_EQ(cases[i].Instance->GetValueKindName(), expected[i].second);
  }
}

TEST(JsonModel, DuplicateMemberNamesKeepBothAndFindTheFirst) {
  for (bool useIndex : {true, false}) {
    SCOPED_TRACE(useIndex ? "index" : "scan");
    TKVJSON object(useIndex);
    // AddMember returns the new position even for a repeated name, and both modes keep both
    // members.
    EXPECT_EQ(object.AddMember(u"k", TlkJSONnumber::NewNumber(1)), 0);
    EXPECT_EQ(object.AddMember(u"k", TlkJSONnumber::NewNumber(2)), 1);
    EXPECT_EQ(object.GetCount(), 2);
    EXPECT_EQ(object.IndexOfMember(u"k"), 0);
    // Lookup by name gives the first member of that name.
    EXPECT_EQ(object.MemberByName(u"k"), object.MemberAt(0));
    // On an object, MemberAt and IntegerAt resolve the name at the position. So position 1, also
    // named k, yields the first member and its value 1, not 2.
    EXPECT_EQ(object.MemberAt(1), object.MemberAt(0));
    EXPECT_EQ(object.MemberNameAt(1), u"k");
    EXPECT_EQ(object.IntegerAt(1), 1);
    EXPECT_EQ(object.IndexOfMember(u"K"), -1);
    EXPECT_EQ(object.MemberByName(u"missing"), nullptr);
    // Out-of-range positions give an empty name and null instead of raising.
    EXPECT_EQ(object.MemberNameAt(2), u"");
    EXPECT_EQ(object.MemberAt(-1), nullptr);
  }
}

TEST(JsonModel, NilIsRefusedAndOutOfRangeSetChildLeavesTheElementWithTheCaller) {
  TKVJSON object;
  // A null value is refused with -1 and adds nothing.
  EXPECT_EQ(object.AddMember(u"a", nullptr), -1);
  EXPECT_EQ(object.AddItem(nullptr), -1);
  EXPECT_EQ(object.GetCount(), 0);

  auto list = NumberList({1, 2});
  std::unique_ptr<TKVCustomJSON> element = TlkJSONstring::NewString(u"x");
  // Position 2 equals the count, so it is out of range: SetChild neither appends nor takes the
  // element.
  list->SetChild(2, std::move(element));
  ASSERT_NE(element, nullptr);  // refused: still ours
  list->SetChild(1, std::move(element));
  EXPECT_EQ(element, nullptr);
  EXPECT_EQ(list->WideStringAt(1), u"x");
  EXPECT_EQ(list->IndexOfItem(list->GetChild(1)), 1);
  // An element from elsewhere, here whatever the empty object gives at position 0, is not found.
  EXPECT_EQ(list->IndexOfItem(object.GetChild(0)), -1);
}

TEST(JsonModel, SetStringByNameChangesInPlaceOrAppends) {
  TLocaleScope locale(',');
  TKVJSON object;
  object.SetStringByName("Stock", "A");
  object.SetStringByName("Text", "B");
  // Setting an existing name replaces the value where it stands, so Stock keeps position 0.
  object.SetStringByName("Stock", "C");
  EXPECT_EQ(object.GetCount(), 2);
  EXPECT_EQ(object.MemberNameAt(0), u"Stock");
  EXPECT_EQ(object.GetStringByName("Stock"), "C");
  // An empty value still adds a member with empty text.
  object.SetStringByName("Price", "");
  EXPECT_EQ(TKVJSONText::ToText(&object), R"({"Stock":"C","Text":"B","Price":""})");
}

TEST(JsonModel, TypedSettersConvertIntoTheExistingMembersKind) {
  // A comma is the decimal separator, as the 2,5 parse below shows.
  TLocaleScope locale(',');
  TKVJSON object;
  object.SetIntegerByName("n", 7);
  ASSERT_EQ(object.MemberAt(0)->ClassOf(), TJSONClass::Number);
  // The string is parsed into the number member, which keeps its kind, so 2,5 becomes 2.5.
  object.SetStringByName("n", "2,5");
  EXPECT_EQ(object.GetCount(), 1);
  EXPECT_EQ(object.DoubleAt(0), 2.5);
  object.SetIntegerByName("n", 7);
  // A failed conversion raises EConvertError and leaves the old 7 in place.
  EXPECT_THROW(object.SetStringByName("n", "sieben"), EConvertError);
  EXPECT_EQ(object.IntegerAt(0), 7);

  object.SetCurrencyByName("c", TCurrency{123400});
  // TCurrency counts ten-thousandths: 123400 / 10000 = 12.34.
  EXPECT_EQ(object.DoubleAt(1), 12.34);
  EXPECT_EQ(object.GetStringByName("c"), "12,34");

  object.SetBooleanByName("b", true);
  object.SetStringByName("b", "false");
  EXPECT_FALSE(object.BooleanAt(2));
  EXPECT_THROW(object.SetStringByName("b", "vielleicht"), EConvertError);

  object.SetStringByName("s", "x");
  object.SetDoubleByName("s", 0.5);  // a string member takes the text form
  EXPECT_EQ(object.StringAt(3), "0,5");
  object.SetBooleanByName("s", true);
  // A boolean set into a string member becomes the text True.
  EXPECT_EQ(object.StringAt(3), "True");
  EXPECT_EQ(TKVJSONText::ToText(&object), R"({"n":7,"c":12.34,"b":false,"s":"True"})");
}

TEST(JsonModel, BaseSettersWorkThroughItemByKey) {
  auto number = TlkJSONnumber::NewNumber(1);
  number->SetIntegerByName("whatever", 5);  // a scalar sets itself
  EXPECT_EQ(number->Value, 5);
  EXPECT_EQ(number->GetStringByName("x"), "5");

  auto list = NumberList({1});
  // ItemByKey with a string key on a list gives the list itself (see the last check of ItemByKey
  // below). That is no scalar, so nothing is set and GetStringByName gives empty text.
  list->SetIntegerByName("x", 5);  // an array does nothing
  EXPECT_EQ(list->IntegerAt(0), 1);
  EXPECT_EQ(list->GetStringByName("x"), "");
}

TEST(JsonModel, GetStringByNameGivesEmptyTextForWhatIsNoScalar) {
  TLocaleScope locale(',');
  TKVJSON object;
  object.AddMember(u"null", std::make_unique<TlkJSONnull>());
  object.AddMember(u"list", NumberList({1}));
  object.AddMember(u"object", std::make_unique<TKVJSON>());
  object.AddMember(u"number", TlkJSONnumber::NewNumber(2.5));
  object.AddMember(u"bool", TlkJSONboolean::NewBoolean(true));
  object.AddMember(u"text", TlkJSONstring::NewString(u"\u00e4\u20ac"));
  // Null, arrays, objects and missing names all read as empty text, and numbers use the locale's
  // comma.
  const std::pair<const char*, std::string> cases[] = {
      {"missing", ""},   {"null", ""},     {"list", ""},         {"object", ""},
      {"number", "2,5"}, {"bool", "True"}, {"text", "\xE4\x80"},  // Windows-1252 bytes of the
                                                                  // UTF-16 text
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(object.GetStringByName(name), expected);
  }
}

TEST(JsonModel, ItemByKeyAndNameAndItemAt) {
  TKVJSON object;
  object.AddMember(u"\u00e4", TlkJSONnumber::NewNumber(1));
  // On an object, a position key gives the member pair, whose ClassOf is Member.
  TKVCustomJSON* first = object.ItemByKey(int32_t{0});
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->ClassOf(), TJSONClass::Member);  // the pair, not its value
  EXPECT_EQ(object.ItemByKey(std::u16string(u"\u00e4")), object.MemberAt(0));
  EXPECT_EQ(object.ItemByKey(std::string("\xE4")), object.MemberAt(0));
  EXPECT_EQ(object.ItemByKey(std::string("x")), nullptr);
  // An empty TVariant is taken as the empty name, which no member has here.
  EXPECT_EQ(object.ItemByKey(TVariant{}), nullptr);  // the empty name
  std::string name;
  EXPECT_EQ(object.NameAndItemAt(0, name), object.MemberAt(0));
  // The name comes back as narrow bytes.
  EXPECT_EQ(name, "\xE4");

  auto list = NumberList({10, 11, 12, 13});
  EXPECT_EQ(list->NameAndItemAt(3, name), list->GetChild(3));
  // On a list, the name is the position in decimal.
  EXPECT_EQ(name, "3");
  EXPECT_EQ(list->ItemByKey(1.0), list->GetChild(1));
  // TCurrency{20000} is 2 in ten-thousandths, so it picks element 2, while 1e12 is past the end
  // and gives null.
  EXPECT_EQ(list->ItemByKey(TCurrency{20000}), list->GetChild(2));
  EXPECT_EQ(list->ItemByKey(1e12), nullptr);
  // A string key on a list picks no element; the list itself comes back.
  EXPECT_EQ(list->ItemByKey(std::string("1")), list.get());
}

TEST(JsonModel, MemberNamesAreCaseSensitiveAndOrderedByCodeUnits) {
  TKVJSON object;
  for (const char16_t* name : {u"b", u"ab", u"a", u"A", u"\u00e4", u""})
    object.AddMember(name, TlkJSONstring::NewString(name));
  EXPECT_EQ(object.GetCount(), 6);
  // Names differing only in case are separate members, and the empty name is stored too.
  EXPECT_EQ(object.IndexOfMember(u"a"), 2);
  EXPECT_EQ(object.IndexOfMember(u"A"), 3);
  EXPECT_EQ(object.IndexOfMember(u""), 5);
  EXPECT_EQ(object.MemberAt(5), nullptr);  // an empty name is not reachable by position

  // Built here although the object is small enough to be scanned.
  object.NameIndex.Rebuild();
  std::vector<std::u16string> inOrder;
  const TlkBalTree& index = object.NameIndex;
  // An in-order walk from Root, stopping at the Bottom sentinel, lists the names in the index's
  // sort order.
  std::function<void(uint32_t)> walk = [&](uint32_t at) {
    if (at == index.Bottom) return;
    walk(index.Node(at).Left);
    inOrder.emplace_back(index.NameOf(index.Node(at)));
    walk(index.Node(at).Right);
  };
  walk(object.NameIndex.Root);
  // Code-unit order puts the empty name first, then A (0x41) before a (0x61), ab after a, then b,
  // and ä (0xE4) last.
  EXPECT_EQ(inOrder, (std::vector<std::u16string>{u"", u"A", u"a", u"ab", u"b", u"\u00e4"}));
}

// The index names members by position: replacing or deleting one by position
// must not leave names pointing at another member (or at a freed one).
TEST(JsonModel, NameLookupsFollowMembersReplacedOrDeletedByPosition) {
  for (bool useIndex : {true, false}) {
    SCOPED_TRACE(useIndex ? "index" : "scan");
    TKVJSON object(useIndex);
    for (const char16_t* name : {u"a", u"b", u"c", u"b"})
      object.AddMember(name, TlkJSONstring::NewString(name));
    // Deleting position 0 moves the last member, the second b, into the gap, leaving b, b, c.
    object.DeleteItem(0);  // the later b moves to position 0
    EXPECT_EQ(object.MemberByName(u"a"), nullptr);
    EXPECT_EQ(object.IndexOfMember(u"b"), 0);
    EXPECT_EQ(object.IndexOfMember(u"c"), 2);
    // Replacing position 1 by the member x drops the name b there and adds x.
    object.SetChild(1, std::make_unique<TlkJSONobjectmethod>(u"x", TlkJSONnumber::NewNumber(5)));
    EXPECT_EQ(object.IndexOfMember(u"x"), 1);
    // A bare number at position 0 removes the last b, so b is no longer found while c stays at 2.
    object.SetChild(0, TlkJSONnumber::NewNumber(1));  // no member, no name
    EXPECT_EQ(object.MemberByName(u"b"), nullptr);
    EXPECT_EQ(object.IndexOfMember(u"c"), 2);
    EXPECT_EQ(TKVJSONText::ToText(&object), R"({1,"x":5,"c":"c"})");
  }
}

// Objects of up to JSONIndexMinMembers members are scanned, larger ones
// indexed: both find the first member of a name, built or read.
TEST(JsonModel, SmallObjectsAreScannedLargerOnesIndexed) {
  // i * 7 % 100 gives distinct names for i below 100, in an order that is not sorted.
  auto name = [](int32_t i) {
    const std::string ascii = "Feld" + std::to_string(i * 7 % 100);
    return std::u16string(ascii.begin(), ascii.end());
  };
  for (int32_t n : {JSONIndexMinMembers, JSONIndexMinMembers + 1}) {
    for (bool read : {false, true}) {
      SCOPED_TRACE(testing::Message() << n << (read ? " read" : " built"));
      // The last member repeats the first one's name.
      TKVJSON built(true);
      for (int32_t i = 0; i < n; ++i)
        built.AddMember(name(i % (n - 1)), TlkJSONnumber::NewNumber(i));
      std::unique_ptr<TKVCustomJSON> parsed;
      const TKVJSON* object = &built;
      if (read) {
        parsed = TKVJSONText::FromText(TKVJSONText::ToText(&built));
        object = static_cast<const TKVJSON*>(parsed.get());
      }
      // The index exists only above JSONIndexMinMembers members, whether the object was built or
      // parsed.
      EXPECT_EQ(object->NameIndex.Built(), n > JSONIndexMinMembers);
      for (int32_t i = 0; i < n - 1; ++i) EXPECT_EQ(object->IndexOfMember(name(i)), i);
      // Position n - 1 resolves through its name to member 0, whose value is 0.
      EXPECT_EQ(object->IntegerAt(n - 1), 0);
      // Feld is a prefix of every name but is itself absent.
      EXPECT_EQ(object->IndexOfMember(u"Feld"), -1);
    }
  }
}

// Containers stay where they were made, however their parent grows; scalars
// and members move into their container's cells. A member in an array is
// kept apart.
TEST(JsonModel, ContainersStayWhereTheyWereMade) {
  TKVJSON root;
  auto list = std::make_unique<TKVSONList>();
  TKVSONList* kept = list.get();
  root.AddMember(u"list", std::move(list));
  // A hundred more members grow the root well past its first size, yet kept must stay valid.
  for (int i = 0; i < 100; ++i) root.SetIntegerByName("n" + std::to_string(i), i);
  kept->AddElement(TlkJSONnumber::NewNumber(1));
  kept->AddItem(std::make_unique<TlkJSONobjectmethod>(u"k", std::make_unique<TKVJSON>()));
  EXPECT_EQ(root.MemberByName(u"list"), kept);
  EXPECT_EQ(kept->GetChild(1)->ClassOf(), TJSONClass::Member);
  EXPECT_EQ(TKVJSONText::ToText(kept), R"([1,"k":{}])");
  // Position 0 holds the list, so n99 sits at 100.
  EXPECT_EQ(root.IntegerAt(100), 99);
}

TEST(JsonModel, DeleteItemMovesTheLastElementIntoTheGap) {
  const std::pair<int32_t, std::string> cases[] = {
      {0, "[3,2]"}, {1, "[1,3]"}, {2, "[1,2]"}, {3, "[1,2,3]"}, {-1, "[1,2,3]"}};
  for (const auto& [index, expected] : cases) {
    SCOPED_TRACE(index);
    auto list = NumberList({1, 2, 3});
    list->DeleteItem(index);
    EXPECT_EQ(TKVJSONText::ToText(list.get()), expected);
  }
}

TEST(JsonModel, TypedGettersByPosition) {
  auto list = std::make_unique<TKVSONList>();
  list->AddElement(TlkJSONnumber::NewNumber(-2.7L));
  list->AddElement(TlkJSONstring::NewString(u"s"));
  list->AddElement(TlkJSONboolean::NewBoolean(true));
  list->AddElement(std::make_unique<TlkJSONnull>());
  // Conversion to an integer truncates toward zero, so -2.7 gives -2.
  EXPECT_EQ(list->IntegerAt(0), -2);
  EXPECT_DOUBLE_EQ(list->DoubleAt(0), -2.7);
  EXPECT_EQ(list->StringAt(1), "s");
  EXPECT_TRUE(list->BooleanAt(2));
  // A getter on the wrong kind raises EInvalidCast, while an out-of-range position gives 0, empty
  // text or false.
  EXPECT_THROW(list->IntegerAt(1), EInvalidCast);
  EXPECT_THROW(list->DoubleAt(2), EInvalidCast);
  EXPECT_THROW(list->StringAt(0), EInvalidCast);
  EXPECT_THROW(list->WideStringAt(3), EInvalidCast);
  EXPECT_THROW(list->BooleanAt(1), EInvalidCast);
  EXPECT_EQ(list->IntegerAt(99), 0);
  EXPECT_EQ(list->DoubleAt(99), 0);
  EXPECT_EQ(list->StringAt(99), "");
  EXPECT_EQ(list->WideStringAt(-1), u"");
  EXPECT_FALSE(list->BooleanAt(99));

  // On an object the getters look at the member values.
  TKVJSON object;
  object.AddMember(u"n", TlkJSONnumber::NewNumber(3e9L));
  object.AddMember(u"s", TlkJSONstring::NewString(u"t"));
  // 3e9 does not fit int32_t, and the expected value is it wrapped modulo 2^32: 3000000000 -
  // 4294967296 = -1294967296.
  EXPECT_EQ(object.IntegerAt(0), static_cast<int32_t>(3000000000u));
  EXPECT_EQ(object.StringAt(1), "t");
  EXPECT_THROW(object.StringAt(0), EInvalidCast);
}

// The AA tree's own rules, checked on every node.
int CheckAATree(const TlkBalTree& tree, uint32_t at) {
  if (at == tree.Bottom) return 0;
  const TlkBalNode& node = tree.Node(at);
  const TlkBalNode& left = tree.Node(node.Left);
  const TlkBalNode& right = tree.Node(node.Right);
  EXPECT_EQ(left.Level + 1, node.Level);
  EXPECT_TRUE(right.Level == node.Level || right.Level + 1 == node.Level);
  EXPECT_LT(tree.Node(right.Right).Level, node.Level);
  return 1 + std::max(CheckAATree(tree, node.Left), CheckAATree(tree, node.Right));
}

TEST(JsonModel, NameIndexStaysBalancedForAThousandNames) {
  std::vector<std::u16string> names;
  for (int i = 0; i < 1000; ++i) {
    // 7919 shares no factor with 1000, so i * 7919 % 1000 visits each value below 1000 once,
    // giving 1000 distinct names in mixed order.
    std::string ascii = "Feld" + std::to_string(i * 7919 % 1000);
    names.emplace_back(ascii.begin(), ascii.end());
  }
  // Sorted insertion is the worst case for an unbalanced tree.
  for (bool sorted : {false, true}) {
    SCOPED_TRACE(sorted ? "sorted" : "shuffled");
    if (sorted) std::sort(names.begin(), names.end());
    // The index compares against the object's member names.
    TKVJSON object(false);
    for (const std::u16string& name : names)
      object.AddMember(name, std::make_unique<TlkJSONnull>());
    TlkBalTree& tree = object.NameIndex;
    for (size_t i = 0; i < names.size(); ++i)
      EXPECT_TRUE(tree.Insert(names[i], static_cast<int32_t>(i)));
    // A second insert of a present name is refused, and the name keeps its first position.
    EXPECT_FALSE(tree.Insert(names[5], 99));
    for (size_t i = 0; i < names.size(); ++i)
      ASSERT_EQ(tree.Find(names[i]), static_cast<int32_t>(i));
    EXPECT_EQ(tree.Find(u"Feld1000"), -1);
    EXPECT_EQ(tree.Find(u""), -1);
    int height = CheckAATree(tree, tree.Root);
    // 2 log2(1001) is just under 20.
    EXPECT_LE(height, 2 * 10);  // at most 2 log2(n + 1)
    // Clear empties the tree back to the Bottom sentinel.
    tree.Clear();
    EXPECT_EQ(tree.Root, tree.Bottom);
    EXPECT_EQ(tree.Find(names[0]), -1);
  }
}

// Read objects get their index built from the sorted names at once: it must be
// a valid AA tree of every size and map each name to its first member.
TEST(JsonModel, IndexBuiltAtOnceIsBalancedForEverySize) {
  // n runs through 0 to 29 one by one, then 30, 67, 104 and so on up to 289.
  for (int n = 0; n <= 300; n += n < 30 ? 1 : 37) {
    SCOPED_TRACE(n);
    std::string text = "{";
    for (int i = 0; i < n; ++i) {
      // Every third name repeats an earlier one.
      const int name = i % 3 == 2 ? i / 2 : i;
      // 1009 is prime and 7919 is no multiple of it, so distinct numbers below 1009 give distinct
      // names.
      text += (i ? ",\"" : "\"") + std::to_string(name * 7919 % 1009) + "\":" + std::to_string(i);
    }
    auto value = TKVJSONText::FromText(text + "}");
    ASSERT_NE(value, nullptr);
    const auto& object = static_cast<const TKVJSON&>(*value);
    const TlkBalTree& index = object.NameIndex;
    int height = CheckAATree(index, index.Root);
    EXPECT_LE(height, 2 * 10);
    for (int i = 0; i < n; ++i) {
      const std::string name = std::to_string((i % 3 == 2 ? i / 2 : i) * 7919 % 1009);
      const std::u16string wide(name.begin(), name.end());
      // The first member of the name is the one at the lowest position.
      int32_t first = -1;
      // A plain scan from position 0 finds the first member of the name, to check the index
      // against.
      for (int k = 0; k < n && first < 0; ++k)
        if (object.MemberNameAt(k) == wide) first = k;
      ASSERT_EQ(object.IndexOfMember(wide), first);
    }
    EXPECT_EQ(object.IndexOfMember(u"x"), -1);
  }
}

TEST(JsonModel, VeryDeepTreesAreWrittenAndFreedWithoutRecursion) {
  constexpr int depth = 200000;
  auto root = std::make_unique<TKVSONList>();
  TlkJSONcustomlist* at = root.get();
  for (int i = 0; i < depth; ++i) {
    // Even steps add an object and odd ones a list. The list is converted to the common base
    // pointer so both branches of ?: share one type.
    auto inner = i % 2 ? std::unique_ptr<TlkJSONcustomlist>(std::make_unique<TKVSONList>())
                       : std::make_unique<TKVJSON>();
    TlkJSONcustomlist* next = inner.get();
    if (at->ClassOf() == TJSONClass::Object)
      static_cast<TKVJSON*>(at)->AddMember(u"k", std::move(inner));
    else
      at->AddItem(std::move(inner));
    at = next;
  }
  std::string text = TKVJSONText::ToText(root.get());
  // 2 for the root brackets, 2 per list, and 6 per object for {"k": and its closing brace: 2 +
  // 100000 * 2 + 100000 * 6.
  EXPECT_EQ(text.size(), 2 + depth / 2 * 2 + depth / 2 * 6);
  EXPECT_EQ(text.substr(0, 8), R"([{"k":[{)");
  // The tree is freed here, inside the test, so destroying 200000 nested levels is part of what it
  // checks.
  root.reset();
}

}  // namespace
}  // namespace kv

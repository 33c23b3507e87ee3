// The pool behind the tree: values cross threads freely, and threads that
// come and go (each document is loaded on a fresh worker) do not make it grow.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "json/UKVJSON.h"
#include "json/UKVJSONPool.h"

namespace kv {
namespace {

std::string SampleDocument(int lines) {
  std::string text = R"({"Order":[{"Parts":[)";
  for (int i = 0; i < lines; ++i) {
    if (i > 0) text += ',';
    text += R"({"Quantity":")" + std::to_string(i) +
            R"(","Description1":"Schrauben M4 DIN 912, Art. )" + std::to_string(100000 + i) +
            R"(","Price":1.5,"Tax":true,"Note":null,"Tags":["a","bb"]})";
  }
  return text + "]}]}";
}

TEST(JsonPool, ThreadsThatComeAndGoReuseTheSameSlots) {
  const std::string text = SampleDocument(500);
  // Like a document loaded on a worker: read there, then freed either there
  // or by the thread it is handed to.
  auto onFreshThread = [&](bool handOver) {
    std::unique_ptr<TKVCustomJSON> value;
    std::thread([&] {
      value = TKVJSONText::FromText(text);
      if (!handOver) value.reset();
    }).join();
    EXPECT_EQ(value != nullptr, handOver);
  };
  for (int i = 0; i < 10; ++i) onFreshThread(i % 2 == 0);
  const size_t settled = JSONPoolCounters().ChunkBytes;
  for (int i = 0; i < 200; ++i) onFreshThread(i % 2 == 0);
  EXPECT_LE(JSONPoolCounters().ChunkBytes, settled);
  EXPECT_GT(JSONPoolCounters().SharedSlots, 0u);  // the ended threads' slots are there for others
}

TEST(JsonPool, ValuesMadeOnOneThreadAreOwnedAndFreedOnAnother) {
  auto list = std::make_unique<TKVSONList>();
  std::unique_ptr<TKVCustomJSON> read;
  std::thread([&] {
    list->AddElement(TlkJSONstring::NewString(u"made on a worker, longer than a few units"));
    read = TKVJSONText::FromText(R"({"k":[1,"zwei",{"drei":3}]})");
  }).join();
  // Both threads' allocations meet in one list, freed on a third thread.
  list->AddElement(TlkJSONnumber::NewNumber(7));
  list->AddElement(std::move(read));
  EXPECT_EQ(TKVJSONText::ToText(list.get()),
            R"(["made on a worker, longer than a few units",7,{"k":[1,"zwei",{"drei":3}]}])");
  std::thread([&] { list.reset(); }).join();
  EXPECT_EQ(list, nullptr);
}

TEST(JsonPool, AThreadGivesBackWhatItTook) {
  const int64_t before = JSONPoolCounters().ThreadSlotBytes;
  {
    auto value = TKVJSONText::FromText(SampleDocument(50));
    ASSERT_NE(value, nullptr);
    EXPECT_GT(JSONPoolCounters().ThreadSlotBytes, before);
  }
  EXPECT_EQ(JSONPoolCounters().ThreadSlotBytes, before);
}

// Texts given as UTF-16 keep bytes of their own from the pool: every length
// up to 18 units, changed to every other, copied, moved and set from their
// own text.
TEST(JsonPool, TextsKeepTheirUnitsWhenCopiedMovedAndChanged) {
  auto text = [](size_t n) {
    std::u16string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char16_t>(i % 2 ? u'\u00e4' : u'a' + i));
    return s;
  };
  for (size_t from = 0; from <= 18; ++from) {
    for (size_t to = 0; to <= 18; ++to) {
      SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
      TJSONText value(text(from));
      EXPECT_EQ(std::u16string(value), text(from));
      value = text(to);
      EXPECT_EQ(std::u16string(value), text(to));
      TJSONText copy(value);
      TJSONText moved(std::move(value));
      EXPECT_TRUE(moved == copy);
      EXPECT_TRUE(value.empty());
      moved = moved.Wide().substr(to / 2);  // from its own units
      EXPECT_EQ(std::u16string(moved), text(to).substr(to / 2));
      copy = std::move(moved);
      EXPECT_EQ(std::u16string(copy), text(to).substr(to / 2));
    }
  }
  auto value = TKVJSONText::FromText(R"({"1234567":"\u00e4bcdefg","12345678":"abcdefgh"})");
  ASSERT_NE(value, nullptr);
  auto* object = static_cast<TKVJSON*>(value.get());
  EXPECT_EQ(object->WideStringAt(0), u"\u00e4bcdefg");
  EXPECT_EQ(object->WideStringAt(1), u"abcdefgh");
  EXPECT_EQ(object->IndexOfMember(u"12345678"), 1);
}

}  // namespace
}  // namespace kv

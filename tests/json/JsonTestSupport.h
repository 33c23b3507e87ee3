#pragma once
// Helpers shared by the JSON tests.

#include <gtest/gtest.h>

#include <string>

#include "json/UKVJSON.h"
#include "util/CodePage.h"
#include "util/Settings.h"

namespace kv::test {

// The compact text of what the reader makes of the text, "<nil>" for nothing.
inline std::string Reread(std::string_view text) {
  std::unique_ptr<TKVCustomJSON> value = TKVJSONText::FromText(text);
  return value ? TKVJSONText::ToText(value.get()) : "<nil>";
}

// Runs a test with a given decimal separator and code page, restoring both.
class TLocaleScope {
 public:
  explicit TLocaleScope(char separator, int codePage = CP_WINDOWS_1252)
      : SavedSeparator(DecimalSeparator()), SavedCodePage(ProcessCodePage()) {
    SetDecimalSeparator(separator);
    SetProcessCodePage(codePage);
  }
  ~TLocaleScope() {
    SetDecimalSeparator(SavedSeparator);
    SetProcessCodePage(SavedCodePage);
  }

 private:
  char SavedSeparator;
  int SavedCodePage;
};

// Same kinds, order, names and values, walked side by side.
inline void ExpectSameTree(const TKVCustomJSON* a, const TKVCustomJSON* b,
                           const std::string& path = "$") {
  SCOPED_TRACE(path);
  ASSERT_EQ(a == nullptr, b == nullptr);
  if (a == nullptr) return;
  ASSERT_EQ(a->ClassOf(), b->ClassOf());
  EXPECT_EQ(a->GetValue(), b->GetValue());
  if (a->ClassOf() == TJSONClass::Member) {
    auto* ma = static_cast<const TlkJSONobjectmethod*>(a);
    auto* mb = static_cast<const TlkJSONobjectmethod*>(b);
    EXPECT_TRUE(ma->Name == mb->Name);
    ExpectSameTree(ma->Value.get(), mb->Value.get(), path + "." + Utf16ToUtf8(ma->Name.Wide()));
    return;
  }
  ASSERT_EQ(a->GetCount(), b->GetCount());
  for (int32_t i = 0; i < a->GetCount(); ++i)
    ExpectSameTree(a->GetChild(i), b->GetChild(i), path + "[" + std::to_string(i) + "]");
}

}  // namespace kv::test

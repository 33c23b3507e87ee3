#include "json/UKVJSON.h"

#include <emmintrin.h>
#include <locale.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <iterator>
#include <limits>
#include <new>
#include <ostream>
#include <type_traits>

#include "json/UKVJSONPool.h"
#include "util/CodePage.h"
#include "util/Errors.h"
#include "util/Folders.h"
#include "util/Settings.h"
#include "util/TextUtils.h"

namespace kv {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

const char* VarTypeName(const TVariant& v) {
  switch (v.index()) {
    case 0:
      return "Null";
    case 1:
      return "Integer";
    case 2:
      return "Boolean";
    case 3:
      return "Double";
    case 4:
      return "Currency";
    case 5:
      return "OleStr";
    default:
      return "String";
  }
}

[[noreturn]] void RaiseVarCast(const TVariant& v, const char* target) {
  throw EConvertError(std::string("Variante des Typs (") + VarTypeName(v) +
                      ") konnte nicht in Typ (" + target + ") konvertiert werden");
}

// Numbers in "." notation are read in the C locale, never in the one a GUI
// toolkit may have set for the process.
locale_t NumericCLocale() {
  static const locale_t locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

// A text read as the platform reads a float: in extended precision, then
// rounded to 64 bits; beyond the 64-bit range it is no number.
bool TextToDouble(std::string_view text, char separator, double& result) {
  long double value = 0;
  if (!TryStrToFloat(text, separator, value) ||
      std::fabs(value) > std::numeric_limits<double>::max())
    return false;
  result = static_cast<double>(value);
  return true;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string CurrencyToText(TCurrency value, char separator) {
  const bool negative = value.Value < 0;
  uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(value.Value) : static_cast<uint64_t>(value.Value);
  std::string text = std::to_string(magnitude / 10000);
  uint64_t fraction = magnitude % 10000;
  if (fraction != 0) {
    char digits[5];
    std::snprintf(digits, sizeof digits, "%04u", static_cast<unsigned>(fraction));
    std::string part(digits);
    while (!part.empty() && part.back() == '0') part.pop_back();
    text += separator;
    text += part;
  }
  return negative ? "-" + text : text;
}

// Rounds halves to even, as variant conversions to integer do.
int32_t RoundToInteger(long double value, const TVariant& v) {
  long double rounded = std::nearbyint(value);
  if (!(rounded >= std::numeric_limits<int32_t>::min() &&
        rounded <= std::numeric_limits<int32_t>::max()))
    RaiseVarCast(v, "Integer");
  return static_cast<int32_t>(rounded);
}

std::string UnsignedToText(uint64_t value) {
  char buffer[24];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)error;
  return std::string(buffer, end);
}

}  // namespace

// --- Variant ---

bool VarIsNull(const TVariant& v) {
  return std::holds_alternative<std::monostate>(v);
}

bool VarIsNumber(const TVariant& v) {
  return v.index() >= 1 && v.index() <= 4;
}

bool VarIsText(const TVariant& v) {
  return v.index() >= 5;
}

double VarToDouble(const TVariant& v) {
  switch (v.index()) {
    case 1:
      return std::get<int32_t>(v);
    case 2:
      return std::get<bool>(v) ? -1.0 : 0.0;
    case 3:
      return std::get<double>(v);
    case 4:
      return static_cast<double>(static_cast<long double>(std::get<TCurrency>(v).Value) / 10000);
    case 5:
    case 6: {
      std::string text =
          v.index() == 5 ? WideToAnsi(std::get<std::u16string>(v)) : std::get<std::string>(v);
      double result = 0;
      if (!TextToDouble(text, DecimalSeparator(), result)) RaiseVarCast(v, "Double");
      return result;
    }
    default:
      RaiseVarCast(v, "Double");
  }
}

bool VarToBoolean(const TVariant& v) {
  switch (v.index()) {
    case 1:
      return std::get<int32_t>(v) != 0;
    case 2:
      return std::get<bool>(v);
    case 3:
      return std::get<double>(v) != 0;
    case 4:
      return std::get<TCurrency>(v).Value != 0;
    case 5:
    case 6: {
      std::string text =
          v.index() == 5 ? WideToAnsi(std::get<std::u16string>(v)) : std::get<std::string>(v);
      std::string_view trimmed = TrimBlanks(text);
      if (SameTextAscii(trimmed, "True")) return true;
      if (SameTextAscii(trimmed, "False")) return false;
      double number = 0;
      if (!TextToDouble(text, DecimalSeparator(), number)) RaiseVarCast(v, "Boolean");
      return number != 0;
    }
    default:
      RaiseVarCast(v, "Boolean");
  }
}

int32_t VarToInteger(const TVariant& v) {
  switch (v.index()) {
    case 1:
      return std::get<int32_t>(v);
    case 2:
      return std::get<bool>(v) ? -1 : 0;
    case 3:
      return RoundToInteger(std::get<double>(v), v);
    case 4:
      return RoundToInteger(static_cast<long double>(std::get<TCurrency>(v).Value) / 10000, v);
    case 5:
    case 6:
      return RoundToInteger(VarToDouble(v), v);
    default:
      RaiseVarCast(v, "Integer");
  }
}

std::string VarToAnsi(const TVariant& v) {
  switch (v.index()) {
    case 1:
      return std::to_string(std::get<int32_t>(v));
    case 2:
      return std::get<bool>(v) ? "True" : "False";
    case 3:
      return FormatFloatGeneral(std::get<double>(v), DecimalSeparator());
    case 4:
      return CurrencyToText(std::get<TCurrency>(v), DecimalSeparator());
    case 5:
      return WideToAnsi(std::get<std::u16string>(v));
    case 6:
      return std::get<std::string>(v);
    default:
      return {};
  }
}

std::u16string VarToWide(const TVariant& v) {
  if (v.index() == 5) return std::get<std::u16string>(v);
  return AnsiToWide(VarToAnsi(v));
}

std::string FormatFloatGeneral(long double value, char separator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";
  std::string text;
  if (value < 0) {
    text = "-";
    value = -value;
  }
  // Whole numbers below 10^15 keep all their digits and need no rounding.
  if (value < 1e15L && value == std::trunc(value)) {
    text += UnsignedToText(static_cast<uint64_t>(value));
    return text;
  }
  // "d.dddddddddddddde[+-]x", rounded to 15 digits, whatever the C locale says.
  char buffer[64];
  char* end =
      std::to_chars(buffer, buffer + sizeof buffer - 1, value, std::chars_format::scientific, 14)
          .ptr;
  *end = '\0';
  std::string digits;
  const char* p = buffer;
  for (; *p != 'e'; ++p)
    if (IsDigit(*p)) digits.push_back(*p);
  const int exponent = std::atoi(p + 1) + 1;  // value = 0.d1d2... x 10^exponent
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int n = static_cast<int>(digits.size());
  if (exponent >= -3 && exponent <= 15) {
    if (exponent <= 0) {
      text += '0';
      text += separator;
      text.append(static_cast<size_t>(-exponent), '0');
      text += digits;
    } else {
      if (n <= exponent) {
        text += digits;
        text.append(static_cast<size_t>(exponent - n), '0');
      } else {
        text.append(digits, 0, static_cast<size_t>(exponent));
        text += separator;
        text.append(digits, static_cast<size_t>(exponent));
      }
    }
  } else {
    text += digits[0];
    if (n > 1) {
      text += separator;
      text.append(digits, 1);
    }
    text += 'E';
    if (exponent - 1 < 0) text += '-';
    text += std::to_string(std::abs(exponent - 1));
  }
  return text;
}

// --- TJSONText ---

char16_t* TJSONText::Prepare(size_t count) {
  if (count <= kShortUnits) {
    Release();
    Short.Tag = kShortFlag;
    return Short.Units;
  }
  if (count > std::numeric_limits<int32_t>::max() / 2) throw std::bad_alloc();
  if (IsShort() || count > Long.Capacity) {
    auto* grown = static_cast<char16_t*>(JSONPoolAllocate(count * sizeof(char16_t)));
    Release();
    Long.Units = grown;
    Long.Capacity = static_cast<uint32_t>(count);
  }
  Long.Size = 0;
  return Long.Units;
}

void TJSONText::Assign(std::u16string_view text) {
  const bool fits = IsShort() ? text.size() <= kShortUnits : text.size() <= Long.Capacity;
  if (!fits) {
    // A copy of its own: the text may lie in the block that goes.
    TJSONText copy;
    std::memcpy(copy.Prepare(text.size()), text.data(), text.size() * sizeof(char16_t));
    copy.SetSize(text.size());
    *this = std::move(copy);
    return;
  }
  if (!text.empty())
    std::memmove(const_cast<char16_t*>(data()), text.data(), text.size() * sizeof(char16_t));
  SetSize(text.size());
}

void TJSONText::Release() noexcept {
  if (!IsShort() && Long.Units != nullptr)
    JSONPoolFree(Long.Units, Long.Capacity * sizeof(char16_t));
  Long = {};
}

// --- TKVCustomJSON ---

void* TKVCustomJSON::operator new(size_t size) {
  return JSONPoolAllocate(size);
}

void TKVCustomJSON::operator delete(void* block, size_t size) noexcept {
  JSONPoolFree(block, size);
}

void TKVCustomJSON::SetBooleanByName(std::string_view name, bool value) {
  if (TKVCustomJSON* v = ItemByKey(std::string(name))) v->SetValue(value);
}

void TKVCustomJSON::SetIntegerByName(std::string_view name, int32_t value) {
  if (TKVCustomJSON* v = ItemByKey(std::string(name))) v->SetValue(value);
}

void TKVCustomJSON::SetCurrencyByName(std::string_view name, TCurrency value) {
  if (TKVCustomJSON* v = ItemByKey(std::string(name))) v->SetValue(value);
}

void TKVCustomJSON::SetDoubleByName(std::string_view name, double value) {
  if (TKVCustomJSON* v = ItemByKey(std::string(name))) v->SetValue(value);
}

void TKVCustomJSON::SetStringByName(std::string_view name, std::string_view value) {
  if (TKVCustomJSON* v = ItemByKey(std::string(name))) v->SetValue(std::string(value));
}

TKVCustomJSON* TKVCustomJSON::ItemByKey(const TVariant& /*key*/) {
  return this;
}

std::string TKVCustomJSON::GetStringByName(std::string_view name) {
  TKVCustomJSON* v = ItemByKey(std::string(name));
  if (v == nullptr) return {};
  return VarToAnsi(v->GetValue());
}

// --- Scalars ---

std::unique_ptr<TlkJSONnumber> TlkJSONnumber::NewNumber(long double value) {
  auto result = std::make_unique<TlkJSONnumber>();
  result->Value = value;
  return result;
}

std::unique_ptr<TlkJSONstring> TlkJSONstring::NewString(std::u16string_view value) {
  auto result = std::make_unique<TlkJSONstring>();
  result->Value = value;
  return result;
}

void TlkJSONstring::SetValue(const TVariant& value) {
  if (VarIsNull(value))
    Value.clear();
  else
    Value = VarToWide(value);
}

std::unique_ptr<TlkJSONboolean> TlkJSONboolean::NewBoolean(bool value) {
  auto result = std::make_unique<TlkJSONboolean>();
  result->SetValue(value);
  return result;
}

// --- TlkJSONcustomlist ---

TlkJSONcustomlist::~TlkJSONcustomlist() {
  // Children with children of their own are taken apart here, one level at a
  // time, so that a deep tree does not recurse once per level.
  // The last element's subtree goes first, so that the whole tree is freed in
  // the reverse order of a reading: the pool then hands the slots out again
  // in the order the next reading takes them, which keeps that sequential.
  std::vector<std::unique_ptr<TKVCustomJSON>> pending;
  ReleaseChildren(pending);
  std::reverse(pending.begin(), pending.end());
  while (!pending.empty()) {
    std::unique_ptr<TKVCustomJSON> node = std::move(pending.back());
    pending.pop_back();
    const size_t before = pending.size();
    node->ReleaseChildren(pending);
    std::reverse(pending.begin() + static_cast<ptrdiff_t>(before), pending.end());
  }
}

namespace {

// How many elements ahead the freeing asks for the coming ones.
constexpr size_t kReleaseAhead = 4;

void PrefetchForRelease(const TKVCustomJSON* element, bool deep) {
  if (element == nullptr) return;
  __builtin_prefetch(element);
  if (deep && element->ClassOf() == TJSONClass::Member)
    __builtin_prefetch(static_cast<const TlkJSONobjectmethod*>(element)->Value.get());
}

}  // namespace

void TlkJSONcustomlist::ReleaseChildren(std::vector<std::unique_ptr<TKVCustomJSON>>& out) {
  // From the last element to the first, asking for the coming ones early: a
  // large tree is mostly cache misses when freed.
  while (!Items.empty()) {
    const size_t n = Items.size();
    if (n > kReleaseAhead) PrefetchForRelease(Items[n - 1 - kReleaseAhead].get(), false);
    if (n > kReleaseAhead / 2) PrefetchForRelease(Items[n - 1 - kReleaseAhead / 2].get(), true);
    std::unique_ptr<TKVCustomJSON>& last = Items.back();
    if (last && last->HasChildren()) out.push_back(std::move(last));
    Items.pop_back();
  }
}

void TlkJSONobjectmethod::ReleaseChildren(std::vector<std::unique_ptr<TKVCustomJSON>>& out) {
  if (Value && Value->HasChildren()) out.push_back(std::move(Value));
  Value.reset();
  Name.clear();
}

TKVCustomJSON* TlkJSONcustomlist::GetChild(int32_t index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return Items[static_cast<size_t>(index)].get();
}

void TlkJSONcustomlist::SetChild(int32_t index, std::unique_ptr<TKVCustomJSON>&& element) {
  if (index < 0 || index >= GetCount()) return;
  Items[static_cast<size_t>(index)] = std::move(element);
  ItemsReplaced();
}

TKVCustomJSON* TlkJSONcustomlist::ItemByKey(const TVariant& key) {
  if (VarIsNumber(key)) {
    int32_t index = -1;
    try {
      index = VarToInteger(key);
    } catch (const EConvertError&) {
      return nullptr;  // a number beyond 32 bits is no position
    }
    return GetChild(index);
  }
  return TKVCustomJSON::ItemByKey(key);
}

TKVCustomJSON* TlkJSONcustomlist::NameAndItemAt(int32_t index, std::string& name) {
  name = std::to_string(index);
  return GetChild(index);
}

int32_t TlkJSONcustomlist::AddItem(std::unique_ptr<TKVCustomJSON> element) {
  if (!element) return -1;
  Items.push_back(std::move(element));
  return static_cast<int32_t>(Items.size() - 1);
}

void TlkJSONcustomlist::DeleteItem(int32_t index) {
  if (index < 0 || index >= GetCount()) return;
  const size_t at = static_cast<size_t>(index);
  Items[at].reset();
  if (at + 1 != Items.size()) Items[at] = std::move(Items.back());
  Items.pop_back();
  ItemsReplaced();
}

int32_t TlkJSONcustomlist::IndexOfItem(const TKVCustomJSON* element) const {
  for (size_t i = 0; i < Items.size(); ++i)
    if (Items[i].get() == element) return static_cast<int32_t>(i);
  return -1;
}

namespace {

// The element taken as the class: nullptr stays nullptr, another class raises.
template <typename T>
const T* TakeAs(const TKVCustomJSON* element, TJSONClass cls) {
  if (element == nullptr) return nullptr;
  if (element->ClassOf() != cls) throw EInvalidCast("Ungültige Typumwandlung");
  return static_cast<const T*>(element);
}

}  // namespace

int32_t TlkJSONcustomlist::IntegerAt(int32_t index) const {
  const auto* e = TakeAs<TlkJSONnumber>(TypedElementAt(index), TJSONClass::Number);
  if (e == nullptr || !std::isfinite(e->Value)) return 0;
  long double t = std::trunc(e->Value);
  // Beyond 32 bits the low 32 bits of the 64-bit truncation are kept.
  if (t >= 9.2e18L || t <= -9.2e18L) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(t)));
}

std::string TlkJSONcustomlist::StringAt(int32_t index) const {
  const auto* e = TakeAs<TlkJSONstring>(TypedElementAt(index), TJSONClass::String);
  return e == nullptr ? std::string() : WideToAnsi(e->Value);
}

std::u16string TlkJSONcustomlist::WideStringAt(int32_t index) const {
  const auto* e = TakeAs<TlkJSONstring>(TypedElementAt(index), TJSONClass::String);
  return e == nullptr ? std::u16string() : std::u16string(e->Value);
}

double TlkJSONcustomlist::DoubleAt(int32_t index) const {
  const auto* e = TakeAs<TlkJSONnumber>(TypedElementAt(index), TJSONClass::Number);
  return e == nullptr ? 0.0 : static_cast<double>(e->Value);
}

bool TlkJSONcustomlist::BooleanAt(int32_t index) const {
  const auto* e = TakeAs<TlkJSONboolean>(TypedElementAt(index), TJSONClass::Boolean);
  return e != nullptr && e->Value;
}

// --- TlkBalTree ---

std::u16string_view TlkBalTree::NameOf(const TlkBalNode& node) const {
  return NameAt(node.Key);
}

// Straight from the list, no virtual call: the descents spend their time here.
inline std::u16string_view TlkBalTree::NameAt(int32_t key) const {
  const auto& items = Owner.Items;
  if (static_cast<uint32_t>(key) >= items.size()) return {};
  const TKVCustomJSON* item = items[static_cast<uint32_t>(key)].get();
  if (item == nullptr || item->ClassOf() != TJSONClass::Member) return {};
  return static_cast<const TlkJSONobjectmethod*>(item)->Name.View();
}

void TlkBalTree::Clear() {
  Nodes.clear();
  Root = Bottom;
}

int32_t TlkBalTree::Find(std::u16string_view name) const {
  uint32_t at = Root;
  while (at != Bottom) {
    const TlkBalNode& node = Nodes[at];
    int c = name.compare(NameAt(node.Key));
    if (c == 0) return node.Key;
    at = c < 0 ? node.Left : node.Right;
  }
  return -1;
}

void TlkBalTree::Reserve(size_t count) {
  // One more for the sentinel.
  if (count + 1 > Nodes.capacity()) Nodes.reserve(count + 1);
}

void TlkBalTree::Rebuild() {
  Clear();
  const auto& items = Owner.Items;
  size_t members = 0;
  for (const auto& item : items) members += item && item->ClassOf() == TJSONClass::Member;
  if (members == 0) return;
  if (members >= std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
  // Sorted as name and position side by side, so that comparing does not go
  // through the members each time; small objects need no block for it.
  struct TEntry {
    std::u16string_view Name;
    int32_t Key;
  };
  constexpr size_t kOnStack = 32;
  TEntry onStack[kOnStack];
  std::vector<TEntry> onHeap;
  TEntry* entries = onStack;
  if (members > kOnStack) {
    onHeap.resize(members);
    entries = onHeap.data();
  }
  TEntry* end = entries;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] && items[i]->ClassOf() == TJSONClass::Member)
      *end++ = {static_cast<const TlkJSONobjectmethod*>(items[i].get())->Name.View(),
                static_cast<int32_t>(i)};
  // By name, and by position among equal names; then only the first of a
  // name stays.
  std::sort(entries, end, [](const TEntry& a, const TEntry& b) {
    const int c = a.Name.compare(b.Name);
    return c < 0 || (c == 0 && a.Key < b.Key);
  });
  end =
      std::unique(entries, end, [](const TEntry& a, const TEntry& b) { return a.Name == b.Name; });
  const auto count = static_cast<uint32_t>(end - entries);
  Nodes.reserve(count + 1);
  Nodes.push_back({Bottom, Bottom, 0, 0});
  for (const TEntry* e = entries; e != end; ++e) Nodes.push_back({Bottom, Bottom, 1, e->Key});
  // A tree of level h holds between 2^h - 1 and 3^h - 1 names.
  uint8_t level = 0;
  for (uint64_t most = 0; most < count; most = most * 3 + 2) ++level;
  Root = BuildLevel(1, count, level);
}

// The sorted nodes first..first+count as a tree of that level: one node, or
// two joined by a horizontal link, over subtrees of the level below, whose
// sizes the split keeps within that level's bounds.
uint32_t TlkBalTree::BuildLevel(uint32_t first, uint32_t count, uint8_t level) {
  if (count == 0) return Bottom;
  uint64_t below = 1;  // 3^(level - 1): the subtrees hold at most below - 1
  for (uint8_t i = 1; i < level; ++i) below *= 3;
  if (count - 1 <= 2 * (below - 1)) {
    const uint32_t left = (count - 1) / 2;
    const uint32_t root = first + left;
    const uint32_t leftRoot = BuildLevel(first, left, level - 1);
    const uint32_t rightRoot = BuildLevel(root + 1, count - 1 - left, level - 1);
    Nodes[root] = {leftRoot, rightRoot, level, Nodes[root].Key};
    return root;
  }
  const uint32_t rest = count - 2;
  const uint32_t a = rest / 3;
  const uint32_t b = (rest - a) / 2;
  const uint32_t c = rest - a - b;
  const uint32_t low = first + a;
  const uint32_t high = low + 1 + b;
  const uint32_t aRoot = BuildLevel(first, a, level - 1);
  const uint32_t bRoot = BuildLevel(low + 1, b, level - 1);
  const uint32_t cRoot = BuildLevel(high + 1, c, level - 1);
  Nodes[low] = {aRoot, high, level, Nodes[low].Key};
  Nodes[high] = {bRoot, cRoot, level, Nodes[high].Key};
  return low;
}

bool TlkBalTree::Insert(std::u16string_view name, int32_t key) {
  if (Nodes.empty()) Nodes.push_back({Bottom, Bottom, 0, 0});
  if (Nodes.size() >= std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
  bool added = false;
  Root = InsertAt(Root, name, key, added);
  return added;
}

// Works on positions, never on references into the block, which moves when
// it grows.
uint32_t TlkBalTree::InsertAt(uint32_t at, std::u16string_view name, int32_t key, bool& added) {
  if (at == Bottom) {
    Nodes.push_back({Bottom, Bottom, 1, key});
    added = true;
    return static_cast<uint32_t>(Nodes.size() - 1);
  }
  int c = name.compare(NameAt(Nodes[at].Key));
  if (c < 0) {
    uint32_t left = InsertAt(Nodes[at].Left, name, key, added);
    Nodes[at].Left = left;
  } else if (c > 0) {
    uint32_t right = InsertAt(Nodes[at].Right, name, key, added);
    Nodes[at].Right = right;
  } else {
    return at;
  }
  return Split(Skew(at));
}

uint32_t TlkBalTree::Skew(uint32_t at) {
  TlkBalNode& t = Nodes[at];
  const uint32_t l = t.Left;
  if (Nodes[l].Level != t.Level) return at;
  t.Left = Nodes[l].Right;
  Nodes[l].Right = at;
  return l;
}

uint32_t TlkBalTree::Split(uint32_t at) {
  TlkBalNode& t = Nodes[at];
  const uint32_t r = t.Right;
  if (Nodes[Nodes[r].Right].Level != t.Level) return at;
  t.Right = Nodes[r].Left;
  Nodes[r].Left = at;
  ++Nodes[r].Level;
  return r;
}

// --- TKVJSON ---

template <typename MakeValue>
void TKVJSON::SetOrAdd(std::string_view name, const TVariant& value, MakeValue make) {
  std::u16string wideName = AnsiToWide(name);
  if (TKVCustomJSON* member = MemberByName(wideName))
    member->SetValue(value);
  else
    AddMember(wideName, make());
}

void TKVJSON::SetBooleanByName(std::string_view name, bool value) {
  SetOrAdd(name, value, [&] { return TlkJSONboolean::NewBoolean(value); });
}

void TKVJSON::SetIntegerByName(std::string_view name, int32_t value) {
  SetOrAdd(name, value, [&] { return TlkJSONnumber::NewNumber(value); });
}

void TKVJSON::SetCurrencyByName(std::string_view name, TCurrency value) {
  SetOrAdd(name, value,
           [&] { return TlkJSONnumber::NewNumber(static_cast<long double>(value.Value) / 10000); });
}

void TKVJSON::SetDoubleByName(std::string_view name, double value) {
  SetOrAdd(name, value, [&] { return TlkJSONnumber::NewNumber(value); });
}

void TKVJSON::SetStringByName(std::string_view name, std::string_view value) {
  SetOrAdd(name, std::string(value), [&] { return TlkJSONstring::NewString(AnsiToWide(value)); });
}

TKVCustomJSON* TKVJSON::ItemByKey(const TVariant& key) {
  if (VarIsNull(key)) return MemberByName(u"");
  if (VarIsText(key)) return MemberByName(VarToWide(key));
  return TlkJSONcustomlist::ItemByKey(key);
}

TKVCustomJSON* TKVJSON::NameAndItemAt(int32_t index, std::string& name) {
  name = WideToAnsi(MemberNameAt(index));
  return MemberAt(index);
}

int32_t TKVJSON::AddMember(std::u16string_view name, std::unique_ptr<TKVCustomJSON> value) {
  if (!value) return -1;
  auto member = std::make_unique<TlkJSONobjectmethod>(name, std::move(value));
  const TlkJSONobjectmethod* added = member.get();
  int32_t position = AddItem(std::move(member));
  if (UseIndex) NameIndex.Insert(added->Name, position);
  return position;
}

void TKVJSON::ItemsReplaced() {
  if (UseIndex) NameIndex.Rebuild();
}

int32_t TKVJSON::IndexOfMember(std::u16string_view name) const {
  if (UseIndex) return NameIndex.Find(name);
  for (size_t i = 0; i < Items.size(); ++i) {
    const TKVCustomJSON* item = Items[i].get();
    if (item != nullptr && item->ClassOf() == TJSONClass::Member &&
        static_cast<const TlkJSONobjectmethod*>(item)->Name == name)
      return static_cast<int32_t>(i);
  }
  return -1;
}

TKVCustomJSON* TKVJSON::MemberByName(std::u16string_view name) const {
  const TKVCustomJSON* item = GetChild(IndexOfMember(name));
  // Only members can be found by name; anything else put into the object by
  // position has no name.
  if (item == nullptr || item->ClassOf() != TJSONClass::Member) return nullptr;
  return static_cast<const TlkJSONobjectmethod*>(item)->Value.get();
}

std::u16string TKVJSON::MemberNameAt(int32_t index) const {
  const TKVCustomJSON* item = GetChild(index);
  if (item == nullptr || item->ClassOf() != TJSONClass::Member) return {};
  return static_cast<const TlkJSONobjectmethod*>(item)->Name;
}

TKVCustomJSON* TKVJSON::MemberAt(int32_t index) const {
  std::u16string name = MemberNameAt(index);
  if (name.empty()) return nullptr;
  return MemberByName(name);
}

// --- Text form ---

char JSONDecimalSeparator() {
  static const char separator = DecimalSeparator();
  return separator;
}

namespace {

void AppendUtf8(std::string& out, uint32_t codePoint) {
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out.push_back(static_cast<char>(0xC0 + codePoint / 64));
    out.push_back(static_cast<char>(0x80 + codePoint % 64));
  } else {
    out.push_back(static_cast<char>(0xE0 + codePoint / 4096));
    out.push_back(static_cast<char>(0x80 + (codePoint / 64) % 64));
    out.push_back(static_cast<char>(0x80 + codePoint % 64));
  }
}

// Decodes into w, which has room for bytes.size() units; the number of units,
// or -1 for a malformed sequence.
ptrdiff_t DecodeUtf8(std::string_view bytes, char16_t* const out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  char16_t* w = out;
  while (p != end) {
    // Plain ASCII sixteen bytes at a time.
    if (end - p >= 16) {
      __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      if (_mm_movemask_epi8(chunk) == 0) {
        __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_unpacklo_epi8(chunk, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 8), _mm_unpackhi_epi8(chunk, zero));
        p += 16;
        w += 16;
        continue;
      }
    }
    unsigned b = *p;
    if (b < 0x80) {
      *w++ = static_cast<char16_t>(b);
      ++p;
      continue;
    }
    if (end - p < 2) return -1;
    unsigned second = p[1];
    if (second < 0x80 || second > 0xBF) return -1;
    if (b & 0x20) {
      if (end - p < 3) return -1;
      unsigned third = p[2];
      if (third < 0x80 || third > 0xBF) return -1;
      *w++ = static_cast<char16_t>(((b & 0x3F) * 4096 + (second & 0x3F) * 64 + (third & 0x3F)) &
                                   0xFFFF);
      p += 3;
    } else {
      *w++ = static_cast<char16_t>((b & 0x3F) * 64 + (second & 0x3F));
      p += 2;
    }
  }
  return w - out;
}

// Decodes into out (replacing it); a malformed sequence gives the empty text.
template <typename TText>
void DecodeUtf8Into(std::string_view bytes, TText& out) {
  if (bytes.empty()) {
    out.clear();
    return;
  }
  if constexpr (std::is_same_v<TText, std::u16string>) {
    out.resize(bytes.size());
    ptrdiff_t n = DecodeUtf8(bytes, out.data());
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  } else {
    ptrdiff_t n = DecodeUtf8(bytes, out.Prepare(bytes.size()));
    out.SetSize(n < 0 ? 0 : static_cast<size_t>(n));
  }
}

// --- Writer ---

// The escape of every byte below 0x80; 0 means the byte stands for itself.
struct TEscapeTable {
  char Code[128] = {};
  constexpr TEscapeTable() {
    for (int i = 0; i < 0x20; ++i) Code[i] = 'u';
    Code[0x08] = 'b';
    Code[0x09] = 't';
    Code[0x0A] = 'n';
    Code[0x0C] = 'f';
    Code[0x0D] = 'r';
    Code[0x22] = '"';
    Code[0x2F] = '/';
    Code[0x5C] = '\\';
  }
};
constexpr TEscapeTable EscapeTable;

// One growing byte buffer, written through a cursor. Grown with realloc,
// which neither clears the new room nor (for large blocks) copies the old.
class TTextBuffer {
 public:
  TTextBuffer() { Grow(50000); }
  char* Reserve(size_t count) {
    if (Length + count > Capacity) Grow(std::max(Capacity * 2, Length + count));
    return Data.get() + Length;
  }
  void Commit(char* end) { Length = static_cast<size_t>(end - Data.get()); }
  void Put(char c) { *Reserve(1) = c, ++Length; }
  void Put(std::string_view s) {
    std::memcpy(Reserve(s.size()), s.data(), s.size());
    Length += s.size();
  }
  // The text, copied out once.
  std::string Text() const { return std::string(Data.get(), Length); }

 private:
  struct TFree {
    void operator()(char* p) const { std::free(p); }
  };
  void Grow(size_t capacity) {
    char* grown = static_cast<char*>(std::realloc(Data.get(), capacity));
    if (grown == nullptr) throw std::bad_alloc();
    (void)Data.release();
    Data.reset(grown);
    Capacity = capacity;
  }
  std::unique_ptr<char, TFree> Data;
  size_t Length = 0;
  size_t Capacity = 0;
};

// The bytes below 0x80 that need an escape, as an SSE2 test on eight code
// units at once; bit i of the result is set for unit i when it needs more
// than a copy of its low byte (escape or multi-byte sequence).
inline unsigned SpecialUnits(const char16_t* p) {
  __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Units above 0xFF saturate to 0xFF, so they count as non-ASCII as well.
  __m128i bytes = _mm_packus_epi16(units, units);
  __m128i special =
      _mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)),  // controls and (signed) >= 0x80
                   _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                                _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')),
                                             _mm_cmpeq_epi8(bytes, _mm_set1_epi8('/')))));
  return static_cast<unsigned>(_mm_movemask_epi8(special)) & 0xFFu;
}

inline void StoreLowBytes(char* w, const char16_t* p) {
  __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(w), _mm_packus_epi16(units, units));
}

// Each UTF-16 code unit as its own UTF-8 sequence (as WideToUtf8), bytes below
// 0x80 escaped by the table. Runs of plain ASCII are copied eight units at a
// time.
void WriteString(TTextBuffer& out, std::u16string_view text) {
  // Six bytes per unit at most; the eight-byte stores stay inside that.
  char* w = out.Reserve(text.size() * 6 + 2);
  *w++ = '"';
  static constexpr char Hex[] = "0123456789ABCDEF";
  const char16_t* p = text.data();
  const char16_t* const end = p + text.size();
  while (p != end) {
    if (end - p >= 8) {
      unsigned special = SpecialUnits(p);
      StoreLowBytes(w, p);
      if (special == 0) {
        p += 8;
        w += 8;
        continue;
      }
      const int plain = __builtin_ctz(special);
      p += plain;
      w += plain;
    }
    const char16_t c = *p++;
    if (c < 0x80) {
      char code = EscapeTable.Code[c];
      if (code == 0) {
        *w++ = static_cast<char>(c);
      } else if (code == 'u') {
        *w++ = '\\';
        *w++ = 'u';
        *w++ = '0';
        *w++ = '0';
        *w++ = Hex[c >> 4];
        *w++ = Hex[c & 15];
      } else {
        *w++ = '\\';
        *w++ = code;
      }
    } else if (c < 0x800) {
      *w++ = static_cast<char>(0xC0 | (c >> 6));
      *w++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *w++ = static_cast<char>(0xE0 | (c >> 12));
      *w++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *w++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  *w++ = '"';
  out.Commit(w);
}

void WriteNumber(TTextBuffer& out, long double value) {
  // Formatted with "." straight away: the same text the locale's separator
  // would give once that is turned back into ".".
  out.Put(FormatFloatGeneral(value, '.'));
}

}  // namespace

// The writer walks the element lists directly.
struct TJSONWriterAccess {
  static const std::unique_ptr<TKVCustomJSON>* Items(const TlkJSONcustomlist* list) {
    return list->Items.data();
  }
  static size_t Count(const TlkJSONcustomlist* list) { return list->Items.size(); }
};

namespace {

// Walks the tree with an explicit stack, so any depth can be written.
void WriteValue(TTextBuffer& out, const TKVCustomJSON* root) {
  struct TFrame {
    const std::unique_ptr<TKVCustomJSON>* Next;
    const std::unique_ptr<TKVCustomJSON>* First;
    const std::unique_ptr<TKVCustomJSON>* Last;
    char Close;
  };
  std::vector<TFrame> stack;
  const TKVCustomJSON* value = root;
  bool pending = true;
  auto open = [&](const TKVCustomJSON* list, char opening, char closing) {
    out.Put(opening);
    const auto* container = static_cast<const TlkJSONcustomlist*>(list);
    const auto* first = TJSONWriterAccess::Items(container);
    const size_t count = TJSONWriterAccess::Count(container);
    stack.push_back({first, first, first + count, closing});
  };
  while (pending) {
    if (value != nullptr) {
      switch (value->ClassOf()) {
        case TJSONClass::Number:
          WriteNumber(out, static_cast<const TlkJSONnumber*>(value)->Value);
          break;
        case TJSONClass::String:
          WriteString(out, static_cast<const TlkJSONstring*>(value)->Value);
          break;
        case TJSONClass::Boolean:
          out.Put(static_cast<const TlkJSONboolean*>(value)->Value ? "true" : "false");
          break;
        case TJSONClass::Null:
          out.Put("null");
          break;
        case TJSONClass::List:
          open(value, '[', ']');
          break;
        case TJSONClass::Object:
          open(value, '{', '}');
          break;
        case TJSONClass::Member: {
          const auto* member = static_cast<const TlkJSONobjectmethod*>(value);
          WriteString(out, member->Name);
          out.Put(':');
          value = member->Value.get();
          continue;
        }
        case TJSONClass::Custom:
        case TJSONClass::CustomList:
          break;
      }
    }
    pending = false;
    while (!stack.empty()) {
      TFrame& frame = stack.back();
      if (frame.Next != frame.Last) {
        if (frame.Next != frame.First) out.Put(',');
        value = (frame.Next++)->get();
        pending = true;
        break;
      }
      out.Put(frame.Close);
      stack.pop_back();
    }
  }
}

// --- Reader ---

// Any of these ends the reading with nullptr.
struct TReadFailure {};

class TJSONReader {
 public:
  explicit TJSONReader(std::string_view text)
      : Begin(text.data()), End(text.data() + text.size()) {}

  // One value at p; on success p is moved behind it, on failure p stays.
  std::unique_ptr<TKVCustomJSON> ReadValue(const char*& p, int depth) {
    const char* q = p;
    SkipBlanks(q);
    if (q == End) return nullptr;
    std::unique_ptr<TKVCustomJSON> result;
    switch (*q) {
      case 't':
        if (Follows(q, "true")) {
          result = TlkJSONboolean::NewBoolean(true);
          q += 4;
        }
        break;
      case 'f':
        if (Follows(q, "false")) {
          result = TlkJSONboolean::NewBoolean(false);
          q += 5;
        }
        break;
      case 'n':
        if (Follows(q, "null")) {
          result = std::make_unique<TlkJSONnull>();
          q += 4;
        }
        break;
      case '"': {
        auto text = std::make_unique<TlkJSONstring>();
        if (ReadString(q, text->Value)) result = std::move(text);
        break;
      }
      case '[':
        if (depth >= JSONMaxDepth) throw TReadFailure{};
        result = ReadArray(q, depth + 1);
        break;
      case '{':
        if (depth >= JSONMaxDepth) throw TReadFailure{};
        result = ReadObject(q, depth + 1);
        break;
      default:
        result = ReadNumber(q);
        break;
    }
    if (result) p = q;
    return result;
  }

  const char* const Begin;
  const char* const End;

 private:
  void SkipBlanks(const char*& p) const {
    while (p != End && static_cast<unsigned char>(*p) < 0x21) ++p;
  }

  bool Follows(const char* p, std::string_view word) const {
    return static_cast<size_t>(End - p) >= word.size() &&
           std::memcmp(p, word.data(), word.size()) == 0;
  }

  std::unique_ptr<TKVCustomJSON> ReadNumber(const char*& p) {
    const char* q = p;
    if (q != End && (*q == '+' || *q == '-')) ++q;
    const char* digits = q;
    while (q != End && IsDigit(*q)) ++q;
    if (q == digits) return nullptr;
    bool whole = true;
    if (q != End && *q == '.') {
      whole = false;
      const char* fraction = ++q;
      while (q != End && IsDigit(*q)) ++q;
      if (q == fraction) return nullptr;
    }
    if (q != End && (*q == 'e' || *q == 'E')) {
      whole = false;
      ++q;
      if (q != End && (*q == '+' || *q == '-')) ++q;
      const char* exponent = q;
      while (q != End && IsDigit(*q)) ++q;
      if (q == exponent) return nullptr;
    }
    const char* first = *p == '+' ? p + 1 : p;
    long double value = 0;
    if (whole && q - digits <= 18) {
      uint64_t n = 0;
      for (const char* d = digits; d != q; ++d) n = n * 10 + static_cast<unsigned>(*d - '0');
      value = static_cast<long double>(n);
      if (*first == '-') value = -value;
    } else {
      value = ParseFloat(first, q);
    }
    p = q;
    return TlkJSONnumber::NewNumber(value);
  }

  // The platform's text-to-float conversion: overflow is an error, underflow
  // reads as zero.
  static long double ParseFloat(const char* first, const char* last) {
    long double value = 0;
    auto [end, error] = std::from_chars(first, last, value);
    if (error == std::errc() && end == last) return value;
    if (error != std::errc::result_out_of_range) throw TReadFailure{};
    std::string copy(first, last);
    value = strtold_l(copy.c_str(), nullptr, NumericCLocale());
    if (std::isinf(value)) throw TReadFailure{};
    return value;
  }

  // A quoted string at p (which is at the opening mark); false when it has no
  // closing mark.
  bool ReadString(const char*& p, TJSONText& out) {
    const char* q = p + 1;
    bool escaped = false;
    while (q != End) {
      // Sixteen bytes at a time up to the next quotation mark or backslash.
      if (End - q >= 16) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        unsigned marks = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('"')),
                                           _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\\')))));
        if (marks == 0) {
          q += 16;
          continue;
        }
        q += __builtin_ctz(marks);
      }
      char c = *q;
      if (c == '"') break;
      if (c == '\\') {
        escaped = true;
        if (End - q < 2) return false;
        q += 2;
      } else {
        ++q;
      }
    }
    if (q == End) return false;
    std::string_view content(p + 1, static_cast<size_t>(q - p - 1));
    if (escaped) {
      Unescape(content);
      content = Scratch;
    }
    // Bytes that are no UTF-8 read as the empty text.
    DecodeUtf8Into(content, out);
    p = q + 1;
    return true;
  }

  void Unescape(std::string_view content) {
    Scratch.clear();
    const size_t n = content.size();
    for (size_t i = 0; i < n; ++i) {
      char c = content[i];
      if (c != '\\') {
        Scratch.push_back(c);
        continue;
      }
      if (++i == n) break;
      switch (content[i]) {
        case '"':
          Scratch.push_back('"');
          break;
        case '\'':
          Scratch.push_back('\'');
          break;
        case '/':
          Scratch.push_back('/');
          break;
        case '\\':
          Scratch.push_back('\\');
          break;
        case 'b':
          Scratch.push_back('\b');
          break;
        case 'f':
          Scratch.push_back('\f');
          break;
        case 'n':
          Scratch.push_back('\n');
          break;
        case 'r':
          Scratch.push_back('\r');
          break;
        case 't':
          Scratch.push_back('\t');
          break;
        case 'u': {
          // Up to four hexadecimal digits; fewer when the string ends sooner,
          // none at all is an error like any other non-hexadecimal text.
          size_t count = std::min<size_t>(4, n - i - 1);
          if (count == 0) throw TReadFailure{};
          uint32_t codePoint = 0;
          for (size_t k = 1; k <= count; ++k) {
            char h = content[i + k];
            uint32_t digit;
            if (h >= '0' && h <= '9')
              digit = static_cast<uint32_t>(h - '0');
            else if (h >= 'a' && h <= 'f')
              digit = static_cast<uint32_t>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
              digit = static_cast<uint32_t>(h - 'A' + 10);
            else
              throw TReadFailure{};
            codePoint = codePoint * 16 + digit;
          }
          AppendUtf8(Scratch, codePoint);
          i += count;
          break;
        }
        default:
          break;  // an unknown escape drops both bytes
      }
    }
  }

  // Elements and members are collected on one stack shared by all levels and
  // moved into their container once it is complete, so that every container
  // allocates its list once.
  std::unique_ptr<TKVCustomJSON> ReadArray(const char*& p, int depth) {
    const char* q = p + 1;
    const size_t base = Pending.size();
    for (;;) {
      std::unique_ptr<TKVCustomJSON> element = ReadValue(q, depth);
      if (!element) break;
      Pending.push_back(std::move(element));
      SkipBlanks(q);
      if (q != End && *q == ',') ++q;
    }
    SkipBlanks(q);
    if (q == End || *q != ']') {
      Pending.resize(base);
      return nullptr;
    }
    auto list = std::make_unique<TKVSONList>();
    list->Reserve(static_cast<int32_t>(Pending.size() - base));
    for (size_t i = base; i < Pending.size(); ++i) list->AddItem(std::move(Pending[i]));
    Pending.resize(base);
    p = q + 1;
    return list;
  }

  std::unique_ptr<TKVCustomJSON> ReadObject(const char*& p, int depth) {
    const char* q = p + 1;
    const size_t base = Pending.size();
    for (;;) {
      std::unique_ptr<TlkJSONobjectmethod> member = ReadMember(q, depth);
      if (!member) break;
      Pending.push_back(std::move(member));
      SkipBlanks(q);
      if (q != End && *q == ',') ++q;
    }
    // Blanks before the closing brace are skipped as before a closing
    // bracket, so that "{ }" and a hand-edited "{"a":1, }" still read.
    SkipBlanks(q);
    if (q == End || *q != '}') {
      Pending.resize(base);
      return nullptr;
    }
    auto object = std::make_unique<TKVJSON>(true);
    const size_t count = Pending.size() - base;
    object->Reserve(static_cast<int32_t>(count));
    for (size_t i = base; i < Pending.size(); ++i) object->AddItem(std::move(Pending[i]));
    object->NameIndex.Rebuild();
    Pending.resize(base);
    p = q + 1;
    return object;
  }

  std::unique_ptr<TlkJSONobjectmethod> ReadMember(const char*& p, int depth) {
    const char* q = p;
    SkipBlanks(q);
    if (q == End || *q != '"') return nullptr;
    auto member = std::make_unique<TlkJSONobjectmethod>();
    if (!ReadString(q, member->Name)) return nullptr;
    SkipBlanks(q);
    if (q == End || *q != ':') return nullptr;
    ++q;
    member->Value = ReadValue(q, depth);
    if (!member->Value) return nullptr;
    p = q;
    return member;
  }

  std::string Scratch;
  std::vector<std::unique_ptr<TKVCustomJSON>> Pending;
};

}  // namespace

std::u16string Utf8ToWide(std::string_view bytes) {
  std::u16string result;
  DecodeUtf8Into(bytes, result);
  return result;
}

std::string CodePointToUtf8(uint32_t codePoint) {
  std::string result;
  AppendUtf8(result, codePoint & 0xFFFF);
  return result;
}

std::string TKVJSONText::ToText(const TKVCustomJSON* value) {
  if (value == nullptr) return {};
  TTextBuffer buffer;
  WriteValue(buffer, value);
  return buffer.Text();
}

std::unique_ptr<TKVCustomJSON> TKVJSONText::FromText(std::string_view text) {
  if (text.empty()) return nullptr;
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    text.remove_prefix(3);
    if (text.empty()) return nullptr;
  }
  try {
    TJSONReader reader(text);
    const char* p = reader.Begin;
    return reader.ReadValue(p, 0);
  } catch (const TReadFailure&) {
    return nullptr;
  } catch (const std::exception&) {
    return nullptr;  // e.g. out of memory on a huge text: no value
  }
}

std::unique_ptr<TKVCustomJSON> TKVJSONStreamer::LoadFromFile(const std::string& fileName) {
  if (!FileExistsLenient(fileName)) return nullptr;
  std::unique_ptr<TFileStream> stream =
      OpenFileStreamRetrying(fileName, fmOpenRead | fmShareDenyNone);
  return LoadFromStream(stream.get());
}

std::unique_ptr<TKVCustomJSON> TKVJSONStreamer::LoadFromStream(TFileStream* stream) {
  if (stream == nullptr) return nullptr;
  return FromText(stream->ReadAll());
}

std::unique_ptr<TKVCustomJSON> TKVJSONStreamer::LoadFromStream(std::istream* stream) {
  if (stream == nullptr) return nullptr;
  std::string text{std::istreambuf_iterator<char>(*stream), std::istreambuf_iterator<char>()};
  return FromText(text);
}

void TKVJSONStreamer::SaveToFile(const TKVCustomJSON* value, const std::string& fileName) {
  if (value == nullptr) return;
  std::string text = ToText(value);
  TFileStream::Open(fileName, fmCreate)->Write(text);
}

void TKVJSONStreamer::SaveToStream(const TKVCustomJSON* value, TFileStream* stream) {
  if (value == nullptr || stream == nullptr) return;
  stream->Write(ToText(value));
}

void TKVJSONStreamer::SaveToStream(const TKVCustomJSON* value, std::ostream* stream) {
  if (value == nullptr || stream == nullptr) return;
  std::string text = ToText(value);
  stream->write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!*stream) throw EInOutError("Fehler beim Schreiben in den Datenstrom", EIO);
}

}  // namespace kv

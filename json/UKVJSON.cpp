#include "json/UKVJSON.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "json/UKVJSONPool.h"
#include "util/CodePage.h"
#include "util/Errors.h"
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

}  // namespace kv

/*
 * Converts variants, holds pooled UTF-8 text, and builds the JSON value tree. Containers keep
 * their children in fixed-size cells: a small non-container value is copied into its cell, and any
 * other value is held by a flagged reference. TJSONTree::Put and TakeOut move values in and out of
 * cells. Destroy, destroying delete and the TJSONFreeing drain free a value and everything under
 * it through an explicit pending list instead of recursion. Objects keep members as
 * TlkJSONobjectmethod cells, found by a linear scan or, when UseIndex is set, by a name index.
 * Node memory comes from JSONPoolAllocate and goes back through JSONPoolFree with the size of its
 * class.
 */
#include "json/UKVJSON.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include "json/UKVJSONPool.h"
#include "json/UKVJSONTree.h"
#include "util/CodePage.h"
#include "util/Errors.h"
#include "util/Settings.h"
#include "util/TextUtils.h"

namespace kv {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The alternative order the std::get calls below use: 0 null, 1 int32, 2 bool, 3 double, 4
// currency, 5 UTF-16 text, and from 6 on narrow text.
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
  // Parsed in long double so that "1e400" fails the range check instead of becoming infinity.
  long double value = 0;
  if (!TryStrToFloat(text, separator, value) ||
      std::fabs(value) > std::numeric_limits<double>::max())
    return false;
  result = static_cast<double>(value);
  return true;
}

// Folds only ASCII letters; any other byte must match exactly.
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

// Only the space character is trimmed, not tabs or line breaks.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string CurrencyToText(TCurrency value, char separator) {
  const bool negative = value.Value < 0;
  // The magnitude is negated in unsigned arithmetic, so the smallest int64 value does not
  // overflow.
  uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(value.Value) : static_cast<uint64_t>(value.Value);
  // Currency holds four fixed decimals. Example: Value -12345000 gives whole part 1234 and
  // fraction 5000, "5000" trimmed to "5", so the result is "-1234.5" with '.' as separator.
  std::string text = std::to_string(magnitude / 10000);
  uint64_t fraction = magnitude % 10000;
  if (fraction != 0) {
    char digits[5];
    // Zero-padded so that leading zeros survive: a fraction of 50 gives "0050", trimmed to "005",
    // so the text ends ".005".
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
  // Uses the current rounding mode, so under the default mode 2.5 gives 2 and 3.5 gives 4. The
  // negated range test also sends NaN to the error.
  long double rounded = std::nearbyint(value);
  if (!(rounded >= std::numeric_limits<int32_t>::min() &&
        rounded <= std::numeric_limits<int32_t>::max()))
    RaiseVarCast(v, "Integer");
  return static_cast<int32_t>(rounded);
}

std::string UnsignedToText(uint64_t value) {
  char buffer[24];
  // 24 bytes hold the at most 20 digits of a uint64_t, so the error result cannot be set.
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
  // Boolean counts as a number here, alongside integer, double and currency.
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
      // True converts to -1, the variant convention also used for integers below.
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
      // Parsed with the process decimal separator; text that is no number, or is out of double
      // range, raises EConvertError.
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
      // "True" and "False" match in any ASCII case with surrounding spaces; any other text must
      // parse as a number, and nonzero means true.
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
      // Currency is scaled down and then rounded: Value 25000 is 2.5, which gives 2.
      return RoundToInteger(static_cast<long double>(std::get<TCurrency>(v).Value) / 10000, v);
    case 5:
    case 6:
      // Text goes through VarToDouble first, so "3.7" becomes 4 and unparsable text raises the
      // Double error.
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
      // Null yields empty text rather than an error.
      return {};
  }
}

std::u16string VarToWide(const TVariant& v) {
  // UTF-16 text is returned as it is, avoiding a round trip through the code page.
  if (v.index() == 5) return std::get<std::u16string>(v);
  return AnsiToWide(VarToAnsi(v));
}

std::string FormatFloatGeneral(long double value, char separator) {
  // NaN, infinities and zero get fixed spellings before any digits are produced.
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
  // Scientific with 14 fraction digits gives 15 significant digits; one byte is held back for the
  // terminator written next.
  char* end =
      std::to_chars(buffer, buffer + sizeof buffer - 1, value, std::chars_format::scientific, 14)
          .ptr;
  *end = '\0';
  std::string digits;
  const char* p = buffer;
  for (; *p != 'e'; ++p)
    if (IsDigit(*p)) digits.push_back(*p);
  // Example: 0.00125 prints as "1.25000000000000e-03", so digits "125" and exponent -2, giving "0"
  // separator "00125", that is "0.00125".
  const int exponent = std::atoi(p + 1) + 1;  // value = 0.d1d2... x 10^exponent
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int n = static_cast<int>(digits.size());
  // Fixed notation for exponents -3 to 15. Example: 1e16 has digits "1" and exponent 17, so it
  // takes the scientific branch and prints "1E16".
  if (exponent >= -3 && exponent <= 15) {
    if (exponent <= 0) {
      text += '0';
      text += separator;
      text.append(static_cast<size_t>(-exponent), '0');
      text += digits;
    } else {
      // A non-whole value can round to a whole one: 123456789012345.67 gives 15 digits with
      // exponent 15, printed "123456789012346" with no separator.
      if (n <= exponent) {
        text += digits;
        text.append(static_cast<size_t>(exponent - n), '0');
      } else {
        // Example: 12.5 gives digits "125" and exponent 2, so "12", the separator, then "5".
        text.append(digits, 0, static_cast<size_t>(exponent));
        text += separator;
        text.append(digits, static_cast<size_t>(exponent));
      }
    }
  } else {
    // The exponent has no plus sign and no padding: 0.0000125 prints "1.25E-5".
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

TJSONText TJSONText::ViewOf(std::string_view utf8) {
  TJSONText text;
  // The size carries no kOwned bit, so the text only refers to the caller's bytes, which must
  // outlive it.
  text.Set(utf8.data(), static_cast<uint32_t>(utf8.size()));
  return text;
}

TJSONText TJSONText::CopyOf(std::string_view utf8) {
  TJSONText text;
  text.CopyFrom(utf8);
  return text;
}

void TJSONText::Assign(std::u16string_view text) {
  CopyFrom(WideToUtf8(text));
}

void TJSONText::CopyFrom(std::string_view utf8) {
  if (utf8.empty()) {
    Release();
    return;
  }
  // kOwned is a bit in the size field, so a size reaching it could not be stored.
  if (utf8.size() >= kOwned) throw std::bad_alloc();
  // Copied before the old bytes go: utf8 may lie in them.
  auto* block = static_cast<char*>(JSONPoolAllocate(utf8.size()));
  std::memcpy(block, utf8.data(), utf8.size());
  Release();
  Set(block, static_cast<uint32_t>(utf8.size()) | kOwned);
}

void TJSONText::Release() noexcept {
  // Only owned bytes go back to the pool, with the size they were allocated with; a view is just
  // dropped.
  if (OwnsBytes()) JSONPoolFree(const_cast<char*>(Data()), Size());
  Set(nullptr, 0);
}

std::u16string TJSONText::Wide() const {
  return Utf8ToWide(Utf8());
}

bool operator==(const TJSONText& a, std::u16string_view b) {
  // Compared as UTF-8, converting the wide side on every call.
  return a.Utf8() == WideToUtf8(b);
}

// --- Cells ---

namespace {

// what(T*) for the class a value records: kinds and sizes are class-level,
// so a null pointer of that class says which.
template <typename TWhat>
auto ForKind(TJSONClass cls, TWhat what) {
  switch (cls) {
    case TJSONClass::Number:
      return what(static_cast<TlkJSONnumber*>(nullptr));
    case TJSONClass::String:
      return what(static_cast<TlkJSONstring*>(nullptr));
    case TJSONClass::Boolean:
      return what(static_cast<TlkJSONboolean*>(nullptr));
    case TJSONClass::Null:
      return what(static_cast<TlkJSONnull*>(nullptr));
    case TJSONClass::List:
      return what(static_cast<TKVSONList*>(nullptr));
    case TJSONClass::Object:
      return what(static_cast<TKVJSON*>(nullptr));
    case TJSONClass::CustomList:
      return what(static_cast<TlkJSONcustomlist*>(nullptr));
    case TJSONClass::Member:
      return what(static_cast<TlkJSONobjectmethod*>(nullptr));
    default:
      return what(static_cast<TKVCustomJSON*>(nullptr));
  }
}

}  // namespace

size_t TJSONTree::ClassSize(TJSONClass cls) {
  return ForKind(cls, [](auto* kind) { return sizeof(*kind); });
}

unsigned char* TJSONTree::AllocateCells(TJSONClass cls, size_t count) {
  if (count == 0) return nullptr;
  // Rejects more than 67108863 cells before the size multiplication.
  if (count > std::numeric_limits<int32_t>::max() / 32) throw std::bad_alloc();
  return static_cast<unsigned char*>(JSONPoolAllocate(count * CellSize(cls)));
}

namespace {

using TPending = std::vector<TKVCustomJSON*>;

// Declared ahead because it and ReleaseInPlace call each other for a member's value slot.
void ReleaseCell(void* cell, TPending& pending);

// Frees what a value holds, leaving anything it refers to in pending; the
// value's own bytes stay.
void ReleaseInPlace(TKVCustomJSON* value, TPending& pending) {
  switch (value->ClassOf()) {
    case TJSONClass::String:
      // The text lives in raw cell bytes, so its destructor is run explicitly.
      static_cast<TlkJSONstring*>(value)->Value.~TJSONText();
      break;
    case TJSONClass::Member: {
      auto* member = static_cast<TlkJSONobjectmethod*>(value);
      member->Name.~TJSONText();
      ReleaseCell(TJSONTree::SlotCell(member->Value), pending);
      break;
    }
    default:
      break;
  }
}

void ReleaseCell(void* cell, TPending& pending) {
  const uint8_t flags = TJSONTree::Flags(cell);
  // An empty cell holds nothing. A reference cell's node is queued for the drain. An inline value
  // is released where it lies.
  if (flags & TJSONTree::kEmpty) return;
  if (flags & TJSONTree::kRef)
    pending.push_back(TJSONTree::Resolve(cell));
  else
    ReleaseInPlace(static_cast<TKVCustomJSON*>(cell), pending);
}

// Whether a value held inside a cell has nothing to free: so the common
// cells of a read tree are passed over without a call.
inline bool NothingToFree(const TKVCustomJSON* value) {
  switch (value->ClassOf()) {
    case TJSONClass::String:
      return !static_cast<const TlkJSONstring*>(value)->Value.OwnsBytes();
    case TJSONClass::Member:
      // A member always holds a name text and a value slot to release.
      return false;
    default:
      return true;
  }
}

// The cells of a container freed, and its text block; anything they refer to
// goes to pending.
void ReleaseCells(TlkJSONcustomlist& list, unsigned char*& cells, uint32_t& count,
                  uint32_t& capacity, TJSONArena*& arena, TPending& pending) {
  const size_t size = TJSONTree::CellSize(list.ClassOf());
  for (uint32_t i = 0; i < count; ++i) {
    auto* value = reinterpret_cast<TKVCustomJSON*>(cells + i * size);
    if (TJSONTree::Flags(value) != 0) {
      ReleaseCell(value, pending);
    } else if (value->ClassOf() == TJSONClass::Member) {
      auto* member = static_cast<TlkJSONobjectmethod*>(value);
      member->Name.~TJSONText();
      unsigned char* slot = TJSONTree::SlotCell(member->Value);
      if (TJSONTree::Flags(slot) != 0 || !NothingToFree(reinterpret_cast<TKVCustomJSON*>(slot)))
        ReleaseCell(slot, pending);
    } else if (!NothingToFree(value)) {
      ReleaseInPlace(value, pending);
    }
  }
  // The block is freed with capacity times cell size, the size it was allocated with, and the
  // arena is deleted too.
  if (cells != nullptr) JSONPoolFree(cells, capacity * size);
  cells = nullptr;
  count = capacity = 0;
  delete arena;
  arena = nullptr;
}

void DestroyNode(TKVCustomJSON* value) {
  switch (value->ClassOf()) {
    case TJSONClass::Object:
      static_cast<TKVJSON*>(value)->~TKVJSON();
      break;
    case TJSONClass::List:
    case TJSONClass::CustomList:
      static_cast<TlkJSONcustomlist*>(value)->~TlkJSONcustomlist();
      break;
    default:
      break;
  }
}

}  // namespace

// Containers are taken apart one at a time from a list of pending values, so
// that freeing a deep tree does not recurse once per level.
struct TJSONFreeing {
  static void Drain(TPending& pending) {
    while (!pending.empty()) {
      TKVCustomJSON* value = pending.back();
      pending.pop_back();
      const TJSONClass cls = value->ClassOf();
      if (TJSONTree::IsContainer(cls)) {
        auto* list = static_cast<TlkJSONcustomlist*>(value);
        // The cells are released, queuing any referred nodes, before the node's destructor runs
        // and its bytes go back to the pool.
        Release(*list, pending);
        DestroyNode(list);
      } else {
        ReleaseInPlace(value, pending);
      }
      JSONPoolFree(value, TJSONTree::ClassSize(cls));
    }
  }
  static void Release(TlkJSONcustomlist& list, TPending& pending) {
    ReleaseCells(list, list.Cells, list.Count, list.Capacity, list.Arena, pending);
  }
};

void TJSONTree::Destroy(void* cell) {
  // Frees what the cell holds but leaves its bytes as they are; each caller here then puts into it
  // or overwrites it.
  TPending pending;
  ReleaseCell(cell, pending);
  TJSONFreeing::Drain(pending);
}

void TJSONTree::Put(void* cell, size_t room, std::unique_ptr<TKVCustomJSON> value) {
  if (!value) {
    MakeEmpty(cell);
    return;
  }
  TKVCustomJSON* node = value.release();
  const TJSONClass cls = node->Class;
  const size_t size = ClassSize(cls);
  // Containers, values larger than the room and values that carry flags stay in their own node,
  // held by reference.
  if (IsContainer(cls) || size > room || node->Flags != 0) {
    MakeRef(cell, node);
    return;
  }
  // Moved inside byte by byte; the block it was made in goes back unfreed.
  std::memcpy(cell, static_cast<void*>(node), size);
  JSONPoolFree(node, size);
}

std::unique_ptr<TKVCustomJSON> TJSONTree::TakeOut(void* cell) {
  const uint8_t flags = Flags(cell);
  if (flags & kEmpty) return nullptr;
  // A referred node is handed over as it is; an inline value is copied into a new pool block. The
  // cell itself is not reset.
  if (flags & kRef) return std::unique_ptr<TKVCustomJSON>(Resolve(cell));
  const size_t size = ClassSize(static_cast<TKVCustomJSON*>(cell)->Class);
  void* node = JSONPoolAllocate(size);
  std::memcpy(node, cell, size);
  return std::unique_ptr<TKVCustomJSON>(static_cast<TKVCustomJSON*>(node));
}

// --- TJSONSlot ---

TJSONSlot::~TJSONSlot() {
  TJSONTree::Destroy(Bytes);
}

TJSONSlot& TJSONSlot::operator=(std::unique_ptr<TKVCustomJSON>&& value) {
  // The old value is freed before the new one goes into the same bytes.
  TJSONTree::Destroy(Bytes);
  TJSONTree::Put(Bytes, sizeof Bytes, std::move(value));
  return *this;
}

TKVCustomJSON* TJSONSlot::Referred() const {
  return TJSONTree::Resolve(Bytes);
}

// --- TKVCustomJSON ---

void* TKVCustomJSON::operator new(size_t size) {
  return JSONPoolAllocate(size);
}

void TKVCustomJSON::operator delete(TKVCustomJSON* value, std::destroying_delete_t) {
  // The node is freed through the drain, which runs DestroyNode for containers and returns the
  // bytes with the size of its class.
  TPending pending{value};
  TJSONFreeing::Drain(pending);
}

namespace {

// Objects set or append a member; everything else sets what ItemByKey finds.
template <typename MakeValue>
void SetByName(TKVCustomJSON& self, std::string_view name, const TVariant& value, MakeValue make) {
  if (self.ClassOf() == TJSONClass::Object) {
    auto& object = static_cast<TKVJSON&>(self);
    std::u16string wideName = AnsiToWide(name);
    // An existing member of any class is updated through SetValue, which converts and may raise;
    // only a missing name adds a member of the setter's kind.
    if (TKVCustomJSON* member = object.MemberByName(wideName))
      member->SetValue(value);
    else
      object.AddMember(wideName, make());
    return;
  }
  // On anything but an object a text key makes ItemByKey return the value itself, so a scalar
  // takes the value and a list ignores it.
  if (TKVCustomJSON* v = self.ItemByKey(std::string(name))) v->SetValue(value);
}

}  // namespace

void TKVCustomJSON::SetBooleanByName(std::string_view name, bool value) {
  SetByName(*this, name, value, [&] { return TlkJSONboolean::NewBoolean(value); });
}

void TKVCustomJSON::SetIntegerByName(std::string_view name, int32_t value) {
  SetByName(*this, name, value, [&] { return TlkJSONnumber::NewNumber(value); });
}

void TKVCustomJSON::SetCurrencyByName(std::string_view name, TCurrency value) {
  SetByName(*this, name, value, [&] {
    // Stored as a double-valued number: Value 15000 becomes 1.5.
    return TlkJSONnumber::NewNumber(static_cast<long double>(value.Value) / 10000);
  });
}

void TKVCustomJSON::SetDoubleByName(std::string_view name, double value) {
  SetByName(*this, name, value, [&] { return TlkJSONnumber::NewNumber(value); });
}

void TKVCustomJSON::SetStringByName(std::string_view name, std::string_view value) {
  SetByName(*this, name, std::string(value),
            [&] { return TlkJSONstring::NewString(AnsiToWide(value)); });
}

TVariant TKVCustomJSON::GetValue() const {
  switch (Class) {
    case TJSONClass::Number:
      // The long double number is narrowed to double in the variant.
      return static_cast<double>(static_cast<const TlkJSONnumber*>(this)->Value);
    case TJSONClass::String:
      return static_cast<const TlkJSONstring*>(this)->Value.Wide();
    case TJSONClass::Boolean:
      return static_cast<const TlkJSONboolean*>(this)->Value;
    default:
      return {};
  }
}

void TKVCustomJSON::SetValue(const TVariant& value) {
  switch (Class) {
    case TJSONClass::Number:
      static_cast<TlkJSONnumber*>(this)->Value = VarToDouble(value);
      break;
    case TJSONClass::String: {
      TJSONText& text = static_cast<TlkJSONstring*>(this)->Value;
      if (VarIsNull(value))
        text.clear();
      else
        text = VarToWide(value);
      break;
    }
    case TJSONClass::Boolean:
      static_cast<TlkJSONboolean*>(this)->Value = VarToBoolean(value);
      break;
    default:
      break;
  }
}

TKVCustomJSON* TKVCustomJSON::GetChild(int32_t index) const {
  if (!TJSONTree::IsContainer(Class)) return nullptr;
  const auto& list = static_cast<const TlkJSONcustomlist&>(*this);
  if (index < 0 || static_cast<uint32_t>(index) >= TJSONTree::Count(list)) return nullptr;
  // Resolve gives the node whether it lies inline or is referred to.
  return TJSONTree::Resolve(TJSONTree::Cell(list, static_cast<size_t>(index)));
}

int32_t TKVCustomJSON::GetCount() const {
  if (!TJSONTree::IsContainer(Class)) return 0;
  return static_cast<int32_t>(TJSONTree::Count(static_cast<const TlkJSONcustomlist&>(*this)));
}

TKVCustomJSON* TKVCustomJSON::ItemByKey(const TVariant& key) {
  if (Class == TJSONClass::Object) {
    auto& object = static_cast<TKVJSON&>(*this);
    if (VarIsNull(key)) return object.MemberByName(u"");
    if (VarIsText(key)) return object.MemberByName(VarToWide(key));
  }
  // A Boolean key counts as a number: True becomes -1 and finds nothing.
  if (TJSONTree::IsContainer(Class) && VarIsNumber(key)) {
    int32_t index = -1;
    try {
      index = VarToInteger(key);
    } catch (const EConvertError&) {
      return nullptr;  // a number beyond 32 bits is no position
    }
    return GetChild(index);
  }
  // Any other key, such as text on a list, returns the value itself.
  return this;
}

std::string TKVCustomJSON::GetStringByName(std::string_view name) {
  TKVCustomJSON* v = ItemByKey(std::string(name));
  if (v == nullptr) return {};
  return VarToAnsi(v->GetValue());
}

int32_t TKVCustomJSON::GetValueKind() const {
  return ForKind(Class,
                 [](auto* kind) { return std::remove_pointer_t<decltype(kind)>::ValueKind(); });
}

std::string TKVCustomJSON::GetValueKindName() const {
  return ForKind(Class,
                 [](auto* kind) { return std::remove_pointer_t<decltype(kind)>::ValueKindName(); });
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

std::unique_ptr<TlkJSONboolean> TlkJSONboolean::NewBoolean(bool value) {
  auto result = std::make_unique<TlkJSONboolean>();
  // The flag goes through the bool variant and VarToBoolean.
  result->SetValue(value);
  return result;
}

// --- TlkJSONcustomlist ---

TlkJSONcustomlist::~TlkJSONcustomlist() {
  TPending pending;
  TJSONFreeing::Release(*this, pending);
  TJSONFreeing::Drain(pending);
}

// Called after SetChild or DeleteItem changed what lies at the positions: the
// index names the members by position, so it is built anew.
static void ItemsReplaced(TlkJSONcustomlist& list) {
  if (list.ClassOf() != TJSONClass::Object) return;
  auto& object = static_cast<TKVJSON&>(list);
  // Rebuilt only when already built; an unbuilt index waits until AddMember passes the threshold.
  if (object.UseIndex && object.NameIndex.Built()) object.NameIndex.Rebuild();
}

void TKVCustomJSON::SetChild(int32_t index, std::unique_ptr<TKVCustomJSON>&& element) {
  if (!TJSONTree::IsContainer(Class)) return;
  auto& list = static_cast<TlkJSONcustomlist&>(*this);
  if (index < 0 || static_cast<uint32_t>(index) >= TJSONTree::Count(list)) return;
  unsigned char* cell = TJSONTree::Cell(list, static_cast<size_t>(index));
  TJSONTree::Destroy(cell);
  // The element's class need not match the container's; a node that does not fit the cell is held
  // by reference.
  TJSONTree::Put(cell, TJSONTree::CellSize(Class), std::move(element));
  ItemsReplaced(list);
}

TKVCustomJSON* TlkJSONcustomlist::NameAndItemAt(int32_t index, std::string& name) {
  if (ClassOf() == TJSONClass::Object) {
    const auto& object = static_cast<const TKVJSON&>(*this);
    name = WideToAnsi(object.MemberNameAt(index));
    return object.MemberAt(index);
  }
  // For lists the name is the position in decimal, such as "3".
  name = std::to_string(index);
  return GetChild(index);
}

void TlkJSONcustomlist::Reserve(int32_t count) {
  // Never shrinks: a count at or below capacity does nothing.
  if (count <= 0 || static_cast<uint32_t>(count) <= Capacity) return;
  const size_t size = TJSONTree::CellSize(ClassOf());
  unsigned char* grown = TJSONTree::AllocateCells(ClassOf(), static_cast<size_t>(count));
  // Cells move as raw bytes; reference cells keep pointing to the same nodes.
  if (Count != 0) std::memcpy(grown, Cells, Count * size);
  if (Cells != nullptr) JSONPoolFree(Cells, Capacity * size);
  Cells = grown;
  Capacity = static_cast<uint32_t>(count);
}

int32_t TlkJSONcustomlist::AddItem(std::unique_ptr<TKVCustomJSON> element) {
  if (!element) return -1;
  if (Count == Capacity) {
    if (Count >= static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) throw std::bad_alloc();
    // Capacity grows 0 to 4, then doubles (4 to 8 to 16), capped at INT32_MAX.
    Reserve(static_cast<int32_t>(std::min<uint64_t>(std::max<uint64_t>(4, uint64_t{Capacity} * 2),
                                                    std::numeric_limits<int32_t>::max())));
  }
  TJSONTree::Put(TJSONTree::Cell(*this, Count), TJSONTree::CellSize(ClassOf()), std::move(element));
  return static_cast<int32_t>(Count++);
}

void TlkJSONcustomlist::DeleteItem(int32_t index) {
  if (index < 0 || static_cast<uint32_t>(index) >= Count) return;
  const size_t size = TJSONTree::CellSize(ClassOf());
  unsigned char* cell = TJSONTree::Cell(*this, static_cast<size_t>(index));
  TJSONTree::Destroy(cell);
  // The last cell moves into the hole, so order changes: deleting position 1 of [a, b, c, d] gives
  // [a, d, c].
  if (static_cast<uint32_t>(index) + 1 != Count)
    std::memcpy(cell, TJSONTree::Cell(*this, Count - 1), size);
  --Count;
  ItemsReplaced(*this);
}

int32_t TlkJSONcustomlist::IndexOfItem(const TKVCustomJSON* element) const {
  for (uint32_t i = 0; i < Count; ++i)
    if (TJSONTree::Resolve(TJSONTree::Cell(*this, i)) == element) return static_cast<int32_t>(i);
  return -1;
}

namespace {

// The element the typed getters look at: by position, by member on objects.
const TKVCustomJSON* TypedElementAt(const TlkJSONcustomlist& list, int32_t index) {
  if (list.ClassOf() == TJSONClass::Object)
    return static_cast<const TKVJSON&>(list).MemberAt(index);
  return list.GetChild(index);
}

// The element taken as the class: nullptr stays nullptr, another class raises.
template <typename T>
const T* TakeAs(const TKVCustomJSON* element, TJSONClass cls) {
  if (element == nullptr) return nullptr;
  // A missing element gives the getter's default; an element of another class raises EInvalidCast.
  if (element->ClassOf() != cls) throw EInvalidCast("Ungültige Typumwandlung");
  return static_cast<const T*>(element);
}

}  // namespace

int32_t TlkJSONcustomlist::IntegerAt(int32_t index) const {
  const auto* e = TakeAs<TlkJSONnumber>(TypedElementAt(*this, index), TJSONClass::Number);
  if (e == nullptr) return 0;
  const long double value = e->Value;
  if (!std::isfinite(value)) return 0;
  long double t = std::trunc(value);
  // Beyond 32 bits the low 32 bits of the 64-bit truncation are kept.
  if (t >= 9.2e18L || t <= -9.2e18L) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(t)));
}

std::string TlkJSONcustomlist::StringAt(int32_t index) const {
  const auto* e = TakeAs<TlkJSONstring>(TypedElementAt(*this, index), TJSONClass::String);
  return e == nullptr ? std::string() : WideToAnsi(e->Value.Wide());
}

std::u16string TlkJSONcustomlist::WideStringAt(int32_t index) const {
  const auto* e = TakeAs<TlkJSONstring>(TypedElementAt(*this, index), TJSONClass::String);
  return e == nullptr ? std::u16string() : e->Value.Wide();
}

double TlkJSONcustomlist::DoubleAt(int32_t index) const {
  const auto* e = TakeAs<TlkJSONnumber>(TypedElementAt(*this, index), TJSONClass::Number);
  return e == nullptr ? 0.0 : static_cast<double>(static_cast<long double>(e->Value));
}

bool TlkJSONcustomlist::BooleanAt(int32_t index) const {
  const auto* e = TakeAs<TlkJSONboolean>(TypedElementAt(*this, index), TJSONClass::Boolean);
  return e != nullptr && e->Value;
}

// --- TKVJSON ---

int32_t TJSONTree::IndexOfMemberUtf8(const TKVJSON& object, std::string_view name) {
  // Without a built index the cells are scanned in 32-byte steps and the first inline member with
  // that name wins.
  if (object.UseIndex && object.NameIndex.Built()) return object.NameIndex.FindUtf8(name);
  for (uint32_t i = 0; i < object.Count; ++i) {
    const auto* item = reinterpret_cast<const TKVCustomJSON*>(object.Cells + i * 32);
    if (item->Flags == 0 && item->Class == TJSONClass::Member &&
        static_cast<const TlkJSONobjectmethod*>(item)->Name.Utf8() == name)
      return static_cast<int32_t>(i);
  }
  return -1;
}

void TJSONTree::MembersAdded(TKVJSON& object) {
  // Rebuilt only with UseIndex set and more than JSONIndexMinMembers members.
  if (object.UseIndex && object.Count > static_cast<uint32_t>(JSONIndexMinMembers))
    object.NameIndex.Rebuild();
}

int32_t TKVJSON::AddMember(std::u16string_view name, std::unique_ptr<TKVCustomJSON> value) {
  if (!value) return -1;
  const int32_t position = AddItem(std::make_unique<TlkJSONobjectmethod>(name, std::move(value)));
  if (!UseIndex) return position;
  // A built index takes the new name in place; otherwise the first member past the threshold
  // builds the whole index.
  if (NameIndex.Built()) {
    const auto* added = static_cast<const TlkJSONobjectmethod*>(GetChild(position));
    NameIndex.InsertUtf8(added->Name.Utf8(), position);
  } else if (position + 1 > JSONIndexMinMembers) {
    NameIndex.Rebuild();
  }
  return position;
}

int32_t TKVJSON::IndexOfMember(std::u16string_view name) const {
  return TJSONTree::IndexOfMemberUtf8(*this, WideToUtf8(name));
}

TKVCustomJSON* TKVJSON::MemberByName(std::u16string_view name) const {
  // An absent name gives -1, for which GetChild returns nullptr.
  const TKVCustomJSON* item = GetChild(IndexOfMember(name));
  // Only members can be found by name; anything else put into the object by
  // position has no name.
  if (item == nullptr || item->ClassOf() != TJSONClass::Member) return nullptr;
  return static_cast<const TlkJSONobjectmethod*>(item)->Value.get();
}

std::u16string TKVJSON::MemberNameAt(int32_t index) const {
  const TKVCustomJSON* item = GetChild(index);
  if (item == nullptr || item->ClassOf() != TJSONClass::Member) return {};
  return static_cast<const TlkJSONobjectmethod*>(item)->Name.Wide();
}

TKVCustomJSON* TKVJSON::MemberAt(int32_t index) const {
  const TKVCustomJSON* item = GetChild(index);
  if (item == nullptr || item->ClassOf() != TJSONClass::Member) return nullptr;
  const std::string_view name = static_cast<const TlkJSONobjectmethod*>(item)->Name.Utf8();
  // A member with an empty name yields nullptr here, although MemberByName can still find it.
  if (name.empty()) return nullptr;
  // The value of the first member bearing this name is returned, so a later duplicate name yields
  // the earlier member's value.
  const TKVCustomJSON* first = GetChild(TJSONTree::IndexOfMemberUtf8(*this, name));
  if (first == nullptr || first->ClassOf() != TJSONClass::Member) return nullptr;
  return static_cast<const TlkJSONobjectmethod*>(first)->Value.get();
}

}  // namespace kv

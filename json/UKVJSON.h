#pragma once
// JSON values as the assignment files and Korvesta's import documents need
// them: a small class tree (object, array, string, number, boolean, null)
// whose containers own their children, a name index for object members, and
// the compact UTF-8 text form with its lenient reader.
//
// Ownership: everything handed to AddItem, AddMember, AddElement or an
// in-range SetChild belongs to the container from then on; results of the
// lookups are raw pointers into the tree (nullptr when missing).
//
// Storage: a container keeps its elements side by side, scalars and object
// members inside those cells; objects and arrays stay where they were made
// and are referred to. So a pointer to an object or array stays valid as long
// as the tree does, while a pointer to a scalar or member stays valid only
// until its container gains, loses or replaces an element.
//
// Lookups never raise: a missing member, element or file gives nullptr, -1 or
// the empty text. Typed getters by position raise EInvalidCast when the element
// is of another class; SetValue on a number or Boolean raises EConvertError
// for a text that does not convert.
//
// 8-bit texts are in the process code page (util/CodePage.h); strings and
// names read and give UTF-16.

#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "json/UKVJSONPool.h"

namespace kv {

class TFileStream;

// --- Variant for scalar access ---

// A currency: a 64-bit integer scaled by 10000 (12.34 is 123400).
struct TCurrency {
  int64_t Value = 0;
  friend bool operator==(TCurrency, TCurrency) = default;
};

// Null, 32-bit integer, Boolean, 64-bit float, currency, UTF-16 text or
// 8-bit text.
using TVariant =
    std::variant<std::monostate, int32_t, bool, double, TCurrency, std::u16string, std::string>;

bool VarIsNull(const TVariant& v);
bool VarIsNumber(const TVariant& v);  // integer, Boolean, float, currency
bool VarIsText(const TVariant& v);    // UTF-16 or 8-bit text
// Conversions by the usual variant rules. A text is read as a decimal number
// with the locale's decimal separator; null and texts that are no number (or
// no Boolean) raise EConvertError. True is -1 as a number.
double VarToDouble(const TVariant& v);
bool VarToBoolean(const TVariant& v);
// Rounds to the nearest integer (halves to even); outside 32 bits raises.
int32_t VarToInteger(const TVariant& v);
// Null gives the empty text; numbers in the shortest general form with the
// locale's decimal separator, Booleans as "True" / "False".
std::u16string VarToWide(const TVariant& v);
std::string VarToAnsi(const TVariant& v);

// The general float format with precision 15: at most 15 significant digits,
// fixed notation for decimal exponents -3..15 (0.d1d2... x 10^E), else
// "d.dddE-x". The separator replaces ".".
std::string FormatFloatGeneral(long double value, char separator);

// --- Texts of the tree ---

// A string's or name's text, kept as UTF-8 with every UTF-16 code unit as its
// own sequence of one to three bytes (as WideToUtf8 writes it): so the UTF-16
// text comes back unchanged, byte order is code-unit order, and the writer
// copies the bytes. Either a view into the text block of the tree it was read
// into, or bytes of its own from the JSON pool. 12 bytes, aligned to 4, so
// that a value holding one fits in 16.
class TJSONText {
 public:
  TJSONText() = default;
  TJSONText(std::u16string_view text) { Assign(text); }
  TJSONText(const std::u16string& text) { Assign(text); }
  TJSONText(const char16_t* text) { Assign(std::u16string_view(text)); }
  TJSONText(const TJSONText& other) { CopyFrom(other.Utf8()); }
  TJSONText(TJSONText&& other) noexcept : SizeAndOwned(other.SizeAndOwned) {
    std::memcpy(Pointer, other.Pointer, sizeof Pointer);
    other.SizeAndOwned = 0;
  }
  ~TJSONText() {
    if (OwnsBytes()) Release();
  }
  TJSONText& operator=(const TJSONText& other) {
    if (this != &other) CopyFrom(other.Utf8());
    return *this;
  }
  TJSONText& operator=(TJSONText&& other) noexcept {
    if (this != &other) {
      Release();
      SizeAndOwned = other.SizeAndOwned;
      std::memcpy(Pointer, other.Pointer, sizeof Pointer);
      other.SizeAndOwned = 0;
    }
    return *this;
  }
  TJSONText& operator=(std::u16string_view text) {
    Assign(text);
    return *this;
  }
  TJSONText& operator=(const std::u16string& text) { return *this = std::u16string_view(text); }
  TJSONText& operator=(const char16_t* text) { return *this = std::u16string_view(text); }

  // Bytes in the form above that outlive the text: kept as a view.
  static TJSONText ViewOf(std::string_view utf8);
  // Bytes in the form above, copied.
  static TJSONText CopyOf(std::string_view utf8);

  std::string_view Utf8() const { return {Data(), Size()}; }
  std::u16string Wide() const;
  operator std::u16string() const { return Wide(); }
  bool empty() const { return Size() == 0; }
  void clear() { Release(); }
  bool OwnsBytes() const { return (SizeAndOwned & kOwned) != 0; }

  friend bool operator==(const TJSONText& a, const TJSONText& b) { return a.Utf8() == b.Utf8(); }
  friend bool operator==(const TJSONText& a, std::u16string_view b);

 private:
  static constexpr uint32_t kOwned = 0x80000000u;

  void Assign(std::u16string_view text);
  void CopyFrom(std::string_view utf8);
  void Release() noexcept;
  uint32_t Size() const { return SizeAndOwned & ~kOwned; }
  const char* Data() const {
    const char* data;
    std::memcpy(&data, Pointer, sizeof data);
    return data;
  }
  void Set(const char* data, uint32_t sizeAndOwned) {
    std::memcpy(Pointer, &data, sizeof data);
    SizeAndOwned = sizeAndOwned;
  }

  uint32_t SizeAndOwned = 0;
  uint32_t Pointer[2] = {0, 0};  // a const char*, in two halves for the alignment
};
static_assert(sizeof(TJSONText) == 12 && alignof(TJSONText) == 4);

// The 80-bit extended float form (x87: 64-bit mantissa with its leading bit,
// 15-bit exponent, sign; little-endian, 10 bytes) from a float by arithmetic
// and back, rounding to nearest-even where the other format is narrower. For
// T double and long double. NaNs keep their sign but not their payload.
template <typename T>
void EncodeExtended(T value, unsigned char (&bytes)[10]);
template <typename T>
T DecodeExtended(const unsigned char (&bytes)[10]);

// An 80-bit extended float in 12 bytes aligned to 4, so that a number fits
// in 16. Reads and assigns as long double: where that is the same format its
// bytes are copied, elsewhere (a 128-bit or 64-bit long double) converted, so
// the bytes held are the same on every platform.
class TJSONExtended {
 public:
  TJSONExtended() = default;
  TJSONExtended(long double value) { *this = value; }
  TJSONExtended& operator=(long double value) {
    if constexpr (kNative) {
      std::memcpy(Bits, &value, kBytes);
    } else {
      unsigned char bytes[kBytes];
      EncodeExtended(static_cast<TConverted>(value), bytes);
      std::memcpy(Bits, bytes, kBytes);
    }
    return *this;
  }
  operator long double() const {
    if constexpr (kNative) {
      long double value = 0;
      std::memcpy(&value, Bits, kBytes);
      return value;
    } else {
      unsigned char bytes[kBytes];
      std::memcpy(bytes, Bits, kBytes);
      return DecodeExtended<TConverted>(bytes);
    }
  }

  // Whether long double is this form in its first 10 bytes.
  static constexpr bool kNative =
      LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384 && std::endian::native == std::endian::little;

 private:
  // A long double that is a double converts as one.
  using TConverted =
      std::conditional_t<LDBL_MANT_DIG == DBL_MANT_DIG && LDBL_MAX_EXP == DBL_MAX_EXP, double,
                         long double>;
  static constexpr size_t kBytes = 10;  // 64-bit mantissa, sign and exponent
  uint32_t Bits[3] = {0, 0, 0};
};
static_assert(sizeof(TJSONExtended) == 12);

// --- Value classes ---

enum class TJSONClass : uint8_t {
  Custom,
  Number,
  String,
  Boolean,
  Null,
  CustomList,
  List,
  Member,
  Object
};

struct TJSONTree;

// The values have no virtual table: the class is recorded in the value, the
// operations below dispatch on it, and delete through any class of the tree
// frees by the recorded class.
class TKVCustomJSON {
 public:
  TKVCustomJSON() = default;
  ~TKVCustomJSON() = default;
  TKVCustomJSON(const TKVCustomJSON&) = delete;
  TKVCustomJSON& operator=(const TKVCustomJSON&) = delete;

  // Values come from the JSON pool (json/UKVJSONPool.h), not one heap block
  // each; they may be freed on any thread.
  static void* operator new(size_t size);
  static void operator delete(TKVCustomJSON* value, std::destroying_delete_t);

  // By-name setters: a scalar sets its own value, an array does nothing, an
  // object sets or appends a member.
  void SetBooleanByName(std::string_view name, bool value);
  void SetIntegerByName(std::string_view name, int32_t value);
  void SetCurrencyByName(std::string_view name, TCurrency value);
  void SetDoubleByName(std::string_view name, double value);
  void SetStringByName(std::string_view name, std::string_view value);

  // Null for all but the scalars; SetValue converts into the scalar's kind.
  TVariant GetValue() const;
  void SetValue(const TVariant& value);
  // Containers only: the element by position (on objects the member).
  TKVCustomJSON* GetChild(int32_t index) const;
  // Takes the element over only when the index is in range; otherwise the
  // caller's pointer is left untouched.
  void SetChild(int32_t index, std::unique_ptr<TKVCustomJSON>&& element);
  int32_t GetCount() const;
  // Objects look a text key up by name; containers give the element at a
  // number key; anything else answers the value itself.
  TKVCustomJSON* ItemByKey(const TVariant& key);

  // The value found by ItemByKey(name) as 8-bit text; empty when missing,
  // null or a container.
  std::string GetStringByName(std::string_view name);

  // Kind number and name: class-level as ValueKind()/ValueKindName() on each
  // class, and per instance through these.
  static int32_t ValueKind() { return 0; }
  static std::string ValueKindName() { return "js_Base"; }
  int32_t GetValueKind() const;
  std::string GetValueKindName() const;

  // Which class of the tree this is.
  TJSONClass ClassOf() const { return Class; }

 protected:
  explicit TKVCustomJSON(TJSONClass cls) : Class(cls) {}

 private:
  friend struct TJSONTree;
  friend class TJSONSlot;
  // What a cell holds: the value itself, a reference, or nothing.
  static constexpr uint8_t kHeld = 0;
  static constexpr uint8_t kRef = 1;
  static constexpr uint8_t kEmpty = 2;
  TJSONClass Class = TJSONClass::Custom;
  uint8_t Flags = kHeld;
  uint16_t Spare = 0;
};

class TlkJSONnumber : public TKVCustomJSON {
 public:
  TlkJSONnumber() : TKVCustomJSON(TJSONClass::Number) {}
  TJSONExtended Value;

  static std::unique_ptr<TlkJSONnumber> NewNumber(long double value);
  static int32_t ValueKind() { return 1; }
  static std::string ValueKindName() { return "js_Number"; }
};

class TlkJSONstring : public TKVCustomJSON {
 public:
  TlkJSONstring() : TKVCustomJSON(TJSONClass::String) {}
  TJSONText Value;

  static std::unique_ptr<TlkJSONstring> NewString(std::u16string_view value);
  static int32_t ValueKind() { return 2; }
  static std::string ValueKindName() { return "js_String"; }
};

class TlkJSONboolean : public TKVCustomJSON {
 public:
  TlkJSONboolean() : TKVCustomJSON(TJSONClass::Boolean) {}
  bool Value = false;

  static std::unique_ptr<TlkJSONboolean> NewBoolean(bool value);
  static int32_t ValueKind() { return 3; }
  static std::string ValueKindName() { return "js_Boolean"; }
};

class TlkJSONnull : public TKVCustomJSON {
 public:
  TlkJSONnull() : TKVCustomJSON(TJSONClass::Null) {}
  static int32_t ValueKind() { return 4; }
  static std::string ValueKindName() { return "js_Null"; }
};

// Where a member keeps its value: a scalar inside, anything larger referred
// to. get() gives the value (nullptr when there is none).
class TJSONSlot {
 public:
  TJSONSlot() {
    (::new (static_cast<void*>(Bytes)) TKVCustomJSON())->Flags = TKVCustomJSON::kEmpty;
  }
  ~TJSONSlot();
  TJSONSlot(const TJSONSlot&) = delete;
  TJSONSlot& operator=(const TJSONSlot&) = delete;
  // Takes the value over; nullptr empties the slot.
  TJSONSlot& operator=(std::unique_ptr<TKVCustomJSON>&& value);
  TKVCustomJSON* get() const {
    auto* value = reinterpret_cast<TKVCustomJSON*>(const_cast<unsigned char*>(Bytes));
    return value->Flags == TKVCustomJSON::kHeld ? value : Referred();
  }
  explicit operator bool() const { return get() != nullptr; }

 private:
  friend struct TJSONTree;
  TKVCustomJSON* Referred() const;
  alignas(8) unsigned char Bytes[16];
};

// One member of an object: a name and the value it owns.
class TlkJSONobjectmethod : public TKVCustomJSON {
 public:
  TlkJSONobjectmethod() : TKVCustomJSON(TJSONClass::Member) {}
  TlkJSONobjectmethod(std::u16string_view name, std::unique_ptr<TKVCustomJSON> value)
      : TKVCustomJSON(TJSONClass::Member), Name(name) {
    Value = std::move(value);
  }

  TJSONText Name;
  TJSONSlot Value;
};
static_assert(sizeof(TlkJSONobjectmethod) == 32);

class TJSONArena;

// The ordered, owning element list shared by arrays and objects: the elements
// lie side by side in one block of cells (16 bytes on arrays, 32 on objects,
// so that a member fits).
class TlkJSONcustomlist : public TKVCustomJSON {
 public:
  TlkJSONcustomlist() : TKVCustomJSON(TJSONClass::CustomList) {}
  ~TlkJSONcustomlist();
  TlkJSONcustomlist(const TlkJSONcustomlist&) = delete;
  TlkJSONcustomlist& operator=(const TlkJSONcustomlist&) = delete;

  // Name := the position as decimal text (on objects the member's name); the
  // element at that position (on objects MemberAt).
  TKVCustomJSON* NameAndItemAt(int32_t index, std::string& name);
  // nullptr gives -1 and adds nothing.
  int32_t AddItem(std::unique_ptr<TKVCustomJSON> element);
  // Frees the element; the last one moves into its place.
  void DeleteItem(int32_t index);
  int32_t IndexOfItem(const TKVCustomJSON* element) const;
  // Room for that many elements without further allocation.
  void Reserve(int32_t count);

  // Typed getters: a missing element gives 0, empty text or false; one of
  // another class raises EInvalidCast. On objects they look at MemberAt.
  int32_t IntegerAt(int32_t index) const;  // truncated toward zero
  std::string StringAt(int32_t index) const;
  std::u16string WideStringAt(int32_t index) const;
  double DoubleAt(int32_t index) const;
  bool BooleanAt(int32_t index) const;

 protected:
  explicit TlkJSONcustomlist(TJSONClass cls) : TKVCustomJSON(cls) {}

 private:
  friend struct TJSONTree;
  friend struct TJSONFreeing;
  uint32_t Count = 0;
  unsigned char* Cells = nullptr;
  uint32_t Capacity = 0;
  // The texts of a tree that was read, on its root only.
  TJSONArena* Arena = nullptr;
};

// A JSON array.
class TKVSONList : public TlkJSONcustomlist {
 public:
  TKVSONList() : TlkJSONcustomlist(TJSONClass::List) {}
  int32_t AddElement(std::unique_ptr<TKVCustomJSON> element) { return AddItem(std::move(element)); }
  static int32_t ValueKind() { return 5; }
  static std::string ValueKindName() { return "js_List"; }
};

// A node of the name index. The links are positions in the tree's node block
// (Bottom for none); the name is not copied: it is the one of the member at
// position Key in the object.
struct TlkBalNode {
  uint32_t Left = 0;
  uint32_t Right = 0;
  uint8_t Level = 0;
  int32_t Key = 0;
};
static_assert(sizeof(TlkBalNode) == 16);

// The name index of an object: an AA tree ordered by UTF-16 code units, with a
// sentinel Bottom (level 0, children itself) in place of every missing child.
// The nodes lie in one block, the sentinel first, made when the index is first
// built or inserted into; the tree compares against the names of its object's
// members, so those must not be renamed while indexed. There is no removal.
class TlkBalTree {
 public:
  explicit TlkBalTree(const TlkJSONcustomlist& owner) : Owner(owner) {}
  TlkBalTree(const TlkBalTree&) = delete;
  TlkBalTree& operator=(const TlkBalTree&) = delete;

  // Frees every node; the index stays in use (and finds nothing).
  void Clear();
  // The key stored for the name, or -1.
  int32_t Find(std::u16string_view name) const;
  // False (and nothing added) when the name is present already.
  bool Insert(std::u16string_view name, int32_t key);
  // Room for that many names without further allocation.
  void Reserve(size_t count);
  // Indexes the owner's members anew, each distinct name to the position of
  // its first member: what Insert on each in turn gives, built from the
  // sorted names at once.
  void Rebuild();
  // Whether the index was built (or inserted into) at all.
  bool Built() const { return Nodes != nullptr; }

  // The same on names in the tree's UTF-8 form.
  int32_t FindUtf8(std::string_view name) const;
  bool InsertUtf8(std::string_view name, int32_t key);

  static constexpr uint32_t Bottom = 0;
  uint32_t Root = Bottom;

  // A node by position; the sentinel exists once the index was built.
  const TlkBalNode& Node(uint32_t position) const { return (*Nodes)[position]; }
  // The name a node stands for: the member's at its Key, empty when there
  // is no member there.
  std::u16string NameOf(const TlkBalNode& node) const;

 private:
  using TNodes = std::vector<TlkBalNode, TJSONPoolAllocator<TlkBalNode>>;
  struct TFreeNodes {
    void operator()(TNodes* nodes) const;
  };

  std::string_view NameAt(int32_t key) const;
  uint32_t InsertAt(uint32_t at, std::string_view name, int32_t key, bool& added);
  uint32_t BuildLevel(uint32_t first, uint32_t count, uint8_t level);
  uint32_t Skew(uint32_t at);
  uint32_t Split(uint32_t at);
  TNodes& MadeNodes();

  const TlkJSONcustomlist& Owner;
  std::unique_ptr<TNodes, TFreeNodes> Nodes;
};

// A JSON object: members in insertion order. Duplicate names are kept;
// lookups find the first member of a name. With UseIndex, objects of more
// than JSONIndexMinMembers members look names up through the index, built
// when the object grows past that; smaller ones are scanned, which finds the
// same member.
class TKVJSON : public TlkJSONcustomlist {
 public:
  explicit TKVJSON(bool useIndex = true)
      : TlkJSONcustomlist(TJSONClass::Object), NameIndex(*this), UseIndex(useIndex) {}

  TlkBalTree NameIndex;
  bool UseIndex;

  // nullptr gives -1 and adds nothing; a name present already is appended
  // all the same.
  int32_t AddMember(std::u16string_view name, std::unique_ptr<TKVCustomJSON> value);
  int32_t IndexOfMember(std::u16string_view name) const;
  TKVCustomJSON* MemberByName(std::u16string_view name) const;
  std::u16string MemberNameAt(int32_t index) const;
  // The value of the first member with the name at that position (so an
  // empty name gives nullptr).
  TKVCustomJSON* MemberAt(int32_t index) const;

  static int32_t ValueKind() { return 6; }
  static std::string ValueKindName() { return "js_Object"; }
};

// Objects up to this many members are scanned for a name instead of indexed.
// See UKVJSONIndex.cpp for how it was chosen.
extern const int32_t JSONIndexMinMembers;

// --- Text form ---

// The character the locale uses in place of "." in numbers, copied once on
// first use. The JSON text always uses ".", whatever this is.
char JSONDecimalSeparator();

// Deeper containers than this make the reader answer nullptr.
inline constexpr int JSONMaxDepth = 1000;

// UTF-8 to UTF-16 as the JSON reader decodes it: one code unit per sequence
// of up to three bytes; any malformed sequence makes the whole result empty.
std::u16string Utf8ToWide(std::string_view bytes);
// Up to 0xFFFF, as one to three UTF-8 bytes.
std::string CodePointToUtf8(uint32_t codePoint);

class TKVJSONText {
 public:
  // One compact line of UTF-8 without whitespace; nullptr gives "".
  static std::string ToText(const TKVCustomJSON* value);
  // The first JSON value of the text, leniently read; nullptr when there is
  // none. Never raises for bad content.
  static std::unique_ptr<TKVCustomJSON> FromText(std::string_view text);
};

class TKVJSONStreamer : public TKVJSONText {
 public:
  // nullptr when the file does not exist or holds no JSON value; an existing
  // file that cannot be opened within the retries raises EInOutError.
  static std::unique_ptr<TKVCustomJSON> LoadFromFile(const std::string& fileName);
  // Reads from the stream's position to its end; nullptr stream gives nullptr.
  static std::unique_ptr<TKVCustomJSON> LoadFromStream(TFileStream* stream);
  static std::unique_ptr<TKVCustomJSON> LoadFromStream(std::istream* stream);
  // Creates or replaces the file (no folder is made, no retry); raises
  // EInOutError when it cannot be created. A nullptr value makes no file.
  static void SaveToFile(const TKVCustomJSON* value, const std::string& fileName);
  // The text at the stream's position, without BOM or line break. Nothing
  // happens for a nullptr value or stream.
  static void SaveToStream(const TKVCustomJSON* value, TFileStream* stream);
  static void SaveToStream(const TKVCustomJSON* value, std::ostream* stream);
};

}  // namespace kv

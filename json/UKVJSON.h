#pragma once
// JSON values as the assignment files and Korvesta's import documents need
// them: a small class tree (object, array, string, number, boolean, null)
// whose containers own their children, a name index for object members, and
// the compact UTF-8 text form with its lenient reader.
//
// Ownership: everything handed to AddItem, AddMember, AddElement or an
// in-range SetChild belongs to the container from then on; results of the
// lookups are raw pointers into the tree (nullptr when missing) and stay valid
// as long as the tree does. Freeing a value frees everything below it.
//
// Lookups never raise: a missing member, element or file gives nullptr, -1 or
// the empty text. Typed getters by position raise EInvalidCast when the element
// is of another class; SetValue on a number or Boolean raises EConvertError
// for a text that does not convert.
//
// 8-bit texts are in the process code page (util/CodePage.h); strings and
// names are held as UTF-16.

#include <algorithm>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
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

// UTF-16 text as strings, member names and index nodes hold it: up to seven
// code units in the text itself, longer ones in a block of the JSON pool (or
// the heap when long). Reads as std::u16string_view and std::u16string.
class TJSONText {
 public:
  TJSONText() = default;
  TJSONText(std::u16string_view text) { Assign(text); }
  TJSONText(const std::u16string& text) { Assign(text); }
  TJSONText(const char16_t* text) { Assign(std::u16string_view(text)); }
  TJSONText(const TJSONText& other) { Assign(other); }
  TJSONText(TJSONText&& other) noexcept : Long(other.Long) { other.Long = {}; }
  ~TJSONText() { Release(); }
  TJSONText& operator=(const TJSONText& other) {
    if (this != &other) Assign(other);
    return *this;
  }
  TJSONText& operator=(TJSONText&& other) noexcept {
    if (this != &other) {
      Release();
      Long = other.Long;
      other.Long = {};
    }
    return *this;
  }
  TJSONText& operator=(std::u16string_view text) {
    Assign(text);
    return *this;
  }
  TJSONText& operator=(const std::u16string& text) { return *this = std::u16string_view(text); }
  TJSONText& operator=(const char16_t* text) { return *this = std::u16string_view(text); }

  operator std::u16string_view() const { return View(); }
  operator std::u16string() const { return std::u16string(View()); }
  std::u16string_view View() const { return {data(), size()}; }
  const char16_t* data() const { return IsShort() ? Short.Units : Long.Units; }
  size_t size() const { return IsShort() ? Short.Tag & ~kShortFlag : Long.Size; }
  bool empty() const { return size() == 0; }
  void clear() { SetSize(0); }

  // Room for count units, contents undefined; SetSize says how many hold text.
  char16_t* Prepare(size_t count);
  void SetSize(size_t count) {
    if (IsShort())
      Short.Tag = static_cast<uint16_t>(kShortFlag | count);
    else
      Long.Size = static_cast<uint32_t>(count);
  }

  friend bool operator==(const TJSONText& a, const TJSONText& b) { return a.View() == b.View(); }
  friend bool operator==(const TJSONText& a, std::u16string_view b) { return a.View() == b; }

 private:
  static constexpr size_t kShortUnits = 7;
  static constexpr uint16_t kShortFlag = 0x8000;

  void Assign(std::u16string_view text);
  void Release() noexcept;
  // The flag lies in the top bits of Long.Capacity, which a block never
  // reaches.
  bool IsShort() const { return (Short.Tag & kShortFlag) != 0; }

  struct TLong {
    char16_t* Units = nullptr;
    uint32_t Size = 0;
    uint32_t Capacity = 0;
  };
  struct TShort {
    char16_t Units[kShortUnits];
    uint16_t Tag;  // kShortFlag | size
  };
  union {
    TLong Long{};
    TShort Short;
  };
};
static_assert(sizeof(TJSONText) == 16);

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

class TKVCustomJSON {
 public:
  TKVCustomJSON() = default;
  virtual ~TKVCustomJSON() = default;
  TKVCustomJSON(const TKVCustomJSON&) = delete;
  TKVCustomJSON& operator=(const TKVCustomJSON&) = delete;

  // Values come from the JSON pool (json/UKVJSONPool.h), not one heap block
  // each; they may be freed on any thread.
  static void* operator new(size_t size);
  static void operator delete(void* block, size_t size) noexcept;

  // By-name setters: on the base they set the value ItemByKey(name) finds, so
  // a scalar sets its own value and an array does nothing. Objects set or
  // append a member.
  virtual void SetBooleanByName(std::string_view name, bool value);
  virtual void SetIntegerByName(std::string_view name, int32_t value);
  virtual void SetCurrencyByName(std::string_view name, TCurrency value);
  virtual void SetDoubleByName(std::string_view name, double value);
  virtual void SetStringByName(std::string_view name, std::string_view value);

  virtual TVariant GetValue() const { return {}; }
  virtual void SetValue(const TVariant& /*value*/) {}
  virtual TKVCustomJSON* GetChild(int32_t /*index*/) const { return nullptr; }
  // Takes the element over only when the index is in range; otherwise the
  // caller's pointer is left untouched.
  virtual void SetChild(int32_t /*index*/, std::unique_ptr<TKVCustomJSON>&& /*element*/) {}
  virtual int32_t GetCount() const { return 0; }
  // The base answers the value itself.
  virtual TKVCustomJSON* ItemByKey(const TVariant& key);

  // The value found by ItemByKey(name) as 8-bit text; empty when missing,
  // null or a container.
  std::string GetStringByName(std::string_view name);

  // Kind number and name: class-level as ValueKind()/ValueKindName() on each
  // class, and per instance through these.
  static int32_t ValueKind() { return 0; }
  static std::string ValueKindName() { return "js_Base"; }
  virtual int32_t GetValueKind() const { return ValueKind(); }
  virtual std::string GetValueKindName() const { return ValueKindName(); }

  // Which class of the tree this is; the writer and the typed getters go by it.
  // Kept in the value itself, so that asking costs no call.
  TJSONClass ClassOf() const { return Class; }

  // Moves out the children that have children of their own; lets deep trees
  // be freed without recursion. Internal.
  virtual void ReleaseChildren(std::vector<std::unique_ptr<TKVCustomJSON>>& /*out*/) {}
  virtual bool HasChildren() const { return false; }

 protected:
  explicit TKVCustomJSON(TJSONClass cls) : Class(cls) {}

 private:
  const TJSONClass Class = TJSONClass::Custom;
};

class TlkJSONnumber : public TKVCustomJSON {
 public:
  TlkJSONnumber() : TKVCustomJSON(TJSONClass::Number) {}
  long double Value = 0;

  static std::unique_ptr<TlkJSONnumber> NewNumber(long double value);
  TVariant GetValue() const override { return static_cast<double>(Value); }
  void SetValue(const TVariant& value) override { Value = VarToDouble(value); }
  static int32_t ValueKind() { return 1; }
  static std::string ValueKindName() { return "js_Number"; }
  int32_t GetValueKind() const override { return ValueKind(); }
  std::string GetValueKindName() const override { return ValueKindName(); }
};

class TlkJSONstring : public TKVCustomJSON {
 public:
  TlkJSONstring() : TKVCustomJSON(TJSONClass::String) {}
  TJSONText Value;

  static std::unique_ptr<TlkJSONstring> NewString(std::u16string_view value);
  TVariant GetValue() const override { return std::u16string(Value); }
  void SetValue(const TVariant& value) override;
  static int32_t ValueKind() { return 2; }
  static std::string ValueKindName() { return "js_String"; }
  int32_t GetValueKind() const override { return ValueKind(); }
  std::string GetValueKindName() const override { return ValueKindName(); }
};

class TlkJSONboolean : public TKVCustomJSON {
 public:
  TlkJSONboolean() : TKVCustomJSON(TJSONClass::Boolean) {}
  bool Value = false;

  static std::unique_ptr<TlkJSONboolean> NewBoolean(bool value);
  TVariant GetValue() const override { return Value; }
  void SetValue(const TVariant& value) override { Value = VarToBoolean(value); }
  static int32_t ValueKind() { return 3; }
  static std::string ValueKindName() { return "js_Boolean"; }
  int32_t GetValueKind() const override { return ValueKind(); }
  std::string GetValueKindName() const override { return ValueKindName(); }
};

class TlkJSONnull : public TKVCustomJSON {
 public:
  TlkJSONnull() : TKVCustomJSON(TJSONClass::Null) {}
  static int32_t ValueKind() { return 4; }
  static std::string ValueKindName() { return "js_Null"; }
  int32_t GetValueKind() const override { return ValueKind(); }
  std::string GetValueKindName() const override { return ValueKindName(); }
};

// The ordered, owning element list shared by arrays and objects.
class TlkJSONcustomlist : public TKVCustomJSON {
 public:
  TlkJSONcustomlist() : TKVCustomJSON(TJSONClass::CustomList) {}
  ~TlkJSONcustomlist() override;

  TKVCustomJSON* GetChild(int32_t index) const override;
  void SetChild(int32_t index, std::unique_ptr<TKVCustomJSON>&& element) override;
  int32_t GetCount() const override { return static_cast<int32_t>(Items.size()); }
  // A number key gives the element at that position, anything else the list.
  TKVCustomJSON* ItemByKey(const TVariant& key) override;

  // Name := the position as decimal text.
  virtual TKVCustomJSON* NameAndItemAt(int32_t index, std::string& name);
  // nullptr gives -1 and adds nothing.
  int32_t AddItem(std::unique_ptr<TKVCustomJSON> element);
  // Frees the element; the last one moves into its place.
  void DeleteItem(int32_t index);
  int32_t IndexOfItem(const TKVCustomJSON* element) const;
  // Room for that many elements without further allocation.
  void Reserve(int32_t count) { Items.reserve(static_cast<size_t>(std::max(count, 0))); }

  // Typed getters: a missing element gives 0, empty text or false; one of
  // another class raises EInvalidCast.
  int32_t IntegerAt(int32_t index) const;  // truncated toward zero
  std::string StringAt(int32_t index) const;
  std::u16string WideStringAt(int32_t index) const;
  double DoubleAt(int32_t index) const;
  bool BooleanAt(int32_t index) const;

  void ReleaseChildren(std::vector<std::unique_ptr<TKVCustomJSON>>& out) override;
  bool HasChildren() const override { return !Items.empty(); }

 protected:
  // The element the typed getters look at: by position here, by member on
  // objects.
  virtual const TKVCustomJSON* TypedElementAt(int32_t index) const { return GetChild(index); }
  // Called after SetChild or DeleteItem changed what lies at the positions.
  virtual void ItemsReplaced() {}

  explicit TlkJSONcustomlist(TJSONClass cls) : TKVCustomJSON(cls) {}

  std::vector<std::unique_ptr<TKVCustomJSON>, TJSONPoolAllocator<std::unique_ptr<TKVCustomJSON>>>
      Items;

 private:
  friend struct TJSONWriterAccess;
  friend class TlkBalTree;
};

// A JSON array.
class TKVSONList : public TlkJSONcustomlist {
 public:
  TKVSONList() : TlkJSONcustomlist(TJSONClass::List) {}
  int32_t AddElement(std::unique_ptr<TKVCustomJSON> element) { return AddItem(std::move(element)); }
  static int32_t ValueKind() { return 5; }
  static std::string ValueKindName() { return "js_List"; }
  int32_t GetValueKind() const override { return ValueKind(); }
  std::string GetValueKindName() const override { return ValueKindName(); }
};

// One member of an object: a name and the value it owns.
class TlkJSONobjectmethod : public TKVCustomJSON {
 public:
  TlkJSONobjectmethod() : TKVCustomJSON(TJSONClass::Member) {}
  TlkJSONobjectmethod(std::u16string_view name, std::unique_ptr<TKVCustomJSON> value)
      : TKVCustomJSON(TJSONClass::Member), Value(std::move(value)), Name(name) {}

  std::unique_ptr<TKVCustomJSON> Value;
  TJSONText Name;

  void ReleaseChildren(std::vector<std::unique_ptr<TKVCustomJSON>>& out) override;
  bool HasChildren() const override { return Value && Value->HasChildren(); }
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
// The nodes lie in one block, the sentinel first; the tree compares against
// the names of its object's members, so those must not be renamed while
// indexed. There is no removal.
class TlkBalTree {
 public:
  explicit TlkBalTree(const TlkJSONcustomlist& owner) : Owner(owner) {}
  TlkBalTree(const TlkBalTree&) = delete;
  TlkBalTree& operator=(const TlkBalTree&) = delete;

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

  static constexpr uint32_t Bottom = 0;
  uint32_t Root = Bottom;

  // A node by position; the sentinel exists once a name was inserted.
  const TlkBalNode& Node(uint32_t position) const { return Nodes[position]; }
  // The name a node stands for: the member's at its Key, empty when there
  // is no member there.
  std::u16string_view NameOf(const TlkBalNode& node) const;

 private:
  std::u16string_view NameAt(int32_t key) const;
  uint32_t InsertAt(uint32_t at, std::u16string_view name, int32_t key, bool& added);
  uint32_t BuildLevel(uint32_t first, uint32_t count, uint8_t level);
  uint32_t Skew(uint32_t at);
  uint32_t Split(uint32_t at);

  const TlkJSONcustomlist& Owner;
  std::vector<TlkBalNode, TJSONPoolAllocator<TlkBalNode>> Nodes;
};

// A JSON object: members in insertion order, looked up by name through the
// index when UseIndex is set. Duplicate names are kept; lookups find the
// first member of a name.
class TKVJSON : public TlkJSONcustomlist {
 public:
  explicit TKVJSON(bool useIndex = true)
      : TlkJSONcustomlist(TJSONClass::Object), NameIndex(*this), UseIndex(useIndex) {}

  TlkBalTree NameIndex;
  bool UseIndex;

  void SetBooleanByName(std::string_view name, bool value) override;
  void SetIntegerByName(std::string_view name, int32_t value) override;
  void SetCurrencyByName(std::string_view name, TCurrency value) override;
  void SetDoubleByName(std::string_view name, double value) override;
  void SetStringByName(std::string_view name, std::string_view value) override;
  // A text key looks the member up by name (null counts as the empty name).
  TKVCustomJSON* ItemByKey(const TVariant& key) override;
  TKVCustomJSON* NameAndItemAt(int32_t index, std::string& name) override;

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
  int32_t GetValueKind() const override { return ValueKind(); }
  std::string GetValueKindName() const override { return ValueKindName(); }

 protected:
  const TKVCustomJSON* TypedElementAt(int32_t index) const override { return MemberAt(index); }
  // The index names the members by position, so it is built anew.
  void ItemsReplaced() override;

 private:
  template <typename MakeValue>
  void SetOrAdd(std::string_view name, const TVariant& value, MakeValue make);
};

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

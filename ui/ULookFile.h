#pragma once
// The look files shared with Korvesta's programs, as text: the six built-in
// looks and the parsed form of a look file. Plain C++.
//
// A line is split at every "<>": the key, then settings Prop=Value. A key
// without "." is a class name, one with "." is owner class + "." + component
// name. A setting counts only when it splits at "=" into exactly two pieces
// with a non-empty value. Lines end with CR LF, LF or CR; a NUL ends the file.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

struct TLookSetting {
  std::string Prop;  // a property name or a dotted path (Font.Name)
  std::string Value;
};
using TLookEntry = std::vector<TLookSetting>;

// A parsed look file: a class table and an instance table, sorted by key;
// keys compare byte by byte. Of several lines with the same key the first
// counts.
class TPropCache {
 public:
  void Parse(std::string_view text);
  const TLookEntry* FindClass(std::string_view className) const;
  const TLookEntry* FindInstance(std::string_view ownerDotName) const;
  const std::map<std::string, TLookEntry, std::less<>>& Classes() const { return ClassTable; }
  const std::map<std::string, TLookEntry, std::less<>>& Instances() const { return InstanceTable; }

 private:
  std::map<std::string, TLookEntry, std::less<>> ClassTable;
  std::map<std::string, TLookEntry, std::less<>> InstanceTable;
};

// The properties a look may set: those the built-in looks use. Any other
// setting in a look file is ignored, as a property the component lacks is.
enum class TLookValueKind { Color, Pixels, FontPoints, Text };
struct TLookProperty {
  std::string_view Path;
  TLookValueKind Kind;
};
// Color, Round, Font.Name, Font.Size, Font.Color, Background.Gradient.
const std::vector<TLookProperty>& LookProperties();
const TLookProperty* FindLookProperty(std::string_view path);
// A number for the kind: pixels 0 to 10,000, font sizes 1 to 200 points,
// colours unchanged.
int32_t ClampLookNumber(TLookValueKind kind, int32_t value);

// Look, scale and current-look files larger than this are not read.
inline constexpr int64_t MaxLookFileBytes = 64 << 10;

// The scale index for a window class from the scale file's lines: 0, 1 or 2
// (missing, not a number or out of range: 0; no line at all: 0).
int ScaleIndexOf(const class TStringList& lines, std::string_view className);

struct TBuiltInLook {
  const char* Name;  // file "LookAndFeel[" + Name + "].txt"
  std::string Text;  // 21 lines, each ending CR LF
};
// Pastell, Dark, Yellow, Brown, Darkblue, Pastell Round.
const std::vector<TBuiltInLook>& BuiltInLooks();

std::string LookFileName(std::string_view lookName);

}  // namespace kv

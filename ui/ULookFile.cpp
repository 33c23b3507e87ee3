/*
 * Builds the built-in looks and parses look files into a class table and an instance table. Parse
 * fills the tables from raw text, and FindClass and FindInstance answer key lookups from them. The
 * property list and ClampLookNumber limit which settings a look may set and the range of their
 * numbers. The same "<>" and "=" format is written by LookText for the six built-in looks, so
 * their text parses back through Parse.
 */
#include "ui/ULookFile.h"

#include <algorithm>

#include "ui/UColorNames.h"
#include "util/StringList.h"

namespace kv {
namespace {

// Returns one more part than there are separators, keeping empty parts: "a<>b<>" gives "a", "b"
// and "", and empty text gives one empty part.
std::vector<std::string_view> SplitAt(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) break;
    parts.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  parts.push_back(text.substr(start));
  return parts;
}

// The 21 lines of a built-in look with its own colours and roundings.
std::string LookText(const char* color, const char* fontColor, const char* round1,
                     const char* round2) {
  // The background colour goes into the panel, tree, rich edit and list box lines, and the font
  // colour only into the TDCChoiceEdit line.
  const std::string c = color, f = fontColor;
  const std::string lines[] = {
      "TDataGrid.SecondFont<>Font.Name=Tahoma<>Font.Size=10",
      "TDataGrid<>Font.Name=Tahoma<>Font.Size=10",
      "TDataGrid.Columns<>Font.Name=Tahoma<>Font.Size=10",
      "TDataGrid.Title<>Font.Name=Tahoma<>Font.Size=10",
      "TI_DBGrid<>Font.Name=Tahoma<>Font.Size=10",
      "TI_DBGrid.Columns<>Font.Name=Tahoma<>Font.Size=10",
      "TI_DBGrid.Title<>Font.Name=Tahoma<>Font.Size=10",
      std::string("TFlatButton<>Color=clGold<>Font.Name=Tahoma<>Round=") + round1,
      std::string("TFlatSpeedButton<>Color=clGold<>Font.Name=Tahoma<>Round=") + round2,
      "TTaskButton<>Color=clGold<>Font.Name=Verdana<>Font.Size=8",
      "TFlatPanel<>Color=clwhite<>Font.Name=Tahoma",
      "TPanel<>Color=" + c + "<>Font.Name=Tahoma",
      "TVirtualStringTree<>Color=" + c + "<>Font.Name=Tahoma",
      "TPopupMenu<>Font.Name=Tahoma",
      "TMenu<>Font.Name=Tahoma",
      "ToxPopupMenu<>Font.Name=Tahoma<>Color=clWhite<>Background.Gradient=clBtnShadow",
      "ToxMenu<>Font.Name=Tahoma<>Color=clWhite<>Background.Gradient=clBtnShadow",
      "TRichedit<>Color=" + c + "<>Font.Name=Tahoma",
      "TRichEditWithLinks<>Color=" + c + "<>Font.Name=Tahoma",
      "TListBox<>Color=" + c + "<>Font.Name=Tahoma",
      "TDCChoiceEdit<>Color=" + c + "<>Font.Name=Tahoma<>Font.Color=" + f,
  };
  std::string text;
  // Every line, the last included, gets CR LF, so the text ends with a line break.
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace

void TPropCache::Parse(std::string_view text) {
  ClassTable.clear();
  InstanceTable.clear();
  text = text.substr(0, text.find('\0'));
  std::size_t start = 0;
  // Each pass takes one line, up to the next CR or LF or the end of the text.
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // A CR directly followed by LF is one break: for "A\r\nB", end is 1 and start moves to 3, not
    // 2.
    if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++start;

    // parts[0] is the key; each later part is one setting, so "TMenu<>Font.Name=Tahoma" gives one
    // setting with Prop "Font.Name" and Value "Tahoma".
    const std::vector<std::string_view> parts = SplitAt(line, "<>");
    TLookEntry entry;
    for (std::size_t i = 1; i < parts.size(); ++i) {
      const std::vector<std::string_view> pieces = SplitAt(parts[i], "=");
      if (pieces.size() != 2 || pieces[1].empty()) continue;
      entry.push_back({std::string(pieces[0]), std::string(pieces[1])});
    }
    // The dot alone decides the table, so built-in keys such as "TDataGrid.Columns" land in the
    // instance table and are found only through an instance key.
    auto& table = parts[0].find('.') == std::string_view::npos ? ClassTable : InstanceTable;
    table.emplace(std::string(parts[0]), std::move(entry));
  }
}

const TLookEntry* TPropCache::FindClass(std::string_view className) const {
  const auto it = ClassTable.find(className);
  return it == ClassTable.end() ? nullptr : &it->second;
}

const TLookEntry* TPropCache::FindInstance(std::string_view ownerDotName) const {
  const auto it = InstanceTable.find(ownerDotName);
  return it == InstanceTable.end() ? nullptr : &it->second;
}

// Built on first call and kept for the run; only "Pastell Round" sets non-zero roundings (6 for
// TFlatButton, 3 for TFlatSpeedButton), with Pastell's colours.
const std::vector<TBuiltInLook>& BuiltInLooks() {
  static const std::vector<TBuiltInLook> looks = {
      {"Pastell", LookText("clwhite", "clblack", "0", "0")},
      {"Dark", LookText("ecDarkKaki", "clwhite", "0", "0")},
      {"Yellow", LookText("ecLightYellow", "clblack", "0", "0")},
      {"Brown", LookText("ecBrown", "clwhite", "0", "0")},
      {"Darkblue", LookText("ecDarkBlue", "clwhite", "0", "0")},
      {"Pastell Round", LookText("clwhite", "clblack", "6", "3")},
  };
  return looks;
}

const std::vector<TLookProperty>& LookProperties() {
  // Path views point into string literals, so the entries stay valid for the whole run.
  static const std::vector<TLookProperty> properties = {
      {"Color", TLookValueKind::Color},      {"Round", TLookValueKind::Pixels},
      {"Font.Name", TLookValueKind::Text},   {"Font.Size", TLookValueKind::FontPoints},
      {"Font.Color", TLookValueKind::Color}, {"Background.Gradient", TLookValueKind::Color},
  };
  return properties;
}

const TLookProperty* FindLookProperty(std::string_view path) {
  // Linear and case-sensitive: "font.name" matches nothing, and its setting is dropped.
  for (const TLookProperty& property : LookProperties()) {
    if (property.Path == path) return &property;
  }
  return nullptr;
}

// For example, Font.Size 0 becomes 1 and Round 20000 becomes 10000.
int32_t ClampLookNumber(TLookValueKind kind, int32_t value) {
  switch (kind) {
    case TLookValueKind::Pixels:
      return std::clamp<int32_t>(value, 0, 10000);
    case TLookValueKind::FontPoints:
      return std::clamp<int32_t>(value, 1, 200);
    default:
      return value;
  }
}

int ScaleIndexOf(const TStringList& lines, std::string_view className) {
  const std::string value = lines.Values(className);
  int32_t index = 0;
  // A colour name reads as a number too, but none gives an index above 0.
  if (value.empty() || !StringToColor(value, index) || index < 0 || index > 2) return 0;
  return index;
}

// "Dark" gives "LookAndFeel[Dark].txt".
std::string LookFileName(std::string_view lookName) {
  return "LookAndFeel[" + std::string(lookName) + "].txt";
}

}  // namespace kv

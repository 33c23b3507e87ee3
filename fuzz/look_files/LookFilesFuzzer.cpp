// Arbitrary bytes as a look file and as a scale file: the readers keep to
// the look file's rules, and what a look may set stays within its ranges.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/UColorNames.h"
#include "ui/ULookFile.h"
#include "util/StringList.h"

// Reads the bytes once as a look file and once as a scale file; any broken rule traps, otherwise
// the input passes with 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kv::TPropCache cache;
  cache.Parse(text);
  for (const auto* table : {&cache.Classes(), &cache.Instances()}) {
    for (const auto& [key, entry] : *table) {
      // A key must hold no CR, LF or NUL; the three-byte view is needed because a literal ending
      // in "\0" would otherwise stop at the NUL.
      if (key.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) __builtin_trap();
      for (const kv::TLookSetting& setting : entry) {
        if (setting.Value.empty() || setting.Prop.find('=') != std::string::npos ||
            setting.Value.find('=') != std::string::npos)
          __builtin_trap();
        const kv::TLookProperty* property = kv::FindLookProperty(setting.Prop);
        // An unknown property has no range to check.
        if (property == nullptr) continue;
        int32_t number = 0;
        // A value StringToColor refuses is taken as 0, so clamping is still exercised on it.
        if (!kv::StringToColor(setting.Value, number)) number = 0;
        const int32_t clamped = kv::ClampLookNumber(property->Kind, number);
        // Pixels must clamp into 0..10000 and font points into 1..200.
        if (property->Kind == kv::TLookValueKind::Pixels && (clamped < 0 || clamped > 10000))
          __builtin_trap();
        if (property->Kind == kv::TLookValueKind::FontPoints && (clamped < 1 || clamped > 200))
          __builtin_trap();
      }
    }
  }
  kv::TStringList lines;
  lines.SetText(text);
  // Exact, lower-case and empty names must each give an index from 0 to 2, whatever the text
  // holds.
  for (const char* name : {"TMain", "tmain", ""}) {
    const int index = kv::ScaleIndexOf(lines, name);
    if (index < 0 || index > 2) __builtin_trap();
  }
  return 0;
}

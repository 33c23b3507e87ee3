#pragma once
// An ordered list of 8-bit text lines with lookup in "name=value" lines.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

class TFileStream;

class TStringList {
 public:
  std::vector<std::string> Strings;

  int Count() const { return static_cast<int>(Strings.size()); }
  void Add(std::string line) { Strings.push_back(std::move(line)); }
  void Clear() { Strings.clear(); }
  const std::string& operator[](int index) const { return Strings[static_cast<size_t>(index)]; }

  // Every line followed by CR LF.
  std::string Text() const;
  // Replaces the lines: breaks at CR LF, LF or CR; a trailing break adds no line.
  void SetText(std::string_view text);

  // Index of the first line whose part before the first "=" equals the name
  // (ASCII case ignored), or -1.
  int IndexOfName(std::string_view name) const;
  // The value of that line, or the empty text.
  std::string Values(std::string_view name) const;

  // Reads the file's lines (a UTF-8 byte order mark is honoured); raises
  // EInOutError when the file cannot be read.
  void LoadFromFile(const std::string& path);
  void LoadFromStream(TFileStream& stream);
  // Reads at most maxBytes (EInOutError past them).
  void LoadFromStream(TFileStream& stream, int64_t maxBytes);
};

}  // namespace kv

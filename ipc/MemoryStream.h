#pragma once
// An in-memory byte stream with a position, as the value storage and the
// message framing use it. Reads never go past the end; writes past the end
// grow the stream.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

class TMemoryStream {
 public:
  // Reads up to count bytes from the position; returns how many were read.
  size_t Read(void* buffer, size_t count);
  // Writes at the position, overwriting or growing the stream.
  void Write(const void* buffer, size_t count);
  void Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }

  int64_t Size() const { return static_cast<int64_t>(Bytes.size()); }
  int64_t Position() const { return Pos; }
  // Clamped to [0, Size()].
  void SetPosition(int64_t position);
  void Clear();

  // The whole content, independent of the position.
  const std::string& Memory() const { return Bytes; }

 private:
  std::string Bytes;
  int64_t Pos = 0;
};

}  // namespace kv

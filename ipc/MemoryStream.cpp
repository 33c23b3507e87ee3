/*
 * Keeps bytes in a string with one read/write position that Read and Write advance. SetPosition
 * clamps that position, so it never exceeds Size.
 */
#include "ipc/MemoryStream.h"

#include <algorithm>
#include <cstring>

namespace kv {

size_t TMemoryStream::Read(void* buffer, size_t count) {
  // Cannot underflow, since Pos always lies within [0, Size()].
  const size_t available = Bytes.size() - static_cast<size_t>(Pos);
  const size_t n = std::min(count, available);
  if (n > 0) std::memcpy(buffer, Bytes.data() + Pos, n);
  Pos += static_cast<int64_t>(n);
  return n;
}

void TMemoryStream::Write(const void* buffer, size_t count) {
  if (count == 0) return;
  const size_t at = static_cast<size_t>(Pos);
  // Writing never leaves a gap, since the position cannot pass the end.
  if (at + count > Bytes.size()) Bytes.resize(at + count);
  std::memcpy(Bytes.data() + at, buffer, count);
  Pos += static_cast<int64_t>(count);
}

void TMemoryStream::SetPosition(int64_t position) {
  Pos = std::clamp<int64_t>(position, 0, Size());
}

void TMemoryStream::Clear() {
  Bytes.clear();
  Pos = 0;
}

}  // namespace kv

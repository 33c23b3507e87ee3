// Arbitrary bytes as a received storage: every lookup must stay inside them,
// and a name found once must read the same from the index.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ipc/StreamStorage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kv::TStreamStorage storage;
  storage.Stream().Write(data, size);
  storage.Stream().SetPosition(0);
  // Names Korvesta's answers use, plus one taken from the input itself.
  std::u16string own;
  for (size_t i = 0; i + 1 < size && i < 8; i += 2)
    own.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  for (const std::u16string& name : {std::u16string(u"DATA"), own, std::u16string(u"COMMAND")}) {
    const std::u16string first = storage.ReadWideString(name);
    if (storage.ReadWideString(name) != first) __builtin_trap();
    if (storage.ScanPosition() > static_cast<int64_t>(size)) __builtin_trap();
  }
  return 0;
}

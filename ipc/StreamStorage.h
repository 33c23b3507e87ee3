#pragma once
// Named, typed values in one contiguous byte stream: the payload of every
// message exchanged with Korvesta, so its layout is a wire format. Each entry
// is: name length (int32, bytes), name (UTF-16LE), value size (int64), value.
// Values carry no type tag; writer and reader agree on the kind by name.
//
// Received bytes are written straight into Stream() and indexed lazily: a
// lookup scans from the scan position only as far as it needs. A scan never
// reads outside the bytes: an entry that is cut off or has a negative or
// overlong size ends the entries there.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ipc/MemoryStream.h"

namespace kv {

class TStreamStorage {
 public:
  TStreamStorage();

  // An empty name writes nothing, and so does an empty text. A name already
  // in the index raises EKVError "Value with name "%s" already exists".
  void WriteBoolean(std::u16string_view name, bool value);
  void WriteInteger(std::u16string_view name, int32_t value);
  void WriteWideString(std::u16string_view name, std::u16string_view value);

  // The text value, or the empty text when there is no such entry.
  std::u16string ReadWideString(std::u16string_view name);
  // The raw value bytes of an entry, whatever its kind; false when absent.
  bool ReadValueBytes(std::u16string_view name, std::string& value);

  // The underlying stream, for the message framing to copy out and fill in.
  TMemoryStream& Stream() { return Bytes; }

  // Bounds of a scan over received bytes: at most MaxEntries entries, and
  // none after ScanDeadline (when set); past either the rest counts as no
  // entries and ScanCutShort tells so. Korvesta's answers hold a handful.
  static constexpr size_t MaxEntries = 10000;
  std::optional<std::chrono::steady_clock::time_point> ScanDeadline;
  bool ScanCutShort = false;

  int64_t ScanPosition() const { return ScanPos; }
  size_t IndexedCount() const { return NameIndex.size(); }

 private:
  void BeginEntry(std::u16string_view name);
  // Leaves the stream at the first value byte and returns the value size,
  // or -1 when the name is absent.
  int64_t Locate(std::u16string_view name);

  int64_t ScanPos = 0;
  size_t Scanned = 0;  // entries scanned so far
  TMemoryStream Bytes;
  // Name to the stream position of the entry's value-size field.
  std::unordered_map<std::u16string, int64_t> NameIndex;
};

}  // namespace kv

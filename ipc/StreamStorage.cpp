/*
 * Keeps named values in one byte stream of entries: a 4-byte name length in bytes, the UTF-16LE
 * name, an 8-byte value size, then the value bytes, all little-endian. Writers append entries and
 * record each name in NameIndex. A reader looks the name up there first; otherwise it scans onward
 * from ScanPos and indexes each entry it passes, so the next lookup resumes where that scan
 * stopped. The scan stops at MaxEntries entries or ScanDeadline.
 */
#include "ipc/StreamStorage.h"

#include <algorithm>

#include "util/CodePage.h"
#include "util/Errors.h"

namespace kv {
namespace {

constexpr size_t kIndexBuckets = 50;

// Writes the low width bytes of value, lowest first; for example, width 4 with 6 gives 06 00 00
// 00.
void PutLE(TMemoryStream& stream, uint64_t value, int width) {
  unsigned char bytes[8];
  for (int i = 0; i < width; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  stream.Write(bytes, static_cast<size_t>(width));
}

// Fails, leaving value unchanged, when fewer than width bytes remain.
bool GetLE(TMemoryStream& stream, int64_t& value, int width) {
  unsigned char bytes[8];
  if (stream.Read(bytes, static_cast<size_t>(width)) != static_cast<size_t>(width)) return false;
  uint64_t v = 0;
  for (int i = 0; i < width; ++i) v |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  // Sign-extend the 4-byte name length.
  if (width == 4) v = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v)));
  // With width 4, bytes FF FF FF FF give -1 rather than 4294967295, which Locate's nameLength >= 0
  // check rejects.
  value = static_cast<int64_t>(v);
  return true;
}

void PutWide(TMemoryStream& stream, std::u16string_view text) {
  for (char16_t unit : text) PutLE(stream, unit, 2);
}

// Pairs bytes low byte first into UTF-16 units; a trailing odd byte is dropped, so 3 bytes give 1
// unit.
std::u16string ToWide(const std::string& bytes) {
  std::u16string text(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                    static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  return text;
}

}  // namespace

TStreamStorage::TStreamStorage() : NameIndex(kIndexBuckets) {}

void TStreamStorage::BeginEntry(std::u16string_view name) {
  std::u16string key(name);
  // The index also holds names found by scanning, so a name already read from the stored bytes
  // counts as existing.
  if (NameIndex.contains(key))
    throw EKVError("Value with name \"" + WideToAnsi(name) + "\" already exists");
  // Entries always go at the end, whatever position an earlier read left.
  Bytes.SetPosition(Bytes.Size());
  PutLE(Bytes, static_cast<uint64_t>(2 * name.size()), 4);
  PutWide(Bytes, name);
  // The index points at the size field, which Locate reads next.
  NameIndex.emplace(std::move(key), Bytes.Position());
}

void TStreamStorage::WriteBoolean(std::u16string_view name, bool value) {
  // An empty name writes nothing, so reading it back finds no entry.
  if (name.empty()) return;
  BeginEntry(name);
  PutLE(Bytes, 1, 8);
  PutLE(Bytes, value ? 1 : 0, 1);
  ScanPos = Bytes.Position();
}

void TStreamStorage::WriteInteger(std::u16string_view name, int32_t value) {
  if (name.empty()) return;
  BeginEntry(name);
  PutLE(Bytes, 4, 8);
  PutLE(Bytes, static_cast<uint32_t>(value), 4);
  ScanPos = Bytes.Position();
}

void TStreamStorage::WriteWideString(std::u16string_view name, std::u16string_view value) {
  if (name.empty() || value.empty()) return;
  BeginEntry(name);
  // The size is in bytes, so "ab" gives 4.
  PutLE(Bytes, 2 * value.size(), 8);
  PutWide(Bytes, value);
  ScanPos = Bytes.Position();
}

int64_t TStreamStorage::Locate(std::u16string_view name) {
  const std::u16string key(name);
  int64_t size = 0;
  // An indexed name costs no scan.
  if (auto it = NameIndex.find(key); it != NameIndex.end()) {
    Bytes.SetPosition(it->second);
    return GetLE(Bytes, size, 8) ? size : -1;
  }
  Bytes.SetPosition(ScanPos);
  for (; Bytes.Position() < Bytes.Size(); ++Scanned) {
    const int64_t entryStart = Bytes.Position();
    // Counted per entry, not per name: empty or repeated names cost as much.
    if (Scanned >= MaxEntries ||
        (ScanDeadline && Scanned % 256 == 0 && std::chrono::steady_clock::now() >= *ScanDeadline)) {
      // ScanCutShort marks a search stopped by a limit rather than by the end of the bytes; the
      // clock is read only on every 256th entry.
      ScanCutShort = true;
      return -1;
    }
    int64_t nameLength = 0;
    std::string nameBytes;
    // The length must fit in the bytes left, so a huge or negative length cannot drive the resize.
    bool sound = GetLE(Bytes, nameLength, 4) && nameLength >= 0 &&
                 nameLength <= Bytes.Size() - Bytes.Position();
    if (sound) {
      nameBytes.resize(static_cast<size_t>(nameLength));
      Bytes.Read(nameBytes.data(), nameBytes.size());
    }
    const int64_t sizeAt = Bytes.Position();
    sound = sound && GetLE(Bytes, size, 8) && size >= 0 && size <= Bytes.Size() - Bytes.Position();
    if (!sound) {
      // Damaged or cut-off data: nothing from here on counts as an entry.
      Bytes.SetPosition(entryStart);
      return -1;
    }
    std::u16string entryName = ToWide(nameBytes);
    // try_emplace keeps the first position seen, so for a repeated name lookups find the earlier
    // entry.
    NameIndex.try_emplace(entryName, sizeAt);
    // Returns with the position at the value's first byte.
    if (entryName == key) return size;
    Bytes.SetPosition(Bytes.Position() + size);
  }
  return -1;
}

bool TStreamStorage::ReadValueBytes(std::u16string_view name, std::string& value) {
  const int64_t size = Locate(name);
  bool found = size >= 0;
  value.clear();
  if (found) {
    // Entries written or scanned here always lie inside the bytes; the clamp
    // only guards the read itself.
    value.resize(static_cast<size_t>(std::min(size, Bytes.Size() - Bytes.Position())));
    Bytes.Read(value.data(), value.size());
  }
  // ScanPos only moves forward, so reading an early indexed entry does not send the next scan
  // back.
  ScanPos = std::max(ScanPos, Bytes.Position());
  return found;
}

std::u16string TStreamStorage::ReadWideString(std::u16string_view name) {
  std::string value;
  // A missing name gives an empty string, the same as an empty value.
  if (!ReadValueBytes(name, value)) return {};
  return ToWide(value);
}

}  // namespace kv

/*
 * Tests TStreamStorage, which keeps named values in one byte stream. Each entry is a four-byte
 * name length counted in bytes, then the UTF-16 name low byte first, then an eight-byte value size
 * and the value bytes, laid out as Entry builds them. Writes append entries, skip an empty name or
 * empty text, and raise on a name already present. Reads of received bytes scan entries only as
 * far as the asked name and keep what they pass in an index. The scan stops at a damaged entry,
 * after MaxEntries names, or once ScanDeadline has passed.
 */
#include "ipc/StreamStorage.h"

#include <gtest/gtest.h>

#include "IpcTestSupport.h"
#include "util/Errors.h"

namespace kv {
namespace {
using namespace std::string_literals;

using test::Bytes;
using test::Hex;

const std::string& Content(TStreamStorage& s) {
  // Gives the stream's whole memory whatever its position, so tests can compare every byte
  // written.
  return s.Stream().Memory();
}

// A storage holding received bytes, as the client fills it.
void Receive(TStreamStorage& s, const std::string& bytes) {
  s.Stream().Write(bytes);
  // Rewinds after writing, so the storage holds the bytes with its position at their start, as
  // received data would be.
  s.Stream().SetPosition(0);
}

std::string Entry(std::u16string_view name, const std::string& value) {
  // The name length is the byte count, twice the UTF-16 units, kept to the first four bytes of
  // Int64Bytes, while the value size keeps all eight. For A with alpha the entry is 4 + 2 + 8 + 10
  // = 24 bytes.
  std::string out = test::Int64Bytes(static_cast<int64_t>(2 * name.size())).substr(0, 4);
  for (char16_t c : name) out += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  return out + test::Int64Bytes(static_cast<int64_t>(value.size())) + value;
}

std::string Utf16(std::u16string_view text) {
  std::string out;
  // Low byte first, matching the names Entry writes.
  for (char16_t c : text) out += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  return out;
}

TEST(StreamStorage, IntegerEntryLayout) {
  TStreamStorage s;
  // INDEX is five units, ten bytes, so 4 + 10 + 8 leaves four of the 26 bytes for the integer
  // value.
  s.WriteInteger(u"INDEX", -1);
  EXPECT_EQ(Hex(Content(s)),
            "0A 00 00 00 49 00 4E 00 44 00 45 00 58 00 04 00 00 00 00 00 00 00 FF FF FF FF");
}

TEST(StreamStorage, ValueRequestBodyIs85Bytes) {
  TStreamStorage s;
  s.WriteWideString(u"COMMAND", u"DBPATH");
  s.WriteInteger(u"INDEX", -1);
  s.WriteBoolean(u"SYNC", true);
  const std::string expected = Bytes(
      "0E 00 00 00 43 00 4F 00 4D 00 4D 00 41 00 4E 00 44 00"
      "0C 00 00 00 00 00 00 00 44 00 42 00 50 00 41 00 54 00 48 00"  // 38
      "0A 00 00 00 49 00 4E 00 44 00 45 00 58 00"
      "04 00 00 00 00 00 00 00 FF FF FF FF"                               // 26
      "08 00 00 00 53 00 59 00 4E 00 43 00 01 00 00 00 00 00 00 00 01");  // 21
  // 38 = 4 + 14 for COMMAND + 8 + 12 for DBPATH, and 26 is as for the integer entry. 21 = 4 + 8
  // for SYNC + 8 + 1, so the boolean value is a single byte.
  ASSERT_EQ(expected.size(), 85u);
  EXPECT_EQ(Hex(Content(s)), Hex(expected));
  // Reads work on data the storage wrote itself, not only on received bytes.
  EXPECT_EQ(s.ReadWideString(u"COMMAND"), u"DBPATH");
}

TEST(StreamStorage, EmptyNameOrTextWritesNothing) {
  TStreamStorage s;
  // Each of these three writes has an empty name or empty text, so none adds bytes.
  s.WriteWideString(u"DATA", u"");
  s.WriteInteger(u"", 5);
  s.WriteBoolean(u"", true);
  EXPECT_EQ(Content(s).size(), 0u);
  EXPECT_EQ(s.ReadWideString(u"DATA"), u"");
  s.WriteWideString(u"DATA", u"x");  // the empty write left no trace in the index
  EXPECT_EQ(s.ReadWideString(u"DATA"), u"x");
}

TEST(StreamStorage, DuplicateNameRaisesAndKeepsStream) {
  TStreamStorage s;
  s.WriteInteger(u"INDEX", -1);
  try {
    s.WriteBoolean(u"INDEX", true);
    FAIL() << "no error";
  } catch (const EKVError& e) {
    EXPECT_STREQ(e.what(), "Value with name \"INDEX\" already exists");
  }
  // 26 bytes is the first integer entry alone, so the refused write appended nothing.
  EXPECT_EQ(Content(s).size(), 26u);
  // Case matters: a different name.
  EXPECT_NO_THROW(s.WriteInteger(u"index", 1));
}

TEST(StreamStorage, ReceivedDataIsIndexedLazily) {
  TStreamStorage s;
  const std::string a = Entry(u"A", Utf16(u"alpha"));
  const std::string b = Entry(u"B", Utf16(u"beta"));
  const std::string c = Entry(u"C", Utf16(u"gamma"));
  Receive(s, a + b + c);
  EXPECT_EQ(s.ReadWideString(u"A"), u"alpha");
  EXPECT_EQ(s.IndexedCount(), 1u);  // only as far as needed
  // The scan stops right after the entry it was asked for, here 24 bytes in.
  EXPECT_EQ(s.ScanPosition(), static_cast<int64_t>(a.size()));
  // Reading C scans past B too and indexes it on the way, which makes the count three.
  EXPECT_EQ(s.ReadWideString(u"C"), u"gamma");
  EXPECT_EQ(s.IndexedCount(), 3u);
  const int64_t scanned = s.ScanPosition();
  EXPECT_EQ(scanned, static_cast<int64_t>((a + b + c).size()));
  EXPECT_EQ(s.ReadWideString(u"B"), u"beta");  // from the index, no rescan
  EXPECT_EQ(s.ScanPosition(), scanned);
  EXPECT_EQ(s.ReadWideString(u"a"), u"");  // names are case-sensitive
  EXPECT_EQ(s.ReadWideString(u"MISSING"), u"");
}

TEST(StreamStorage, OddValueSizeDropsLastByte) {
  TStreamStorage s;
  // T's value is three bytes: the first two form the unit A and the odd third is dropped. Yet the
  // scan still steps all three bytes to reach N.
  Receive(s, Entry(u"T", "A\0B"s) + Entry(u"N", Utf16(u"n")));
  EXPECT_EQ(s.ReadWideString(u"T"), u"A");
  EXPECT_EQ(s.ReadWideString(u"N"), u"n");
}

// Received data that is cut off or lies about its sizes: the sound entries
// before stay readable, nothing is read outside the bytes.
TEST(StreamStorage, DamagedReceivedData) {
  // d is 4 + 2 + 8 + 8 = 22 bytes: name length in bytes 0 to 3, name in 4 to 5, value size in 6 to
  // 13 and value in 14 to 21. The cut lengths 2, 5, 9 and 21 each end inside one of these.
  const std::string good = Entry(u"A", Utf16(u"ok"));
  const std::string d = Entry(u"D", Utf16(u"data"));
  struct Case {
    const char* name;
    std::string tail;
  } cases[] = {
      {"cut in name length", d.substr(0, 2)},
      {"cut in name", d.substr(0, 5)},
      {"cut in value size", d.substr(0, 9)},
      {"cut in value", d.substr(0, d.size() - 1)},
      {"negative name length", Bytes("FE FF FF FF") + d.substr(4)},
      {"name length past end", Bytes("FF FF FF 7F") + d.substr(4)},
      {"negative value size", d.substr(0, 6) + test::Int64Bytes(-8) + Utf16(u"data")},
      {"value size past end", d.substr(0, 6) + test::Int64Bytes(int64_t{1} << 40) + Utf16(u"data")},
      {"value size minimum", d.substr(0, 6) + test::Int64Bytes(INT64_MIN) + Utf16(u"data")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStreamStorage s;
    Receive(s, good + c.tail);
    // D is asked first, so the scan meets the damaged tail before A is looked up. A must still be
    // found afterwards, and asking for D again must not read further.
    EXPECT_EQ(s.ReadWideString(u"D"), u"");
    EXPECT_EQ(s.ReadWideString(u"A"), u"ok");
    EXPECT_EQ(s.ReadWideString(u"D"), u"");
    // The scan never moves past a damaged entry, at most to the end of the good one.
    EXPECT_LE(s.ScanPosition(), static_cast<int64_t>(good.size()));
  }
}

// An answer of a great many entries is not decoded for ever: the scan stops
// after MaxEntries names, or once its deadline has passed, and says so.
TEST(StreamStorage, ScanOfReceivedEntriesIsBounded) {
  std::string many;
  // Each empty entry is 12 bytes with an empty name, and MaxEntries + 5 of them put DATA beyond
  // the limit.
  for (size_t i = 0; i < TStreamStorage::MaxEntries + 5; ++i) many += Entry(u"", "");
  const std::string data = Entry(u"DATA", Utf16(u"wert"));
  {
    TStreamStorage s;
    // Two entries are well within both bounds, so DATA is found and the flag stays false.
    Receive(s, Entry(u"COMMAND", Utf16(u"X")) + data);
    EXPECT_EQ(s.ReadWideString(u"DATA"), u"wert");
    EXPECT_FALSE(s.ScanCutShort);
  }
  {
    TStreamStorage s;
    Receive(s, many + data);
    EXPECT_EQ(s.ReadWideString(u"DATA"), u"");
    EXPECT_TRUE(s.ScanCutShort);
  }
  {
    TStreamStorage s;
    // A deadline already passed before the first read cuts the scan short even on a single entry.
    s.ScanDeadline = std::chrono::steady_clock::now() - std::chrono::milliseconds(1);
    Receive(s, data);
    EXPECT_EQ(s.ReadWideString(u"DATA"), u"");
    EXPECT_TRUE(s.ScanCutShort);
  }
}

}  // namespace
}  // namespace kv

// The animated cursors: the generated files, the reader's refusals, the
// cursor table after start-up and the busy cursor.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <sstream>

#include "tests/ui/QtTestApp.h"
#include "ui/UAniCursor.h"
#include "ui/UBusyCursor.h"
#include "util/Folders.h"

namespace kv {
namespace {

// Reads the generated cursor file number n from the build folder as raw bytes, so each test sees
// exactly what was written to disk.
std::string Generated(int n) {
  std::ifstream file(
      std::string(KV_BINARY_DIR "/ui/cursors/CRCURSOR_AJAX0") + std::to_string(n) + ".ani",
      std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Writes value little-endian over the four bytes starting at `at`, so 0x7FFFFFF0 becomes F0 FF FF
// 7F; the caller must keep at + 4 within the string.
void Patch32(std::string& bytes, std::size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

TEST(AniCursor, GeneratedFilesReadBack) {
  const struct {
    int File;
    std::size_t Frames;
    int Jiffies;
  } cases[] = {{1, 12, 4}, {2, 12, 4}, {3, 8, 6}, {4, 12, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    const std::string bytes = Generated(c.File);
    ASSERT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 4), "ACON");
    const TAniCursor cursor = ReadAniCursor(bytes);
    ASSERT_EQ(cursor.Frames.size(), c.Frames);
    ASSERT_EQ(cursor.Steps.size(), c.Frames);
    for (std::size_t i = 0; i < c.Frames; ++i) {
      EXPECT_EQ(cursor.Frames[i].Width, 32);
      EXPECT_EQ(cursor.Frames[i].Height, 32);
      EXPECT_EQ(cursor.Frames[i].Pixels.size(), 32u * 32u);
      // The generated files play their frames in order, so step i shows frame i.
      EXPECT_EQ(cursor.Steps[i].Frame, static_cast<int>(i));
      EXPECT_EQ(cursor.Steps[i].Jiffies, c.Jiffies);
    }
    // A spinner: the frames differ, and something is drawn.
    EXPECT_NE(cursor.Frames[0].Pixels, cursor.Frames[1].Pixels);
    // Writing the read cursor must give back the file byte for byte, so the reader and the writer
    // agree on every field.
    EXPECT_EQ(WriteAniCursor(cursor), bytes);
  }
}

TEST(AniCursor, SequenceAndRatesRoundTrip) {
  TAniCursor cursor = ReadAniCursor(Generated(3));
  // Three steps that repeat frame 1 and each carry their own rate must survive a write and a read,
  // while all 8 frames stay.
  cursor.Steps = {{1, 2}, {0, 9}, {1, 3}};
  const TAniCursor back = ReadAniCursor(WriteAniCursor(cursor));
  ASSERT_EQ(back.Steps.size(), 3u);
  EXPECT_EQ(back.Steps[1].Frame, 0);
  EXPECT_EQ(back.Steps[1].Jiffies, 9);
  EXPECT_EQ(back.Frames.size(), 8u);
}

TEST(AniCursor, DamagedFilesAreRefused) {
  const std::string good = Generated(3);
  // The first "icon" chunk's data starts after RIFF(12) anih(8+36) LIST(8) fram(4) icon(8).
  const std::size_t icon = 12 + 44 + 12 + 8;
  const struct {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"empty", ""},
      {"not RIFF", "RIFX" + good.substr(4)},
      {"truncated in the middle", good.substr(0, good.size() / 2)},
      {"truncated header", good.substr(0, 30)},
      {"RIFF size past the end",
       [&] {
         std::string b = good;
         Patch32(b, 4, static_cast<uint32_t>(good.size()));
         return b;
       }()},
      {"chunk size past the end",
       [&] {
         std::string b = good;
         // Offset 60 is the LIST chunk's size field, just after the 56 bytes of RIFF header and
         // anih chunk.
         Patch32(b, 12 + 44 + 4, 0x7FFFFFF0);
         return b;
       }()},
      {"more frames announced than stored",
       [&] {
         std::string b = good;
         // The anih data starts at 20; as the case names show, offset 24 holds the frame count and
         // offset 28 the step count.
         Patch32(b, 12 + 8 + 4, 9);
         return b;
       }()},
      {"fewer frames announced than stored",
       [&] {
         std::string b = good;
         Patch32(b, 12 + 8 + 4, 7);
         Patch32(b, 12 + 8 + 8, 7);
         return b;
       }()},
      {"image bytes past the icon",
       [&] {
         std::string b = good;
         // icon + 14 is the image byte count in the first entry of the icon directory, which
         // follows the 6-byte directory header.
         Patch32(b, icon + 6 + 8, 0x10000000);
         return b;
       }()},
      {"image wider than allowed",
       [&] {
         std::string b = good;
         // icon + 22 is the bitmap header after the 16-byte directory entry; its height of 8192 is
         // twice the width, because the image and its mask are stacked.
         Patch32(b, icon + 22 + 4, 4096);
         Patch32(b, icon + 22 + 8, 8192);
         return b;
       }()},
      {"no steps",
       [&] {
         std::string b = good;
         Patch32(b, 12 + 8 + 8, 0);
         return b;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Every damaged input must end in EAniFormat, not in a crash or a half-filled cursor.
    EXPECT_THROW(ReadAniCursor(c.Bytes), EAniFormat);
  }
}

// Start-up and the busy cursor, in a private temporary folder.
class BusyCursors : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Temp.isValid());
    Saved = qgetenv("XDG_RUNTIME_DIR");
    // The cursor work folder is derived from XDG_RUNTIME_DIR, so pointing it at the temporary
    // folder keeps files out of the real one; TearDown restores the saved value.
    qputenv("XDG_RUNTIME_DIR", Temp.path().toUtf8());
    QDir(Temp.path()).mkdir(QStringLiteral("x"));
  }
  void TearDown() override {
    // Empties the cursor table so the next test starts without loaded cursors.
    ReleaseBusyCursors();
    qputenv("XDG_RUNTIME_DIR", Saved);
  }
  QTemporaryDir Temp;
  QByteArray Saved;
};

TEST_F(BusyCursors, StartUpLeavesNoFilesAndFillsTheTable) {
  LoadBusyCursors();
  const QString folder = QString::fromStdString(TempWorkFolder("XCURSOR"));
  EXPECT_TRUE(QDir(folder).exists());
  // Loading writes no .ani file that stays behind in the work folder.
  EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*.ani")}, QDir::Files).isEmpty());
  EXPECT_EQ(CursorFrameCount(-4997), 12);
  EXPECT_EQ(CursorFrameCount(-4996), 12);
  // crBusy gets the 8 frames of generated file 3.
  EXPECT_EQ(CursorFrameCount(crBusy), 8);
  EXPECT_EQ(CursorFrameCount(-4994), 12);
  // A name with no cursor behind it leaves slot -4000 with 0 frames and adds no file.
  LoadAnimatedCursor("crCursor_gibtesnicht", -4000);
  EXPECT_EQ(CursorFrameCount(-4000), 0);
  EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*.ani")}, QDir::Files).isEmpty());
  ReleaseBusyCursors();
  EXPECT_EQ(CursorFrameCount(crBusy), 0);
}

TEST_F(BusyCursors, AnimatesWithoutNestingCount) {
  LoadBusyCursors();
  EndBusyCursor();  // without a Begin: the default cursor
  EXPECT_EQ(ScreenCursor(), crDefault);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

  BeginBusyCursor();
  BeginBusyCursor();
  // Two Begins and then one End below bring back the default cursor, so calls are not counted.
  EXPECT_EQ(ScreenCursor(), crBusy);
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BitmapCursor);
  // The frames change while the event loop runs (6/60 s each).
  QTest::qWait(450);
  // At 100 ms per frame, 450 ms gives about four steps; at least 3 leaves room for a slow event
  // loop.
  EXPECT_GE(BusyCursorSteps(), 3);
  EXPECT_EQ(ScreenCursor(), crBusy);

  EndBusyCursor();
  EXPECT_EQ(ScreenCursor(), crDefault);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  const int steps = BusyCursorSteps();
  QTest::qWait(200);
  // After End the animation stops, so two more frame periods add no steps.
  EXPECT_EQ(BusyCursorSteps(), steps);
}

}  // namespace
}  // namespace kv

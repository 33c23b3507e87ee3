/*
 * Reads and writes Windows animated cursors. ReadAniCursor splits the RIFF "ACON" body into chunks
 * with Chunks and takes the header, timing and sequence chunks. It decodes each "icon" chunk of
 * the "fram" list with ReadFrame, then cross-checks the counts and builds one step per displayed
 * frame. WriteAniCursor goes the other way: it emits the header, a "rate" or "seq " chunk only
 * when needed, and one cursor file per frame from CursorFile. All integers are little-endian, and
 * every refusal goes through Refuse, which throws EAniFormat with a German message.
 */
#include "ui/UAniCursor.h"

#include <cstring>

#include "util/CodePage.h"

namespace kv {
namespace {

// Flag bits of the header: AfIcon means the frames are icon files, and AfSequence means a "seq "
// chunk orders the steps.
constexpr uint32_t AfIcon = 1;
constexpr uint32_t AfSequence = 2;

// Little-endian; the caller must have checked that four bytes exist at that offset.
uint32_t Get32(std::string_view bytes, std::size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

uint16_t Get16(std::string_view bytes, std::size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                               static_cast<unsigned char>(bytes[at + 1]) << 8);
}

[[noreturn]] void Refuse(std::u16string_view why) {
  throw EAniFormat(
      WideToAnsi(std::u16string(u"Animierter Cursor ungültig: ") + std::u16string(why)));
}

// A chunk: four-character id and its data, inside the bytes of its parent.
struct TChunk {
  std::string_view Id;
  std::string_view Data;
};

// The chunks of a list's data, each padded to an even size; a chunk whose
// size runs past its parent's end refuses the file.
std::vector<TChunk> Chunks(std::string_view data) {
  std::vector<TChunk> chunks;
  std::size_t at = 0;
  while (at < data.size()) {
    // Fewer than 8 bytes left cannot hold an id and a size.
    if (data.size() - at < 8) Refuse(u"abgeschnittener Abschnitt");
    const uint32_t size = Get32(data, at + 4);
    // The size is compared with the bytes left rather than added to at, so a size near 2^32 cannot
    // wrap. Example: a chunk of size 3 at offset 0 puts the next chunk at 8 + 3 + 1 = 12.
    if (size > data.size() - at - 8) Refuse(u"Abschnitt reicht über das Dateiende");
    chunks.push_back({data.substr(at, 4), data.substr(at + 8, size)});
    at += 8 + static_cast<std::size_t>(size) + (size & 1);
  }
  return chunks;
}

// One "icon" chunk: an icon or cursor file holding a 32-bit BI_RGB picture.
TAniFrame ReadFrame(std::string_view icon) {
  // The 6-byte directory plus its first 16-byte entry; only that first entry is read, and any
  // further entries are ignored.
  if (icon.size() < 6 + 16) Refuse(u"Bild zu kurz");
  const uint16_t type = Get16(icon, 2);
  if (Get16(icon, 0) != 0 || (type != 1 && type != 2) || Get16(icon, 4) < 1)
    Refuse(u"kein Icon-Verzeichnis");
  // Entry fields: for a cursor, bytes 4 and 6 of the entry hold the hotspot, byte 8 the image size
  // and byte 12 its offset within the icon data.
  const uint32_t bytes = Get32(icon, 6 + 8);
  const uint32_t offset = Get32(icon, 6 + 12);
  if (offset > icon.size() || bytes > icon.size() - offset) Refuse(u"Bild reicht über sein Ende");
  const std::string_view image = icon.substr(offset, bytes);
  // The header size stored at 0 must be at least the 40 bytes of a BITMAPINFOHEADER and must fit
  // inside the image.
  if (image.size() < 40 || Get32(image, 0) < 40 || Get32(image, 0) > image.size())
    Refuse(u"Bildkopf fehlt");
  const int32_t width = static_cast<int32_t>(Get32(image, 4));
  const int32_t doubled = static_cast<int32_t>(Get32(image, 8));
  // The height field counts both colour rows and mask rows, so it must be twice the width; frames
  // are therefore square, up to MaxAniSide.
  if (width < 1 || width > MaxAniSide || doubled != 2 * width) Refuse(u"Bildgröße ungültig");
  if (Get16(image, 14) != 32 || Get32(image, 16) != 0) Refuse(u"nur 32 Bit je Bildpunkt");
  const int height = width;
  const std::size_t pixelBytes = static_cast<std::size_t>(width) * height * 4;
  // Mask rows are 1 bit per pixel, padded to 32 bits: width 48 gives (48 + 31) / 32 * 4 = 8 bytes
  // a row. A 32×32 frame needs 4096 pixel bytes and 128 mask bytes.
  const std::size_t maskBytes = static_cast<std::size_t>((width + 31) / 32 * 4) * height;
  const std::size_t header = Get32(image, 0);
  // header is at most image.size() here, so the subtraction cannot go below zero.
  if (image.size() - header < pixelBytes + maskBytes) Refuse(u"Bilddaten abgeschnitten");

  TAniFrame frame;
  frame.Width = width;
  frame.Height = height;
  if (type == 2) {
    frame.HotX = Get16(icon, 6 + 4);
    frame.HotY = Get16(icon, 6 + 6);
    if (frame.HotX >= width || frame.HotY >= height) Refuse(u"Hotspot außerhalb des Bildes");
  }
  frame.Pixels.resize(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    // Output row y comes from file row height-1-y; each little-endian BGRA pixel reads as the
    // value 0xAARRGGBB.
    const std::size_t row = header + static_cast<std::size_t>(height - 1 - y) * width * 4;
    for (int x = 0; x < width; ++x) {
      // BGRA on file, bottom row first.
      frame.Pixels[static_cast<std::size_t>(y) * width + x] = Get32(image, row + x * 4);
    }
  }
  return frame;
}

// Little-endian, the counterpart of Get32; Put16 likewise mirrors Get16.
void Put32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

void Put16(std::string& out, uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

// Odd-sized data gets a pad byte, which Chunks skips when reading.
void PutChunk(std::string& out, std::string_view id, std::string_view data) {
  out.append(id);
  Put32(out, static_cast<uint32_t>(data.size()));
  out.append(data);
  if (data.size() & 1) out.push_back('\0');
}

// Builds a one-entry cursor file: the 6-byte directory, then a 16-byte entry with the hotspot and
// the image at offset 22. After that come a 40-byte header with doubled height, the pixel rows
// bottom-up and an all-zero mask. The width and height bytes keep only the low 8 bits, so 256 is
// written as 0.
std::string CursorFile(const TAniFrame& frame) {
  const uint32_t maskBytes = static_cast<uint32_t>((frame.Width + 31) / 32 * 4 * frame.Height);
  const uint32_t pixelBytes = static_cast<uint32_t>(frame.Width * frame.Height * 4);
  std::string out;
  Put16(out, 0);
  Put16(out, 2);  // a cursor
  Put16(out, 1);
  out.push_back(static_cast<char>(frame.Width & 0xFF));
  out.push_back(static_cast<char>(frame.Height & 0xFF));
  out.push_back(0);
  out.push_back(0);
  Put16(out, static_cast<uint16_t>(frame.HotX));
  Put16(out, static_cast<uint16_t>(frame.HotY));
  Put32(out, 40 + pixelBytes + maskBytes);
  Put32(out, 6 + 16);
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(frame.Width));
  Put32(out, static_cast<uint32_t>(2 * frame.Height));
  Put16(out, 1);
  Put16(out, 32);
  Put32(out, 0);
  Put32(out, pixelBytes + maskBytes);
  for (int i = 0; i < 4; ++i) Put32(out, 0);
  for (int y = frame.Height - 1; y >= 0; --y) {
    for (int x = 0; x < frame.Width; ++x)
      Put32(out, frame.Pixels[static_cast<std::size_t>(y) * frame.Width + x]);
  }
  // The alpha channel decides; the mask lets everything through.
  out.append(maskBytes, '\0');
  return out;
}

}  // namespace

// riffSize counts the "ACON" id too, so the chunks span riffSize - 4 bytes from offset 12; any
// bytes after that are ignored.
TAniCursor ReadAniCursor(std::string_view bytes) {
  if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "ACON")
    Refuse(u"keine RIFF-ACON-Datei");
  const uint32_t riffSize = Get32(bytes, 4);
  if (riffSize < 4 || riffSize > bytes.size() - 8) Refuse(u"RIFF-Größe reicht über das Dateiende");

  bool header = false;
  uint32_t frameCount = 0, stepCount = 0, displayRate = 0, flags = 0;
  std::string_view rates, sequence;
  TAniCursor cursor;
  bool framesSeen = false;
  for (const TChunk& chunk : Chunks(bytes.substr(12, riffSize - 4))) {
    // A later "anih", "rate" or "seq " replaces an earlier one; LIST chunks other than "fram" and
    // chunks of unknown ids are skipped.
    if (chunk.Id == "anih") {
      if (chunk.Data.size() < 36) Refuse(u"Kopf zu kurz");
      header = true;
      // Header offsets: 4 holds the frame count, 8 the step count, 28 the default time in jiffies,
      // 32 the flags.
      frameCount = Get32(chunk.Data, 4);
      stepCount = Get32(chunk.Data, 8);
      displayRate = Get32(chunk.Data, 28);
      flags = Get32(chunk.Data, 32);
    } else if (chunk.Id == "rate") {
      rates = chunk.Data;
    } else if (chunk.Id == "seq ") {
      sequence = chunk.Data;
    } else if (chunk.Id == "LIST" && chunk.Data.size() >= 4 && chunk.Data.substr(0, 4) == "fram") {
      if (framesSeen) Refuse(u"zweite Bildliste");
      framesSeen = true;
      for (const TChunk& icon : Chunks(chunk.Data.substr(4))) {
        if (icon.Id != "icon") continue;
        // Checked before each push, so an oversized list is refused before its remaining frames
        // are decoded.
        if (cursor.Frames.size() >= static_cast<std::size_t>(MaxAniFrames))
          Refuse(u"zu viele Bilder");
        cursor.Frames.push_back(ReadFrame(icon.Data));
      }
    }
  }
  if (!header) Refuse(u"Kopf fehlt");
  if ((flags & AfIcon) == 0) Refuse(u"Rohbilder werden nicht gelesen");
  if (frameCount < 1 || frameCount > static_cast<uint32_t>(MaxAniFrames))
    Refuse(u"Bildzahl ungültig");
  if (cursor.Frames.size() != frameCount) Refuse(u"Bildzahl passt nicht zu den Bildern");
  if (stepCount < 1 || stepCount > static_cast<uint32_t>(MaxAniSteps))
    Refuse(u"Schrittzahl ungültig");
  const bool sequenced = (flags & AfSequence) != 0;
  // Without a sequence, each step shows the frame of its own index.
  if (!sequenced && stepCount != frameCount) Refuse(u"Schrittzahl passt nicht zur Bildzahl");
  // stepCount is at most MaxAniSteps here, so stepCount * 4 cannot overflow.
  if (sequenced && sequence.size() != stepCount * 4) Refuse(u"Folge passt nicht zur Schrittzahl");
  if (!rates.empty() && rates.size() != stepCount * 4)
    Refuse(u"Zeiten passen nicht zur Schrittzahl");

  for (uint32_t i = 0; i < stepCount; ++i) {
    TAniStep step;
    step.Frame = static_cast<int>(sequenced ? Get32(sequence, i * 4) : i);
    // A sequence value of 2^31 or more turns negative in the cast and is refused by the first
    // test.
    if (step.Frame < 0 || static_cast<uint32_t>(step.Frame) >= frameCount)
      Refuse(u"Folge nennt ein fehlendes Bild");
    const uint32_t jiffies = rates.empty() ? displayRate : Get32(rates, i * 4);
    // A zero time would spin; an hour is plenty for any frame.
    step.Jiffies = static_cast<int>(jiffies < 1 ? 1 : (jiffies > 216000 ? 216000 : jiffies));
    cursor.Steps.push_back(step);
  }
  return cursor;
}

std::string WriteAniCursor(const TAniCursor& cursor) {
  // The cursor needs at least one frame and one step; otherwise at() throws std::out_of_range. The
  // header's width and height come from the first frame.
  const TAniFrame& first = cursor.Frames.at(0);
  // inOrder means exactly one step per frame, with step i showing frame i, which the reader
  // rebuilds without a "seq " chunk.
  bool inOrder = cursor.Steps.size() == cursor.Frames.size();
  bool sameTime = true;
  for (std::size_t i = 0; i < cursor.Steps.size(); ++i) {
    inOrder = inOrder && cursor.Steps[i].Frame == static_cast<int>(i);
    sameTime = sameTime && cursor.Steps[i].Jiffies == cursor.Steps[0].Jiffies;
  }
  std::string header;
  // Header fields in order: its own size 36, frames, steps, width, height, bit count 32, planes 1,
  // default time, flags.
  Put32(header, 36);
  Put32(header, static_cast<uint32_t>(cursor.Frames.size()));
  Put32(header, static_cast<uint32_t>(cursor.Steps.size()));
  Put32(header, static_cast<uint32_t>(first.Width));
  Put32(header, static_cast<uint32_t>(first.Height));
  Put32(header, 32);
  Put32(header, 1);
  // The default time is the first step's; when all times are equal it covers every step, so no
  // "rate" chunk is written.
  Put32(header, static_cast<uint32_t>(cursor.Steps.at(0).Jiffies));
  Put32(header, AfIcon | (inOrder ? 0 : AfSequence));

  std::string body = "ACON";
  PutChunk(body, "anih", header);
  if (!sameTime) {
    std::string rates;
    for (const TAniStep& step : cursor.Steps) Put32(rates, static_cast<uint32_t>(step.Jiffies));
    PutChunk(body, "rate", rates);
  }
  if (!inOrder) {
    std::string sequence;
    for (const TAniStep& step : cursor.Steps) Put32(sequence, static_cast<uint32_t>(step.Frame));
    PutChunk(body, "seq ", sequence);
  }
  std::string frames = "fram";
  for (const TAniFrame& frame : cursor.Frames) PutChunk(frames, "icon", CursorFile(frame));
  PutChunk(body, "LIST", frames);

  std::string file = "RIFF";
  // The RIFF size counts everything after it, "ACON" included, which is what the reader expects.
  Put32(file, static_cast<uint32_t>(body.size()));
  return file + body;
}

}  // namespace kv

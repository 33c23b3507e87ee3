/*
 * Serializes the reader's frames and one page's words, little endian. TFrameWriter appends
 * integers, floats as their raw bit patterns and UTF-16 texts to a payload buffer, and Frame puts
 * a type byte and a 4-byte length in front of it. TFrameReader takes the same fields from a
 * payload view in the same order. Its first read past the end sets a flag that every later read
 * also sees, so a decoder can read a whole record and then check Ok once. EncodePageWords and
 * DecodePageWords use these for one page's words, and the decoder refuses anything outside the
 * bounds.
 */
#include "pdf/PdfReaderProtocol.h"

#include <cmath>
#include <cstring>

namespace kv {
namespace {

void PutU32(std::string& out, uint32_t value) {
  const char bytes[4] = {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                         static_cast<char>((value >> 16) & 0xFF), static_cast<char>(value >> 24)};
  out.append(bytes, 4);
}

// Needs at least 4 bytes and reads them from the last one down, so bytes[0] ends up lowest: 01 02
// 00 00 gives 0x0201.
uint32_t GetU32(std::string_view bytes) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<size_t>(i)]);
  return value;
}

}  // namespace

void TFrameWriter::I32(int32_t value) {
  PutU32(Bytes, static_cast<uint32_t>(value));
}

void TFrameWriter::F64(double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  // Low half first, then high half, so the 8 bytes are the double's bits in little-endian order
  // whatever the host's byte order.
  PutU32(Bytes, static_cast<uint32_t>(bits));
  PutU32(Bytes, static_cast<uint32_t>(bits >> 32));
}

void TFrameWriter::F32(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  PutU32(Bytes, bits);
}

void TFrameWriter::Text(std::u16string_view text) {
  PutU32(Bytes, static_cast<uint32_t>(text.size()));
  // Written in place: a page's text and words are millions of units.
  size_t at = Bytes.size();
  // Grows the buffer once and writes each unit low byte first: a 3-unit text adds 4 + 6 bytes.
  Bytes.resize(at + text.size() * 2);
  for (char16_t unit : text) {
    Bytes[at++] = static_cast<char>(unit & 0xFF);
    Bytes[at++] = static_cast<char>(unit >> 8);
  }
}

std::string TFrameWriter::Frame(TReaderFrame type) const {
  std::string frame;
  frame.reserve(FrameHeaderBytes + Bytes.size());
  frame += static_cast<char>(type);
  PutU32(frame, static_cast<uint32_t>(Bytes.size()));
  frame += Bytes;
  return frame;
}

bool TFrameReader::Take(size_t count, std::string_view& out) {
  // Once failed, the reader stays failed: later reads give zero or empty even when enough bytes
  // are left.
  if (!Good || Payload.size() < count) {
    Good = false;
    return false;
  }
  out = Payload.substr(0, count);
  Payload.remove_prefix(count);
  return true;
}

uint8_t TFrameReader::U8() {
  std::string_view bytes;
  return Take(1, bytes) ? static_cast<uint8_t>(bytes[0]) : 0;
}

int32_t TFrameReader::I32() {
  std::string_view bytes;
  return Take(4, bytes) ? static_cast<int32_t>(GetU32(bytes)) : 0;
}

double TFrameReader::F64() {
  std::string_view bytes;
  if (!Take(8, bytes)) return 0;
  const uint64_t bits = GetU32(bytes) | (uint64_t{GetU32(bytes.substr(4))} << 32);
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

float TFrameReader::F32() {
  std::string_view bytes;
  if (!Take(4, bytes)) return 0;
  const uint32_t bits = GetU32(bytes);
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::u16string TFrameReader::Text() {
  std::string_view count;
  if (!Take(4, count)) return {};
  std::string_view bytes;
  // The count is widened to size_t before doubling, so a count near 2^32 cannot wrap around; a
  // count that large just fails Take.
  if (!Take(size_t{GetU32(count)} * 2, bytes)) return {};
  std::u16string text(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                    (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return text;
}

std::string_view TFrameReader::Rest() {
  std::string_view rest = Payload;
  Payload = {};
  return rest;
}

std::string EncodePageWords(const TPdfPageWords& words) {
  TFrameWriter out;
  out.U8(words.Cut ? 1 : 0);
  out.F32(words.Width);
  out.F32(words.Height);
  out.I32(static_cast<int32_t>(words.Words.size()));
  for (const TPdfWord& word : words.Words) {
    out.Text(word.Text);
    out.F32(word.Left);
    out.F32(word.Top);
    out.F32(word.Right);
    out.F32(word.Bottom);
  }
  return out.Payload();
}

bool DecodePageWords(std::string_view bytes, TPdfPageWords& words) {
  words = {};
  // The size is checked before any parsing, so oversized input is refused before anything is
  // allocated.
  if (bytes.size() > MaxPageWordsBytes) return false;
  TFrameReader in(bytes);
  words.Cut = in.U8() != 0;
  words.Width = in.F32();
  words.Height = in.F32();
  const int32_t count = in.I32();
  // The count is checked before reserve, so a forged count cannot make reserve allocate beyond
  // MaxPageWords entries.
  if (!in.Ok() || count < 0 || static_cast<size_t>(count) > MaxPageWords ||
      (words.Cut && count != 0) || !std::isfinite(words.Width) || !std::isfinite(words.Height) ||
      words.Width < 0 || words.Height < 0)
    return false;
  words.Words.reserve(static_cast<size_t>(count));
  size_t units = 0;
  for (int32_t i = 0; i < count; ++i) {
    TPdfWord word;
    word.Text = in.Text();
    word.Left = in.F32();
    word.Top = in.F32();
    word.Right = in.F32();
    word.Bottom = in.F32();
    // The units are summed over all words, so the bound applies to the page's whole text and not
    // to each word alone.
    units += word.Text.size();
    if (!in.Ok() || units > MaxPageWordUnits || !std::isfinite(word.Left) ||
        !std::isfinite(word.Top) || !std::isfinite(word.Right) || !std::isfinite(word.Bottom) ||
        !(word.Left <= word.Right) || !(word.Top <= word.Bottom))
      return false;
    words.Words.push_back(std::move(word));
  }
  // Bytes left after the last word make the whole page invalid.
  return in.Rest().empty();
}

}  // namespace kv

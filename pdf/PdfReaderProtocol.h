#pragma once
// The frames the PDF reader process writes to its caller over one pipe:
// a type byte, the payload's length (4 bytes, little endian) and the
// payload. In the order they come:
//
//   Open        failure (1 byte, TPdfOpenFailure), page count, error text
//   Field*      title, value, has place (1 byte), page, left, bottom, right, top
//   FieldsEnd   the engine's warnings so far
//   EDocument*  last piece (1 byte), a piece of the e-document found among
//               the embedded files, as EDocWire.h encodes it (always sent)
//   FileBytes*  the bytes of the file it was read from, in pieces
//   FilesEnd    the engine's warnings so far
//   PageText*   page number, last piece (1 byte), text piece
//   PageWords*  page number, last piece (1 byte), a piece of the page's
//               words as EncodePageWords gives them; after each page's
//               last PageText, only when started with --words
//   Done        text stopped (1 byte), the engine's warnings
//
// A document that does not open ends after Open. Started with --xml, the
// reader reads the bytes of an XML file from descriptor 0 and sends only
// EDocument* and Done. Fatal says why the reader
// gave up (it cannot restrict itself); nothing follows it. Texts are UTF-16
// (a 4-byte count of code units, then the units, little endian); numbers are
// 4-byte integers or the 8 bytes of an IEEE double (4 of a float for the
// boxes of words), never text.

#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/IPdfEngine.h"

namespace kv {

enum class TReaderFrame : uint8_t {
  Open = 'O',
  Field = 'F',
  FieldsEnd = 'f',
  EDocument = 'Z',
  FileBytes = 'B',
  FilesEnd = 'e',
  PageText = 'P',
  PageWords = 'W',
  Done = 'D',
  Fatal = 'X',
};

// No frame is larger: page texts, files and the e-document go in pieces of
// at most PieceBytes; a field's title and value are bounded by the field
// walk (all fields' texts together at 32 Mi code units), so a field fits.
// The reader refuses to write a larger frame and says so instead.
inline constexpr uint32_t MaxFramePayload = 72u << 20;
inline constexpr size_t PieceBytes = 1u << 20;
inline constexpr size_t FrameHeaderBytes = 5;

// Builds one frame's payload.
class TFrameWriter {
 public:
  void U8(uint8_t value) { Bytes += static_cast<char>(value); }
  void I32(int32_t value);
  void F64(double value);
  void F32(float value);
  void Text(std::u16string_view text);
  void Raw(std::string_view bytes) { Bytes.append(bytes); }
  // The whole frame: header and payload.
  std::string Frame(TReaderFrame type) const;
  const std::string& Payload() const { return Bytes; }

 private:
  std::string Bytes;
};

// Reads one frame's payload; every read past its end fails the whole frame.
class TFrameReader {
 public:
  explicit TFrameReader(std::string_view payload) : Payload(payload) {}
  uint8_t U8();
  int32_t I32();
  double F64();
  float F32();
  std::u16string Text();
  std::string_view Rest();
  // Whether every read stayed inside the payload.
  bool Ok() const { return Good; }

 private:
  bool Take(size_t count, std::string_view& out);
  std::string_view Payload;
  bool Good = true;
};

// One page's words: cut (1 byte), width and height, the count of words,
// then each word's text and its left, top, right and bottom.
std::string EncodePageWords(const TPdfPageWords& words);
// The receiving side's reading of them: false for bytes that are not one
// page's words within the bounds (at most MaxPageWords words whose texts
// together have at most MaxPageWordUnits code units, finite boxes with
// Left <= Right and Top <= Bottom, none when Cut, nothing after the last).
bool DecodePageWords(std::string_view bytes, TPdfPageWords& words);
// The most bytes EncodePageWords gives within those bounds: the pieces of
// one page past it are refused before they are decoded.
inline constexpr size_t MaxPageWordsBytes = 13 + MaxPageWords * 20 + MaxPageWordUnits * 2;

}  // namespace kv

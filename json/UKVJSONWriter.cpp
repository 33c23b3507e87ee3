// The writer: one compact line of UTF-8, built in one growing buffer.

#include "json/UKVJSON.h"

#include <emmintrin.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <vector>

#include "json/UKVJSONTree.h"
#include "util/Errors.h"
#include "util/Folders.h"

namespace kv {
namespace {

// The escape of every byte below 0x80; 0 means the byte stands for itself.
struct TEscapeTable {
  char Code[128] = {};
  constexpr TEscapeTable() {
    for (int i = 0; i < 0x20; ++i) Code[i] = 'u';
    Code[0x08] = 'b';
    Code[0x09] = 't';
    Code[0x0A] = 'n';
    Code[0x0C] = 'f';
    Code[0x0D] = 'r';
    Code[0x22] = '"';
    Code[0x2F] = '/';
    Code[0x5C] = '\\';
  }
};
constexpr TEscapeTable EscapeTable;

// One growing byte buffer, written through a cursor. Grown with realloc,
// which neither clears the new room nor (for large blocks) copies the old.
class TTextBuffer {
 public:
  TTextBuffer() { Grow(50000); }
  char* Reserve(size_t count) {
    if (Length + count > Capacity) Grow(std::max(Capacity * 2, Length + count));
    return Data.get() + Length;
  }
  void Commit(char* end) { Length = static_cast<size_t>(end - Data.get()); }
  void Put(char c) { *Reserve(1) = c, ++Length; }
  void Put(std::string_view s) {
    std::memcpy(Reserve(s.size()), s.data(), s.size());
    Length += s.size();
  }
  // The text, copied out once.
  std::string Text() const { return std::string(Data.get(), Length); }

 private:
  struct TFree {
    void operator()(char* p) const { std::free(p); }
  };
  void Grow(size_t capacity) {
    char* grown = static_cast<char*>(std::realloc(Data.get(), capacity));
    if (grown == nullptr) throw std::bad_alloc();
    (void)Data.release();
    Data.reset(grown);
    Capacity = capacity;
  }
  std::unique_ptr<char, TFree> Data;
  size_t Length = 0;
  size_t Capacity = 0;
};

// The bytes of sixteen that need more than a copy: controls, quotation mark,
// slash and backslash. Bytes from 0x80 on are copied: the tree holds texts in
// the form the writer puts out.
inline unsigned SpecialBytes(__m128i bytes) {
  const __m128i controls =
      _mm_cmpeq_epi8(_mm_max_epu8(bytes, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F));
  const __m128i marks = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                                     _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')),
                                                  _mm_cmpeq_epi8(bytes, _mm_set1_epi8('/'))));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(controls, marks)));
}

// Fewer than sixteen bytes, without reading past them; the rest is zero.
inline __m128i LoadShort(const unsigned char* p, size_t n) {
  uint64_t low = 0;
  uint64_t high = 0;
  if (n >= 8) {
    std::memcpy(&low, p, 8);
    if (n > 8) {
      std::memcpy(&high, p + n - 8, 8);
      high >>= (16 - n) * 8;
    }
  } else if (n >= 4) {
    uint32_t first, last;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + n - 4, 4);
    low = first | (uint64_t{last} << ((n - 4) * 8));
  } else if (n > 0) {
    low = p[0] | (uint64_t{p[n / 2]} << (n / 2 * 8)) | (uint64_t{p[n - 1]} << ((n - 1) * 8));
  }
  return _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
}

// A quoted string: the bytes below 0x80 escaped by the table, runs without
// escapes copied sixteen bytes at a time.
void WriteString(TTextBuffer& out, std::string_view text) {
  // Six bytes per byte at most, and room for a sixteen-byte store past that.
  char* w = out.Reserve(text.size() * 6 + 2 + 16);
  *w++ = '"';
  static constexpr char Hex[] = "0123456789ABCDEF";
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  while (p != end) {
    const size_t left = static_cast<size_t>(end - p);
    const __m128i bytes =
        left >= 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)) : LoadShort(p, left);
    unsigned special = SpecialBytes(bytes);
    if (left < 16) special &= (1u << left) - 1;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), bytes);
    if (special == 0) {
      const size_t plain = std::min<size_t>(left, 16);
      p += plain;
      w += plain;
      continue;
    }
    const int plain = __builtin_ctz(special);
    p += plain;
    w += plain;
    const unsigned char c = *p++;
    const char code = EscapeTable.Code[c];
    if (code == 'u') {
      *w++ = '\\';
      *w++ = 'u';
      *w++ = '0';
      *w++ = '0';
      *w++ = Hex[c >> 4];
      *w++ = Hex[c & 15];
    } else {
      *w++ = '\\';
      *w++ = code;
    }
  }
  *w++ = '"';
  out.Commit(w);
}

void WriteNumber(TTextBuffer& out, long double value) {
  // Formatted with "." straight away: the same text the locale's separator
  // would give once that is turned back into ".".
  out.Put(FormatFloatGeneral(value, '.'));
}

// Walks the tree with an explicit stack, so any depth can be written.
void WriteValue(TTextBuffer& out, const TKVCustomJSON* root) {
  struct TFrame {
    const unsigned char* Next;
    const unsigned char* First;
    const unsigned char* Last;
    size_t Step;
    char Close;
  };
  std::vector<TFrame> stack;
  const TKVCustomJSON* value = root;
  bool pending = true;
  auto open = [&](const TKVCustomJSON* list, char opening, char closing) {
    out.Put(opening);
    const auto& container = static_cast<const TlkJSONcustomlist&>(*list);
    const size_t step = TJSONTree::CellSize(list->ClassOf());
    const unsigned char* first = TJSONTree::Cells(container);
    stack.push_back({first, first, first + TJSONTree::Count(container) * step, step, closing});
  };
  while (pending) {
    if (value != nullptr) {
      switch (value->ClassOf()) {
        case TJSONClass::Number:
          WriteNumber(out, static_cast<const TlkJSONnumber*>(value)->Value);
          break;
        case TJSONClass::String:
          WriteString(out, static_cast<const TlkJSONstring*>(value)->Value.Utf8());
          break;
        case TJSONClass::Boolean:
          out.Put(static_cast<const TlkJSONboolean*>(value)->Value ? "true" : "false");
          break;
        case TJSONClass::Null:
          out.Put("null");
          break;
        case TJSONClass::List:
          open(value, '[', ']');
          break;
        case TJSONClass::Object:
          open(value, '{', '}');
          break;
        case TJSONClass::Member: {
          const auto* member = static_cast<const TlkJSONobjectmethod*>(value);
          WriteString(out, member->Name.Utf8());
          out.Put(':');
          value = member->Value.get();
          continue;
        }
        case TJSONClass::Custom:
        case TJSONClass::CustomList:
          break;
      }
    }
    pending = false;
    while (!stack.empty()) {
      TFrame& frame = stack.back();
      if (frame.Next != frame.Last) {
        if (frame.Next != frame.First) out.Put(',');
        value = TJSONTree::Resolve(frame.Next);
        frame.Next += frame.Step;
        pending = true;
        break;
      }
      out.Put(frame.Close);
      stack.pop_back();
    }
  }
}

}  // namespace

std::string TKVJSONText::ToText(const TKVCustomJSON* value) {
  if (value == nullptr) return {};
  TTextBuffer buffer;
  WriteValue(buffer, value);
  return buffer.Text();
}

void TKVJSONStreamer::SaveToFile(const TKVCustomJSON* value, const std::string& fileName) {
  if (value == nullptr) return;
  std::string text = ToText(value);
  TFileStream::Open(fileName, fmCreate)->Write(text);
}

void TKVJSONStreamer::SaveToStream(const TKVCustomJSON* value, TFileStream* stream) {
  if (value == nullptr || stream == nullptr) return;
  stream->Write(ToText(value));
}

void TKVJSONStreamer::SaveToStream(const TKVCustomJSON* value, std::ostream* stream) {
  if (value == nullptr || stream == nullptr) return;
  std::string text = ToText(value);
  stream->write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!*stream) throw EInOutError("Fehler beim Schreiben in den Datenstrom", EIO);
}

}  // namespace kv

// The writer: one compact line of UTF-8, built in one growing buffer.

#include "json/UKVJSON.h"

#include <emmintrin.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <vector>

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

// The bytes below 0x80 that need an escape, as an SSE2 test on eight code
// units at once; bit i of the result is set for unit i when it needs more
// than a copy of its low byte (escape or multi-byte sequence).
inline unsigned SpecialUnits(const char16_t* p) {
  __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Units above 0xFF saturate to 0xFF, so they count as non-ASCII as well.
  __m128i bytes = _mm_packus_epi16(units, units);
  __m128i special =
      _mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)),  // controls and (signed) >= 0x80
                   _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                                _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')),
                                             _mm_cmpeq_epi8(bytes, _mm_set1_epi8('/')))));
  return static_cast<unsigned>(_mm_movemask_epi8(special)) & 0xFFu;
}

inline void StoreLowBytes(char* w, const char16_t* p) {
  __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(w), _mm_packus_epi16(units, units));
}

// Each UTF-16 code unit as its own UTF-8 sequence (as WideToUtf8), bytes below
// 0x80 escaped by the table. Runs of plain ASCII are copied eight units at a
// time.
void WriteString(TTextBuffer& out, std::u16string_view text) {
  // Six bytes per unit at most; the eight-byte stores stay inside that.
  char* w = out.Reserve(text.size() * 6 + 2);
  *w++ = '"';
  static constexpr char Hex[] = "0123456789ABCDEF";
  const char16_t* p = text.data();
  const char16_t* const end = p + text.size();
  while (p != end) {
    if (end - p >= 8) {
      unsigned special = SpecialUnits(p);
      StoreLowBytes(w, p);
      if (special == 0) {
        p += 8;
        w += 8;
        continue;
      }
      const int plain = __builtin_ctz(special);
      p += plain;
      w += plain;
    }
    const char16_t c = *p++;
    if (c < 0x80) {
      char code = EscapeTable.Code[c];
      if (code == 0) {
        *w++ = static_cast<char>(c);
      } else if (code == 'u') {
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
    } else if (c < 0x800) {
      *w++ = static_cast<char>(0xC0 | (c >> 6));
      *w++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *w++ = static_cast<char>(0xE0 | (c >> 12));
      *w++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *w++ = static_cast<char>(0x80 | (c & 0x3F));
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

}  // namespace

// The writer walks the element lists directly.
struct TJSONWriterAccess {
  static const std::unique_ptr<TKVCustomJSON>* Items(const TlkJSONcustomlist* list) {
    return list->Items.data();
  }
  static size_t Count(const TlkJSONcustomlist* list) { return list->Items.size(); }
};

namespace {

// Walks the tree with an explicit stack, so any depth can be written.
void WriteValue(TTextBuffer& out, const TKVCustomJSON* root) {
  struct TFrame {
    const std::unique_ptr<TKVCustomJSON>* Next;
    const std::unique_ptr<TKVCustomJSON>* First;
    const std::unique_ptr<TKVCustomJSON>* Last;
    char Close;
  };
  std::vector<TFrame> stack;
  const TKVCustomJSON* value = root;
  bool pending = true;
  auto open = [&](const TKVCustomJSON* list, char opening, char closing) {
    out.Put(opening);
    const auto* container = static_cast<const TlkJSONcustomlist*>(list);
    const auto* first = TJSONWriterAccess::Items(container);
    const size_t count = TJSONWriterAccess::Count(container);
    stack.push_back({first, first, first + count, closing});
  };
  while (pending) {
    if (value != nullptr) {
      switch (value->ClassOf()) {
        case TJSONClass::Number:
          WriteNumber(out, static_cast<const TlkJSONnumber*>(value)->Value);
          break;
        case TJSONClass::String:
          WriteString(out, static_cast<const TlkJSONstring*>(value)->Value);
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
          WriteString(out, member->Name);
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
        value = (frame.Next++)->get();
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

// The writer: one compact line of UTF-8, built in one growing buffer.

#include "json/UKVJSON.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <vector>

#include "json/UKVJSONScan.h"
#include "json/UKVJSONTree.h"
#include "util/Errors.h"
#include "util/Folders.h"

namespace kv {
namespace {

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

// A quoted string: the bytes below 0x80 escaped, runs without escapes copied
// sixteen bytes at a time.
void WriteString(TTextBuffer& out, std::string_view text) {
  // Six bytes per byte at most, and room for a sixteen-byte store past that.
  char* w = out.Reserve(text.size() * 6 + 2 + 16);
  *w++ = '"';
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  w = jsonscan::EscapeText<jsonscan::TBlock>(p, p + text.size(), w);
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

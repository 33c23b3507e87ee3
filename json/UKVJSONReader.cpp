// The lenient reader: the first JSON value of a text, nullptr for none.

#include "json/UKVJSON.h"

#include <locale.h>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <iterator>
#include <type_traits>
#include <vector>

#include "json/UKVJSONScan.h"
#include "json/UKVJSONTree.h"
#include "util/Errors.h"
#include "util/Folders.h"
#include "util/Settings.h"
#include "util/TextUtils.h"

namespace kv {

// --- Text block ---

struct TJSONArena::TBlock {
  TBlock* Next;
};

TJSONArena::~TJSONArena() {
  while (Blocks != nullptr) {
    TBlock* next = Blocks->Next;
    std::free(Blocks);
    Blocks = next;
  }
}

char* TJSONArena::TakeNewBlock(size_t count) {
  const size_t size = std::max(count, BlockBytes);
  auto* block = static_cast<TBlock*>(std::malloc(sizeof(TBlock) + size));
  if (block == nullptr) throw std::bad_alloc();
  char* bytes = reinterpret_cast<char*>(block + 1);
  block->Next = Blocks;
  Blocks = block;
  Next = bytes + count;
  End = bytes + size;
  return bytes;
}

char JSONDecimalSeparator() {
  static const char separator = DecimalSeparator();
  return separator;
}

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Numbers in "." notation are read in the C locale, never in the one a GUI
// toolkit may have set for the process.
locale_t NumericCLocale() {
  static const locale_t locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

// One UTF-8 sequence as the reader decodes it (up to three bytes, the low 16
// bits of what they give); false for a malformed one. p moves behind it.
inline bool DecodeUnit(const unsigned char*& p, const unsigned char* end, char16_t& unit) {
  const unsigned b = *p;
  if (b < 0x80) {
    unit = static_cast<char16_t>(b);
    ++p;
    return true;
  }
  if (end - p < 2) return false;
  const unsigned second = p[1];
  if (second < 0x80 || second > 0xBF) return false;
  if (b & 0x20) {
    if (end - p < 3) return false;
    const unsigned third = p[2];
    if (third < 0x80 || third > 0xBF) return false;
    unit =
        static_cast<char16_t>(((b & 0x3F) * 4096 + (second & 0x3F) * 64 + (third & 0x3F)) & 0xFFFF);
    p += 3;
  } else {
    unit = static_cast<char16_t>((b & 0x3F) * 64 + (second & 0x3F));
    p += 2;
  }
  return true;
}

// Each code unit as its own sequence; returns the end.
inline char* EncodeUnit(char16_t unit, char* w) {
  if (unit < 0x80) {
    *w++ = static_cast<char>(unit);
  } else if (unit < 0x800) {
    *w++ = static_cast<char>(0xC0 + unit / 64);
    *w++ = static_cast<char>(0x80 + unit % 64);
  } else {
    *w++ = static_cast<char>(0xE0 + unit / 4096);
    *w++ = static_cast<char>(0x80 + (unit / 64) % 64);
    *w++ = static_cast<char>(0x80 + unit % 64);
  }
  return w;
}

// Decodes into out, which has room for bytes.size() units; the number of
// units, or -1 for a malformed sequence.
ptrdiff_t DecodeUtf8(std::string_view bytes, char16_t* const out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  char16_t* w = out;
  while (p != end) {
    // Plain ASCII sixteen bytes at a time.
    const size_t ascii = jsonscan::WidenAsciiBlocks<jsonscan::TBlock>(p, end, w);
    p += ascii;
    w += ascii;
    if (p == end) break;
    if (!DecodeUnit(p, end, *w)) return -1;
    ++w;
  }
  return w - out;
}

// The bytes of a string in place in the form the tree keeps (each code unit
// the reader decodes as its own shortest sequence); the new length. Bytes
// that are no UTF-8 give 0, the empty text; sequences in another form (too
// long, or of four bytes, which decode as three) are written anew, never
// longer than they were.
size_t ToTreeForm(char* bytes, size_t size) {
  auto* const first = reinterpret_cast<unsigned char*>(bytes);
  const unsigned char* const end = first + size;
  const unsigned char* p = first;
  p += jsonscan::AsciiBlocks<jsonscan::TBlock>(p, end);
  bool sameForm = true;
  while (p != end) {
    const unsigned b = *p;
    char16_t unit = 0;
    if (!DecodeUnit(p, end, unit)) return 0;
    // Leads C2..DF and E0..EF with a unit from 0x800 on are the shortest
    // form; any other lead decodes to a unit whose form starts otherwise.
    if (b >= 0x80 && !(b >= 0xC2 && b <= 0xDF) && !(b >= 0xE0 && b <= 0xEF && unit >= 0x800))
      sameForm = false;
  }
  if (sameForm) return size;
  char* w = bytes;
  for (p = first; p != end;) {
    char16_t unit = 0;
    DecodeUnit(p, end, unit);
    w = EncodeUnit(unit, w);
  }
  return static_cast<size_t>(w - bytes);
}

// --- Reader ---

// Any of these ends the reading with nullptr.
struct TReadFailure {};

// A value's cell while it is read, and a member's.
struct alignas(8) TValueCell {
  unsigned char Bytes[16];
};
struct alignas(8) TMemberCell {
  unsigned char Bytes[32];
};

class TJSONReader {
 public:
  explicit TJSONReader(std::string_view text)
      : Begin(text.data()),
        End(text.data() + text.size()),
        // A block holds what is left of the texts once quotes and escapes are
        // gone: a small text needs no more than its size.
        Texts(std::make_unique<TJSONArena>(std::clamp<size_t>(text.size(), 64, 64 * 1024))) {}
  ~TJSONReader() {
    for (TValueCell& cell : Elements) TJSONTree::Destroy(cell.Bytes);
    for (TMemberCell& cell : Members) TJSONTree::Destroy(cell.Bytes);
  }
  TJSONReader(const TJSONReader&) = delete;
  TJSONReader& operator=(const TJSONReader&) = delete;

  // One value at p into the cell; on success p is moved behind it, on
  // failure p stays and the cell is untouched.
  bool ReadValue(const char*& p, int depth, void* cell) {
    const char* q = p;
    SkipBlanks(q);
    if (q == End) return false;
    bool read = false;
    switch (*q) {
      case 't':
        if (Follows(q, "true")) {
          (::new (cell) TlkJSONboolean())->Value = true;
          q += 4;
          read = true;
        }
        break;
      case 'f':
        if (Follows(q, "false")) {
          ::new (cell) TlkJSONboolean();
          q += 5;
          read = true;
        }
        break;
      case 'n':
        if (Follows(q, "null")) {
          ::new (cell) TlkJSONnull();
          q += 4;
          read = true;
        }
        break;
      case '"': {
        TJSONText text;
        if (ReadString(q, text)) {
          (::new (cell) TlkJSONstring())->Value = std::move(text);
          read = true;
        }
        break;
      }
      case '[':
        if (depth >= JSONMaxDepth) throw TReadFailure{};
        read = ReadArray(q, depth + 1, cell);
        break;
      case '{':
        if (depth >= JSONMaxDepth) throw TReadFailure{};
        read = ReadObject(q, depth + 1, cell);
        break;
      default:
        read = ReadNumber(q, cell);
        break;
    }
    if (read) p = q;
    return read;
  }

  const char* const Begin;
  const char* const End;
  // The texts of the tree, for its root.
  std::unique_ptr<TJSONArena> Texts;

 private:
  void SkipBlanks(const char*& p) const {
    while (p != End && static_cast<unsigned char>(*p) < 0x21) ++p;
  }

  bool Follows(const char* p, std::string_view word) const {
    return static_cast<size_t>(End - p) >= word.size() &&
           std::memcmp(p, word.data(), word.size()) == 0;
  }

  bool ReadNumber(const char*& p, void* cell) {
    const char* q = p;
    if (q != End && (*q == '+' || *q == '-')) ++q;
    const char* digits = q;
    while (q != End && IsDigit(*q)) ++q;
    if (q == digits) return false;
    bool whole = true;
    if (q != End && *q == '.') {
      whole = false;
      const char* fraction = ++q;
      while (q != End && IsDigit(*q)) ++q;
      if (q == fraction) return false;
    }
    if (q != End && (*q == 'e' || *q == 'E')) {
      whole = false;
      ++q;
      if (q != End && (*q == '+' || *q == '-')) ++q;
      const char* exponent = q;
      while (q != End && IsDigit(*q)) ++q;
      if (q == exponent) return false;
    }
    const char* first = *p == '+' ? p + 1 : p;
    long double value = 0;
    if (whole && q - digits <= 18) {
      uint64_t n = 0;
      for (const char* d = digits; d != q; ++d) n = n * 10 + static_cast<unsigned>(*d - '0');
      value = static_cast<long double>(n);
      if (*first == '-') value = -value;
    } else {
      value = ParseFloat(first, q);
    }
    p = q;
    (::new (cell) TlkJSONnumber())->Value = value;
    return true;
  }

  // The platform's text-to-float conversion: overflow is an error, underflow
  // reads as zero.
  static long double ParseFloat(const char* first, const char* last) {
    long double value = 0;
    auto [end, error] = std::from_chars(first, last, value);
    if (error == std::errc() && end == last) return value;
    if (error != std::errc::result_out_of_range) throw TReadFailure{};
    std::string copy(first, last);
    value = strtold_l(copy.c_str(), nullptr, NumericCLocale());
    if (std::isinf(value)) throw TReadFailure{};
    return value;
  }

  // A quoted string at p (which is at the opening mark) into the text
  // block; false when it has no closing mark.
  bool ReadString(const char*& p, TJSONText& out) {
    const char* q = p + 1;
    bool escaped = false;
    unsigned high = 0;  // a byte from 0x80 on was seen
    for (;;) {
      q = jsonscan::SkipPlain<jsonscan::TBlock>(q, End, high);
      if (q == End || *q == '"') break;
      // A backslash and the byte it escapes.
      escaped = true;
      if (End - q < 2) return false;
      q += 2;
    }
    if (q == End) return false;
    const std::string_view content(p + 1, static_cast<size_t>(q - p - 1));
    p = q + 1;
    if (content.empty()) return true;
    // Unescaping and the tree's form only ever shorten the text; the block
    // gives room for a sixteen-byte copy of a short one.
    const size_t taken = content.size() + 16;
    char* bytes = Texts->Take(taken);
    size_t size = content.size();
    if (escaped)
      size = Unescape(content, bytes);
    else if (size < 16 && End - content.data() >= 16)
      std::memcpy(bytes, content.data(), 16);  // one fixed-size move
    else
      std::memcpy(bytes, content.data(), size);
    if (escaped || high != 0) size = ToTreeForm(bytes, size);
    Texts->GiveBack(taken - size);
    if (size != 0) out = TJSONText::ViewOf({bytes, size});
    return true;
  }

  // The unescaped bytes written to out; their number.
  static size_t Unescape(std::string_view content, char* const out) {
    char* w = out;
    const size_t n = content.size();
    for (size_t i = 0; i < n; ++i) {
      char c = content[i];
      if (c != '\\') {
        *w++ = c;
        continue;
      }
      if (++i == n) break;
      switch (content[i]) {
        case '"':
          *w++ = '"';
          break;
        case '\'':
          *w++ = '\'';
          break;
        case '/':
          *w++ = '/';
          break;
        case '\\':
          *w++ = '\\';
          break;
        case 'b':
          *w++ = '\b';
          break;
        case 'f':
          *w++ = '\f';
          break;
        case 'n':
          *w++ = '\n';
          break;
        case 'r':
          *w++ = '\r';
          break;
        case 't':
          *w++ = '\t';
          break;
        case 'u': {
          // Up to four hexadecimal digits; fewer when the string ends sooner,
          // none at all is an error like any other non-hexadecimal text.
          size_t count = std::min<size_t>(4, n - i - 1);
          if (count == 0) throw TReadFailure{};
          uint32_t codePoint = 0;
          for (size_t k = 1; k <= count; ++k) {
            char h = content[i + k];
            uint32_t digit;
            if (h >= '0' && h <= '9')
              digit = static_cast<uint32_t>(h - '0');
            else if (h >= 'a' && h <= 'f')
              digit = static_cast<uint32_t>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
              digit = static_cast<uint32_t>(h - 'A' + 10);
            else
              throw TReadFailure{};
            codePoint = codePoint * 16 + digit;
          }
          w = EncodeUnit(static_cast<char16_t>(codePoint), w);
          i += count;
          break;
        }
        default:
          break;  // an unknown escape drops both bytes
      }
    }
    return static_cast<size_t>(w - out);
  }

  // Elements and members are collected on stacks shared by all levels and
  // moved into their container once it is complete, so that every container
  // takes its cells once and exactly as many as it needs.
  bool ReadArray(const char*& p, int depth, void* cell) {
    const char* q = p + 1;
    const size_t base = Elements.size();
    for (;;) {
      TValueCell element;
      if (!ReadValue(q, depth, element.Bytes)) break;
      Elements.push_back(element);
      SkipBlanks(q);
      if (q != End && *q == ',') ++q;
    }
    SkipBlanks(q);
    if (q == End || *q != ']') {
      DropFrom(Elements, base);
      return false;
    }
    auto list = std::make_unique<TKVSONList>();
    Fill(*list, Elements, base);
    TJSONTree::MakeRef(cell, list.release());
    p = q + 1;
    return true;
  }

  bool ReadObject(const char*& p, int depth, void* cell) {
    const char* q = p + 1;
    const size_t base = Members.size();
    for (;;) {
      TMemberCell member;
      if (!ReadMember(q, depth, member.Bytes)) break;
      Members.push_back(member);
      SkipBlanks(q);
      if (q != End && *q == ',') ++q;
    }
    // Blanks before the closing brace are skipped as before a closing
    // bracket, so that "{ }" and a hand-edited "{"a":1, }" still read.
    SkipBlanks(q);
    if (q == End || *q != '}') {
      DropFrom(Members, base);
      return false;
    }
    auto object = std::make_unique<TKVJSON>(true);
    Fill(*object, Members, base);
    TJSONTree::MembersAdded(*object);
    TJSONTree::MakeRef(cell, object.release());
    p = q + 1;
    return true;
  }

  bool ReadMember(const char*& p, int depth, void* cell) {
    const char* q = p;
    SkipBlanks(q);
    if (q == End || *q != '"') return false;
    TJSONText name;
    if (!ReadString(q, name)) return false;
    SkipBlanks(q);
    if (q == End || *q != ':') return false;
    ++q;
    auto* member = ::new (cell) TlkJSONobjectmethod();
    if (!ReadValue(q, depth, TJSONTree::SlotCell(member->Value))) {
      TJSONTree::Destroy(cell);
      return false;
    }
    member->Name = std::move(name);
    p = q;
    return true;
  }

  template <typename TCell>
  static void DropFrom(std::vector<TCell>& cells, size_t base) {
    for (size_t i = base; i < cells.size(); ++i) TJSONTree::Destroy(cells[i].Bytes);
    cells.resize(base);
  }

  // The cells from base on moved into the container.
  template <typename TCell>
  static void Fill(TlkJSONcustomlist& list, std::vector<TCell>& cells, size_t base) {
    const size_t count = cells.size() - base;
    unsigned char* block = TJSONTree::AllocateCells(list.ClassOf(), count);
    if (count != 0) std::memcpy(block, cells.data() + base, count * sizeof(TCell));
    TJSONTree::Adopt(list, block, static_cast<uint32_t>(count));
    cells.resize(base);
  }

  std::vector<TValueCell> Elements;
  std::vector<TMemberCell> Members;
};

}  // namespace

std::u16string Utf8ToWide(std::string_view bytes) {
  std::u16string result(bytes.size(), u'\0');
  const ptrdiff_t n = bytes.empty() ? 0 : DecodeUtf8(bytes, result.data());
  result.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return result;
}

std::string CodePointToUtf8(uint32_t codePoint) {
  char bytes[3];
  return std::string(bytes, EncodeUnit(static_cast<char16_t>(codePoint & 0xFFFF), bytes));
}

std::unique_ptr<TKVCustomJSON> TKVJSONText::FromText(std::string_view text) {
  if (text.empty()) return nullptr;
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    text.remove_prefix(3);
    if (text.empty()) return nullptr;
  }
  try {
    TJSONReader reader(text);
    const char* p = reader.Begin;
    TValueCell cell;
    if (!reader.ReadValue(p, 0, cell.Bytes)) return nullptr;
    std::unique_ptr<TKVCustomJSON> value = TJSONTree::TakeOut(cell.Bytes);
    if (TJSONTree::IsContainer(value->ClassOf())) {
      TJSONTree::SetArena(static_cast<TlkJSONcustomlist&>(*value), std::move(reader.Texts));
    } else if (value->ClassOf() == TJSONClass::String) {
      // No container to hold the text block: the string keeps its own bytes.
      TJSONText& own = static_cast<TlkJSONstring&>(*value).Value;
      own = TJSONText::CopyOf(own.Utf8());
    }
    return value;
  } catch (const TReadFailure&) {
    return nullptr;
  } catch (const std::exception&) {
    return nullptr;  // e.g. out of memory on a huge text: no value
  }
}

std::unique_ptr<TKVCustomJSON> TKVJSONStreamer::LoadFromFile(const std::string& fileName) {
  if (!FileExistsLenient(fileName)) return nullptr;
  std::unique_ptr<TFileStream> stream =
      OpenFileStreamRetrying(fileName, fmOpenRead | fmShareDenyNone);
  return LoadFromStream(stream.get());
}

std::unique_ptr<TKVCustomJSON> TKVJSONStreamer::LoadFromStream(TFileStream* stream) {
  if (stream == nullptr) return nullptr;
  return FromText(stream->ReadAll());
}

std::unique_ptr<TKVCustomJSON> TKVJSONStreamer::LoadFromStream(std::istream* stream) {
  if (stream == nullptr) return nullptr;
  std::string text{std::istreambuf_iterator<char>(*stream), std::istreambuf_iterator<char>()};
  return FromText(text);
}

}  // namespace kv

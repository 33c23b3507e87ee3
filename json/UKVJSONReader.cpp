// The lenient reader: the first JSON value of a text, nullptr for none.

#include "json/UKVJSON.h"

#include <emmintrin.h>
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

#include "util/Errors.h"
#include "util/Folders.h"
#include "util/Settings.h"
#include "util/TextUtils.h"

namespace kv {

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

void AppendUtf8(std::string& out, uint32_t codePoint) {
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out.push_back(static_cast<char>(0xC0 + codePoint / 64));
    out.push_back(static_cast<char>(0x80 + codePoint % 64));
  } else {
    out.push_back(static_cast<char>(0xE0 + codePoint / 4096));
    out.push_back(static_cast<char>(0x80 + (codePoint / 64) % 64));
    out.push_back(static_cast<char>(0x80 + codePoint % 64));
  }
}

// Decodes into w, which has room for bytes.size() units; the number of units,
// or -1 for a malformed sequence.
ptrdiff_t DecodeUtf8(std::string_view bytes, char16_t* const out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  char16_t* w = out;
  while (p != end) {
    // Plain ASCII sixteen bytes at a time.
    if (end - p >= 16) {
      __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      if (_mm_movemask_epi8(chunk) == 0) {
        __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_unpacklo_epi8(chunk, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 8), _mm_unpackhi_epi8(chunk, zero));
        p += 16;
        w += 16;
        continue;
      }
    }
    unsigned b = *p;
    if (b < 0x80) {
      *w++ = static_cast<char16_t>(b);
      ++p;
      continue;
    }
    if (end - p < 2) return -1;
    unsigned second = p[1];
    if (second < 0x80 || second > 0xBF) return -1;
    if (b & 0x20) {
      if (end - p < 3) return -1;
      unsigned third = p[2];
      if (third < 0x80 || third > 0xBF) return -1;
      *w++ = static_cast<char16_t>(((b & 0x3F) * 4096 + (second & 0x3F) * 64 + (third & 0x3F)) &
                                   0xFFFF);
      p += 3;
    } else {
      *w++ = static_cast<char16_t>((b & 0x3F) * 64 + (second & 0x3F));
      p += 2;
    }
  }
  return w - out;
}

// Decodes into out (replacing it); a malformed sequence gives the empty text.
template <typename TText>
void DecodeUtf8Into(std::string_view bytes, TText& out) {
  if (bytes.empty()) {
    out.clear();
    return;
  }
  if constexpr (std::is_same_v<TText, std::u16string>) {
    out.resize(bytes.size());
    ptrdiff_t n = DecodeUtf8(bytes, out.data());
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  } else {
    ptrdiff_t n = DecodeUtf8(bytes, out.Prepare(bytes.size()));
    out.SetSize(n < 0 ? 0 : static_cast<size_t>(n));
  }
}

// --- Reader ---

// Any of these ends the reading with nullptr.
struct TReadFailure {};

class TJSONReader {
 public:
  explicit TJSONReader(std::string_view text)
      : Begin(text.data()), End(text.data() + text.size()) {}

  // One value at p; on success p is moved behind it, on failure p stays.
  std::unique_ptr<TKVCustomJSON> ReadValue(const char*& p, int depth) {
    const char* q = p;
    SkipBlanks(q);
    if (q == End) return nullptr;
    std::unique_ptr<TKVCustomJSON> result;
    switch (*q) {
      case 't':
        if (Follows(q, "true")) {
          result = TlkJSONboolean::NewBoolean(true);
          q += 4;
        }
        break;
      case 'f':
        if (Follows(q, "false")) {
          result = TlkJSONboolean::NewBoolean(false);
          q += 5;
        }
        break;
      case 'n':
        if (Follows(q, "null")) {
          result = std::make_unique<TlkJSONnull>();
          q += 4;
        }
        break;
      case '"': {
        auto text = std::make_unique<TlkJSONstring>();
        if (ReadString(q, text->Value)) result = std::move(text);
        break;
      }
      case '[':
        if (depth >= JSONMaxDepth) throw TReadFailure{};
        result = ReadArray(q, depth + 1);
        break;
      case '{':
        if (depth >= JSONMaxDepth) throw TReadFailure{};
        result = ReadObject(q, depth + 1);
        break;
      default:
        result = ReadNumber(q);
        break;
    }
    if (result) p = q;
    return result;
  }

  const char* const Begin;
  const char* const End;

 private:
  void SkipBlanks(const char*& p) const {
    while (p != End && static_cast<unsigned char>(*p) < 0x21) ++p;
  }

  bool Follows(const char* p, std::string_view word) const {
    return static_cast<size_t>(End - p) >= word.size() &&
           std::memcmp(p, word.data(), word.size()) == 0;
  }

  std::unique_ptr<TKVCustomJSON> ReadNumber(const char*& p) {
    const char* q = p;
    if (q != End && (*q == '+' || *q == '-')) ++q;
    const char* digits = q;
    while (q != End && IsDigit(*q)) ++q;
    if (q == digits) return nullptr;
    bool whole = true;
    if (q != End && *q == '.') {
      whole = false;
      const char* fraction = ++q;
      while (q != End && IsDigit(*q)) ++q;
      if (q == fraction) return nullptr;
    }
    if (q != End && (*q == 'e' || *q == 'E')) {
      whole = false;
      ++q;
      if (q != End && (*q == '+' || *q == '-')) ++q;
      const char* exponent = q;
      while (q != End && IsDigit(*q)) ++q;
      if (q == exponent) return nullptr;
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
    return TlkJSONnumber::NewNumber(value);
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

  // A quoted string at p (which is at the opening mark); false when it has no
  // closing mark.
  bool ReadString(const char*& p, TJSONText& out) {
    const char* q = p + 1;
    bool escaped = false;
    while (q != End) {
      // Sixteen bytes at a time up to the next quotation mark or backslash.
      if (End - q >= 16) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        unsigned marks = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('"')),
                                           _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\\')))));
        if (marks == 0) {
          q += 16;
          continue;
        }
        q += __builtin_ctz(marks);
      }
      char c = *q;
      if (c == '"') break;
      if (c == '\\') {
        escaped = true;
        if (End - q < 2) return false;
        q += 2;
      } else {
        ++q;
      }
    }
    if (q == End) return false;
    std::string_view content(p + 1, static_cast<size_t>(q - p - 1));
    if (escaped) {
      Unescape(content);
      content = Scratch;
    }
    // Bytes that are no UTF-8 read as the empty text.
    DecodeUtf8Into(content, out);
    p = q + 1;
    return true;
  }

  void Unescape(std::string_view content) {
    Scratch.clear();
    const size_t n = content.size();
    for (size_t i = 0; i < n; ++i) {
      char c = content[i];
      if (c != '\\') {
        Scratch.push_back(c);
        continue;
      }
      if (++i == n) break;
      switch (content[i]) {
        case '"':
          Scratch.push_back('"');
          break;
        case '\'':
          Scratch.push_back('\'');
          break;
        case '/':
          Scratch.push_back('/');
          break;
        case '\\':
          Scratch.push_back('\\');
          break;
        case 'b':
          Scratch.push_back('\b');
          break;
        case 'f':
          Scratch.push_back('\f');
          break;
        case 'n':
          Scratch.push_back('\n');
          break;
        case 'r':
          Scratch.push_back('\r');
          break;
        case 't':
          Scratch.push_back('\t');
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
          AppendUtf8(Scratch, codePoint);
          i += count;
          break;
        }
        default:
          break;  // an unknown escape drops both bytes
      }
    }
  }

  // Elements and members are collected on one stack shared by all levels and
  // moved into their container once it is complete, so that every container
  // allocates its list once.
  std::unique_ptr<TKVCustomJSON> ReadArray(const char*& p, int depth) {
    const char* q = p + 1;
    const size_t base = Pending.size();
    for (;;) {
      std::unique_ptr<TKVCustomJSON> element = ReadValue(q, depth);
      if (!element) break;
      Pending.push_back(std::move(element));
      SkipBlanks(q);
      if (q != End && *q == ',') ++q;
    }
    SkipBlanks(q);
    if (q == End || *q != ']') {
      Pending.resize(base);
      return nullptr;
    }
    auto list = std::make_unique<TKVSONList>();
    list->Reserve(static_cast<int32_t>(Pending.size() - base));
    for (size_t i = base; i < Pending.size(); ++i) list->AddItem(std::move(Pending[i]));
    Pending.resize(base);
    p = q + 1;
    return list;
  }

  std::unique_ptr<TKVCustomJSON> ReadObject(const char*& p, int depth) {
    const char* q = p + 1;
    const size_t base = Pending.size();
    for (;;) {
      std::unique_ptr<TlkJSONobjectmethod> member = ReadMember(q, depth);
      if (!member) break;
      Pending.push_back(std::move(member));
      SkipBlanks(q);
      if (q != End && *q == ',') ++q;
    }
    // Blanks before the closing brace are skipped as before a closing
    // bracket, so that "{ }" and a hand-edited "{"a":1, }" still read.
    SkipBlanks(q);
    if (q == End || *q != '}') {
      Pending.resize(base);
      return nullptr;
    }
    auto object = std::make_unique<TKVJSON>(true);
    const size_t count = Pending.size() - base;
    object->Reserve(static_cast<int32_t>(count));
    for (size_t i = base; i < Pending.size(); ++i) object->AddItem(std::move(Pending[i]));
    object->NameIndex.Rebuild();
    Pending.resize(base);
    p = q + 1;
    return object;
  }

  std::unique_ptr<TlkJSONobjectmethod> ReadMember(const char*& p, int depth) {
    const char* q = p;
    SkipBlanks(q);
    if (q == End || *q != '"') return nullptr;
    auto member = std::make_unique<TlkJSONobjectmethod>();
    if (!ReadString(q, member->Name)) return nullptr;
    SkipBlanks(q);
    if (q == End || *q != ':') return nullptr;
    ++q;
    member->Value = ReadValue(q, depth);
    if (!member->Value) return nullptr;
    p = q;
    return member;
  }

  std::string Scratch;
  std::vector<std::unique_ptr<TKVCustomJSON>> Pending;
};

}  // namespace

std::u16string Utf8ToWide(std::string_view bytes) {
  std::u16string result;
  DecodeUtf8Into(bytes, result);
  return result;
}

std::string CodePointToUtf8(uint32_t codePoint) {
  std::string result;
  AppendUtf8(result, codePoint & 0xFFFF);
  return result;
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
    return reader.ReadValue(p, 0);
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

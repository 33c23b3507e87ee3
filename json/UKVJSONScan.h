#pragma once
// The reader's and writer's scans over text sixteen bytes at a time, inside
// json/ only. Each algorithm is a template over a block type: TBlock is
// TSse2Block where the compiler targets SSE2, else TScalarBlock; the tests
// run both on the same texts.
//
// A block type gives Load (sixteen bytes), LoadShort (fewer, never reading
// past them, the rest zero), Store, and masks with bit i for byte i.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64) || \
    (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define KV_JSON_SSE2 1
#include <emmintrin.h>
#else
#define KV_JSON_SSE2 0
#endif

// The scans below are the reader's and writer's inner loops; kept inline in
// their callers as when they were written there, which the compiler's own
// choice does not always do for a template of this size.
#if defined(__GNUC__)
#define KV_JSON_SCAN_INLINE [[gnu::always_inline]] inline
#elif defined(_MSC_VER)
#define KV_JSON_SCAN_INLINE __forceinline
#else
#define KV_JSON_SCAN_INLINE inline
#endif

namespace kv::jsonscan {

struct TScalarBlock {
  unsigned char Bytes[16];

  static TScalarBlock Load(const unsigned char* p) {
    TScalarBlock block;
    std::memcpy(block.Bytes, p, 16);
    return block;
  }
  static TScalarBlock LoadShort(const unsigned char* p, size_t n) {
    TScalarBlock block = {};
    if (n != 0) std::memcpy(block.Bytes, p, n);
    return block;
  }
  static void Store(void* w, const TScalarBlock& block) { std::memcpy(w, block.Bytes, 16); }

  template <typename TTest>
  unsigned MaskOf(TTest test) const {
    unsigned mask = 0;
    for (unsigned i = 0; i < 16; ++i) mask |= static_cast<unsigned>(test(Bytes[i])) << i;
    return mask;
  }
  unsigned HighBytes() const {
    return MaskOf([](unsigned char c) { return c >= 0x80; });
  }
  unsigned QuotesAndBackslashes() const {
    return MaskOf([](unsigned char c) { return c == '"' || c == '\\'; });
  }
  // What the writer escapes: controls, quotation mark, slash and backslash.
  unsigned Specials() const {
    return MaskOf([](unsigned char c) { return c < 0x20 || c == '"' || c == '/' || c == '\\'; });
  }
  // Sixteen bytes below 0x80 as UTF-16 code units.
  void Widen(char16_t* w) const {
    for (unsigned i = 0; i < 16; ++i) w[i] = Bytes[i];
  }
};

#if KV_JSON_SSE2
struct TSse2Block {
  __m128i Bytes;

  static TSse2Block Load(const unsigned char* p) {
    return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))};
  }
  // Two overlapping loads of what is there, shifted into place: no copy
  // through memory, no read past the end.
  static TSse2Block LoadShort(const unsigned char* p, size_t n) {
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
    return {_mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low))};
  }
  static void Store(void* w, const TSse2Block& block) {
    _mm_storeu_si128(static_cast<__m128i*>(w), block.Bytes);
  }

  unsigned HighBytes() const { return static_cast<unsigned>(_mm_movemask_epi8(Bytes)); }
  unsigned QuotesAndBackslashes() const {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        _mm_cmpeq_epi8(Bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(Bytes, _mm_set1_epi8('\\')))));
  }
  unsigned Specials() const {
    const __m128i controls =
        _mm_cmpeq_epi8(_mm_max_epu8(Bytes, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F));
    const __m128i marks = _mm_or_si128(_mm_cmpeq_epi8(Bytes, _mm_set1_epi8('"')),
                                       _mm_or_si128(_mm_cmpeq_epi8(Bytes, _mm_set1_epi8('\\')),
                                                    _mm_cmpeq_epi8(Bytes, _mm_set1_epi8('/'))));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(controls, marks)));
  }
  void Widen(char16_t* w) const {
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_unpacklo_epi8(Bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 8), _mm_unpackhi_epi8(Bytes, zero));
  }
};
using TBlock = TSse2Block;
#else
using TBlock = TScalarBlock;
#endif

// How many bytes from p are whole blocks below 0x80 (a multiple of 16).
template <typename TB>
KV_JSON_SCAN_INLINE size_t AsciiBlocks(const unsigned char* p, const unsigned char* end) {
  const unsigned char* q = p;
  while (end - q >= 16 && TB::Load(q).HighBytes() == 0) q += 16;
  return static_cast<size_t>(q - p);
}

// The same, widened to code units at w.
template <typename TB>
KV_JSON_SCAN_INLINE size_t WidenAsciiBlocks(const unsigned char* p, const unsigned char* end,
                                            char16_t* w) {
  const unsigned char* q = p;
  while (end - q >= 16) {
    const TB block = TB::Load(q);
    if (block.HighBytes() != 0) break;
    block.Widen(w);
    q += 16;
    w += 16;
  }
  return static_cast<size_t>(q - p);
}

// Inside a quoted string: the first quotation mark or backslash from p, or
// end. high becomes nonzero when a byte from 0x80 on comes before it.
template <typename TB>
KV_JSON_SCAN_INLINE const char* SkipPlain(const char* p, const char* end, unsigned& high) {
  while (end - p >= 16) {
    const TB block = TB::Load(reinterpret_cast<const unsigned char*>(p));
    const unsigned marks = block.QuotesAndBackslashes();
    if (marks == 0) {
      high |= block.HighBytes();
      p += 16;
      continue;
    }
    const int plain = std::countr_zero(marks);
    high |= block.HighBytes() & ((1u << plain) - 1);
    return p + plain;
  }
  for (; p != end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') break;
    high |= c & 0x80u;
  }
  return p;
}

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
inline constexpr TEscapeTable EscapeTable;

// The text escaped by the table at w, without quotation marks; the end.
// Bytes from 0x80 on are copied: the tree holds texts in the form the writer
// puts out. w needs room for six bytes per byte and sixteen more, for the
// store of a whole block past the last byte.
template <typename TB>
KV_JSON_SCAN_INLINE char* EscapeText(const unsigned char* p, const unsigned char* end, char* w) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  while (p != end) {
    const size_t left = static_cast<size_t>(end - p);
    const TB block = left >= 16 ? TB::Load(p) : TB::LoadShort(p, left);
    unsigned special = block.Specials();
    if (left < 16) special &= (1u << left) - 1;
    TB::Store(w, block);
    if (special == 0) {
      const size_t plain = left < 16 ? left : 16;
      p += plain;
      w += plain;
      continue;
    }
    const int plain = std::countr_zero(special);
    p += plain;
    w += plain;
    const unsigned char c = *p++;
    const char code = EscapeTable.Code[c];
    *w++ = '\\';
    if (code == 'u') {
      *w++ = 'u';
      *w++ = '0';
      *w++ = '0';
      *w++ = Hex[c >> 4];
      *w++ = Hex[c & 15];
    } else {
      *w++ = code;
    }
  }
  return w;
}

}  // namespace kv::jsonscan

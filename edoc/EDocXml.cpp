/*
 * Loads e-document bytes into a pugixml tree and checks what the parse alone leaves unchecked.
 * Load first makes the text UTF-8 (from a byte-order mark, the declared encoding or a single-byte
 * table) and refuses any byte XML does not allow. It then parses with references kept, and allows
 * only one root element and a leading declaration at the top level. Check must follow a successful
 * Load. It walks the tree with TScopes to verify namespace bindings, names, attributes and
 * references, and it records watched names met in another namespace. ElementText and AttributeText
 * replace references as they read, relying on Check having refused the bad ones.
 */
#include "edoc/EDocXml.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "util/CodePage.h"

namespace kv {
namespace {

// Only the prefix xml may carry this URI, and TScopes binds it from the start; no prefix may be
// bound to the xmlns URI.
constexpr std::string_view XmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view XmlnsNamespace = "http://www.w3.org/2000/xmlns/";

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// ASCII-only folding: encoding names are ASCII, and any other byte compares exactly.
char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerAscii(x) == LowerAscii(y);
         });
}

// The Char production of XML 1.0: tab, line feed, carriage return and code points from the blank
// on, without surrogates, U+FFFE and U+FFFF.
bool IsXmlChar(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The byte count follows the code point: below U+0080 one byte, below U+0800 two, below U+10000
// three, else four. Example: U+20AC gives E2 82 AC.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The offset of the first byte that is no well-formed UTF-8 or no character
// XML allows, else npos; `why` says which.
size_t FirstBadCharacter(std::string_view text, const char*& why) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    // Eight plain ASCII bytes at a time: no high bit, none below a blank.
    if (n - i >= 8) {
      uint64_t word;
      std::memcpy(&word, s + i, sizeof word);
      constexpr uint64_t high = 0x8080808080808080u, blanks = 0x2020202020202020u;
      // Subtracting 0x20 from each byte sets the high bit of a byte that was below 0x20; the &
      // ~word keeps bytes that were already high from counting twice, and OR-ing word adds those
      // high bytes. A borrow out of such a byte can at most flag its neighbour, which only sends
      // the word to the byte-wise path. Tab, line feed and carriage return are below 0x20, so
      // words holding them take that path too.
      if (((word | ((word - blanks) & ~word)) & high) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char b = s[i];
    if (b < 0x80) {
      // Of the control characters only tab, line feed and carriage return are allowed.
      if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') {
        why = "ein in XML verbotenes Steuerzeichen";
        return i;
      }
      ++i;
      continue;
    }
    why = "ungültiges UTF-8";
    // The lead byte gives the count of continuation bytes. C0 and C1 (whose sequences are always
    // overlong), F5 to FF and a stray continuation byte start no sequence.
    const int extra = b >= 0xC2 && b <= 0xDF   ? 1
                      : b >= 0xE0 && b <= 0xEF ? 2
                      : b >= 0xF0 && b <= 0xF4 ? 3
                                               : 0;
    // Fails a sequence that would reach or pass the end of the text.
    if (extra == 0 || n - i <= static_cast<size_t>(extra)) return i;
    // The lead byte keeps 5, 4 or 3 payload bits for 1, 2 or 3 continuation bytes.
    uint32_t c = b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return i;
      c = (c << 6) | (s[i + k] & 0x3F);
    }
    static constexpr uint32_t Least[4] = {0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms (E0 80 80 decodes to 0, below 0x800), code points past U+10FFFF (F4
    // 90 and up) and surrogates.
    if (c < Least[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return i;
    if (!IsXmlChar(c)) {
      why = "ein in XML verbotenes Zeichen";
      return i;
    }
    i += static_cast<size_t>(extra) + 1;
  }
  return std::string_view::npos;
}

// UTF-16 after its byte-order mark to UTF-8; false at an odd length or a
// lone surrogate.
bool Utf16ToUtf8Checked(std::string_view bytes, bool bigEndian, std::string& out) {
  // Every unit is two bytes, so an odd byte count cannot be UTF-16.
  if (bytes.size() % 2 != 0) return false;
  out.clear();
  // A two-byte unit gives at most three UTF-8 bytes and a four-byte surrogate pair exactly four,
  // so one and a half times the input is enough.
  out.reserve(bytes.size() + bytes.size() / 2);
  auto unit = [&](size_t i) -> uint32_t {
    const auto hi = static_cast<unsigned char>(bytes[bigEndian ? i : i + 1]);
    const auto lo = static_cast<unsigned char>(bytes[bigEndian ? i + 1 : i]);
    return (uint32_t{hi} << 8) | lo;
  };
  for (size_t i = 0; i < bytes.size(); i += 2) {
    uint32_t c = unit(i);
    if (c >= 0xDC00 && c <= 0xDFFF) return false;
    // A high surrogate needs a low one right after it; a lone low one was refused above. Example:
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
    if (c >= 0xD800 && c <= 0xDBFF) {
      // With i + 2 at or past the end, no unit follows the high surrogate.
      if (i + 2 >= bytes.size()) return false;
      const uint32_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    AppendUtf8(out, c);
  }
  return true;
}

enum class TSingleByte { Latin1, Latin9, Windows1252 };

// A single-byte encoding to UTF-8; Windows-1252 as the code page layer maps it.
std::string SingleByteToUtf8(std::string_view bytes, TSingleByte encoding) {
  uint32_t high[128];
  // Latin-1 maps each byte to the code point of the same number; the other two encodings start
  // from that table and replace some of its entries.
  for (uint32_t i = 0; i < 128; ++i) high[i] = 0x80 + i;
  if (encoding == TSingleByte::Latin9) {
    const std::pair<unsigned char, uint32_t> changed[] = {
        {0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
        {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178}};
    for (const auto& [byte, c] : changed) high[byte - 0x80] = c;
  } else if (encoding == TSingleByte::Windows1252) {
    std::string all;
    for (int i = 0x80; i < 0x100; ++i) all += static_cast<char>(i);
    const std::u16string wide = CodePageToWide(all, CP_WINDOWS_1252);
    // Only as many entries as the conversion returned are replaced; the rest keep their Latin-1
    // value.
    for (size_t i = 0; i < 128 && i < wide.size(); ++i) high[i] = wide[i];
  }
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80)
      out += ch;
    else
      AppendUtf8(out, high[b - 0x80]);
  }
  return out;
}

// The encoding named in an XML declaration at the start of the text: false
// when a declaration is there but cannot be read.
bool DeclaredEncoding(std::string_view text, bool& declared, std::string& encoding) {
  declared = false;
  encoding.clear();
  // Without "<?xml" and a blank right after it there is no declaration, which is no error;
  // "<?xml-stylesheet", for example, is another instruction.
  if (text.size() < 6 || text.substr(0, 5) != "<?xml" || !IsBlank(text[5])) return true;
  declared = true;
  size_t i = 5;
  // Reads name="value" pairs until "?>", and any other shape fails. Example: <?xml version="1.0"
  // encoding='ISO-8859-15'?> gives declared true and encoding ISO-8859-15.
  for (;;) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (text.substr(i, 2) == "?>") return true;
    const size_t nameStart = i;
    while (i < text.size() &&
           ((text[i] >= 'a' && text[i] <= 'z') || (text[i] >= 'A' && text[i] <= 'Z')))
      ++i;
    const std::string_view name = text.substr(nameStart, i - nameStart);
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (name.empty() || i >= text.size() || text[i] != '=') return false;
    ++i;
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) return false;
    // A value ends at the next quote of its own kind, so a value in single quotes may hold double
    // quotes.
    const size_t end = text.find(text[i], i + 1);
    if (end == std::string_view::npos) return false;
    // Other names, such as version, are read past without any check of their values.
    if (name == "encoding") encoding = std::string(text.substr(i + 1, end - i - 1));
    i = end + 1;
  }
}

// [A-Za-z][A-Za-z0-9._-]*, as an encoding's name must be written.
bool IsEncodingName(std::string_view name) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (name.empty() || !letter(name[0])) return false;
  return std::all_of(name.begin(), name.end(), [&](char c) {
    return letter(c) || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
  });
}

bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::any_of(names.begin(), names.end(),
                     [&](std::string_view n) { return EqualsNoCase(name, n); });
}

// A name or reference from the document as a message shows it: quoted, and
// cut (at a character's start) when long.
std::string Quoted(std::string_view text) {
  // Cuts back from byte 40 to the start of the character there, so a multi-byte character is never
  // split. The text has more than 40 bytes, so text[40] exists.
  constexpr size_t Most = 40;
  if (text.size() > Most) {
    size_t cut = Most;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return "\"" + std::string(text.substr(0, cut)) + "...\"";
  }
  return "\"" + std::string(text) + "\"";
}

// Replaces the references in raw text (pugixml keeps them with escapes off)
// and appends it to `out` when given; false at the first reference XML does
// not allow, which `bad` then describes.
bool Unescape(std::string_view raw, std::string* out, std::string& bad) {
  size_t done = 0;
  // done is the offset just past the last reference handled; the text between it and the next "&"
  // is copied as it stands.
  for (size_t amp = raw.find('&'); amp != std::string_view::npos; amp = raw.find('&', done)) {
    if (out) out->append(raw.substr(done, amp - done));
    // A reference longer than this is no reference XML knows.
    const size_t end = raw.substr(amp, 40).find(';');
    if (end == std::string_view::npos) {
      bad = "\"&\" ohne Entität oder Zeichenreferenz";
      return false;
    }
    const std::string_view name = raw.substr(amp + 1, end - 1);
    // Example: for "&amp;x", end is 4 (the semicolon's offset from the "&"), name is "amp", and
    // done moves past the semicolon to "x".
    const std::string_view reference = raw.substr(amp, end + 1);
    done = amp + end + 1;
    static constexpr std::pair<std::string_view, char> Predefined[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}};
    const auto predefined = std::find_if(std::begin(Predefined), std::end(Predefined),
                                         [&](const auto& p) { return p.first == name; });
    if (predefined != std::end(Predefined)) {
      if (out) *out += predefined->second;
      continue;
    }
    if (name.empty() || name[0] != '#') {
      bad = "nicht deklarierte Entität " + Quoted(reference);
      return false;
    }
    // Only a lower-case x starts a hexadecimal reference, as XML writes it.
    const bool hex = name.size() > 1 && name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    uint32_t c = 0;
    bool ok = !digits.empty();
    for (char d : digits) {
      const int v = d >= '0' && d <= '9'          ? d - '0'
                    : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                    : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                  : -1;
      // Stopping once the value passes U+10FFFF keeps the next step within 32 bits: at most
      // 0x10FFFF * 16 + 15.
      if (v < 0 || c > 0x10FFFF) {
        ok = false;
        break;
      }
      c = c * (hex ? 16 : 10) + static_cast<uint32_t>(v);
    }
    // Empty digits ("&#;", "&#x;"), a character that is no digit, too large a value or a character
    // XML forbids all fail here.
    if (!ok || !IsXmlChar(c)) {
      bad = "Zeichenreferenz " + Quoted(reference) + " auf kein in XML erlaubtes Zeichen";
      return false;
    }
    if (out) AppendUtf8(*out, c);
  }
  if (out) out->append(raw.substr(done));
  return true;
}

std::string_view Prefix(std::string_view qualified) {
  const size_t colon = qualified.find(':');
  return colon == std::string_view::npos ? std::string_view() : qualified.substr(0, colon);
}

std::string_view Local(std::string_view qualified) {
  const size_t colon = qualified.find(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// The in-scope namespace bindings while the tree is walked: each prefix with
// the stack of its URIs, and the prefixes each open element declared.
class TScopes {
 public:
  // The xml prefix is bound without any declaration. Close only pops what Declare pushed, so this
  // binding is never removed.
  TScopes() { Bound["xml"].push_back(std::string(XmlNamespace)); }

  // The prefix views point into the tree's names, so the tree must outlive the scopes. Changing
  // Version drops the answer Find keeps.
  void Declare(std::string_view prefix, std::string uri) {
    Bound[prefix].push_back(std::move(uri));
    Declared.push_back(prefix);
    ++Version;
  }
  // Open and Close must pair around each element: Close drops every binding declared since its
  // Open.
  void Open() { Marks.push_back(Declared.size()); }
  void Close() {
    const size_t mark = Marks.back();
    Marks.pop_back();
    while (Declared.size() > mark) {
      std::vector<std::string>& uris = Bound[Declared.back()];
      uris.pop_back();
      Declared.pop_back();
      ++Version;
    }
  }
  // The URI bound to the prefix ("" for the default namespace); null when
  // none is.
  // Nearly every element repeats its parent's prefix: the last answer is
  // kept until a binding changes.
  const std::string* Find(std::string_view prefix) const {
    // The kept pointer is to the back of a vector in Bound, which any Declare or Close may move or
    // remove; each of them therefore changes Version. Version starts at 1 and CachedVersion at 0,
    // so the first call always looks the prefix up.
    if (CachedVersion == Version && prefix == CachedPrefix) return Cached;
    const auto it = Bound.find(prefix);
    // A prefix whose declarations have all been closed keeps an empty vector and counts as
    // unbound.
    Cached = it == Bound.end() || it->second.empty() ? nullptr : &it->second.back();
    CachedPrefix = prefix;
    CachedVersion = Version;
    return Cached;
  }

 private:
  uint64_t Version = 1;
  mutable uint64_t CachedVersion = 0;
  mutable std::string_view CachedPrefix;
  mutable const std::string* Cached = nullptr;
  std::unordered_map<std::string_view, std::vector<std::string>> Bound;
  std::vector<std::string_view> Declared;
  std::vector<size_t> Marks;
};

}  // namespace

namespace {

// What pugixml found wrong, said as the user reads it; the reader's own
// reasons are written in German where they are found.
std::string ParseStatusText(pugi::xml_parse_status status) {
  switch (status) {
    case pugi::status_ok:
      return {};
    case pugi::status_file_not_found:
    case pugi::status_io_error:
      return "Datei nicht lesbar";
    case pugi::status_out_of_memory:
      return "zu wenig Speicher";
    case pugi::status_internal_error:
      return "interner Fehler des XML-Lesers";
    case pugi::status_unrecognized_tag:
      return "Tag nicht lesbar";
    case pugi::status_bad_pi:
      return "Verarbeitungsanweisung oder XML-Deklaration nicht lesbar";
    case pugi::status_bad_comment:
      return "Kommentar nicht lesbar";
    case pugi::status_bad_cdata:
      return "CDATA-Abschnitt nicht lesbar";
    case pugi::status_bad_doctype:
      return "Dokumenttyp-Deklaration nicht lesbar";
    case pugi::status_bad_pcdata:
      return "Text nicht lesbar";
    case pugi::status_bad_start_element:
      return "Starttag nicht lesbar";
    case pugi::status_bad_attribute:
      return "Attribut nicht lesbar";
    case pugi::status_bad_end_element:
      return "Endtag nicht lesbar";
    case pugi::status_end_element_mismatch:
      return "Start- und Endtag passen nicht zusammen";
    case pugi::status_append_invalid_root:
      return "ungültiges Wurzelelement";
    case pugi::status_no_document_element:
      return "kein Wurzelelement";
  }
  // A status that none of the cases names falls through to this general text.
  return "unbekannter Fehler des XML-Lesers";
}

}  // namespace

// Skipped turns the offset into one in the file: after a UTF-8 byte-order mark it adds 3, while in
// converted text it is 0 and the offset counts there. A negative offset gives no position.
TXmlFailure TXmlDocument::Fail(std::string reason, ptrdiff_t offset) {
  Error = "Die E-Rechnung ist kein lesbares XML: " + reason;
  if (offset >= 0)
    Error += " (bei Byte " + std::to_string(static_cast<size_t>(offset) + Skipped) + ")";
  return TXmlFailure::Malformed;
}

TXmlFailure TXmlDocument::Load(std::string_view bytes, char* inPlace) {
  std::string_view text = bytes;
  bool utf16 = false, utf8Mark = false;
  // The UTF-8 mark is only stepped over. UTF-16 is converted whole into Buffer, without its mark.
  if (bytes.starts_with(Utf8ByteOrderMark)) {
    utf8Mark = true;
    Skipped = 3;
    text.remove_prefix(3);
  } else if (bytes.starts_with(Utf16LeByteOrderMark) || bytes.starts_with(Utf16BeByteOrderMark)) {
    utf16 = true;
    if (!Utf16ToUtf8Checked(bytes.substr(2), bytes.starts_with(Utf16BeByteOrderMark), Buffer))
      return Fail("ungültiges UTF-16", -1);
    text = Buffer;
  }
  bool declared = false;
  std::string encoding;
  // The declaration is read after any conversion, so for UTF-16 it is read from the UTF-8 text.
  if (!DeclaredEncoding(text, declared, encoding))
    return Fail("die XML-Deklaration ist nicht lesbar", 0);
  if (declared && !encoding.empty() && !IsEncodingName(encoding))
    return Fail("kein gültiger Name einer Kodierung in der XML-Deklaration", 0);

  std::optional<TSingleByte> singleByte;
  bool ascii = false;
  // No encoding named means UTF-8, or UTF-16 when the mark says so; a named UTF-8 conflicts with a
  // UTF-16 mark.
  if (encoding.empty() || IsOneOf(encoding, {"UTF-8", "UTF8"})) {
    if (utf16 && !encoding.empty())
      return Fail("die Kodierung " + encoding + " passt nicht zur Byte-Order-Mark", 0);
  } else if (IsOneOf(encoding, {"UTF-16", "UTF-16LE", "UTF-16BE"})) {
    // UTF-16 named without a mark is refused, since the bytes were then not converted.
    if (!utf16) return Fail("die Kodierung " + encoding + " ohne Byte-Order-Mark", 0);
  } else if (utf16 || utf8Mark) {
    // No encoding other than UTF-8 and UTF-16 can follow a byte-order mark of either kind.
    return Fail("die Kodierung " + encoding + " passt nicht zur Byte-Order-Mark", 0);
  } else if (IsOneOf(encoding, {"US-ASCII", "ASCII"})) {
    ascii = true;
  } else if (IsOneOf(encoding, {"ISO-8859-1", "ISO_8859-1", "ISO_8859-1:1987", "latin1", "l1",
                                "ISO-IR-100", "CP819", "IBM819", "csISOLatin1"})) {
    singleByte = TSingleByte::Latin1;
  } else if (IsOneOf(encoding, {"ISO-8859-15", "ISO_8859-15", "Latin-9", "latin9"})) {
    singleByte = TSingleByte::Latin9;
  } else if (IsOneOf(encoding, {"windows-1252", "cp1252"})) {
    singleByte = TSingleByte::Windows1252;
  } else {
    // A name in none of these lists is refused with its own failure kind, not as malformed XML.
    Error =
        "Die E-Rechnung ist in der Kodierung " + encoding + " geschrieben, die nicht gelesen wird.";
    return TXmlFailure::Encoding;
  }
  if (singleByte) {
    // Single-byte text becomes UTF-8 in Buffer, so the checks and the parser below see only UTF-8.
    Buffer = SingleByteToUtf8(text, *singleByte);
    text = Buffer;
  }
  if (ascii) {
    const auto high = std::find_if(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    // US-ASCII is not converted, only checked; the first byte with the high bit set is reported by
    // its offset.
    if (high != text.end()) return Fail("ein Zeichen außerhalb von US-ASCII", high - text.begin());
  }
  const char* why = nullptr;
  // The whole text is checked before parsing, so pugixml gets only well-formed UTF-8 made of
  // characters XML allows.
  if (const size_t bad = FirstBadCharacter(text, why); bad != std::string_view::npos)
    return Fail(why, static_cast<ptrdiff_t>(bad));

  char* parsed = nullptr;
  // Unconverted UTF-8 is parsed in the caller's buffer when one is given, past the skipped mark;
  // otherwise it is copied into Buffer. The parse writes into whichever buffer it gets.
  if (!utf16 && !singleByte && inPlace) {
    parsed = inPlace + Skipped;
  } else {
    if (!utf16 && !singleByte) Buffer.assign(text);
    parsed = Buffer.data();
    if (utf16 || singleByte) Skipped = 0;  // offsets count in the decoded text then
  }
  // No entity is expanded (there is no DTD to declare one) and references
  // are replaced when a value is read, so that each can be checked; the
  // fragment option keeps text outside the root where it can be seen.
  constexpr unsigned Options =
      (pugi::parse_default | pugi::parse_doctype | pugi::parse_fragment | pugi::parse_declaration) &
      ~pugi::parse_escapes;
  // The NUL after the text is given too: without it pugixml drops the last
  // character of text after the root.
  const pugi::xml_parse_result result =
      Xml.load_buffer_inplace(parsed, text.size() + 1, Options, pugi::encoding_utf8);
  // The doctype is looked for before the parse result, so a document with a DTD is reported as one
  // even when the parse failed further on.
  for (pugi::xml_node node = Xml.first_child(); node; node = node.next_sibling())
    if (node.type() == pugi::node_doctype) {
      Error = "Die E-Rechnung enthält eine DTD und wird nicht gelesen.";
      return TXmlFailure::Dtd;
    }
  if (!result) return Fail(ParseStatusText(result.status), result.offset);

  int elements = 0;
  // The fragment option lets pugixml accept any top-level content. This pass allows one element
  // and a leading declaration, and fails any other top-level node as text outside the root.
  for (pugi::xml_node node = Xml.first_child(); node; node = node.next_sibling()) {
    switch (node.type()) {
      case pugi::node_element:
        if (++elements > 1) return Fail("mehr als ein Wurzelelement", node.offset_debug());
        break;
      case pugi::node_declaration:
        // Only at the very start: "<?" before its name.
        if (node != Xml.first_child() || node.offset_debug() != 2)
          return Fail("XML-Deklaration nicht am Anfang", node.offset_debug());
        break;
      default:
        return Fail("Text außerhalb des Wurzelelements", node.offset_debug());
    }
  }
  if (elements == 0) return Fail("kein Wurzelelement", -1);

  // RootUri is the root's own declaration for its prefix, with references replaced. A bad
  // reference is left for Check to report, and without that attribute RootUri stays empty.
  const pugi::xml_node root = Root();
  const std::string_view prefix = Prefix(root.name());
  const std::string declaration = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
  std::string bad;
  RootUri.clear();
  Unescape(root.attribute(declaration.c_str()).value(), &RootUri, bad);
  return TXmlFailure::None;
}

// Walks Root(), so it presumes a Load that returned None.
TXmlFailure TXmlDocument::Check(const std::vector<TXmlWatched>& watched) {
  TScopes scopes;
  std::string bad, uri;
  std::vector<std::pair<std::string_view, std::string_view>> names;  // (namespace, local)
  ForeignNodes.clear();

  // A qualified name has at most one colon, neither first nor last: "a:b" passes, while ":a", "a:"
  // and "a:b:c" fail.
  auto nameOk = [](std::string_view qualified) {
    const size_t colon = qualified.find(':');
    return colon == std::string_view::npos ||
           (colon > 0 && colon + 1 < qualified.size() &&
            qualified.find(':', colon + 1) == std::string_view::npos);
  };
  auto enter = [&](pugi::xml_node element) -> TXmlFailure {
    // The declarations are taken before the element's own name, so an element may use a prefix it
    // declares itself. Open comes first so that Close drops them again.
    scopes.Open();
    // Where it failed is looked up only when it did.
    struct TAt {
      pugi::xml_node Element;
      operator ptrdiff_t() const { return Element.offset_debug(); }
    } const at{element};
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
      const std::string_view name = a.name();
      if (name != "xmlns" && Prefix(name) != "xmlns") continue;
      if (!nameOk(name)) return Fail("Attributname " + Quoted(name) + " ungültig", at);
      uri.clear();
      if (!Unescape(a.value(), &uri, bad)) return Fail(bad, at);
      const std::string_view prefix = name == "xmlns" ? std::string_view() : Local(name);
      // Only the default namespace may be undeclared with an empty URI.
      if (!prefix.empty() && uri.empty())
        return Fail("Namensraum-Präfix " + Quoted(prefix) + " ohne Namensraum", at);
      // Refused: declaring xmlns as a prefix, binding xml to another URI, binding another prefix
      // to the XML namespace, and binding anything to the xmlns namespace.
      if (prefix == "xmlns" || (prefix == "xml") != (uri == XmlNamespace) || uri == XmlnsNamespace)
        return Fail("Namensraum " + Quoted(prefix) + " falsch gebunden", at);
      scopes.Declare(prefix, uri);
    }
    const std::string_view name = element.name();
    if (!nameOk(name)) return Fail("Elementname " + Quoted(name) + " ungültig", at);
    const std::string_view prefix = Prefix(name);
    const std::string* ns = scopes.Find(prefix);
    if (!ns && !prefix.empty())
      return Fail("Namensraum-Präfix " + Quoted(prefix) + " nicht deklariert", at);
    const std::string_view local = prefix.empty() ? name : name.substr(prefix.size() + 1);
    // An element named like a watched one whose namespace differs, or that has none, is recorded
    // as foreign; Foreign answers from this list after the walk.
    for (const TXmlWatched& w : watched)
      if (w.Local == local && (!ns || *ns != w.Namespace))
        ForeignNodes.push_back(element.internal_object());
    if (!element.first_attribute()) return TXmlFailure::None;
    names.clear();
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
      const std::string_view attribute = a.name();
      if (!nameOk(attribute)) return Fail("Attributname " + Quoted(attribute) + " ungültig", at);
      const std::string_view prefix = Prefix(attribute);
      // Declarations stay in the duplicate check under the xmlns namespace, keyed by their prefix,
      // so xmlns:a written twice is found.
      if (attribute == "xmlns" || prefix == "xmlns") {
        names.emplace_back(XmlnsNamespace, prefix.empty() ? std::string_view() : Local(attribute));
        continue;
      }
      if (!Unescape(a.value(), nullptr, bad)) return Fail(bad, at);
      if (std::string_view(a.value()).find('<') != std::string_view::npos)
        return Fail("\"<\" im Wert des Attributs " + Quoted(attribute), at);
      // Unprefixed attributes are in no namespace, not in the default one.
      if (prefix.empty()) {
        names.emplace_back(std::string_view(), attribute);
        continue;
      }
      const std::string* attributeNs = scopes.Find(prefix);
      if (!attributeNs)
        return Fail("Namensraum-Präfix " + Quoted(prefix) + " nicht deklariert", at);
      names.emplace_back(*attributeNs, Local(attribute));
    }
    // Duplicates are compared by namespace URI and local name, so a:id and b:id bound to one URI
    // are the same attribute; sorting brings equal pairs together.
    if (names.size() > 1) {
      std::sort(names.begin(), names.end());
      const auto twice = std::adjacent_find(names.begin(), names.end());
      if (twice != names.end()) return Fail("Attribut " + Quoted(twice->second) + " doppelt", at);
    }
    return TXmlFailure::None;
  };
  auto text = [&](pugi::xml_node node) -> TXmlFailure {
    if (node.type() != pugi::node_pcdata) return TXmlFailure::None;  // CDATA holds no reference
    // One pass over the text; most hold neither "&" nor "]".
    const char* value = node.value();
    const char* p = value;
    while (*p != '\0' && *p != '&' && *p != ']') ++p;
    if (*p == '\0') return TXmlFailure::None;
    const std::string_view all(value);
    if (!Unescape(all, nullptr, bad)) return Fail(bad, node.offset_debug());
    if (all.find("]]>") != std::string_view::npos)
      return Fail("\"]]>\" im Text", node.offset_debug());
    return TXmlFailure::None;
  };

  // Depth first without recursion: a document may nest as deep as it is long.
  const pugi::xml_node root = Root();
  // Descends into the first child. A childless element closes its scope at once; otherwise the
  // walk climbs through the parents, closing each one's scope, until it finds a sibling.
  pugi::xml_node node = root;
  for (;;) {
    if (node.type() == pugi::node_element) {
      if (enter(node) != TXmlFailure::None) return TXmlFailure::Malformed;
      if (node.first_child()) {
        node = node.first_child();
        continue;
      }
      scopes.Close();
    } else if (node.type() == pugi::node_declaration) {
      return Fail("XML-Deklaration nicht am Anfang", node.offset_debug());
    } else if (text(node) != TXmlFailure::None) {
      return TXmlFailure::Malformed;
    }
    for (;;) {
      // The root is tested before its siblings, so the walk never leaves it. Its own scope stays
      // open, as scopes ends with the call.
      if (node == root) {
        // Sorted once, for the binary search in Foreign.
        std::sort(ForeignNodes.begin(), ForeignNodes.end());
        return TXmlFailure::None;
      }
      if (const pugi::xml_node next = node.next_sibling()) {
        node = next;
        break;
      }
      node = node.parent();
      scopes.Close();
    }
  }
}

bool TXmlDocument::Foreign(pugi::xml_node node) const {
  // Compares node pointers, so the node must come from this same document.
  return !ForeignNodes.empty() &&
         std::binary_search(ForeignNodes.begin(), ForeignNodes.end(), node.internal_object());
}

// Reads the text of the node's direct children: character data with references replaced, CDATA as
// it stands, other kinds passed over. At the first child element it stops, returns false and gives
// that element's name in element.
bool ElementText(pugi::xml_node node, std::string& text, std::string& element) {
  text.clear();
  element.clear();
  std::string bad;
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    switch (child.type()) {
      case pugi::node_pcdata:
        Unescape(child.value(), &text, bad);  // checked when the tree was walked
        break;
      case pugi::node_cdata:
        text += child.value();
        break;
      case pugi::node_element:
        element = child.name();
        return false;
      default:
        break;
    }
  }
  return true;
}

std::string AttributeText(pugi::xml_node node, const char* name) {
  std::string text, bad;
  // A missing attribute gives an empty text.
  Unescape(node.attribute(name).value(), &text, bad);
  return text;
}

}  // namespace kv

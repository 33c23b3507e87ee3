/*
 * Implements the line list's text round trip, its "name=value" lookup and its loading. SetText
 * splits on line breaks and Text joins with CR LF. Lookup compares the part before the first "="
 * with ASCII-only case folding. Loading reads the whole stream up to a byte limit and converts
 * text that starts with a UTF-8 byte order mark into the ANSI code page before splitting.
 */
#include "util/StringList.h"

#include "util/CodePage.h"
#include "util/Folders.h"

namespace kv {
namespace {

// Only a-z are folded; bytes above 127 must match exactly, so accented letters differ by case.
bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
    char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::string TStringList::Text() const {
  std::string out;
  for (const std::string& line : Strings) {
    out += line;
    out += "\r\n";
  }
  return out;
}

void TStringList::SetText(std::string_view text) {
  Strings.clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      Strings.emplace_back(text.substr(start));
      break;
    }
    Strings.emplace_back(text.substr(start, end - start));
    // CR LF counts as one break, a lone CR or LF as one each: "a\r\n\r\nb" gives "a", "" and "b".
    // A final break leaves start at the end, so no empty line follows.
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
}

int TStringList::IndexOfName(std::string_view name) const {
  for (size_t i = 0; i < Strings.size(); ++i) {
    std::string_view line = Strings[i];
    size_t eq = line.find('=');
    if (eq != std::string_view::npos && SameTextAscii(line.substr(0, eq), name))
      return static_cast<int>(i);
  }
  return -1;
}

std::string TStringList::Values(std::string_view name) const {
  int index = IndexOfName(name);
  if (index < 0) return {};
  const std::string& line = Strings[static_cast<size_t>(index)];
  // The '=' is always found here, since IndexOfName matched only a line that has one.
  return line.substr(line.find('=') + 1);
}

void TStringList::LoadFromFile(const std::string& path) {
  LoadFromStream(*TFileStream::Open(path, fmOpenRead | fmShareDenyNone));
}

void TStringList::LoadFromStream(TFileStream& stream) {
  LoadFromStream(stream, MaxFileReadBytes);
}

void TStringList::LoadFromStream(TFileStream& stream, int64_t maxBytes) {
  std::string bytes = stream.ReadAll(maxBytes);
  // Without the mark the bytes are taken as they are, already in the 8-bit code page.
  if (bytes.starts_with(Utf8ByteOrderMark))
    SetText(Utf8ToAnsi(std::string_view(bytes).substr(Utf8ByteOrderMark.size())));
  else
    SetText(bytes);
}

}  // namespace kv

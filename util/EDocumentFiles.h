#pragma once
// How a file that may hold an e-invoice or e-order is known before it is
// read, for the PDF's attachment walk and the e-document reader alike: the
// names the standards give the XML they embed, and XML's first bytes.

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string_view>

#include "util/CodePage.h"

namespace kv {

// Whether the name is one of them, without regard to case.
inline bool IsStandardEDocumentName(std::string_view name) {
  static constexpr std::string_view Names[] = {"factur-x.xml", "zugferd-invoice.xml",
                                               "xrechnung.xml", "order-x.xml"};
  return std::any_of(std::begin(Names), std::end(Names), [&](std::string_view standard) {
    return name.size() == standard.size() &&
           std::equal(name.begin(), name.end(), standard.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == b;
           });
  });
}

// Whether the bytes start, after an optional UTF-8 byte-order mark and white
// space, with "<"; UTF-16 with its byte-order mark too.
inline bool StartsLikeXml(std::string_view bytes) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  if (bytes.starts_with(Utf8ByteOrderMark)) bytes.remove_prefix(Utf8ByteOrderMark.size());
  if (bytes.starts_with(Utf16LeByteOrderMark) || bytes.starts_with(Utf16BeByteOrderMark)) {
    const bool big = bytes.starts_with(Utf16BeByteOrderMark);
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const char high = bytes[big ? i : i + 1], low = bytes[big ? i + 1 : i];
      if (high != 0) return false;
      if (low == '<') return true;
      if (!blank(low)) return false;
    }
    return false;
  }
  const size_t start = bytes.find_first_not_of(" \t\r\n");
  return start != std::string_view::npos && bytes[start] == '<';
}

}  // namespace kv

#pragma once
// What the e-document tests put into hand-made PDFs: zlib-compressed
// streams, and one-page documents (tests/PdfBytes.h).

#include <zlib.h>

#include <string>

#include "tests/PdfBytes.h"

namespace kv::test {

inline std::string Deflated(const std::string& bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()), 6);
  out.resize(size);
  return out;
}

}  // namespace kv::test

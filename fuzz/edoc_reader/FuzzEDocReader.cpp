// Reads any bytes as an e-document; whatever is read must give its rows, sum
// check, strip line and rendering without a fault. A number the document
// holds must write back to what it read; the lines stay within their bound.
// The model crosses the reader's pipe unchanged, and the same bytes taken
// as an encoded model are refused or decoded without a fault.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "edoc/EDocRows.h"
#include "edoc/EDocWire.h"
#include "edoc/EDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  {
    kv::TEDocFound decoded;
    if (kv::DecodeEDocFound(bytes, decoded) && kv::EncodeEDocFound(decoded) != bytes) std::abort();
  }
  kv::TEDocReadResult read = kv::ReadEDocument(bytes);
  if ((read.Document != nullptr) != (read.Status == kv::TEDocStatus::Read)) std::abort();
  if (!read.Document) {
    if (read.Error.empty()) std::abort();
    return 0;
  }
  kv::TEDocFound found;
  found.Document = std::move(read.Document);
  const std::string wire = kv::EncodeEDocFound(found);
  kv::TEDocFound crossed;
  if (!kv::DecodeEDocFound(wire, crossed) || kv::EncodeEDocFound(crossed) != wire) std::abort();
  const kv::TEDocument& doc = *found.Document;
  for (const kv::TEDocRow& row : kv::EDocumentRows(doc, ',', "19")) {
    if (row.Quantity.Unreadable && !row.Quantity.Text.empty()) std::abort();
  }
  for (const kv::TEDocLine& line : doc.Lines) {
    if (line.Quantity.Value) {
      const auto again = kv::TDecimal::Parse(line.Quantity.Value->PlainText());
      if (!again || !(*again == *line.Quantity.Value)) std::abort();
    }
  }
  // An unchecked sum always says why, and only then.
  const kv::TEDocSumCheck check = kv::SumCheckOf(doc);
  if ((check.State == kv::TEDocSumState::Unchecked) == check.Reason.empty()) std::abort();
  if (doc.Lines.size() > kv::MaxEDocumentLines) std::abort();
  kv::EDocumentStripText(doc);
  kv::EDocumentViewLines(doc);
  return 0;
}

#pragma once
// The e-document model as bytes, for the reader process that parses the XML
// under its sandbox and the caller that uses what it read. The caller trusts
// the bytes no more than the XML: every read is bounded by what is left, and
// anything that does not fit the model fails the whole decode.

#include <string>
#include <string_view>

#include "edoc/EDocument.h"

namespace kv {

std::string EncodeEDocFound(const TEDocFound& found);
// False (and `found` reset) when the bytes are no whole encoded model.
bool DecodeEDocFound(std::string_view bytes, TEDocFound& found);

}  // namespace kv

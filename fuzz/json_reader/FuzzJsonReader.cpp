// Reads any bytes as JSON text; whatever is read must write back to a text
// that reads again into the same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/UKVJSON.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<kv::TKVCustomJSON> value = kv::TKVJSONText::FromText(text);
  if (!value) return 0;
  std::string written = kv::TKVJSONText::ToText(value.get());
  std::unique_ptr<kv::TKVCustomJSON> again = kv::TKVJSONText::FromText(written);
  if (!again) std::abort();
  if (kv::TKVJSONText::ToText(again.get()) != written) std::abort();
  return 0;
}

// Reads any bytes as JSON text; whatever is read must write back to a text
// that reads again into the same text. The tree lives in pool slots, which the
// leak checker cannot see: every slot taken must be given back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/UKVJSON.h"
#include "json/UKVJSONPool.h"

namespace {

void ReadWriteRead(std::string_view text) {
  std::unique_ptr<kv::TKVCustomJSON> value = kv::TKVJSONText::FromText(text);
  if (!value) return;
  std::string written = kv::TKVJSONText::ToText(value.get());
  std::unique_ptr<kv::TKVCustomJSON> again = kv::TKVJSONText::FromText(written);
  if (!again) std::abort();
  if (kv::TKVJSONText::ToText(again.get()) != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int64_t before = kv::JSONPoolCounters().ThreadSlotBytes;
  ReadWriteRead(std::string_view(reinterpret_cast<const char*>(data), size));
  if (kv::JSONPoolCounters().ThreadSlotBytes != before) std::abort();
  return 0;
}

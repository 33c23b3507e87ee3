// Reads any bytes as JSON text; whatever is read must write back to a text
// that reads again into the same text, and to the same text as a tree built
// from the UTF-16 values it gives (the read tree keeps the bytes it read
// where it can). The tree lives in pool slots, which the leak checker cannot
// see: every slot taken must be given back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/UKVJSON.h"
#include "json/UKVJSONPool.h"

namespace {

// The value made anew through the model's UTF-16 interface.
std::unique_ptr<kv::TKVCustomJSON> Rebuilt(const kv::TKVCustomJSON* value) {
  using namespace kv;
  switch (value->ClassOf()) {
    case TJSONClass::String:
      return TlkJSONstring::NewString(static_cast<const TlkJSONstring*>(value)->Value.Wide());
    case TJSONClass::List: {
      auto list = std::make_unique<TKVSONList>();
      for (int32_t i = 0; i < value->GetCount(); ++i) list->AddElement(Rebuilt(value->GetChild(i)));
      return list;
    }
    case TJSONClass::Object: {
      const auto* object = static_cast<const TKVJSON*>(value);
      auto copy = std::make_unique<TKVJSON>(true);
      for (int32_t i = 0; i < object->GetCount(); ++i) {
        const auto* member = static_cast<const TlkJSONobjectmethod*>(object->GetChild(i));
        copy->AddMember(member->Name.Wide(), Rebuilt(member->Value.get()));
      }
      return copy;
    }
    default:
      return TKVJSONText::FromText(TKVJSONText::ToText(value));
  }
}

void ReadWriteRead(std::string_view text) {
  std::unique_ptr<kv::TKVCustomJSON> value = kv::TKVJSONText::FromText(text);
  if (!value) return;
  std::string written = kv::TKVJSONText::ToText(value.get());
  if (kv::TKVJSONText::ToText(Rebuilt(value.get()).get()) != written) std::abort();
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

#include "import/UKorvesta_JSON.h"

#include "import/UJSONConst.h"
#include "util/CodePage.h"
#include "util/Folders.h"

namespace kv {
namespace {

std::unique_ptr<TJSON>& ProcessDocument() {
  static std::unique_ptr<TJSON> document;
  return document;
}

std::u16string ConstName(TJSONConstName name) {
  return AnsiToWide(JSONConstNames[name]);
}

// The object a section number selects; nullptr for none. Section 2 before
// the first StartLine has no line to set: such a call is ignored.
TKVJSON* SectionObject(uint8_t section) {
  TJSON& document = TJSON::CurrentDocument();
  switch (section) {
    case SectionAddress:
      return document.AddressObject;
    case SectionOrder:
      return document.OrderObject;
    case SectionLine:
      return document.CurrentLine;
    default:
      return nullptr;
  }
}

}  // namespace

TJSON::TJSON() : RootObject(std::make_unique<TKVJSON>(true)) {
  auto orderList = std::make_unique<TKVSONList>();
  OrderList = orderList.get();
  RootObject->AddMember(ConstName(jcOrder), std::move(orderList));

  auto orderObject = std::make_unique<TKVJSON>(true);
  OrderObject = orderObject.get();
  OrderList->AddElement(std::move(orderObject));

  auto partsList = std::make_unique<TKVSONList>();
  PartsList = partsList.get();
  OrderObject->AddMember(ConstName(jcParts), std::move(partsList));

  auto addressList = std::make_unique<TKVSONList>();
  AddressList = addressList.get();
  OrderObject->AddMember(ConstName(jcAdress), std::move(addressList));

  auto addressObject = std::make_unique<TKVJSON>(true);
  AddressObject = addressObject.get();
  AddressList->AddElement(std::move(addressObject));
}

TJSON::~TJSON() = default;

TJSON& TJSON::CurrentDocument() {
  std::unique_ptr<TJSON>& document = ProcessDocument();
  if (!document) document = std::make_unique<TJSON>();
  return *document;
}

TKVJSON* TJSON::DocumentRoot() {
  return CurrentDocument().RootObject.get();
}

void TJSON::StartLine() {
  TJSON& document = CurrentDocument();
  auto line = std::make_unique<TKVJSON>(true);
  document.CurrentLine = line.get();
  document.PartsList->AddElement(std::move(line));
}

void TJSON::SetSectionString(uint8_t section, std::string_view name, std::string_view value) {
  if (TKVJSON* object = SectionObject(section)) object->SetStringByName(name, value);
}

void TJSON::SetSectionBoolean(uint8_t section, std::string_view name, bool value) {
  if (TKVJSON* object = SectionObject(section)) object->SetBooleanByName(name, value);
}

void TJSON::OutputDocument(const std::string& fileName, uint8_t flags, std::string& text) {
  text.clear();
  std::unique_ptr<TJSON>& document = ProcessDocument();
  if (!document) return;
  // Frees the document however the output ends; the next call starts afresh.
  std::unique_ptr<TJSON> closing = std::move(document);
  const bool toFile = !fileName.empty() && (flags & OutputToFile) != 0;
  const bool toText = (flags & OutputToText) != 0;
  if (!toFile && !toText) return;
  std::string bytes = TKVJSONText::ToText(closing->RootObject.get());
  // Korvesta takes up every ".json" it finds: write under a hidden temporary
  // name and rename, so that it never reads half a document.
  if (toFile) SaveFileReplacing(fileName, bytes);
  if (toText) text = std::move(bytes);
}

}  // namespace kv

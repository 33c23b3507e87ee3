#include "import/UKorvesta_JSON.h"

#include "import/UJSONConst.h"
#include "util/CodePage.h"
#include "util/Folders.h"

namespace kv {
namespace {

std::recursive_mutex& DocumentLock() {
  static std::recursive_mutex lock;
  return lock;
}

std::unique_ptr<TJSON>& ProcessDocument() {
  static std::unique_ptr<TJSON> document;
  return document;
}

// A new array as the named member of the object; stays owned by the object.
TKVSONList* AddList(TKVJSON& object, TJSONConstName name) {
  auto list = std::make_unique<TKVSONList>();
  TKVSONList* added = list.get();
  object.AddMember(AnsiToWide(JSONConstNames[name]), std::move(list));
  return added;
}

// A new empty object (with its name index) appended to the array.
TKVJSON* AddObject(TKVSONList& list) {
  auto object = std::make_unique<TKVJSON>(true);
  TKVJSON* added = object.get();
  list.AddElement(std::move(object));
  return added;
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
  OrderList = AddList(*RootObject, jcOrder);
  OrderObject = AddObject(*OrderList);
  PartsList = AddList(*OrderObject, jcParts);
  AddressList = AddList(*OrderObject, jcAdress);
  AddressObject = AddObject(*AddressList);
}

TJSON::~TJSON() = default;

std::unique_lock<std::recursive_mutex> TJSON::Hold() {
  return std::unique_lock<std::recursive_mutex>(DocumentLock());
}

TJSON& TJSON::CurrentDocument() {
  const auto hold = Hold();
  std::unique_ptr<TJSON>& document = ProcessDocument();
  if (!document) document = std::make_unique<TJSON>();
  return *document;
}

TKVJSON* TJSON::DocumentRoot() {
  const auto hold = Hold();
  return CurrentDocument().RootObject.get();
}

void TJSON::StartLine() {
  const auto hold = Hold();
  TJSON& document = CurrentDocument();
  document.CurrentLine = AddObject(*document.PartsList);
}

void TJSON::SetSectionString(uint8_t section, std::string_view name, std::string_view value) {
  const auto hold = Hold();
  if (TKVJSON* object = SectionObject(section)) object->SetStringByName(name, value);
}

void TJSON::SetSectionBoolean(uint8_t section, std::string_view name, bool value) {
  const auto hold = Hold();
  if (TKVJSON* object = SectionObject(section)) object->SetBooleanByName(name, value);
}

void TJSON::OutputDocument(const std::string& fileName, uint8_t flags, std::string& text) {
  text.clear();
  std::unique_ptr<TJSON> closing;
  {
    const auto hold = Hold();
    // Frees the document however the output ends; the next call starts afresh.
    closing = std::move(ProcessDocument());
  }
  if (!closing) return;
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

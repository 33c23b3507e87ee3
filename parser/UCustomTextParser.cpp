#include "parser/UCustomTextParser.h"

#include <exception>

#include "ipc/UIPCCalcExChangeServerCommon.h"

namespace kv {

TCustomTextParser::~TCustomTextParser() = default;

std::string TCustomTextParser::ReadHostSetting(const std::string& name) const {
  // Whatever keeps Korvesta from answering (a work folder refused for safety,
  // an unreadable service file) counts as no answer: the tool goes on without.
  try {
    return ReadIPCValueSync(name, false);
  } catch (const std::exception&) {
    return {};
  }
}

void TCustomTextParser::Transfer(TStringList& /*lines*/, const std::string& /*description*/,
                                 TTransferOptions /*options*/) {
  // The import document and its transfer to Korvesta come with the order-line
  // conversion; until then there is nothing to hand over.
}

void TCustomTextParser::ConvertAndTransfer(const std::string& source,
                                           const std::string& description, TTransferOptions options,
                                           uint8_t option) {
  TStringList lines;
  Convert(source, lines, description, option);
  Transfer(lines, description, options);
}

}  // namespace kv

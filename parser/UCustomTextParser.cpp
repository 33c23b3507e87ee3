#include "parser/UCustomTextParser.h"

#include <exception>

#include "ipc/UIPCCalcExChangeServerCommon.h"

namespace kv {

THostLink THostLink::Korvesta() {
  THostLink link;
  link.ReadSetting = [](const std::string& name) {
    // Whatever keeps Korvesta from answering (a work folder refused for
    // safety, an unreadable service file) counts as no answer.
    try {
      return ReadIPCValueSync(name, false);
    } catch (const std::exception&) {
      return std::string();
    }
  };
  link.Write = [](const std::string& data, int32_t index, const std::string& command) {
    try {
      WriteIPCValueASync(data, index, false, command);
    } catch (const std::exception&) {
      // Not delivered, as when Korvesta does not run: no message.
    }
  };
  return link;
}

TCustomTextParser::TCustomTextParser() = default;

TCustomTextParser::~TCustomTextParser() = default;

std::string TCustomTextParser::ReadHostSetting(const std::string& name) const {
  return Host.ReadSetting ? Host.ReadSetting(name) : std::string();
}

TJSONImport& TCustomTextParser::ImportDocument() {
  if (!Import) Import = std::make_unique<TJSONImport>(DPPath, ProgrammUIDFolderName);
  return *Import;
}

void TCustomTextParser::Transfer(TStringList& /*lines*/, const std::string& /*description*/,
                                 TTransferOptions options) {
  std::string text;
  ImportDocument().Output(TransferFileName, options, text);
  TransferredText = text;
  if ((options & TransferSendToHost) != 0 && Host.Write) Host.Write(text, 11, "OUTDATA");
}

void TCustomTextParser::ConvertAndTransfer(const std::string& source,
                                           const std::string& description, TTransferOptions options,
                                           uint8_t option) {
  TStringList lines;
  Convert(source, lines, description, option);
  Transfer(lines, description, options);
}

}  // namespace kv

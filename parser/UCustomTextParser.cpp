#include "parser/UCustomTextParser.h"

#include <exception>
#include <memory>

#include "import/UKorvesta_JSON.h"
#include "ipc/UIPCCalcExChangeServerCommon.h"
#include "util/CodePage.h"

namespace kv {

THostLink THostLink::Korvesta() {
  THostLink link;
  auto stop = std::make_shared<TIPCStop>();
  link.StopAsking = [stop] { stop->Stop(); };
  link.ReadSetting = [stop](const std::string& name) {
    // Whatever keeps Korvesta from answering (a work folder refused for
    // safety, an unreadable service file) counts as no answer.
    try {
      return ReadIPCValueSync(name, false, nullptr, stop.get());
    } catch (const std::exception&) {
      return std::string();
    }
  };
  link.Write = [](const std::string& data, int32_t index, const std::string& command) {
    TIPCExchangeOutcome outcome;
    try {
      if (data.empty()) return TDeliveryResult{};
      WriteIPCValueASync(data, index, false, command, &outcome);
    } catch (const std::exception& error) {
      // A work folder refused for safety: no pipe was tried.
      return TDeliveryResult{TDelivery::NotSent, error.what()};
    }
    return DeliveryOf(outcome);
  };
  return link;
}

TDeliveryResult DeliveryOf(const TIPCExchangeOutcome& outcome) {
  if (outcome.AnswerReceived) return {};
  if (outcome.TooLarge)
    return {TDelivery::NotSent,
            Utf8ToAnsi("die Daten sind größer als die " + std::to_string(MaxRequestBytes >> 21) +
                       " MiB Text, die die Verbindung zu Korvesta trägt.")};
  // Written whole: Korvesta may have taken it, so it is never called lost.
  if (outcome.RequestWritten) return {TDelivery::Unconfirmed, "Korvesta hat nicht geantwortet."};
  switch (outcome.LastErrorCode) {
    case WinErrorFileNotFound:
      return {TDelivery::NotSent, Utf8ToAnsi("Korvesta läuft nicht.")};
    case WinErrorPipeBusy:
      return {TDelivery::NotSent, Utf8ToAnsi("Korvesta ist beschäftigt.")};
    case WinWaitTimeout:
      return {TDelivery::NotSent, Utf8ToAnsi("Korvesta nimmt keine Verbindung an.")};
    default:
      if (outcome.DeadlineMissed)
        return {TDelivery::NotSent, Utf8ToAnsi("Korvesta hat die Daten nicht angenommen.")};
      return {TDelivery::NotSent, outcome.LastErrorText.empty()
                                      ? Utf8ToAnsi("Korvesta antwortet nicht.")
                                      : outcome.LastErrorText};
  }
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
  if ((options & TransferSendToHost) == 0 || !Host.Write) return;
  // Korvesta is not there to take the lines: they are not tried. One that
  // took the path without a word may still take them.
  if (LastDelivery.Delivery == TDelivery::NotSent) return;
  LastDelivery = Host.Write(text, 11, "OUTDATA");
}

std::string NotReceivedText(const std::string& reason) {
  return "Korvesta hat die Bestellzeilen nicht erhalten: " + reason;
}

std::string UnconfirmedDeliveryText() {
  return Utf8ToAnsi(
      "Korvesta hat den Empfang nicht bestätigt. Bitte prüfen Sie in Korvesta, ob die "
      "Bestellzeilen angekommen sind, bevor Sie erneut übernehmen.");
}

TDeliveryResult TCustomTextParser::ConvertAndTransfer(const std::string& source,
                                                      const std::string& description,
                                                      TTransferOptions options, uint8_t option) {
  LastDelivery = {};
  TStringList lines;
  // The import document is the process's one: no other transfer's lines
  // may join it between the filling and the sending.
  const auto hold = TJSON::Hold();
  Convert(source, lines, description, option);
  Transfer(lines, description, options);
  return LastDelivery;
}

}  // namespace kv

#pragma once
// Base of the system's text parsers: a parser converts a source into order
// lines of the import document (Convert) and hands the document to Korvesta
// (Transfer).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "import/UKorvesta_JSON_Import.h"
#include "util/StringList.h"

namespace kv {

// Transfer options, a set of bits.
using TTransferOptions = uint8_t;
inline constexpr TTransferOptions TransferWriteFile = 1;   // write the import document as a file
inline constexpr TTransferOptions TransferSendToHost = 2;  // send its text to Korvesta

// How a hand-over to Korvesta ended.
enum class TDelivery {
  Delivered,    // Korvesta answered
  NotSent,      // nothing of the data reached Korvesta (not running, refused, too large)
  Unconfirmed,  // the data was written whole but no answer came: it may have arrived
};

struct TDeliveryResult {
  TDelivery Delivery = TDelivery::Delivered;
  std::string Reason;  // why it was not delivered, in the code page
  bool Delivered() const { return Delivery == TDelivery::Delivered; }
};

// For the user, whatever front end: "Korvesta hat die Bestellzeilen nicht
// erhalten: <reason>" and "Korvesta hat den Empfang nicht bestätigt. ...".
std::string NotReceivedText(const std::string& reason);
std::string UnconfirmedDeliveryText();

struct TIPCExchangeOutcome;
// The delivery an exchange's last attempt amounts to, with the reason in
// words when it failed.
TDeliveryResult DeliveryOf(const TIPCExchangeOutcome& outcome);

// The parser's two exchanges with Korvesta. The defaults talk to the running
// Korvesta and never raise; the command line replaces them to convert without
// sending, tests to record what would be sent.
struct THostLink {
  // Korvesta's value of a setting, or the empty text.
  std::function<std::string(const std::string& name)> ReadSetting;
  // Hands Korvesta data under a command and an index (empty data: nothing,
  // and delivered).
  std::function<TDeliveryResult(const std::string& data, int32_t index, const std::string& command)>
      Write;
  // Ends the link's questions still asking (the window closed), so that no
  // retry keeps the process; none for links that never wait.
  std::function<void()> StopAsking;

  static THostLink Korvesta();
};

class TCustomTextParser {
 public:
  TCustomTextParser();
  virtual ~TCustomTextParser();
  TCustomTextParser(const TCustomTextParser&) = delete;
  TCustomTextParser& operator=(const TCustomTextParser&) = delete;

  virtual void Convert(const std::string& source, TStringList& lines,
                       const std::string& description, uint8_t option) = 0;
  // Outputs the import document with the options (which frees it) and, for
  // TransferSendToHost, sends its text to Korvesta under "OUTDATA" 11 unless
  // an earlier hand-over of this conversion did not reach Korvesta at all
  // (LastDelivery).
  virtual void Transfer(TStringList& lines, const std::string& description,
                        TTransferOptions options);
  // Convert into a scratch list, then Transfer it; tells how the hand-over of
  // the document ended.
  virtual TDeliveryResult ConvertAndTransfer(const std::string& source,
                                             const std::string& description,
                                             TTransferOptions options, uint8_t option);

  // Korvesta's value of the setting, or the empty text when it does not
  // answer for whatever reason.
  std::string ReadHostSetting(const std::string& name) const;

  // The import document, made on first need with the two folder settings.
  TJSONImport& ImportDocument();

  // Never set by the tool itself; kept for parsers that need them.
  std::string DPPath;
  std::string ProgrammUIDFolderName;

  THostLink Host = THostLink::Korvesta();
  // The file name Transfer gives the output (empty: a time-stamped name).
  std::string TransferFileName;
  // The document text of the last Transfer that asked for it.
  std::string TransferredText;
  // How the last hand-over of the current conversion ended.
  TDeliveryResult LastDelivery;

 private:
  std::unique_ptr<TJSONImport> Import;
};

}  // namespace kv

#pragma once
// Base of the system's text parsers: a parser converts a source into order
// lines (Convert) and hands them to Korvesta (Transfer). The import document
// the transfer builds arrives with the order-line conversion.

#include <cstdint>
#include <string>

#include "util/StringList.h"

namespace kv {

// Transfer options, a set of bits.
using TTransferOptions = uint8_t;
inline constexpr TTransferOptions TransferWriteFile = 1;   // write the import document as a file
inline constexpr TTransferOptions TransferSendToHost = 2;  // send its text to Korvesta

class TCustomTextParser {
 public:
  TCustomTextParser() = default;
  virtual ~TCustomTextParser();
  TCustomTextParser(const TCustomTextParser&) = delete;
  TCustomTextParser& operator=(const TCustomTextParser&) = delete;

  virtual void Convert(const std::string& source, TStringList& lines,
                       const std::string& description, uint8_t option) = 0;
  virtual void Transfer(TStringList& lines, const std::string& description,
                        TTransferOptions options);
  // Convert into a scratch list, then Transfer it.
  virtual void ConvertAndTransfer(const std::string& source, const std::string& description,
                                  TTransferOptions options, uint8_t option);

  // Korvesta's value of the setting, or the empty text when it does not answer.
  std::string ReadHostSetting(const std::string& name) const;

  // Never set by the tool itself; kept for parsers that need them.
  std::string DPPath;
  std::string ProgrammUIDFolderName;
};

}  // namespace kv

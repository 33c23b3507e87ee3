#pragma once
// Hands the process-wide import document out: as a time-stamped file in
// Korvesta's import folder "<DPPath>uniimport/files/<ProgrammUIDFolderName>"
// and/or as text. Whichever instance is used, the content is that of
// TJSON::CurrentDocument().

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "import/UKorvesta_JSON.h"
#include "util/Folders.h"

namespace kv {

class TJSONImport : public TJSON {
 public:
  // Both settings are stored with a trailing delimiter (empty stays empty).
  TJSONImport(const std::string& dpPath, const std::string& programmUIDFolderName,
              TPathStyle style = NativePathStyle);

  std::string DPPath;
  std::string ProgrammUIDFolderName;

  // The root member "Description" of the process-wide document.
  static void SetDescription(std::string_view text);
  // The import folder, created on disk; empty unless both settings are given.
  std::string ImportFolder();
  // Import folder plus a time-stamped name no file has yet.
  std::string NewImportFileName();
  // Raises EKVError "DPPath fehlt!" / "ProgrammUIDFolderName fehlt!" for flag
  // 1 when exactly one setting is missing (the document is kept); without a
  // file name, flag 1 writes under NewImportFileName.
  void Output(const std::string& fileName, uint8_t flags, std::string& text);

 private:
  TPathStyle Style;
};

// The local time as the import file names read it; replaceable for tests.
using TLocalClock = std::function<std::tm()>;
TLocalClock& ImportClock();

// "dd.mm.yyyy hh.nn.ss" of now, then the suffix, then ".json".
std::string StampedFileName(std::string_view suffix);

}  // namespace kv

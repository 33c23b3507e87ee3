/*
 * Hands the process-wide document over as a file or as text. Output checks the two path settings,
 * picks a fresh time-stamped name in the import folder when no name is given, and passes on to
 * OutputDocument, which frees the document. Names are built from ImportClock, so a test that
 * replaces the clock gets fixed names.
 */
#include "import/UKorvesta_JSON_Import.h"

#include <cstdio>

#include "util/Errors.h"
#include "util/TextUtils.h"

namespace kv {

TLocalClock& ImportClock() {
  // The lambda itself is stored and is called anew each time, so every name reads the clock at
  // that moment.
  static TLocalClock clock = [] {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
  };
  return clock;
}

std::string StampedFileName(std::string_view suffix) {
  const std::tm now = ImportClock()();
  char stamp[64];
  // tm_mon counts from 0 and tm_year from 1900, hence the +1 and +1900: tm_mon 0 prints as 01.
  std::snprintf(stamp, sizeof stamp, "%02d.%02d.%04d %02d.%02d.%02d", now.tm_mday, now.tm_mon + 1,
                now.tm_year + 1900, now.tm_hour, now.tm_min, now.tm_sec);
  std::string name = stamp;
  name += suffix;
  name += ".json";
  return name;
}

TJSONImport::TJSONImport(const std::string& dpPath, const std::string& programmUIDFolderName,
                         TPathStyle style)
    : DPPath(AddPathDelimiter(dpPath, style)),
      ProgrammUIDFolderName(AddPathDelimiter(programmUIDFolderName, style)),
      Style(style) {}

void TJSONImport::SetDescription(std::string_view text) {
  DocumentRoot()->SetStringByName("Description", text);
}

std::string TJSONImport::ImportFolder() {
  if (DPPath.empty() || ProgrammUIDFolderName.empty()) return {};
  const char delimiter = PathDelimiter(Style);
  std::string folder = AddPathDelimiter(DPPath, Style) + "uniimport" + delimiter + "files" +
                       delimiter + ProgrammUIDFolderName;
  // A folder that cannot be made shows when the file cannot be created.
  ForceFolders(folder, Style);
  return folder;
}

std::string TJSONImport::NewImportFileName() {
  const std::string folder = ImportFolder();
  // The clock is read again for every candidate, so a later one may carry a
  // later second; the counter goes on all the same.
  std::string name = StampedFileName({});
  // Candidates run as the bare stamp, then stamp[1], stamp[2] and so on. With both settings empty
  // the folder is empty, so the name stands alone.
  for (int n = 1; FileExistsLenient(folder + name); ++n)
    name = StampedFileName("[" + std::to_string(n) + "]");
  return folder + name;
}

void TJSONImport::Output(const std::string& fileName, uint8_t flags, std::string& text) {
  if ((flags & OutputToFile) != 0 && (!DPPath.empty() || !ProgrammUIDFolderName.empty())) {
    if (DPPath.empty()) throw EKVError("DPPath fehlt!");
    if (ProgrammUIDFolderName.empty()) throw EKVError("ProgrammUIDFolderName fehlt!");
  }
  const std::string target =
      fileName.empty() && (flags & OutputToFile) != 0 ? NewImportFileName() : fileName;
  OutputDocument(target, flags, text);
}

}  // namespace kv

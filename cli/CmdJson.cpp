// pdfkonv json FILE: reads a JSON file as the tool reads an assignment file
// and writes the compact text of what it read, so a hand-edited file can be
// checked.

#include <ostream>

#include "cli/CliCommand.h"
#include "cli/Commands.h"
#include "json/UKVJSON.h"
#include "util/CodePage.h"
#include "util/Folders.h"

namespace kv::cli {
namespace {

int RunJson(TCliContext& c) {
  if (c.Args.size() != 1) {
    c.Error("Aufruf: pdfkonv json DATEI");
    return ExitUsage;
  }
  const std::string& fileName = c.Args[0];
  // Names the cause (missing, a folder, a device) before the reader sees it.
  RequireRegularFile(fileName);
  std::unique_ptr<TKVCustomJSON> value = TKVJSONStreamer::LoadFromFile(fileName);
  if (!value) {
    c.Error(Utf8ToAnsi("Die Datei enthält keinen JSON-Wert: ") + fileName);
    return ExitFailure;
  }
  // The JSON text is UTF-8 already: written as it is, whatever --utf8 says.
  std::string text = TKVJSONText::ToText(value.get());
  c.OutStream->write(text.data(), static_cast<std::streamsize>(text.size()));
  *c.OutStream << '\n';
  return ExitOk;
}

const TCliCommand reg{"json", "json DATEI",
                      "liest eine JSON-Datei (z. B. eine Feldzuordnung) und gibt ihren "
                      "kompakten Text aus",
                      RunJson};

}  // namespace

TCliCommand JsonCommand() {
  return reg;
}

}  // namespace kv::cli

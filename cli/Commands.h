#pragma once
// The commands of pdfkonv, each made by its own Cmd*.cpp and listed once in
// Commands.cpp. The commands that read PDFs exist only where the parser is
// built (KV_CLI_PDF).

#include <vector>

#include "cli/CliCommand.h"

namespace kv::cli {

TCliCommand HostCommand();
TCliCommand JsonCommand();
#if KV_CLI_PDF
TCliCommand ConvertCommand();
std::vector<TCliCommand> PdfCommands();  // text, fields, key, table
TCliCommand SuggestCommand();
TCliCommand XmlCommand();
#endif

// Every command of this build.
std::vector<TCliCommand> AllCommands();

}  // namespace kv::cli

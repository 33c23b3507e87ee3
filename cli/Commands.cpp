/*
 * Builds the list of every command in this build: host and json always, and the PDF-reading
 * commands only where KV_CLI_PDF is set.
 */
#include "cli/Commands.h"

namespace kv::cli {

std::vector<TCliCommand> AllCommands() {
  std::vector<TCliCommand> commands = {HostCommand(), JsonCommand()};
#if KV_CLI_PDF
  commands.push_back(ConvertCommand());
  for (TCliCommand& command : PdfCommands()) commands.push_back(std::move(command));
  commands.push_back(SuggestCommand());
  commands.push_back(XmlCommand());
#endif
  return commands;
}

}  // namespace kv::cli

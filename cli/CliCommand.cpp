#include "cli/CliCommand.h"

#include <algorithm>
#include <cstdlib>
#include <ostream>

#include "util/CodePage.h"

namespace kv::cli {
namespace {

std::vector<TCliCommand>& Registry() {
  static std::vector<TCliCommand> commands;
  return commands;
}

void PrintHelp(std::ostream& out) {
  out << "pdfkonv - PDF Konverter auf der Kommandozeile\n\n"
         "Aufruf: pdfkonv [--utf8] BEFEHL ARGUMENTE...\n\n"
         "Befehle:\n";
  for (const TCliCommand& command : Commands())
    out << "  " << command.Usage << "\n      " << command.Summary << "\n";
  out << "\nOptionen:\n"
         "  --utf8   Ausgabe in UTF-8 statt in der Codepage des Prozesses\n"
         "  --time-limit SEKUNDEN\n"
         "           Zeitlimit f\xc3\xbcr den Seitentext eines PDF (Vorgabe 30 oder\n"
         "           PDFKONV_TIME_LIMIT; 0 ohne Limit)\n"
         "  --help   diese Hilfe\n\n"
         "Exit-Code: 0 Erfolg, 1 Fehler, 2 falscher Aufruf.\n";
}

}  // namespace

void TCliContext::Out(std::string_view ansiText) const {
  if (Utf8)
    *OutStream << AnsiToUtf8(ansiText);
  else
    OutStream->write(ansiText.data(), static_cast<std::streamsize>(ansiText.size()));
}

void TCliContext::Error(std::string_view ansiText) const {
  *ErrStream << "pdfkonv: " << AnsiToUtf8(ansiText) << "\n";
}

void RegisterCommand(TCliCommand command) {
  auto& commands = Registry();
  auto at = std::lower_bound(commands.begin(), commands.end(), command.Name,
                             [](const TCliCommand& c, const std::string& n) { return c.Name < n; });
  commands.insert(at, std::move(command));
}

const std::vector<TCliCommand>& Commands() {
  return Registry();
}

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  TCliContext context;
  context.OutStream = &out;
  context.ErrStream = &err;
  const TCliCommand* command = nullptr;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--time-limit") {
      char* end = nullptr;
      const char* value = i + 1 < args.size() ? args[i + 1].c_str() : "";
      double seconds = std::strtod(value, &end);
      if (end == value || *end != '\0' || !(seconds >= 0 && seconds < 1e9)) {
        err << "pdfkonv: --time-limit erwartet Sekunden (0 oder mehr)\n";
        return ExitUsage;
      }
      context.TimeLimitSeconds = seconds;
      ++i;
      continue;
    }
    if (command == nullptr && (arg == "--help" || arg == "-h")) {
      PrintHelp(out);
      return ExitOk;
    }
    if (arg == "--utf8") {
      context.Utf8 = true;
    } else if (command == nullptr) {
      auto it = std::find_if(Commands().begin(), Commands().end(),
                             [&](const TCliCommand& c) { return c.Name == arg; });
      if (it == Commands().end()) {
        err << "pdfkonv: unbekannter Befehl \"" << arg << "\" (siehe pdfkonv --help)\n";
        return ExitUsage;
      }
      command = &*it;
    } else {
      // Arguments come from the shell in the OS form (UTF-8).
      context.Args.push_back(Utf8ToAnsi(arg));
    }
  }
  if (command == nullptr) {
    PrintHelp(err);
    return ExitUsage;
  }
  return command->Run(context);
}

}  // namespace kv::cli

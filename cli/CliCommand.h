#pragma once
// Subcommands of pdfkonv. Each lives in its own Cmd*.cpp file and registers
// itself with a static TCliRegistrar, so commands are added without touching
// the dispatcher.

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace kv::cli {

inline constexpr int ExitOk = 0;
inline constexpr int ExitFailure = 1;
inline constexpr int ExitUsage = 2;

// What every command gets: its arguments (after the command name) and the
// output streams. Texts of the core are in the process code page; Out() writes
// them as they are, or as UTF-8 when --utf8 was given.
struct TCliContext {
  std::vector<std::string> Args;
  bool Utf8 = false;
  // --time-limit SECONDS for reading a PDF's page text; negative when not given.
  double TimeLimitSeconds = -1;
  std::ostream* OutStream = nullptr;
  std::ostream* ErrStream = nullptr;

  void Out(std::string_view ansiText) const;
  // A message on stderr, always UTF-8 (for the terminal).
  void Error(std::string_view ansiText) const;
};

struct TCliCommand {
  std::string Name;
  std::string Usage;  // "text FILE", shown by --help
  std::string Summary;
  std::function<int(TCliContext&)> Run;
};

void RegisterCommand(TCliCommand command);
const std::vector<TCliCommand>& Commands();

struct TCliRegistrar {
  explicit TCliRegistrar(TCliCommand command) { RegisterCommand(std::move(command)); }
};

// Runs pdfkonv with the given arguments (without the program name).
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kv::cli

#pragma once
// Subcommands of pdfkonv and their dispatcher. Each command lives in its own
// Cmd*.cpp file and is listed once in Commands.cpp.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace kv {
struct TIPCExchangeOutcome;
}

namespace kv::cli {

inline constexpr int ExitOk = 0;
inline constexpr int ExitFailure = 1;
inline constexpr int ExitUsage = 2;

// What every command gets: its arguments (after the command name) and the
// output streams. Texts of the core are in the process code page; Out() writes
// them in the terminal's encoding: UTF-8 when the locale says so or --utf8 was
// given, the code page's bytes as they are otherwise or with --cp1252.
// OutBytes() is for data that has its own encoding (JSON, XML).
struct TCliContext {
  std::vector<std::string> Args;
  bool Utf8 = false;
  // Messages in UTF-8 rather than the code page: the terminal's locale says so.
  bool MessagesUtf8 = false;
  // --time-limit SECONDS for reading a PDF's page text; negative when not given.
  double TimeLimitSeconds = -1;
  // --in-process: poppler reads in this process rather than in the reader
  // process (for comparisons and tests).
  bool InProcess = false;
  std::ostream* OutStream = nullptr;
  std::ostream* ErrStream = nullptr;

  void Out(std::string_view ansiText) const;
  void OutBytes(std::string_view bytes) const;
  // One line on stderr, "pdfkonv: " and the text, line breaks inside the
  // text flattened; in UTF-8 or the code page as MessagesUtf8 says.
  void Error(std::string_view ansiText) const;
  // Reports an exchange with Korvesta that got no complete answer, naming the
  // cause as far as it is known; returns ExitFailure.
  int ExchangeFailed(const TIPCExchangeOutcome& outcome) const;
};

// The message for such an exchange, in the code page.
std::string ExchangeFailureText(const TIPCExchangeOutcome& outcome);

// Whether the locale of the environment (LC_ALL, LC_CTYPE, LANG) uses UTF-8,
// by nl_langinfo(CODESET).
bool LocaleUsesUtf8();

// A whole number in the given range, nothing else around it; false for
// anything that is not (a usage error for the caller).
bool ParseInteger(std::string_view text, int64_t low, int64_t high, int64_t& value);

struct TCliCommand {
  std::string Name;
  std::string Usage;  // "text FILE", shown by --help
  std::string Summary;
  std::function<int(TCliContext&)> Run;
};

// The commands of this build (cli/Commands.h), by name.
const std::vector<TCliCommand>& Commands();

// Runs pdfkonv with the given arguments (without the program name). The
// system's errors that a command lets through become one message and exit
// code 1, never an abort; so does an argument the code page cannot hold.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kv::cli

/*
 * Implements the pdfkonv entry point and the context through which every command writes. RunCli
 * walks the arguments once. Global options set fields of a TCliContext, the first other word picks
 * a command from the name-sorted Commands() list, and each later word that is not a global option
 * is converted to the code page and collected in Args. After the loop it settles the data encoding
 * from --utf8, --cp1252 or the terminal locale, then runs the command. It turns a thrown exception
 * into one stderr line and exit code 1. Out, OutBytes and Error dereference the stream pointers
 * RunCli stores, so both must be set first.
 */
#include "cli/CliCommand.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <langinfo.h>
#include <locale.h>
#endif

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <new>
#include <ostream>
#include <sstream>

#include "cli/Commands.h"
#include "ipc/PipeTransport.h"
#include "ipc/UIPCCalcExChangeServerCommon.h"
#include "util/CodePage.h"
#include "util/Errors.h"
#include "util/TextUtils.h"

namespace kv::cli {
namespace {

// The text is UTF-8 literals. The command lines come from Commands(), so they appear in name
// order.
void PrintHelp(std::ostream& out) {
  out << "pdfkonv - PDF Konverter auf der Kommandozeile\n\n"
         "Aufruf: pdfkonv [--utf8 | --cp1252] BEFEHL ARGUMENTE...\n\n"
         "Befehle:\n";
  for (const TCliCommand& command : Commands())
    out << "  " << command.Usage << "\n      " << command.Summary << "\n";
  out << "\nOptionen:\n"
         "  --utf8      Daten in UTF-8, welche Locale auch gilt\n"
         "  --cp1252    Daten genau in den Bytes der Codepage des Prozesses\n"
         "              (Windows-1252; UTF-8 mit KV_ANSI_CODEPAGE=65001).\n"
         "              Ohne beide: UTF-8, wenn die Locale (LC_ALL, LC_CTYPE, LANG)\n"
         "              UTF-8 verwendet, sonst die Codepage. JSON (convert,\n"
         "              suggest, json) und XML kommen unverändert heraus.\n"
         "  --time-limit SEKUNDEN\n"
         "              Zeitlimit für den Seitentext eines PDF (Vorgabe 30 oder\n"
         "              PDFKONV_TIME_LIMIT; 0 ohne Limit)\n"
         "  --in-process\n"
         "              das PDF in diesem Prozess lesen statt im Leseprozess (zum\n"
         "              Vergleich)\n"
         "  --help      diese Hilfe\n"
         "  --version   die Version des Programms\n\n"
         "Exit-Code: 0 Erfolg, 1 Fehler, 2 falscher Aufruf, 3 convert --check: ein Wert, die "
         "Summe\n"
         "oder die Währung einer E-Rechnung ist zu prüfen.\n";
}

// The help is written in UTF-8; in the code page where the terminal does not
// take UTF-8.
void ShowHelp(std::ostream& out, bool utf8) {
  std::ostringstream text;
  PrintHelp(text);
  // PrintHelp goes to a buffer first so that the whole UTF-8 text can be converted in one step
  // when the terminal takes the code page.
  out << (utf8 ? text.str() : Utf8ToAnsi(text.str()));
}

}  // namespace

void TCliContext::Out(std::string_view ansiText) const {
  // Core texts are in the code page, so they are converted only when Utf8 is set; otherwise their
  // bytes pass unchanged.
  if (Utf8)
    *OutStream << AnsiToUtf8(ansiText);
  else
    OutStream->write(ansiText.data(), static_cast<std::streamsize>(ansiText.size()));
}

void TCliContext::OutBytes(std::string_view bytes) const {
  OutStream->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void TCliContext::Error(std::string_view ansiText) const {
  std::string line(ansiText);
  // Each CR or LF becomes a space, so a message is always one stderr line: "a\r\nb" becomes "a
  // b".
  std::replace_if(
      line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  *ErrStream << "pdfkonv: " << (MessagesUtf8 ? AnsiToUtf8(line) : line) << "\n";
}

int TCliContext::ExchangeFailed(const TIPCExchangeOutcome& outcome) const {
  Error(ExchangeFailureText(outcome));
  return ExitFailure;
}

std::string ExchangeFailureText(const TIPCExchangeOutcome& outcome) {
  // TooLarge wins over every other cause. The shift gives whole MiB rounded down, so a limit of
  // 0x1800000 bytes prints 24.
  if (outcome.TooLarge)
    return Utf8ToAnsi("Die Daten sind zu groß: Korvesta nimmt höchstens ") +
           std::to_string(MaxRequestTextBytes >> 20) +
           Utf8ToAnsi(" MiB Text an (jedes Zeichen geht als zwei Bytes über die Pipe)");
  const std::string server = "Der Server " + outcome.ServerName;
  if (outcome.DeadlineMissed) {
    const uint32_t ms = outcome.Deadline;
    // Whole seconds print as seconds, otherwise milliseconds: 30000 gives "30 s", 2500 gives "2500
    // ms".
    const std::string bound =
        ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
    return server + " antwortet nicht rechtzeitig (keine Antwort innerhalb von " + bound + ")";
  }
  // Access denied is read as another user's server only before anything was written. After a
  // write, the general text with the error code follows.
  if (outcome.LastErrorCode == WinErrorAccessDenied && !outcome.RequestWritten)
    return server + Utf8ToAnsi(" gehört einem anderen Benutzer und wird nicht benutzt");
  if (outcome.LastErrorCode == WinErrorInvalidData)
    return server + " antwortet nicht im erwarteten Format";
  std::string text = server + " antwortet nicht: " + outcome.LastErrorText + " (" +
                     std::to_string(outcome.LastErrorCode) + ")";
  // Only a sent order stops after one attempt with its request written.
  if (outcome.RequestWritten && outcome.Attempts == 1)
    text += Utf8ToAnsi("; die Daten wurden vollständig gesendet und nicht noch einmal geschickt");
  return text;
}

bool LocaleUsesUtf8() {
#ifdef _WIN32
  // The console shows UTF-8 when its output code page says so.
  return GetConsoleOutputCP() == 65001;
#else
  // The empty name makes newlocale take LC_CTYPE from the environment. The code set is copied into
  // a string before freelocale, and it must match "UTF-8" exactly.
  if (locale_t locale = ::newlocale(LC_CTYPE_MASK, "", locale_t{}); locale != locale_t{}) {
    const std::string codeset = ::nl_langinfo_l(CODESET, locale);
    ::freelocale(locale);
    return codeset == "UTF-8";
  }
  // A locale that is not installed still tells its code set by its name.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') continue;
    std::string value(v);
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return value.find("utf-8") != std::string::npos || value.find("utf8") != std::string::npos;
  }
  return false;
#endif
}

bool ParseInteger(std::string_view text, int64_t low, int64_t high, int64_t& value) {
  int64_t parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // A leading space or '+', a trailing "x" or a value beyond int64 all fail here. Only the whole
  // text as one number passes.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return false;
  if (parsed < low || parsed > high) return false;
  value = parsed;
  return true;
}

const std::vector<TCliCommand>& Commands() {
  // Listed by name, as --help shows them.
  static const std::vector<TCliCommand> commands = [] {
    std::vector<TCliCommand> all = AllCommands();
    std::sort(all.begin(), all.end(),
              [](const TCliCommand& a, const TCliCommand& b) { return a.Name < b.Name; });
    return all;
  }();
  return commands;
}

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  TCliContext context;
  context.OutStream = &out;
  context.ErrStream = &err;
  context.MessagesUtf8 = LocaleUsesUtf8();
  bool cp1252 = false;
  const TCliCommand* command = nullptr;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--time-limit") {
      double seconds = 0;
      // A missing value becomes an empty string. The negated range test also rejects NaN.
      const std::string value = i + 1 < args.size() ? args[i + 1] : std::string();
      if (!ParseDecimal(value, seconds) || !(seconds >= 0 && seconds < 1e9)) {
        err << "pdfkonv: --time-limit erwartet Sekunden (0 oder mehr)\n";
        return ExitUsage;
      }
      context.TimeLimitSeconds = seconds;
      // Skips the value that was just consumed.
      ++i;
      continue;
    }
    if (arg == "--cp1252") {
      cp1252 = true;
      continue;
    }
    // Once a command is chosen, --help and --version go to it as ordinary arguments.
    if (command == nullptr && (arg == "--help" || arg == "-h")) {
      ShowHelp(out, context.MessagesUtf8);
      return ExitOk;
    }
    if (command == nullptr && arg == "--version") {
      out << "pdfkonv " KV_VERSION "\n";
      return ExitOk;
    }
    if (arg == "--utf8") {
      context.Utf8 = true;
    } else if (arg == "--in-process") {
      context.InProcess = true;
    } else if (command == nullptr) {
      auto it = std::find_if(Commands().begin(), Commands().end(),
                             [&](const TCliCommand& c) { return c.Name == arg; });
      if (it == Commands().end()) {
        err << "pdfkonv: unbekannter Befehl \"" << arg << "\" (siehe pdfkonv --help)\n";
        return ExitUsage;
      }
      command = &*it;
    } else {
      // Arguments come from the shell in the OS form (UTF-8). One that the
      // code page cannot hold would turn into "?" and name another file.
      std::string ansi = Utf8ToAnsi(arg);
      // A round trip through the code page that does not give back the same UTF-8 means a
      // character was lost.
      if (AnsiToUtf8(ansi) != arg) {
        // Shown as given where the terminal can show it.
        auto local = [&](const std::string& utf8) {
          return context.MessagesUtf8 ? utf8 : Utf8ToAnsi(utf8);
        };
        err << "pdfkonv: Das Argument \"" << (context.MessagesUtf8 ? arg : ansi)
            << local(
                   "\" enthält Zeichen, die in der Codepage nicht darstellbar sind (mit "
                   "KV_ANSI_CODEPAGE=65001 arbeitet pdfkonv in UTF-8)")
            << "\n";
        return ExitFailure;
      }
      // Commands get their arguments in the code page form.
      context.Args.push_back(std::move(ansi));
    }
  }
  // With no command, the help goes to stderr and the exit code marks a usage error.
  if (command == nullptr) {
    ShowHelp(err, context.MessagesUtf8);
    return ExitUsage;
  }
  // Checked after the loop, so the order in which the two options were given does not matter.
  if (context.Utf8 && cp1252) {
    context.Error(Utf8ToAnsi("--utf8 und --cp1252 schließen einander aus"));
    return ExitUsage;
  }
  // Data follows the terminal unless an option fixes its form.
  if (!cp1252 && context.MessagesUtf8) context.Utf8 = true;
  // Handlers are tried in order, so EKVError and bad_alloc get their own text before the general
  // std::exception handler. Each path ends in ExitFailure.
  try {
    return command->Run(context);
  } catch (const EKVError& e) {
    context.Error(e.what());
  } catch (const std::bad_alloc&) {
    context.Error("Nicht genug Arbeitsspeicher");
  } catch (const std::exception& e) {
    context.Error(std::string("Interner Fehler: ") + e.what());
  }
  return ExitFailure;
}

}  // namespace kv::cli

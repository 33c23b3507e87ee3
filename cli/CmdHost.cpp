// pdfkonv host: the exchanges with a running Korvesta, for scripts and for
// checking the pipe without the window.
//   host get NAME                                   prints the value
//   host send --index N [--command OUTDATA] TEXT|@FILE
#include <cstdint>
#include <string>

#include "cli/CliCommand.h"
#include "cli/Commands.h"
#include "ipc/UIPCCalcExChangeServerCommon.h"
#include "util/Folders.h"

namespace kv::cli {
namespace {

int Get(TCliContext& c) {
  if (c.Args.size() != 2) return ExitUsage;
  TIPCExchangeOutcome outcome;
  const std::string value = ReadIPCValueSync(c.Args[1], false, &outcome);
  if (!outcome.AnswerReceived) return c.ExchangeFailed(outcome);
  c.Out(value + "\n");
  return ExitOk;
}

int Send(TCliContext& c) {
  std::string command = "OUTDATA";
  std::string indexText;
  std::string data;
  bool haveData = false;
  for (size_t i = 1; i < c.Args.size(); ++i) {
    const std::string& a = c.Args[i];
    if ((a == "--index" || a == "--command") && i + 1 < c.Args.size()) {
      (a == "--index" ? indexText : command) = c.Args[++i];
    } else if (!haveData) {
      data = a;
      haveData = true;
    } else {
      return ExitUsage;
    }
  }
  if (!haveData || indexText.empty() || command.empty()) return ExitUsage;
  int64_t index = 0;
  if (!ParseInteger(indexText, INT32_MIN, INT32_MAX, index)) {
    c.Error("--index " + indexText + " ist keine ganze Zahl von " + std::to_string(INT32_MIN) +
            " bis " + std::to_string(INT32_MAX));
    return ExitUsage;
  }
  // The file's bytes go over as they are, as the tool sends its documents.
  if (data.starts_with("@"))
    data = TFileStream::Open(data.substr(1), fmOpenRead | fmShareDenyNone)->ReadAll();
  if (data.empty()) {
    c.Error("Keine Daten zum Senden");
    return ExitFailure;
  }
  TIPCExchangeOutcome outcome;
  WriteIPCValueASync(data, static_cast<int32_t>(index), false, command, &outcome);
  return outcome.AnswerReceived ? ExitOk : c.ExchangeFailed(outcome);
}

const TCliCommand reg{
    "host", "host get NAME | host send --index N [--command OUTDATA] TEXT|@FILE",
    "fragt Korvesta nach einem Wert oder sendet Korvesta Daten ueber die Pipe", [](TCliContext& c) {
      int code = ExitUsage;
      if (!c.Args.empty() && c.Args[0] == "get") code = Get(c);
      if (!c.Args.empty() && c.Args[0] == "send") code = Send(c);
      if (code == ExitUsage)
        c.Error(
            "Aufruf: pdfkonv host get NAME | host send --index N [--command OUTDATA] "
            "TEXT|@FILE");
      return code;
    }};

}  // namespace

TCliCommand HostCommand() {
  return reg;
}

}  // namespace kv::cli

/*
 * Runs each exchange as a loop of attempts. Every attempt builds a fresh client on a transport
 * from the process-wide seam, fills the request, checks its size, exchanges it, and hands any
 * answer to the caller's callback before deciding whether to try again. The seam is a
 * function-local static that TScopedIPCExchangeSeam swaps in and restores, together with a flag
 * saying whether the pause was replaced. TIPCStop shares a mutex-guarded flag and a condition
 * variable, so another thread can end the attempts and cut the pauses short. ReadIPCValueSync and
 * WriteIPCValueASync differ only in the request fields, the retry rule and what they keep of the
 * answer.
 */
#include "ipc/UIPCCalcExChangeServerCommon.h"

#include <thread>

#include "ipc/IPCClient.h"
#include "ipc/MessageData.h"
#include "util/CodePage.h"
#include "util/Folders.h"
#include "util/StringList.h"

namespace kv {
namespace {

// Whether a scoped seam replaced the pause.
bool& SeamSleepReplaced() {
  // Set by TScopedIPCExchangeSeam only when its caller supplied a Sleep; ExchangeWithRetries reads
  // it to choose between the seam's pause and the stoppable one.
  static bool replaced = false;
  return replaced;
}

// The real pause and the real pipe transport; also fills whichever function a scoped seam leaves
// empty.
TIPCExchangeSeam NativeSeam() {
  return {[](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
          [] { return CreatePlatformPipeTransport(); }};
}

// What may be tried again after a request went out without a complete answer.
enum class TRetry { AfterAnswerFailed, OnlyUnsent };

// One attempt after another until a complete answer; calls onAnswer with every
// answer object that came back, complete or not.
template <typename FillRequest, typename OnAnswer>
void ExchangeWithRetries(const char* operation, TRetry retry, bool raiseOnFailure,
                         TIPCExchangeOutcome* outcome, FillRequest fillRequest, OnAnswer onAnswer,
                         const TIPCStop* stop = nullptr) {
  for (int attempt = 1; attempt <= IPCAttempts; ++attempt) {
    // Checked before each attempt: a stop returns at once and leaves the outcome from the previous
    // attempt, or untouched before the first.
    if (stop != nullptr && stop->Stopped()) return;
    // A new client per attempt, so no connection state carries over from a failed attempt.
    TIPCClient client(IPCExchangeSeam().NewTransport());
    // The service file is read again on every attempt, not once per exchange.
    client.SetServerName(ReadLocalServiceName());
    TMessageRef request = TMessageData::Create();
    fillRequest(request->Data());
    // Checked after filling and before connecting. Example: a 40 MiB text becomes 80 MiB of
    // UTF-16, above the 64 MiB limit, so nothing is sent.
    if (request->Data().Stream().Size() > MaxRequestBytes) {
      // Korvesta would refuse it; three attempts would only move it three times.
      if (outcome != nullptr) {
        *outcome = {};
        outcome->ServerName = client.ServerName();
        outcome->LastErrorText = "Request larger than the host accepts";
        outcome->LastErrorCode = WinErrorInvalidData;
        outcome->TooLarge = true;
      }
      if (raiseOnFailure)
        throw TIPCClientException(std::string(operation) +
                                  Utf8ToAnsi(": Die Daten sind zu groß (mehr als ") +
                                  std::to_string(MaxRequestTextBytes >> 20) + " MiB Text)");
      return;
    }
    TMessageRef answer = client.Exchange(*request, IPCConnectTimeout);
    // The deadline covers decoding the answer: one cut short by it is late.
    bool decodedLate = false;
    if (answer) {
      // Set before onAnswer, so the lazy scan inside ReadWideString stops at the client's
      // deadline.
      answer->Data().ScanDeadline = client.DeadlineAt();
      onAnswer(*answer);
      // A scan cut short only by the entry limit while time remains does not count as late.
      decodedLate = answer->Data().ScanCutShort && client.DeadlineAt() &&
                    std::chrono::steady_clock::now() >= *client.DeadlineAt();
    }
    const bool answered = client.AnswerReceived() && !decodedLate;
    if (outcome != nullptr)
      *outcome = {answered,
                  client.ServerName(),
                  decodedLate ? std::string("Answer not decoded within the deadline")
                              : client.LastErrorText(),
                  decodedLate ? WinWaitTimeout : client.LastErrorCode(),
                  attempt,
                  client.RequestWritten(),
                  client.DeadlineMissed() || decodedLate,
                  client.Deadline()};
    // Thrown after the outcome is filled, so a caller passing both still sees the failing attempt.
    if (raiseOnFailure && !answered)
      throw TIPCClientException(std::string(operation) + ": Der Server " + client.ServerName() +
                                " antwortet nicht");
    if (client.AnswerReceived()) return;  // late or not: no second attempt
    if (client.DeadlineMissed()) return;
    // Under OnlyUnsent a fully written request is never resent; under AfterAnswerFailed it is.
    if (retry == TRetry::OnlyUnsent && client.RequestWritten()) return;
    // A stoppable pause only where the seam's own is the real one: tests that
    // replace it count the pauses and never wait.
    if (stop == nullptr || SeamSleepReplaced())
      IPCExchangeSeam().Sleep(IPCAttemptPause);
    else if (!stop->Pause(IPCAttemptPause))
      return;
  }
}

}  // namespace

TIPCExchangeSeam& IPCExchangeSeam() {
  // Initialised with the native seam on first use; every later call returns the same object.
  static TIPCExchangeSeam seam = NativeSeam();
  return seam;
}

TScopedIPCExchangeSeam::TScopedIPCExchangeSeam(TIPCExchangeSeam seam)
    : Saved(IPCExchangeSeam()), SavedSleepReplaced(SeamSleepReplaced()) {
  SeamSleepReplaced() = static_cast<bool>(seam.Sleep);
  TIPCExchangeSeam defaults = NativeSeam();
  if (!seam.Sleep) seam.Sleep = defaults.Sleep;
  if (!seam.NewTransport) seam.NewTransport = defaults.NewTransport;
  IPCExchangeSeam() = std::move(seam);
}

TScopedIPCExchangeSeam::~TScopedIPCExchangeSeam() {
  IPCExchangeSeam() = std::move(Saved);
  SeamSleepReplaced() = SavedSleepReplaced;
}

std::string ReadLocalServiceName() {
  TStringList lines;
  LoadListRetrying(lines, TempWorkFolder() + LocalServiceFileName);
  return lines.Count() > 0 ? lines[0] : std::string();
}

void TIPCStop::Stop() {
  {
    const std::lock_guard<std::mutex> guard(Lock);
    Done = true;
  }
  Changed.notify_all();
}

bool TIPCStop::Stopped() const {
  const std::lock_guard<std::mutex> guard(Lock);
  return Done;
}

bool TIPCStop::Pause(std::chrono::milliseconds pause) const {
  std::unique_lock<std::mutex> guard(Lock);
  // The predicate covers spurious wake-ups and a stop made before the wait: true after the full
  // pause, false as soon as Done is set.
  return !Changed.wait_for(guard, pause, [this] { return Done; });
}

std::string ReadIPCValueSync(const std::string& name, bool raiseOnFailure,
                             TIPCExchangeOutcome* outcome, const TIPCStop* stop) {
  std::string result;
  ExchangeWithRetries(
      "ReadIPCValueSync", TRetry::AfterAnswerFailed, raiseOnFailure, outcome,
      [&](TStreamStorage& data) {
        data.WriteWideString(u"COMMAND", AnsiToWide(name));
        data.WriteInteger(u"INDEX", -1);
        data.WriteWideString(u"DATA", u"");
        data.WriteBoolean(u"SYNC", true);
      },
      [&](IMessageData& answer) { result = WideToAnsi(answer.Data().ReadWideString(u"DATA")); },
      stop);
  return result;
}

void WriteIPCValueASync(const std::string& data, int32_t index, bool raiseOnFailure,
                        const std::string& command, TIPCExchangeOutcome* outcome) {
  // Returns before any exchange, so the outcome is left untouched.
  if (data.empty()) return;
  ExchangeWithRetries(
      "WriteIPCValueASync", TRetry::OnlyUnsent, raiseOnFailure, outcome,
      [&](TStreamStorage& storage) {
        storage.WriteWideString(u"COMMAND", AnsiToWide(command));
        storage.WriteInteger(u"INDEX", index);
        storage.WriteWideString(u"DATA", AnsiToWide(data));
      },
      [](IMessageData&) {});
}

}  // namespace kv

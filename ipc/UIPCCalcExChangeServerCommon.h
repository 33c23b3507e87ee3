#pragma once
// The two exchanges with a running Korvesta: ReadIPCValueSync asks for a
// named value, WriteIPCValueASync hands over a text under a command and an
// index. Each finds the pipe through Korvesta's local-service file, makes up to
// three attempts 50 ms apart with a connect time-out of 5000 ms, and converts
// texts between the process code page and UTF-16. Calls block the caller.
//
// Attempts stop early in two cases. A server that connected but let the
// deadline of the answer pass (DefaultAnswerTimeout) gets no further attempt:
// it is there and would keep the caller waiting as long again. And once every
// byte of a WriteIPCValueASync request was written, it is never sent again:
// Korvesta may have taken it already, and an order must not arrive twice.
// ReadIPCValueSync asks again after a server closed mid-answer.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "ipc/PipeTransport.h"
#include "util/Errors.h"

namespace kv {

inline constexpr const char* LocalServiceFileName = "KVR-EXCHANGELOCALSERVICE.TXT";
inline constexpr int IPCAttempts = 3;
inline constexpr std::chrono::milliseconds IPCAttemptPause{50};
inline constexpr uint32_t IPCConnectTimeout = 5000;
// The largest request data Korvesta takes; a larger one is never sent. Text
// travels as UTF-16, two bytes a character, so the most text is half of it.
inline constexpr int64_t MaxRequestBytes = int64_t{64} << 20;
inline constexpr int64_t MaxRequestTextBytes = MaxRequestBytes / 2;

// Raised, when the caller asks for it, if Korvesta does not answer.
class TIPCClientException : public EKVError {
 public:
  using EKVError::EKVError;
};

// What the last attempt of an exchange ended with, for callers that report it.
struct TIPCExchangeOutcome {
  bool AnswerReceived = false;
  std::string ServerName;
  std::string LastErrorText;
  uint32_t LastErrorCode = 0;
  int Attempts = 0;
  // The last attempt wrote the whole request.
  bool RequestWritten = false;
  // The last attempt ended because the deadline passed on an open pipe.
  bool DeadlineMissed = false;
  // That deadline in milliseconds (0: none).
  uint32_t Deadline = 0;
  // The request was above MaxRequestBytes and not sent at all.
  bool TooLarge = false;
};

// The pause between attempts and the transport each attempt's client uses,
// replaceable so that tests neither wait nor need a server.
struct TIPCExchangeSeam {
  std::function<void(std::chrono::milliseconds)> Sleep;
  std::function<std::unique_ptr<IPipeTransport>()> NewTransport;
};
TIPCExchangeSeam& IPCExchangeSeam();

class TScopedIPCExchangeSeam {
 public:
  explicit TScopedIPCExchangeSeam(TIPCExchangeSeam seam);
  ~TScopedIPCExchangeSeam();
  TScopedIPCExchangeSeam(const TScopedIPCExchangeSeam&) = delete;
  TScopedIPCExchangeSeam& operator=(const TScopedIPCExchangeSeam&) = delete;

 private:
  TIPCExchangeSeam Saved;
  bool SavedSleepReplaced;
};

// Ends an exchange's further attempts and its pauses between them at once,
// from any thread: a question nobody waits for any more (its window closed)
// does not keep the process.
class TIPCStop {
 public:
  void Stop();
  bool Stopped() const;
  // Waits the pause; false, at once, when stopped.
  bool Pause(std::chrono::milliseconds pause) const;

 private:
  mutable std::mutex Lock;
  mutable std::condition_variable Changed;
  bool Done = false;
};

// The first line of the local-service file, untrimmed; empty when none.
std::string ReadLocalServiceName();

// The value's text ("DATA" of the answer); empty when none arrived.
std::string ReadIPCValueSync(const std::string& name, bool raiseOnFailure,
                             TIPCExchangeOutcome* outcome = nullptr,
                             const TIPCStop* stop = nullptr);

// Empty data sends nothing. The answer's content is ignored.
void WriteIPCValueASync(const std::string& data, int32_t index, bool raiseOnFailure,
                        const std::string& command, TIPCExchangeOutcome* outcome = nullptr);

}  // namespace kv

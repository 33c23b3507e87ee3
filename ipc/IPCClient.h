#pragma once
// The named-pipe client: carries one request to Korvesta's local exchange
// service and reads its one answer, over a connection opened for that
// exchange and closed right after it (with the close marker). It never raises
// for a communication failure: the outcome is in AnswerReceived, and otherwise
// in LastErrorText (a fixed text) and LastErrorCode (the system error).
//
// Typical use: SetServerName, Exchange, then AnswerReceived and the answer.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ipc/MessageData.h"
#include "ipc/PipeTransport.h"

namespace kv {

// Bound for the ID length and data size of an answer: anything above is
// taken as a damaged answer, never allocated.
inline constexpr int64_t MaxAnswerBytes = int64_t{64} << 20;
// Chunk size of the data transfer in both directions.
inline constexpr uint32_t PipeChunkSize = 65536;

// The deadline of an exchange when ReadTimeout is 0: how long the request's
// writes and the whole answer together may take, counted from the first write
// (not per read, so a server that trickles its answer cannot hold the caller).
// Shared by every client created afterwards: 10 s unless the environment
// variable KV_PIPE_TIMEOUT_MS says otherwise; 0: no bound.
inline constexpr uint32_t StandardAnswerTimeout = 10000;
uint32_t DefaultAnswerTimeout();
void SetDefaultAnswerTimeout(uint32_t milliseconds);

class TIPCClient {
 public:
  // Uses the platform's pipe transport unless one is given.
  explicit TIPCClient(std::unique_ptr<IPipeTransport> transport = nullptr);
  // Disconnects, sending the close marker when a pipe is open.
  ~TIPCClient();
  TIPCClient(const TIPCClient&) = delete;
  TIPCClient& operator=(const TIPCClient&) = delete;

  const std::string& ServerName() const { return FServerName; }
  // Stores the name and rebuilds PipeName as "\\MACHINE\pipe\NAME".
  void SetServerName(std::string serverName);

  void Connect(uint32_t timeoutMs);
  void Disconnect();
  // The answer, also an incomplete one; none when a write failed.
  TMessageRef SendRequest(IMessageData& request);
  TMessageRef Exchange(IMessageData& request, uint32_t timeoutMs);

  const std::string& PipeName() const { return FPipeName; }
  const std::string& LastErrorText() const { return FLastErrorText; }
  uint32_t LastErrorCode() const { return FLastErrorCode; }
  bool Connected() const { return FConnected; }
  bool AnswerReceived() const { return FAnswerReceived; }
  const std::string& MachineName() const { return FMachineName; }
  // When not 0, the deadline of each request instead of AnswerTimeout.
  uint32_t ReadTimeout() const { return FReadTimeout; }
  void SetReadTimeout(uint32_t milliseconds) { FReadTimeout = milliseconds; }
  // The deadline used while ReadTimeout is 0.
  uint32_t AnswerTimeout() const { return FAnswerTimeout; }
  void SetAnswerTimeout(uint32_t milliseconds) { FAnswerTimeout = milliseconds; }
  // The deadline that bounded the last request (0: none).
  uint32_t Deadline() const { return FReadTimeout != 0 ? FReadTimeout : FAnswerTimeout; }

  // Every byte of the last request went out: the server may have taken it,
  // whatever became of the answer.
  bool RequestWritten() const { return FRequestWritten; }
  // The last request failed because its deadline passed on an open pipe: the
  // server is there but does not answer in time.
  bool DeadlineMissed() const { return FDeadlineMissed; }
  // When the last request's deadline ends (none when unbounded): decoding
  // the answer counts towards it too.
  std::optional<std::chrono::steady_clock::time_point> DeadlineAt() const {
    if (!FDeadlineBounded) return std::nullopt;
    return FDeadlineAt;
  }

 private:
  void Fail(const char* text, uint32_t code);
  // As Fail, for a failure on the open pipe; notes a missed deadline.
  void FailIo(const char* text, uint32_t code);
  // Hands the time left until the deadline to the pipe before a call; false
  // with 258 in error when none is left.
  bool ArmDeadline(uint32_t& error);
  // Reads exactly count bytes; ERROR_MORE_DATA counts as success.
  bool ReadExact(void* buffer, uint32_t count, uint32_t& error);
  bool ReadSize(int64_t& value, const char* readFailure, const char* badValue);
  bool WriteAll(const void* data, uint32_t count, const char* failure);

  std::string FPipeName;
  std::string FLastErrorText;
  uint32_t FLastErrorCode = 0;
  std::string FServerName;
  std::unique_ptr<IPipeConnection> Pipe;
  bool FConnected = false;
  bool FAnswerReceived = false;
  bool FRequestWritten = false;
  bool FDeadlineMissed = false;
  bool FDeadlineBounded = false;
  std::chrono::steady_clock::time_point FDeadlineAt;
  std::string FMachineName = ".";
  uint32_t FReadTimeout = 0;
  uint32_t FAnswerTimeout;
  std::unique_ptr<IPipeTransport> Transport;
  // The one chunk buffer for both directions, left uninitialised.
  std::unique_ptr<char[]> Buffer;
};

}  // namespace kv

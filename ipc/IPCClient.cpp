/*
 * Carries one framed request over a named pipe and reads the framed answer back. Exchange
 * connects, then SendRequest writes an 8-byte little-endian ID length, the ID, an 8-byte data size
 * and the data in chunks, and reads the answer in the same layout. Disconnect then sends the close
 * marker. Every write and read first takes the time left until one shared deadline through
 * ArmDeadline. Failures are recorded in the error fields and flags rather than raised. The default
 * answer timeout is read once from the environment and shared through an atomic.
 */
#include "ipc/IPCClient.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>

namespace kv {
namespace {

constexpr uint32_t kErrorInvalidHandle = 6;

// Marks the default as not yet read. A configured value this large is refused, so it cannot be
// taken for unset.
constexpr uint32_t kUnset = UINT32_MAX;
std::atomic<uint32_t> defaultAnswerTimeout{kUnset};

uint32_t AnswerTimeoutFromEnvironment() {
  const char* v = std::getenv("KV_PIPE_TIMEOUT_MS");
  if (v == nullptr || *v == '\0') return StandardAnswerTimeout;
  char* end = nullptr;
  const unsigned long long ms = std::strtoull(v, &end, 10);
  // A value that does not read as milliseconds keeps the standard bound.
  if (*end != '\0' || *v == '-' || ms >= kUnset) return StandardAnswerTimeout;
  return static_cast<uint32_t>(ms);
}

int64_t GetInt64(const unsigned char* bytes) {
  uint64_t v = 0;
  // Little-endian: byte 0 is the lowest, so 05 00 00 00 00 00 00 00 reads as 5.
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  return static_cast<int64_t>(v);
}

void PutInt64(unsigned char* bytes, int64_t value) {
  for (int i = 0; i < 8; ++i)
    bytes[i] = static_cast<unsigned char>(static_cast<uint64_t>(value) >> (8 * i));
}

}  // namespace

uint32_t DefaultAnswerTimeout() {
  uint32_t value = defaultAnswerTimeout.load();
  if (value == kUnset) {
    uint32_t expected = kUnset;
    // The exchange succeeds only while the value is still unset, so a value stored meanwhile by
    // SetDefaultAnswerTimeout wins over the environment. The reload returns whichever value is in
    // place.
    defaultAnswerTimeout.compare_exchange_strong(expected, AnswerTimeoutFromEnvironment());
    value = defaultAnswerTimeout.load();
  }
  return value;
}

void SetDefaultAnswerTimeout(uint32_t milliseconds) {
  defaultAnswerTimeout.store(milliseconds);
}

// Each client keeps the default as it was at construction.
TIPCClient::TIPCClient(std::unique_ptr<IPipeTransport> transport)
    : FAnswerTimeout(DefaultAnswerTimeout()),
      Transport(transport ? std::move(transport) : CreatePlatformPipeTransport()),
      Buffer(std::make_unique_for_overwrite<char[]>(PipeChunkSize)) {
  // Builds a pipe name at once, so PipeName is never empty before the first SetServerName.
  SetServerName({});
}

TIPCClient::~TIPCClient() {
  Disconnect();
}

void TIPCClient::SetServerName(std::string serverName) {
  FServerName = std::move(serverName);
  FPipeName = "\\\\" + FMachineName + "\\pipe\\" + FServerName;
}

void TIPCClient::Fail(const char* text, uint32_t code) {
  FLastErrorText = text;
  FLastErrorCode = code;
}

void TIPCClient::FailIo(const char* text, uint32_t code) {
  Fail(text, code);
  // Assigned, not only set: any other failure on the pipe clears the flag.
  FDeadlineMissed = code == WinWaitTimeout;
}

bool TIPCClient::ArmDeadline(uint32_t& error) {
  if (!FDeadlineBounded) return true;
  const auto left = FDeadlineAt - std::chrono::steady_clock::now();
  // Rounded up, so 0.3 ms left becomes 1 ms instead of 0, which the pipe takes as no bound at all.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  if (ms <= 0) {
    error = WinWaitTimeout;
    return false;
  }
  Pipe->SetReadTimeout(static_cast<uint32_t>(ms));
  return true;
}

bool TIPCClient::WriteAll(const void* data, uint32_t count, const char* failure) {
  uint32_t error = 0;
  if (!ArmDeadline(error)) {
    FailIo(failure, error);
    return false;
  }
  if (TPipeIoResult r = Pipe->Write(data, count); !r.Ok()) {
    FailIo(failure, r.Error);
    return false;
  }
  return true;
}

void TIPCClient::Connect(uint32_t timeoutMs) {
  Pipe.reset();
  FConnected = false;
  FLastErrorText.clear();
  FLastErrorCode = 0;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  auto elapsedMs = [&] {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  };
  // With timeoutMs 0 the loop never runs, and the call ends at once as a wait timeout.
  while (elapsedMs() < timeoutMs) {
    uint32_t error = 0;
    Pipe = Transport->Open(FPipeName, error);
    if (Pipe) {
      FConnected = true;
      return;
    }
    // Only a missing or busy pipe is worth waiting for; any other error ends the attempt.
    if (error != WinErrorFileNotFound && error != WinErrorPipeBusy) {
      Fail("CreateFile failed while creating new pipe handle", error);
      return;
    }
    const uint64_t elapsed = elapsedMs();
    const uint32_t remaining =
        elapsed >= timeoutMs ? 0 : static_cast<uint32_t>(timeoutMs - elapsed);
    if (!Transport->Wait(FPipeName, remaining, error)) {
      Fail("WaitNamedPipe failed while wating for the pipe", error);
      return;
    }
  }
  Fail("IPC client failed with WAIT timeout", WinWaitTimeout);
}

void TIPCClient::Disconnect() {
  if (!Pipe) return;
  unsigned char marker[8];
  PutInt64(marker, CloseMarker);
  Pipe->Write(marker, sizeof marker);  // outcome ignored: the pipe closes anyway
  Pipe.reset();
  FConnected = false;
}

bool TIPCClient::ReadExact(void* buffer, uint32_t count, uint32_t& error) {
  // A stream socket may hand a message over in pieces, so a short read is
  // completed rather than taken for the whole field.
  auto* bytes = static_cast<char*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    if (!ArmDeadline(error)) return false;
    const TPipeIoResult r = Pipe->Read(bytes + done, count - done);
    // Clamped, so a transport that reports more than was asked cannot push done past count.
    done += std::min(r.Bytes, count - done);
    // ERROR_MORE_DATA only means the message goes on, so its bytes are kept and reading continues.
    if (!r.Ok() && r.Error != WinErrorMoreData) {
      error = r.Error;
      return false;
    }
    if (r.Ok() && r.Bytes == 0) {
      // Nothing and no error would loop for ever: the peer is gone.
      error = WinErrorBrokenPipe;
      return false;
    }
  }
  return true;
}

bool TIPCClient::ReadSize(int64_t& value, const char* readFailure, const char* badValue) {
  unsigned char bytes[8];
  uint32_t error = 0;
  if (!ReadExact(bytes, sizeof bytes, error)) {
    FailIo(readFailure, error);
    return false;
  }
  value = GetInt64(bytes);
  // Checked before anything is allocated. Fail is used rather than FailIo, since the pipe itself
  // worked.
  if (value < 0 || value > MaxAnswerBytes) {
    Fail(badValue, WinErrorInvalidData);
    return false;
  }
  return true;
}

TMessageRef TIPCClient::SendRequest(IMessageData& request) {
  // Every outcome flag is reset first, so the flags describe only this request.
  FAnswerReceived = false;
  FRequestWritten = false;
  FDeadlineMissed = false;
  FLastErrorCode = 0;
  if (!Pipe) {
    // What a write on an invalid handle reports.
    Fail("WriteFile failed while writing message ID", kErrorInvalidHandle);
    return {};
  }
  // One deadline for the request and its whole answer.
  const uint32_t bound = Deadline();
  FDeadlineBounded = bound != 0;
  FDeadlineAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound);
  if (!FDeadlineBounded) Pipe->SetReadTimeout(0);

  TMemoryStream& data = request.Data().Stream();
  const int64_t dataSize = data.Size();
  // The whole data goes out from its start, whatever position an earlier use left.
  data.SetPosition(0);

  const std::string id = request.GetID();
  std::string head(8 + id.size(), '\0');
  PutInt64(reinterpret_cast<unsigned char*>(head.data()), static_cast<int64_t>(id.size()));
  std::copy(id.begin(), id.end(), head.begin() + 8);
  if (!WriteAll(head.data(), static_cast<uint32_t>(head.size()),
                "WriteFile failed while writing message ID"))
    return {};
  unsigned char sizeBytes[8];
  PutInt64(sizeBytes, dataSize);
  // A failed flush reports the text of the last write stage reached.
  const char* lastWrite = "WriteFile failed while writing message data size";
  if (!WriteAll(sizeBytes, sizeof sizeBytes, lastWrite)) return {};
  if (dataSize > 0) {
    lastWrite = "WriteFile failed while writing message chunk";
    for (;;) {
      const size_t n = data.Read(Buffer.get(), PipeChunkSize);
      if (n == 0) break;
      if (!WriteAll(Buffer.get(), static_cast<uint32_t>(n), lastWrite)) return {};
    }
  }
  // A transport that gathers writes sends them now, so that a request counts
  // as written only once its bytes have gone out.
  if (uint32_t error = 0; !ArmDeadline(error) || (error = Pipe->Flush()) != 0) {
    FailIo(lastWrite, error);
    return {};
  }
  FRequestWritten = true;

  // Created before reading, so an answer cut short is still returned, with AnswerReceived false.
  TMessageRef answer = TMessageData::Create();
  int64_t idLength = 0;
  if (!ReadSize(idLength, "ReadFile failed while reading message ID length",
                "Invalid message ID length in answer"))
    return answer;
  // An ID length of 0 leaves the answer's ID unset.
  if (idLength > 0) {
    std::string answerId(static_cast<size_t>(idLength), '\0');
    uint32_t error = 0;
    if (!ReadExact(answerId.data(), static_cast<uint32_t>(idLength), error)) {
      FailIo("ReadFile failed while reading message ID", error);
      return answer;
    }
    answer->SetID(std::move(answerId));
  }
  int64_t answerSize = 0;
  if (!ReadSize(answerSize, "ReadFile failed while reading message data size",
                "Invalid message data size in answer"))
    return answer;
  TMemoryStream& target = answer->Data().Stream();
  int64_t total = 0;
  // Reads straight into the answer chunk by chunk instead of through ReadExact, with the same
  // deadline, more-data and empty-read rules.
  while (total < answerSize) {
    // Never more than the rest of this answer.
    const auto want = static_cast<uint32_t>(std::min<int64_t>(PipeChunkSize, answerSize - total));
    if (uint32_t error = 0; !ArmDeadline(error)) {
      FailIo("ReadFile failed while reading message data", error);
      return answer;
    }
    const TPipeIoResult r = Pipe->Read(Buffer.get(), want);
    const uint32_t got = std::min(r.Bytes, want);
    target.Write(Buffer.get(), got);
    total += got;
    if (!r.Ok() && r.Error != WinErrorMoreData) {
      FailIo("ReadFile failed while reading message data", r.Error);
      return answer;
    }
    if (r.Ok() && got == 0) {
      FailIo("ReadFile failed while reading message data", WinErrorBrokenPipe);
      return answer;
    }
  }
  // Rewound, so the caller reads the data from its start.
  target.SetPosition(0);
  FAnswerReceived = true;
  return answer;
}

TMessageRef TIPCClient::Exchange(IMessageData& request, uint32_t timeoutMs) {
  Connect(timeoutMs);
  if (!FConnected) return {};
  TMessageRef answer;
  // Whatever SendRequest raises, the pipe is closed with its marker before the exception goes on.
  try {
    answer = SendRequest(request);
  } catch (...) {
    Disconnect();
    throw;
  }
  Disconnect();
  return answer;
}

}  // namespace kv

// The pipe transport on Windows: named pipes through CreateFile,
// WaitNamedPipe, ReadFile and WriteFile. Only the server's own user is
// accepted as the pipe's server.
#include <windows.h>

#include <algorithm>

#include "ipc/PipeTransport.h"
#include "util/CodePage.h"

namespace kv {
namespace {

// How often a bounded read looks for data that has arrived.
constexpr DWORD kPeekPauseMs = 5;

std::wstring WidePath(const std::string& pipePath) {
  const std::u16string wide = AnsiToWide(pipePath);
  return std::wstring(wide.begin(), wide.end());
}

// The pipe's server runs as the user of this process.
bool ServerIsOwnUser(HANDLE pipe) {
  ULONG serverPid = 0;
  if (!GetNamedPipeServerProcessId(pipe, &serverPid)) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, serverPid);
  if (process == nullptr) return false;
  bool same = false;
  HANDLE serverToken = nullptr;
  HANDLE ownToken = nullptr;
  if (OpenProcessToken(process, TOKEN_QUERY, &serverToken) &&
      OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &ownToken)) {
    BYTE serverUser[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)];
    BYTE ownUser[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)];
    DWORD length = 0;
    if (GetTokenInformation(serverToken, TokenUser, serverUser, sizeof serverUser, &length) &&
        GetTokenInformation(ownToken, TokenUser, ownUser, sizeof ownUser, &length))
      same = EqualSid(reinterpret_cast<TOKEN_USER*>(serverUser)->User.Sid,
                      reinterpret_cast<TOKEN_USER*>(ownUser)->User.Sid) != FALSE;
  }
  if (serverToken != nullptr) CloseHandle(serverToken);
  if (ownToken != nullptr) CloseHandle(ownToken);
  CloseHandle(process);
  return same;
}

class TWindowsPipeConnection final : public IPipeConnection {
 public:
  explicit TWindowsPipeConnection(HANDLE pipe) : Pipe(pipe) {}
  ~TWindowsPipeConnection() override { CloseHandle(Pipe); }
  TWindowsPipeConnection(const TWindowsPipeConnection&) = delete;
  TWindowsPipeConnection& operator=(const TWindowsPipeConnection&) = delete;

  TPipeIoResult Write(const void* data, uint32_t count) override {
    TPipeIoResult result;
    DWORD written = 0;
    if (!WriteFile(Pipe, data, count, &written, nullptr)) result.Error = GetLastError();
    result.Bytes = written;
    return result;
  }

  TPipeIoResult Read(void* buffer, uint32_t count) override {
    TPipeIoResult result;
    if (TimeoutMs != 0 && !WaitForData(result)) return result;
    DWORD read = 0;
    if (!ReadFile(Pipe, buffer, count, &read, nullptr)) result.Error = GetLastError();
    result.Bytes = read;
    return result;
  }

  uint32_t SetReadTimeout(uint32_t milliseconds) override {
    TimeoutMs = milliseconds;
    return 0;
  }

 private:
  // The handle is synchronous, so a bounded read peeks until data is there.
  bool WaitForData(TPipeIoResult& result) {
    const ULONGLONG deadline = GetTickCount64() + TimeoutMs;
    for (;;) {
      DWORD available = 0;
      if (!PeekNamedPipe(Pipe, nullptr, 0, nullptr, &available, nullptr)) {
        result.Error = GetLastError();
        return false;
      }
      if (available > 0) return true;
      if (GetTickCount64() >= deadline) {
        result.Error = WinWaitTimeout;
        return false;
      }
      Sleep(kPeekPauseMs);
    }
  }

  HANDLE Pipe;
  uint32_t TimeoutMs = 0;
};

class TWindowsPipeTransport final : public IPipeTransport {
 public:
  std::unique_ptr<IPipeConnection> Open(const std::string& pipePath, uint32_t& error) override {
    error = 0;
    if (!CheckName(pipePath, error)) return nullptr;
    HANDLE pipe = CreateFileW(WidePath(pipePath).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
      error = GetLastError();
      return nullptr;
    }
    if (!ServerIsOwnUser(pipe)) {
      CloseHandle(pipe);
      error = WinErrorAccessDenied;
      return nullptr;
    }
    return std::make_unique<TWindowsPipeConnection>(pipe);
  }

  bool Wait(const std::string& pipePath, uint32_t milliseconds, uint32_t& error) override {
    error = 0;
    if (!CheckName(pipePath, error)) return false;
    if (WaitNamedPipeW(WidePath(pipePath).c_str(), milliseconds)) return true;
    error = GetLastError();
    return false;
  }

 private:
  static bool CheckName(const std::string& pipePath, uint32_t& error) {
    std::string name;
    if (LocalPipeNameOf(pipePath, name) && IsUnsafePipeName(name)) {
      error = WinErrorInvalidName;
      return false;
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<IPipeTransport> CreatePlatformPipeTransport() {
  return std::make_unique<TWindowsPipeTransport>();
}

}  // namespace kv

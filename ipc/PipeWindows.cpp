// The pipe transport on Windows: named pipes through CreateFile,
// WaitNamedPipe, ReadFile and WriteFile. The handle is overlapped so that one
// deadline bounds reads and writes alike. Only a server on this machine that
// runs as the user himself is accepted.
#include "ipc/PipeWindows.h"

#include <algorithm>
#include <utility>

#include "ipc/PipeTransport.h"
#include "util/CodePage.h"

// After the project's headers: windows.h names CP_UTF8 as a macro.
#include <windows.h>

#include <sddl.h>

namespace kv {
namespace {

std::wstring WidePath(const std::string& pipePath) {
  const std::u16string wide = AnsiToWide(pipePath);
  return std::wstring(wide.begin(), wide.end());
}

class THandle {
 public:
  explicit THandle(HANDLE handle = nullptr) : Handle(handle) {}
  ~THandle() {
    if (Handle != nullptr && Handle != INVALID_HANDLE_VALUE) CloseHandle(Handle);
  }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  HANDLE Get() const { return Handle; }
  HANDLE* Out() { return &Handle; }

 private:
  HANDLE Handle;
};

// The user of a token as SID text.
bool TokenUserSid(HANDLE token, std::string& sid) {
  BYTE buffer[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)];
  DWORD length = 0;
  if (!GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length)) return false;
  char* text = nullptr;
  if (!ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) return false;
  sid = text;
  LocalFree(text);
  return true;
}

bool NativeProcessUser(uint32_t processId, std::string& sid) {
  THandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (process.Get() == nullptr) return false;
  THandle token;
  return OpenProcessToken(process.Get(), TOKEN_QUERY, token.Out()) &&
         TokenUserSid(token.Get(), sid);
}

// The pipe's server runs as the user of this process.
bool ServerIsOwnUser(HANDLE pipe) {
  ULONG serverPid = 0;
  if (!GetNamedPipeServerProcessId(pipe, &serverPid)) return false;
  std::string server;
  const std::string own = OwnUserSid();
  return WindowsPipeSeam().ProcessUser(serverPid, server) && !own.empty() && server == own;
}

class TWindowsPipeConnection final : public IPipeConnection {
 public:
  explicit TWindowsPipeConnection(HANDLE pipe)
      : Pipe(pipe), Event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~TWindowsPipeConnection() override { CloseHandle(Pipe); }
  TWindowsPipeConnection(const TWindowsPipeConnection&) = delete;
  TWindowsPipeConnection& operator=(const TWindowsPipeConnection&) = delete;

  TPipeIoResult Write(const void* data, uint32_t count) override {
    return Transfer(
        count, [&](OVERLAPPED* o) { return WriteFile(Pipe, data, count, nullptr, o) != FALSE; });
  }

  TPipeIoResult Read(void* buffer, uint32_t count) override {
    return Transfer(
        count, [&](OVERLAPPED* o) { return ReadFile(Pipe, buffer, count, nullptr, o) != FALSE; });
  }

  uint32_t SetReadTimeout(uint32_t milliseconds) override {
    TimeoutMs = milliseconds;
    return 0;
  }

 private:
  // One overlapped call, waited for up to the time-out; a call that misses
  // it is cancelled and reports 258 with what it moved.
  template <typename Start>
  TPipeIoResult Transfer(uint32_t count, Start start) {
    TPipeIoResult result;
    if (Event.Get() == nullptr) {
      result.Error = ERROR_INVALID_HANDLE;
      return result;
    }
    if (count == 0) return result;
    OVERLAPPED overlapped{};
    overlapped.hEvent = Event.Get();
    ResetEvent(Event.Get());
    if (!start(&overlapped)) {
      const DWORD error = GetLastError();
      if (error != ERROR_IO_PENDING && error != ERROR_MORE_DATA) {
        result.Error = error;
        return result;
      }
    }
    bool timedOut = false;
    if (WaitForSingleObject(Event.Get(), TimeoutMs == 0 ? INFINITE : TimeoutMs) != WAIT_OBJECT_0) {
      CancelIoEx(Pipe, &overlapped);
      timedOut = true;
    }
    DWORD moved = 0;
    if (!GetOverlappedResult(Pipe, &overlapped, &moved, TRUE)) {
      const DWORD error = GetLastError();
      result.Error = error == ERROR_OPERATION_ABORTED && timedOut ? WinWaitTimeout : error;
    }
    result.Bytes = moved;
    return result;
  }

  HANDLE Pipe;
  THandle Event;
  uint32_t TimeoutMs = 0;  // 0: no bound
};

class TWindowsPipeTransport final : public IPipeTransport {
 public:
  std::unique_ptr<IPipeConnection> Open(const std::string& pipePath, uint32_t& error) override {
    error = 0;
    if (!CheckName(pipePath, error)) return nullptr;
    HANDLE pipe = CreateFileW(WidePath(pipePath).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
      error = GetLastError();
      return nullptr;
    }
    if (!ServerIsOwnUser(pipe)) {
      // A server of another user is never spoken to.
      CloseHandle(pipe);
      error = WinErrorAccessDenied;
      return nullptr;
    }
    return std::make_unique<TWindowsPipeConnection>(pipe);
  }

  bool Wait(const std::string& pipePath, uint32_t milliseconds, uint32_t& error) override {
    error = 0;
    if (!CheckName(pipePath, error)) return false;
    // 0 stands for the server's default wait.
    if (WaitNamedPipeW(WidePath(pipePath).c_str(),
                       milliseconds == 0 ? NMPWAIT_USE_DEFAULT_WAIT : milliseconds))
      return true;
    error = GetLastError();
    return false;
  }

 private:
  // Pipes of this machine only, as on POSIX: the server check knows local
  // processes only. An empty name has no server.
  static bool CheckName(const std::string& pipePath, uint32_t& error) {
    std::string name;
    if (!LocalPipeNameOf(pipePath, name))
      error = WinErrorBadNetPath;
    else if (name.empty())
      error = WinErrorFileNotFound;
    else if (IsUnsafePipeName(name) || name.find('\\') != std::string::npos)
      error = WinErrorInvalidName;
    return error == 0;
  }
};

}  // namespace

TWindowsPipeSeam& WindowsPipeSeam() {
  static TWindowsPipeSeam seam{NativeProcessUser};
  return seam;
}

TScopedWindowsPipeSeam::TScopedWindowsPipeSeam(TWindowsPipeSeam seam) : Saved(WindowsPipeSeam()) {
  if (!seam.ProcessUser) seam.ProcessUser = NativeProcessUser;
  WindowsPipeSeam() = std::move(seam);
}

TScopedWindowsPipeSeam::~TScopedWindowsPipeSeam() {
  WindowsPipeSeam() = std::move(Saved);
}

std::string OwnUserSid() {
  static const std::string sid = [] {
    std::string text;
    THandle token;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Out()))
      TokenUserSid(token.Get(), text);
    return text;
  }();
  return sid;
}

std::unique_ptr<IPipeTransport> CreatePlatformPipeTransport() {
  return std::make_unique<TWindowsPipeTransport>();
}

}  // namespace kv

// korvesta-sim on Windows: a real named pipe "\\.\pipe\NAME" that only the
// current user may open, serving one client after another. Ctrl+C or Ctrl+Break
// stop it.
#include <algorithm>
#include <iostream>
#include <string>

#include "ipc/PipeWindows.h"
#include "ipc/UIPCCalcExChangeServerCommon.h"
#include "tools/korvesta-sim/SimCore.h"
#include "util/CodePage.h"
#include "util/Errors.h"
#include "util/Folders.h"

// After the project's headers: windows.h names CP_UTF8 as a macro.
#include <windows.h>

#include <sddl.h>

namespace {

using namespace kv;
using namespace kv::sim;

// Manual-reset event, created in main before Run. Once set it stays set, so every later wait sees
// the stop.
HANDLE stopEvent = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD) {
  SetEvent(stopEvent);
  // TRUE marks the event as handled, so the process is not ended at once and Run can clean up.
  return TRUE;
}

std::wstring Wide(const std::string& utf8) {
  // Copies UTF-16 code units one to one into wchar_t, which is 16 bits on Windows.
  const std::u16string wide = Utf8ToUtf16(utf8);
  return std::wstring(wide.begin(), wide.end());
}

enum class TWait { Done, Stop, Timeout };

// Waits for an overlapped call; cancels it when the time runs out or the
// server is told to stop.
TWait Finish(HANDLE pipe, OVERLAPPED& overlapped, DWORD milliseconds, DWORD& moved, bool& ok) {
  HANDLE events[2] = {overlapped.hEvent, stopEvent};
  // Returns on the first of the I/O completion, the stop event or the timeout.
  const DWORD w = WaitForMultipleObjects(2, events, FALSE, milliseconds);
  if (w != WAIT_OBJECT_0) CancelIoEx(pipe, &overlapped);
  // With bWait TRUE this blocks until the finished or cancelled call is really over. The caller's
  // stack OVERLAPPED and buffer are then no longer in use, and ok and moved are valid in every
  // case.
  ok = GetOverlappedResult(pipe, &overlapped, &moved, TRUE) != FALSE;
  // Stop is reported even when the I/O had also finished.
  if (w == WAIT_OBJECT_0 + 1) return TWait::Stop;
  return w == WAIT_OBJECT_0 ? TWait::Done : TWait::Timeout;
}

class TPipeConnection final : public ISimConnection {
 public:
  // One manual-reset event is reused for every overlapped call; each call resets it first.
  explicit TPipeConnection(HANDLE pipe)
      : Pipe(pipe), Event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~TPipeConnection() override { CloseHandle(Event); }
  // Copying is deleted because the destructor closes Event.
  TPipeConnection(const TPipeConnection&) = delete;
  TPipeConnection& operator=(const TPipeConnection&) = delete;

  TRead ReadFull(void* buffer, size_t count) override {
    auto* bytes = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < count) {
      // Closed, set by HangUp, stops reading even though the handle stays open.
      if (Closed) return TRead::Failed;
      OVERLAPPED overlapped{};
      overlapped.hEvent = Event;
      ResetEvent(Event);
      // Each ReadFile asks for at most 1 MiB, so the count fits a DWORD.
      const DWORD want = static_cast<DWORD>(std::min<size_t>(count - done, 1 << 20));
      // ERROR_IO_PENDING is the normal start of an overlapped read. An immediate failure such as a
      // broken pipe is Eof before the first byte and Failed after it.
      if (!ReadFile(Pipe, bytes + done, want, nullptr, &overlapped) &&
          GetLastError() != ERROR_IO_PENDING && GetLastError() != ERROR_MORE_DATA)
        return done == 0 ? TRead::Eof : TRead::Failed;
      DWORD moved = 0;
      bool ok = false;
      const TWait w = Finish(Pipe, overlapped, kClientIdleMs, moved, ok);
      if (w == TWait::Stop) return TRead::Signal;
      if (w == TWait::Timeout) return TRead::Failed;
      // ERROR_MORE_DATA is accepted as a partial read; its bytes are counted like any other.
      if (!ok && GetLastError() != ERROR_MORE_DATA) return done == 0 ? TRead::Eof : TRead::Failed;
      // A zero-byte completion is retried rather than taken as the end.
      if (moved == 0) continue;
      done += moved;
    }
    return TRead::Ok;
  }

  bool Write(const std::string& bytes) override {
    if (Closed) return false;
    OVERLAPPED overlapped{};
    overlapped.hEvent = Event;
    ResetEvent(Event);
    if (!WriteFile(Pipe, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &overlapped) &&
        GetLastError() != ERROR_IO_PENDING)
      return false;
    DWORD moved = 0;
    bool ok = false;
    // Success needs the whole string in one WriteFile, finished within kClientIdleMs.
    return Finish(Pipe, overlapped, kClientIdleMs, moved, ok) == TWait::Done && ok &&
           moved == bytes.size();
  }

  // What was written stays readable for the client; then it sees the pipe
  // broken.
  void HangUp() override { Closed = true; }

  bool Pause(int milliseconds) override {
    // False only when the stop event is set; a plain timeout returns true.
    return WaitForSingleObject(stopEvent, static_cast<DWORD>(milliseconds)) != WAIT_OBJECT_0;
  }

  bool HoldUntilClosed() override {
    char sink[256];
    for (;;) {
      // Reads and discards one byte at a time. A timeout, close or error ends the hold with true,
      // a stop with false.
      const TRead r = ReadFull(sink, 1);
      if (r == TRead::Signal) return false;
      if (r != TRead::Ok) return true;
    }
  }

 private:
  HANDLE Pipe;
  HANDLE Event;
  // Set by HangUp and checked first by ReadFull and Write.
  bool Closed = false;
};

class TSimulator {
 public:
  explicit TSimulator(TOptions options) : Options(std::move(options)) {}

  int Run() {
    if (!UsableServiceName(Options.ServiceName) ||
        Options.ServiceName.find('\\') != std::string::npos) {
      std::cerr << "korvesta-sim: unusable service name\n";
      return 2;
    }
    try {
      // Can throw EKVError; nothing has been created yet at this point.
      ServiceFile = AnsiToOsPath(TempWorkFolder() + LocalServiceFileName);
    } catch (const EKVError& e) {
      std::cerr << "korvesta-sim: " << AnsiToUtf8(e.what()) << "\n";
      return 1;
    }
    // The service name is treated as ANSI and goes through UTF-8 to the UTF-16 pipe name.
    PipeName = L"\\\\.\\pipe\\" + Wide(AnsiToUtf8(Options.ServiceName));
    // Security must exist before the first CreateNamedPipeW, which uses it.
    if (!MakeSecurity()) return 1;
    // The first instance is made before the service file names it, and with
    // FIRST_PIPE_INSTANCE: a pipe of that name served by anyone else fails.
    HANDLE pipe = NewInstance(true);
    // Fails, among other reasons, when another process already serves this name.
    if (pipe == INVALID_HANDLE_VALUE) return 1;
    if (!PublishServiceFile(ServiceFile, Options.ServiceName)) {
      CloseHandle(pipe);
      return 1;
    }
    std::cerr << "korvesta-sim: serving " << Options.ServiceName << "\n";
    // Each client gets a fresh instance, made at the top of the loop. serving turns false when
    // ServeClient reports a stop.
    for (bool serving = true; serving;) {
      if (pipe == INVALID_HANDLE_VALUE) pipe = NewInstance(false);
      if (pipe == INVALID_HANDLE_VALUE) break;
      const TWait w = AwaitClient(pipe);
      if (w == TWait::Stop) break;
      // A failed connection or a client of another user is closed without being served.
      if (w == TWait::Done && ClientIsOwnUser(pipe)) {
        TPipeConnection connection(pipe);
        serving = ServeClient(connection, Options);
      }
      // Closed, not disconnected: what was written stays readable.
      CloseHandle(pipe);
      pipe = INVALID_HANDLE_VALUE;
    }
    // Still open when a stop arrived while the loop was waiting for a client.
    if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
    RemoveServiceFile(ServiceFile);
    // Frees the descriptor that ConvertStringSecurityDescriptorToSecurityDescriptorW allocated
    // with LocalAlloc.
    LocalFree(Security.lpSecurityDescriptor);
    return 0;
  }

 private:
  // A descriptor that admits the current user alone.
  bool MakeSecurity() {
    const std::string sid = OwnUserSid();
    // SDDL: a protected DACL (P, which inherits nothing) with a single ACE that grants GENERIC_ALL
    // to this SID.
    const std::wstring sddl = L"D:P(A;;GA;;;" + Wide(sid) + L")";
    Security.nLength = sizeof Security;
    Security.bInheritHandle = FALSE;
    // An empty SID counts as a failure, just like a failed conversion.
    if (sid.empty() ||
        !ConvertStringSecurityDescriptorToSecurityDescriptorW(
            sddl.c_str(), SDDL_REVISION_1, &Security.lpSecurityDescriptor, nullptr)) {
      std::cerr << "korvesta-sim: no security descriptor for the pipe (" << GetLastError() << ")\n";
      return false;
    }
    return true;
  }

  HANDLE NewInstance(bool first) {
    const DWORD openMode =
        PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    // Remote clients are refused. The in and out buffers are 64 KiB, and a default timeout of 0
    // keeps the system default.
    HANDLE pipe = CreateNamedPipeW(PipeName.c_str(), openMode,
                                   PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_REJECT_REMOTE_CLIENTS,
                                   PIPE_UNLIMITED_INSTANCES, 65536, 65536, 0, &Security);
    if (pipe == INVALID_HANDLE_VALUE)
      std::cerr << "korvesta-sim: cannot create the pipe (" << GetLastError() << ")\n";
    return pipe;
  }

  // There is no time limit; only a stop ends the wait early. Every failure maps to Timeout, so Run
  // closes this instance and makes another.
  TWait AwaitClient(HANDLE pipe) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    TWait result = TWait::Done;
    if (!ConnectNamedPipe(pipe, &overlapped)) {
      const DWORD error = GetLastError();
      if (error == ERROR_IO_PENDING) {
        DWORD moved = 0;
        bool ok = false;
        result = Finish(pipe, overlapped, INFINITE, moved, ok);
        if (result == TWait::Done && !ok) result = TWait::Timeout;
      } else if (error != ERROR_PIPE_CONNECTED) {
        result = TWait::Timeout;
      }
    }
    CloseHandle(event);
    return result;
  }

  // Only the user's own programs are served.
  static bool ClientIsOwnUser(HANDLE pipe) {
    ULONG clientPid = 0;
    std::string client;
    // A check on the client process's user SID, on top of the DACL.
    return GetNamedPipeClientProcessId(pipe, &clientPid) &&
           WindowsPipeSeam().ProcessUser(clientPid, client) && client == OwnUserSid();
  }

  TOptions Options;
  std::string ServiceFile;
  std::wstring PipeName;
  SECURITY_ATTRIBUTES Security{};
};

}  // namespace

int main(int argc, char** argv) {
  TOptions options;
  if (!ParseOptions(argc, argv, options)) return 2;
  if (options.Informed) return 0;
  // Manual-reset, so a single Ctrl+C or Ctrl+Break stays visible to every later wait.
  stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  return TSimulator(std::move(options)).Run();
}

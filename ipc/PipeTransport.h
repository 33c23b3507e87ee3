#pragma once
// One named-pipe connection and the calls that open it, behind a small
// interface: Windows named pipes on Windows, a Unix domain stream socket at
// "<temporary work folder>pipe/NAME" elsewhere. Both report Windows error
// numbers where the client decides by them; the POSIX one keeps errno for
// every other failure.

#include <cstdint>
#include <memory>
#include <string>

namespace kv {

// Windows error numbers the client logic and its callers use.
inline constexpr uint32_t WinErrorFileNotFound = 2;
inline constexpr uint32_t WinErrorAccessDenied = 5;
inline constexpr uint32_t WinErrorInvalidData = 13;
inline constexpr uint32_t WinErrorBadNetPath = 53;
inline constexpr uint32_t WinErrorBrokenPipe = 109;
inline constexpr uint32_t WinErrorInvalidName = 123;
inline constexpr uint32_t WinErrorPipeBusy = 231;
inline constexpr uint32_t WinErrorMoreData = 234;
inline constexpr uint32_t WinWaitTimeout = 258;

// Outcome of one read or write: the bytes moved, and 0 or the error number.
// A failed read may still have delivered bytes (ERROR_MORE_DATA does).
struct TPipeIoResult {
  uint32_t Bytes = 0;
  uint32_t Error = 0;
  bool Ok() const { return Error == 0; }
};

// An open connection; destroying it closes the pipe.
class IPipeConnection {
 public:
  virtual ~IPipeConnection() = default;
  // One WriteFile: writes all bytes or fails.
  virtual TPipeIoResult Write(const void* data, uint32_t count) = 0;
  // One ReadFile of up to count bytes.
  virtual TPipeIoResult Read(void* buffer, uint32_t count) = 0;
  // Bounds each later call to the given time (0: no bound); 0 or an error.
  virtual uint32_t SetReadTimeout(uint32_t milliseconds) = 0;
  // Sends what earlier writes left pending, for a transport that gathers
  // them; 0 or the error of the failed send.
  virtual uint32_t Flush() { return 0; }
};

// CreateFile and WaitNamedPipe on a pipe path "\\MACHINE\pipe\NAME".
class IPipeTransport {
 public:
  virtual ~IPipeTransport() = default;
  // The open connection, or null with the error number in error.
  virtual std::unique_ptr<IPipeConnection> Open(const std::string& pipePath, uint32_t& error) = 0;
  // Waits for a free instance of the pipe; 0 milliseconds means the
  // default wait. False with the error number when the wait fails.
  virtual bool Wait(const std::string& pipePath, uint32_t milliseconds, uint32_t& error) = 0;
};

// The platform's transport.
std::unique_ptr<IPipeTransport> CreatePlatformPipeTransport();

// The pipe's own name from a path "\\.\pipe\NAME"; false when the path is
// not a pipe on the local machine.
bool LocalPipeNameOf(const std::string& pipePath, std::string& name);
// A name that must not become a file name below the pipe folder: one
// holding "/", ".." or NUL.
bool IsUnsafePipeName(const std::string& name);

}  // namespace kv

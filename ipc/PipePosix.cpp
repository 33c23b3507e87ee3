// The pipe transport on POSIX systems: a Unix domain stream socket in the
// user's private temporary work folder. Only a server running as the user
// himself is accepted.
#include "ipc/PipePosix.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "ipc/PipeTransport.h"
#include "util/CodePage.h"
#include "util/Folders.h"

namespace kv {
namespace {

// How long one wait for a busy server lasts before the caller tries again.
constexpr uint32_t kBusyPollMs = 10;
// What a wait of 0 milliseconds stands for (the server's default wait).
constexpr uint32_t kDefaultWaitMs = 50;

TPosixSocketSeam NativeSeam() {
  TPosixSocketSeam seam;
  seam.Connect = [](int fd, const sockaddr* address, socklen_t length) {
    return ::connect(fd, address, length);
  };
  seam.Send = [](int fd, const void* data, size_t count, int flags) {
    return ::send(fd, data, count, flags);
  };
  seam.Recv = [](int fd, void* buffer, size_t count, int flags) {
    return ::recv(fd, buffer, count, flags);
  };
  seam.Poll = [](pollfd* fds, nfds_t count, int timeoutMs) {
    return ::poll(fds, count, timeoutMs);
  };
  seam.PeerUid = [](int fd, uid_t& uid) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return -1;
    uid = credentials.uid;
    return 0;
  };
  return seam;
}

uid_t OwnUid() {
  static const uid_t uid = ::geteuid();
  return uid;
}

class TFd {
 public:
  explicit TFd(int fd) : Fd(fd) {}
  ~TFd() {
    if (Fd >= 0) ::close(Fd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return Fd; }
  int Release() { return std::exchange(Fd, -1); }

 private:
  int Fd;
};

// Writes are gathered and go out in one send on Flush, when the answer is
// read, when 64 KiB are pending, or on close: a request then reaches the server in one
// piece instead of three, which spares a wake-up of the server per piece.
// A send that fails is reported by the call that made it go out. The socket
// stays non-blocking; a call waits in poll, bounded by the read time-out.
class TPosixPipeConnection final : public IPipeConnection {
 public:
  explicit TPosixPipeConnection(int fd) : Socket(fd) {}
  ~TPosixPipeConnection() override { Flush(); }
  TPosixPipeConnection(const TPosixPipeConnection&) = delete;
  TPosixPipeConnection& operator=(const TPosixPipeConnection&) = delete;

  TPipeIoResult Write(const void* data, uint32_t count) override {
    Pending.append(static_cast<const char*>(data), count);
    TPipeIoResult result{count, 0};
    if (Pending.size() >= kFlushSize) result.Error = Flush();
    return result;
  }

  TPipeIoResult Read(void* buffer, uint32_t count) override {
    TPipeIoResult result;
    if ((result.Error = Flush()) != 0 || count == 0) return result;
    const bool justSent = std::exchange(JustSent, false);
    const TDeadline deadline(TimeoutMs);
    // Right after a request the answer cannot be there yet: wait first.
    if (justSent && (result.Error = WaitFor(POLLIN, deadline)) != 0) return result;
    for (;;) {
      const ssize_t n = PosixSocketSeam().Recv(Socket.Get(), buffer, count, 0);
      if (n > 0) {
        result.Bytes = static_cast<uint32_t>(n);
      } else if (n == 0) {
        // The server closed its end: what Windows reports for a broken pipe.
        result.Error = WinErrorBrokenPipe;
      } else if (errno == EINTR) {
        continue;
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if ((result.Error = WaitFor(POLLIN, deadline)) == 0) continue;
      } else {
        result.Error = static_cast<uint32_t>(errno);
      }
      return result;
    }
  }

  uint32_t SetReadTimeout(uint32_t milliseconds) override {
    TimeoutMs = milliseconds;
    return 0;
  }

  // Sends what is pending; 0 or the error of the failed send.
  uint32_t Flush() override {
    if (Pending.empty()) return 0;
    size_t done = 0;
    uint32_t error = 0;
    const TDeadline deadline(TimeoutMs);
    while (done < Pending.size()) {
      const ssize_t n = PosixSocketSeam().Send(Socket.Get(), Pending.data() + done,
                                               Pending.size() - done, MSG_NOSIGNAL);
      if (n >= 0) {
        done += static_cast<size_t>(n);
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A server that stops reading is bounded like one that stops answering.
        if ((error = WaitFor(POLLOUT, deadline)) != 0) break;
      } else if (errno != EINTR) {
        error = static_cast<uint32_t>(errno);
        break;
      }
    }
    Pending.clear();
    JustSent = error == 0;
    return error;
  }

 private:
  static constexpr size_t kFlushSize = 65536;

  struct TDeadline {
    explicit TDeadline(uint32_t ms)
        : Bounded(ms != 0), At(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)) {}
    // Milliseconds left for poll (-1: no bound), rounded up.
    int Left() const {
      if (!Bounded) return -1;
      const auto left = At - std::chrono::steady_clock::now();
      if (left <= left.zero()) return 0;
      return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }
    bool Bounded;
    std::chrono::steady_clock::time_point At;
  };

  // 0 when the socket is ready, the time-out 258 or an errno otherwise.
  uint32_t WaitFor(short events, const TDeadline& deadline) {
    for (;;) {
      pollfd entry{Socket.Get(), events, 0};
      const int ready = PosixSocketSeam().Poll(&entry, 1, deadline.Left());
      if (ready > 0) return 0;
      if (ready == 0) return WinWaitTimeout;
      if (errno != EINTR) return static_cast<uint32_t>(errno);
    }
  }

  TFd Socket;
  uint32_t TimeoutMs = 0;  // 0: no bound
  std::string Pending;
  bool JustSent = false;  // a request went out and no answer was read yet
};

class TPosixPipeTransport final : public IPipeTransport {
 public:
  std::unique_ptr<IPipeConnection> Open(const std::string& pipePath, uint32_t& error) override {
    error = 0;
    sockaddr_un address{};
    if (!Address(pipePath, address, error)) return nullptr;
    TFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.Get() < 0) {
      error = static_cast<uint32_t>(errno);
      return nullptr;
    }
    int rc;
    do {
      rc = PosixSocketSeam().Connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address),
                                     sizeof address);
    } while (rc != 0 && errno == EINTR);
    NoListener = false;
    if (rc != 0) {
      const int e = errno;
      if (e == ENOENT || e == ECONNREFUSED) {
        NoListener = true;
        error = WinErrorFileNotFound;
      } else if (e == EAGAIN || e == EINPROGRESS) {
        error = WinErrorPipeBusy;
      } else {
        error = static_cast<uint32_t>(e);
      }
      return nullptr;
    }
    uid_t peer = 0;
    if (PosixSocketSeam().PeerUid(socket.Get(), peer) != 0) {
      error = static_cast<uint32_t>(errno);
      return nullptr;
    }
    if (peer != OwnUid()) {
      // A server of another user is never spoken to.
      error = WinErrorAccessDenied;
      return nullptr;
    }
    return std::make_unique<TPosixPipeConnection>(socket.Release());
  }

  bool Wait(const std::string& pipePath, uint32_t milliseconds, uint32_t& error) override {
    error = 0;
    sockaddr_un address{};
    if (!Address(pipePath, address, error)) return false;
    struct stat info {};
    if (NoListener || ::stat(address.sun_path, &info) != 0 || !S_ISSOCK(info.st_mode)) {
      // No server has the pipe open: the wait fails at once, as on Windows.
      error = WinErrorFileNotFound;
      return false;
    }
    const uint32_t wait = milliseconds == 0 ? kDefaultWaitMs : milliseconds;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(wait, kBusyPollMs)));
    return true;
  }

 private:
  static bool Address(const std::string& pipePath, sockaddr_un& address, uint32_t& error) {
    std::string name;
    if (!LocalPipeNameOf(pipePath, name)) {
      error = WinErrorBadNetPath;
      return false;
    }
    if (name.empty()) {
      error = WinErrorFileNotFound;
      return false;
    }
    if (IsUnsafePipeName(name)) {
      error = WinErrorInvalidName;
      return false;
    }
    // Only the path: a missing folder simply means no server, and the
    // server's uid is checked on connect.
    const std::string path = PosixPipeSocketPath(name, false);
    if (path.size() >= sizeof address.sun_path) {
      error = ENAMETOOLONG;
      return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
  }

  // The last open found no server listening on the socket.
  bool NoListener = false;
};

}  // namespace

TPosixSocketSeam& PosixSocketSeam() {
  static TPosixSocketSeam seam = NativeSeam();
  return seam;
}

TScopedPosixSocketSeam::TScopedPosixSocketSeam(TPosixSocketSeam seam) : Saved(PosixSocketSeam()) {
  TPosixSocketSeam defaults = NativeSeam();
  if (!seam.Connect) seam.Connect = defaults.Connect;
  if (!seam.Send) seam.Send = defaults.Send;
  if (!seam.Recv) seam.Recv = defaults.Recv;
  if (!seam.Poll) seam.Poll = defaults.Poll;
  if (!seam.PeerUid) seam.PeerUid = defaults.PeerUid;
  PosixSocketSeam() = std::move(seam);
}

TScopedPosixSocketSeam::~TScopedPosixSocketSeam() {
  PosixSocketSeam() = std::move(Saved);
}

std::string PosixPipeSocketPath(const std::string& name, bool createFolder) {
  if (createFolder) return AnsiToOsPath(TempWorkFolder("pipe") + name);
  // The same path TempWorkFolder("pipe") gives, without touching the disk.
  std::string temp = TempPath();
  if (!temp.empty() && temp.back() != '/') temp += '/';
  return AnsiToOsPath(temp + "KVTempDir/pipe/" + name);
}

std::unique_ptr<IPipeTransport> CreatePlatformPipeTransport() {
  return std::make_unique<TPosixPipeTransport>();
}

}  // namespace kv

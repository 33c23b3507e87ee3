// The pipe transport on POSIX systems: a Unix domain stream socket in the
// user's private temporary work folder. Only a server running as the user
// himself is accepted.
#include "ipc/PipePosix.h"

#include <fcntl.h>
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
#include "util/Errors.h"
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

class TPosixPipeConnection final : public IPipeConnection {
 public:
  explicit TPosixPipeConnection(int fd) : Socket(fd) {}

  TPipeIoResult Write(const void* data, uint32_t count) override {
    TPipeIoResult result;
    const auto* bytes = static_cast<const char*>(data);
    while (result.Bytes < count) {
      const ssize_t n = PosixSocketSeam().Send(Socket.Get(), bytes + result.Bytes,
                                               count - result.Bytes, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        result.Error = static_cast<uint32_t>(errno);
        return result;
      }
      result.Bytes += static_cast<uint32_t>(n);
    }
    return result;
  }

  TPipeIoResult Read(void* buffer, uint32_t count) override {
    TPipeIoResult result;
    if (count == 0) return result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    for (;;) {
      int waitMs = -1;
      if (TimeoutMs != 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        waitMs = static_cast<int>(std::max<int64_t>(0, left.count()));
      }
      pollfd entry{Socket.Get(), POLLIN, 0};
      const int ready = PosixSocketSeam().Poll(&entry, 1, waitMs);
      if (ready < 0) {
        if (errno == EINTR) continue;
        result.Error = static_cast<uint32_t>(errno);
        return result;
      }
      if (ready == 0) {
        result.Error = WinWaitTimeout;
        return result;
      }
      const ssize_t n = PosixSocketSeam().Recv(Socket.Get(), buffer, count, 0);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        result.Error = static_cast<uint32_t>(errno);
      } else if (n == 0) {
        // The server closed its end: what Windows reports for a broken pipe.
        result.Error = WinErrorBrokenPipe;
      } else {
        result.Bytes = static_cast<uint32_t>(n);
      }
      return result;
    }
  }

  uint32_t SetReadTimeout(uint32_t milliseconds) override {
    TimeoutMs = milliseconds;
    return 0;
  }

 private:
  TFd Socket;
  uint32_t TimeoutMs = 0;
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
    const int flags = ::fcntl(socket.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(socket.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
      error = static_cast<uint32_t>(errno);
      return nullptr;
    }
    uid_t peer = 0;
    if (PosixSocketSeam().PeerUid(socket.Get(), peer) != 0) {
      error = static_cast<uint32_t>(errno);
      return nullptr;
    }
    if (peer != ::geteuid()) {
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
    std::string path;
    try {
      path = PosixPipeSocketPath(name);
    } catch (const EKVError&) {
      // The private folder is missing, foreign or open to others.
      error = WinErrorAccessDenied;
      return false;
    }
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

std::string PosixPipeSocketPath(const std::string& name) {
  return AnsiToOsPath(TempWorkFolder("pipe") + name);
}

std::unique_ptr<IPipeTransport> CreatePlatformPipeTransport() {
  return std::make_unique<TPosixPipeTransport>();
}

}  // namespace kv

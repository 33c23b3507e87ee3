// korvesta-sim on POSIX systems: the pipe is a Unix domain stream socket in
// the user's private temporary work folder; SIGINT or SIGTERM stop it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "ipc/PipePosix.h"
#include "ipc/PipeTransport.h"
#include "ipc/UIPCCalcExChangeServerCommon.h"
#include "tools/korvesta-sim/SimCore.h"
#include "util/CodePage.h"
#include "util/Errors.h"
#include "util/Folders.h"

namespace {

using namespace kv;
using namespace kv::sim;

// Self-pipe for signals: OnSignal writes to end [1] and every wait polls end [0], so a signal
// wakes whatever wait is running. Nothing ever reads the byte back, so after the first signal
// every later wait reports Signal as well, and the stop holds through shutdown.
int signalPipe[2] = {-1, -1};

// Calls only write(2), which may be used inside a signal handler. The pipe is nonblocking, so a
// full pipe drops the byte instead of hanging the handler.
void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
}

enum class TWait { Ready, Signal, Timeout, Error };

// Signal is checked before Ready, so a stop wins when both are set. A negative timeout waits
// forever. With fd -1 poll ignores that entry, which turns the call into a sleep that only a
// signal can cut short. EINTR restarts the poll with the full timeout.
TWait WaitReadable(int fd, int timeoutMs) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {signalPipe[0], POLLIN, 0}};
  for (;;) {
    const int n = ::poll(fds, 2, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return TWait::Error;
    if (n == 0) return TWait::Timeout;
    if (fds[1].revents != 0) return TWait::Signal;
    return TWait::Ready;
  }
}

// MSG_NOSIGNAL turns a peer that has closed into an EPIPE error instead of SIGPIPE. The loop
// resends the rest after partial sends.
bool WriteFull(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// One client on its socket.
class TSocketConnection final : public ISimConnection {
 public:
  explicit TSocketConnection(int fd) : Fd(fd) {}

  // Waits at most kClientIdleMs for each chunk. Eof only means the peer closed before the first
  // byte; a close mid-read is Failed. For example, with count 8, three bytes followed by a close
  // give Failed, so ServeClient can tell a clean end between messages from a cut one.
  TRead ReadFull(void* buffer, size_t count) override {
    auto* bytes = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < count) {
      const TWait w = WaitReadable(Fd, kClientIdleMs);
      if (w == TWait::Signal) return TRead::Signal;
      if (w != TWait::Ready) return TRead::Failed;
      const ssize_t n = ::recv(Fd, bytes + done, count - done, 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n < 0) return TRead::Failed;
      if (n == 0) return done == 0 ? TRead::Eof : TRead::Failed;
      done += static_cast<size_t>(n);
    }
    return TRead::Ok;
  }

  bool Write(const std::string& bytes) override { return WriteFull(Fd, bytes); }

  // shutdown keeps Fd open; Run closes it after ServeClient returns.
  void HangUp() override { ::shutdown(Fd, SHUT_RDWR); }

  // Polls only the signal pipe; false only when a signal arrived during the wait.
  bool Pause(int milliseconds) override { return WaitReadable(-1, milliseconds) != TWait::Signal; }

  // Discards whatever the client sends. Returns true once the client closes, errs or stays idle
  // for kClientIdleMs, and false on a signal.
  bool HoldUntilClosed() override {
    char sink[256];
    for (;;) {
      const TWait w = WaitReadable(Fd, kClientIdleMs);
      if (w == TWait::Signal) return false;
      if (w != TWait::Ready || ::recv(Fd, sink, sizeof sink, 0) <= 0) return true;
    }
  }

 private:
  int Fd;
};

class TSimulator {
 public:
  explicit TSimulator(TOptions options) : Options(std::move(options)) {}

  int Run() {
    if (!UsableServiceName(Options.ServiceName)) {
      std::cerr << "korvesta-sim: unusable service name\n";
      return 2;
    }
    try {
      // Both paths can throw EKVError. They are resolved before anything is created, so a failure
      // here leaves nothing behind.
      SocketPath = PosixPipeSocketPath(Options.ServiceName);
      ServiceFile = AnsiToOsPath(TempWorkFolder() + LocalServiceFileName);
    } catch (const EKVError& e) {
      std::cerr << "korvesta-sim: " << AnsiToUtf8(e.what()) << "\n";
      return 1;
    }
    // The socket listens before the service file names it, so a client that reads the file can
    // connect at once.
    if (!Listen()) return 1;
    if (!PublishServiceFile(ServiceFile, Options.ServiceName)) {
      Cleanup();
      return 1;
    }
    std::cerr << "korvesta-sim: serving " << Options.ServiceName << " at " << SocketPath << "\n";
    for (;;) {
      const TWait w = WaitReadable(ListenFd, -1);
      if (w == TWait::Signal) break;
      if (w != TWait::Ready) continue;
      const int client = ::accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      // Clients are served strictly one at a time; others wait in the backlog of 16 given to
      // listen.
      const bool stop = !Serve(client);
      ::close(client);
      if (stop) break;
    }
    Cleanup();
    return 0;
  }

 private:
  bool Listen() {
    sockaddr_un address{};
    // sun_path needs room for the terminating zero, hence >=.
    if (SocketPath.size() >= sizeof address.sun_path) {
      std::cerr << "korvesta-sim: socket path too long: " << SocketPath << "\n";
      return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, SocketPath.c_str(), SocketPath.size() + 1);
    ListenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (ListenFd < 0) return Report("socket");
    struct stat info {};
    if (::lstat(SocketPath.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
      // A socket left behind by a server that died; a live one keeps its name.
      const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      // A successful connect means a live server owns the path. Otherwise the stale file is
      // unlinked so bind can reuse the path.
      const bool alive =
          ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      ::close(probe);
      if (alive) {
        std::cerr << "korvesta-sim: a server already serves " << SocketPath << "\n";
        return false;
      }
      ::unlink(SocketPath.c_str());
    }
    if (::bind(ListenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      return Report("bind");
    // Set only after bind succeeds, so Cleanup unlinks only a path this process created.
    SocketBound = true;
    ::chmod(SocketPath.c_str(), 0600);
    if (::listen(ListenFd, 16) != 0) return Report("listen");
    return true;
  }

  void Cleanup() {
    // RemoveServiceFile ignores errors, so this also works when publishing failed before the file
    // existed.
    if (!ServiceFile.empty()) RemoveServiceFile(ServiceFile);
    if (SocketBound) ::unlink(SocketPath.c_str());
    if (ListenFd >= 0) ::close(ListenFd);
    ListenFd = -1;
  }

  // Reads errno, so it must run right after the failing call. It returns false so callers can
  // write return Report(...).
  bool Report(const char* what) {
    std::cerr << "korvesta-sim: " << what << ": " << std::strerror(errno) << "\n";
    return false;
  }

  // Serves one client until it closes; false when a signal ends the server.
  bool Serve(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    // SO_PEERCRED gives the connecting process's credentials. Returning true drops this client but
    // keeps the server running.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid())
      return true;  // only the user's own programs are served
    TSocketConnection connection(fd);
    return ServeClient(connection, Options);
  }

  TOptions Options;
  std::string SocketPath;
  std::string ServiceFile;
  // -1 until Listen creates the socket, and again after Cleanup.
  int ListenFd = -1;
  bool SocketBound = false;
};

}  // namespace

int main(int argc, char** argv) {
  TOptions options;
  if (!ParseOptions(argc, argv, options)) return 2;
  // --help and --version have already printed; exit without serving.
  if (options.Informed) return 0;
  // The pipe must exist before the handlers are installed, since OnSignal writes to it.
  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
  // sa_flags stays 0, so there is no SA_RESTART. Interrupted calls return EINTR, and the wait
  // loops retry them.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  return TSimulator(std::move(options)).Run();
}

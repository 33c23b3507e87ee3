#pragma once
// The POSIX pipe transport's raw socket calls, replaceable so that a test can
// make one fail with a chosen errno or return a chosen peer. Results as the
// system calls give them (-1 with errno set on failure).

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <functional>
#include <string>

namespace kv {

struct TPosixSocketSeam {
  std::function<int(int fd, const sockaddr* address, socklen_t length)> Connect;
  std::function<ssize_t(int fd, const void* data, size_t count, int flags)> Send;
  std::function<ssize_t(int fd, void* buffer, size_t count, int flags)> Recv;
  std::function<int(pollfd* fds, nfds_t count, int timeoutMs)> Poll;
  // The connected peer's uid.
  std::function<int(int fd, uid_t& uid)> PeerUid;
};
TPosixSocketSeam& PosixSocketSeam();

// Puts a seam in place for one scope and restores the previous one after it.
class TScopedPosixSocketSeam {
 public:
  explicit TScopedPosixSocketSeam(TPosixSocketSeam seam);
  ~TScopedPosixSocketSeam();
  TScopedPosixSocketSeam(const TScopedPosixSocketSeam&) = delete;
  TScopedPosixSocketSeam& operator=(const TScopedPosixSocketSeam&) = delete;

 private:
  TPosixSocketSeam Saved;
};

// The socket file for a pipe's own name: "<temporary work folder>pipe/NAME"
// as an OS path. With createFolder (the server's side) the private folder is
// checked and created as TempWorkFolder does; raises EInOutError as it does.
std::string PosixPipeSocketPath(const std::string& name, bool createFolder = true);

}  // namespace kv

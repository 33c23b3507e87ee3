// korvesta-sim: serves Korvesta's side of the pipe exchange on the POSIX
// transport. It publishes its pipe in the local-service file, answers value
// requests ("SYNC") for "DBPATH" and "TAXH", records every other request as one
// JSON line, and serves clients one after another until SIGINT or SIGTERM,
// when it removes the service file and the socket.
//
//   korvesta-sim --dbpath DIR --taxh 19 [--record FILE] [--service-name NAME]
//                [--delay-ms N] [--trickle-ms N] [--truncate] [--never-answer]
//                [--hang-up] [--oversize]
//
// The last options make a misbehaving server for tests: --trickle-ms sends
// each answer one byte every N ms, --hang-up takes (and records) a request
// and closes without answering.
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

#include "ipc/IPCClient.h"
#include "ipc/MessageData.h"
#include "ipc/PipePosix.h"
#include "ipc/PipeTransport.h"
#include "ipc/UIPCCalcExChangeServerCommon.h"
#include "util/CodePage.h"
#include "util/Errors.h"
#include "util/Folders.h"

namespace {

using namespace kv;

// Self-pipe that turns SIGINT and SIGTERM into a readable descriptor: the handler writes to [1]
// and every wait polls [0]. Nothing ever reads [0], so after the first signal every later
// WaitReadable reports Signal, which lets each nested loop unwind to Run.
int signalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char byte = 1;
  // Uses only write, which may be called from a signal handler. The pipe is non-blocking, so a
  // full pipe drops the byte instead of hanging the handler.
  [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
}

struct TOptions {
  std::string DbPath;
  std::string Taxh = "19";
  std::string RecordFile;
  std::string ServiceName = "KorvestaExchange";
  int DelayMs = 0;
  int TrickleMs = 0;
  bool HangUp = false;
  bool Truncate = false;
  bool NeverAnswer = false;
  bool Oversize = false;
};

// Idle bound for one client, so that a stuck client cannot block the others.
constexpr int kClientIdleMs = 60000;

enum class TWait { Ready, Signal, Timeout, Error };

// Polls fd together with the signal pipe. poll ignores a negative fd, so WaitReadable(-1, ms) is a
// sleep that a signal cuts short, while a timeoutMs of -1 waits without limit. Signal wins over
// Ready when both are set.
TWait WaitReadable(int fd, int timeoutMs) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {signalPipe[0], POLLIN, 0}};
  for (;;) {
    const int n = ::poll(fds, 2, timeoutMs);
    // An interrupted poll is retried, and the signal it delivered is then seen on the pipe.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return TWait::Error;
    if (n == 0) return TWait::Timeout;
    if (fds[1].revents != 0) return TWait::Signal;
    return TWait::Ready;
  }
}

enum class TRead { Ok, Eof, Signal, Failed };

// Eof only when the peer closed before the first byte, that is between frames; a close in the
// middle of a read is Failed. Each piece gets its own kClientIdleMs, so a client that keeps
// sending within every minute is not cut off.
TRead ReadFull(int fd, void* buffer, size_t count) {
  auto* bytes = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < count) {
    const TWait w = WaitReadable(fd, kClientIdleMs);
    if (w == TWait::Signal) return TRead::Signal;
    if (w != TWait::Ready) return TRead::Failed;
    const ssize_t n = ::recv(fd, bytes + done, count - done, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return TRead::Failed;
    if (n == 0) return done == 0 ? TRead::Eof : TRead::Failed;
    done += static_cast<size_t>(n);
  }
  return TRead::Ok;
}

bool WriteFull(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a vanished client into an error return here rather than a SIGPIPE. send
    // may block without watching the signal pipe.
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Little-endian 8-byte integer, as the frames carry their lengths: bytes 05 00 00 00 00 00 00 00
// give 5.
int64_t Int64Of(const unsigned char* b) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(b[i]) << (8 * i);
  return static_cast<int64_t>(v);
}

std::string JsonText(std::string_view bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\u%04x", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Owns the listening socket and the service file for the life of Run, and serves one client at a
// time on the thread that calls Run.
class TSimulator {
 public:
  explicit TSimulator(TOptions options) : Options(std::move(options)) {}

  // Exit codes: 2 for an unusable service name, 1 when the paths, the socket or the service file
  // cannot be set up, and 0 after a signal. Listen comes before publishing, so the file never
  // names a socket that does not exist yet.
  int Run() {
    // A line break would cut the name short in the service file.
    if (Options.ServiceName.empty() || IsUnsafePipeName(Options.ServiceName) ||
        Options.ServiceName.find_first_of("\r\n") != std::string::npos) {
      std::cerr << "korvesta-sim: unusable service name\n";
      return 2;
    }
    try {
      SocketPath = PosixPipeSocketPath(Options.ServiceName);
      ServiceFile = AnsiToOsPath(TempWorkFolder() + LocalServiceFileName);
    } catch (const EKVError& e) {
      std::cerr << "korvesta-sim: " << AnsiToUtf8(e.what()) << "\n";
      return 1;
    }
    if (!Listen()) return 1;
    if (!PublishServiceFile()) {
      Cleanup();
      return 1;
    }
    std::cerr << "korvesta-sim: serving " << Options.ServiceName << " at " << SocketPath << "\n";
    for (;;) {
      // A timeout of -1 waits without limit, so Timeout cannot come back here; a poll error is
      // simply retried.
      const TWait w = WaitReadable(ListenFd, -1);
      if (w == TWait::Signal) break;
      if (w != TWait::Ready) continue;
      const int client = ::accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      // The client socket is closed before deciding whether to stop, so both paths release it.
      const bool stop = !Serve(client);
      ::close(client);
      if (stop) break;
    }
    Cleanup();
    return 0;
  }

 private:
  // Binds the Unix socket at SocketPath with mode 0600 and a backlog of 16. It fails with a
  // message when the path does not fit sun_path with its terminating NUL, or when a live server
  // already answers on it.
  bool Listen() {
    sockaddr_un address{};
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
      // A successful connect means another process accepts there; a refused connect marks the file
      // as stale, and it is unlinked so bind can reuse the name.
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
    // Set right after bind, so Cleanup unlinks the socket file even when listen fails.
    SocketBound = true;
    ::chmod(SocketPath.c_str(), 0600);
    if (::listen(ListenFd, 16) != 0) return Report("listen");
    return true;
  }

  bool PublishServiceFile() {
    // Written beside and renamed, so that a reader never sees half a file.
    const std::string temp = ServiceFile + ".tmp";
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      // The file holds just the service name followed by CRLF.
      out << Options.ServiceName << "\r\n";
      if (!out) return Report("write service file");
    }
    if (::rename(temp.c_str(), ServiceFile.c_str()) != 0) return Report("rename service file");
    return true;
  }

  // Removes the service file, then the socket, then closes the listener; ListenFd is reset so a
  // second call does not close it again.
  void Cleanup() {
    if (!ServiceFile.empty()) ::unlink(ServiceFile.c_str());
    if (SocketBound) ::unlink(SocketPath.c_str());
    if (ListenFd >= 0) ::close(ListenFd);
    ListenFd = -1;
  }

  // Prints errno's text for the failed step and always returns false, so callers can return
  // Report(...) directly.
  bool Report(const char* what) {
    std::cerr << "korvesta-sim: " << what << ": " << std::strerror(errno) << "\n";
    return false;
  }

  // Serves one client until it closes; false when a signal ends the server.
  bool Serve(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    // SO_PEERCRED gives the connecting process's credentials. A client of another user, or one
    // whose credentials cannot be read, is dropped at once while the server keeps listening.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid())
      return true;  // only the user's own programs are served
    // Each request frame is an 8-byte id length, the id, an 8-byte data size and the data, with
    // both lengths little-endian. An id length equal to CloseMarker ends the client's session
    // normally.
    for (;;) {
      unsigned char head[8];
      TRead r = ReadFull(fd, head, 8);
      if (r == TRead::Signal) return false;
      if (r != TRead::Ok) return true;
      const int64_t idLength = Int64Of(head);
      if (idLength == CloseMarker) return true;
      // Lengths outside 0..MaxAnswerBytes drop the client before any buffer is allocated for them.
      if (idLength < 0 || idLength > MaxAnswerBytes) return true;
      std::string id(static_cast<size_t>(idLength), '\0');
      // After a partial frame, a signal stops the server, and any other failure only drops this
      // client.
      if ((r = ReadFull(fd, id.data(), id.size())) != TRead::Ok) return r != TRead::Signal;
      if ((r = ReadFull(fd, head, 8)) != TRead::Ok) return r != TRead::Signal;
      const int64_t size = Int64Of(head);
      if (size < 0 || size > MaxAnswerBytes) return true;
      TMessageRef request = TMessageData::Create();
      request->SetID(id);
      std::string data(static_cast<size_t>(size), '\0');
      if ((r = ReadFull(fd, data.data(), data.size())) != TRead::Ok) return r != TRead::Signal;
      request->Data().Stream().Write(data);
      // Rewound so that Answer reads the values from the start of what was just written.
      request->Data().Stream().SetPosition(0);
      if (!Answer(fd, *request)) return false;
    }
  }

  // False when a signal ends the server.
  bool Answer(int fd, IMessageData& request) {
    // Reads COMMAND, INDEX (4 bytes little-endian, so 0B 00 00 00 gives 11), SYNC (one non-zero
    // byte) and DATA. Sync requests for DBPATH and TAXH get the option's value as DATA, and other
    // sync requests get an empty answer. Only requests that are not sync are recorded, and they
    // too get an empty answer.
    TStreamStorage& values = request.Data();
    const std::u16string command = values.ReadWideString(u"COMMAND");
    std::string raw;
    int32_t index = 0;
    if (values.ReadValueBytes(u"INDEX", raw) && raw.size() == 4)
      for (int i = 3; i >= 0; --i) index = (index << 8) | static_cast<unsigned char>(raw[i]);
    const bool sync = values.ReadValueBytes(u"SYNC", raw) && raw.size() == 1 && raw[0] != 0;
    const std::u16string data = values.ReadWideString(u"DATA");

    TMessageRef answer = TMessageData::Create();
    if (sync) {
      if (command == u"DBPATH")
        answer->Data().WriteWideString(u"DATA", Utf8ToUtf16(Options.DbPath));
      if (command == u"TAXH") answer->Data().WriteWideString(u"DATA", Utf8ToUtf16(Options.Taxh));
    } else {
      Record(command, index, data);
    }

    // The misbehaviours apply in this order: the delay first, then hang-up (after recording),
    // never-answer, the oversize patch, and finally truncation or trickling, so --oversize
    // combines with the last two.
    if (Options.DelayMs > 0 && WaitReadable(-1, Options.DelayMs) == TWait::Signal) return false;
    if (Options.HangUp) {
      ::shutdown(fd, SHUT_RDWR);
      return true;
    }
    if (Options.NeverAnswer) {
      // Holds the connection until the client gives up.
      char sink[256];
      for (;;) {
        const TWait w = WaitReadable(fd, kClientIdleMs);
        if (w == TWait::Signal) return false;
        // Returns after a minute without data, when the client closes, or on an error.
        if (w != TWait::Ready || ::recv(fd, sink, sizeof sink, 0) <= 0) return true;
      }
    }
    std::string bytes = MessageToBytes(*answer);
    if (Options.Oversize) {
      // A data size no client should believe.
      const int64_t huge = int64_t{1} << 40;
      for (int i = 0; i < 8; ++i)
        bytes[8 + i] = static_cast<char>(static_cast<uint64_t>(huge) >> (8 * i));
    }
    if (Options.Truncate) {
      // Stops in the middle of the frame and hangs up.
      bytes.resize(bytes.size() > 16 ? 16 + (bytes.size() - 16) / 2 : 12);
      WriteFull(fd, bytes);
      ::shutdown(fd, SHUT_RDWR);
      return true;
    }
    if (Options.TrickleMs > 0) {
      for (char c : bytes) {
        // One send per byte, with a pause after each; a failed send means the client left, so the
        // server goes on.
        if (!WriteFull(fd, std::string(1, c))) return true;
        if (WaitReadable(-1, Options.TrickleMs) == TWait::Signal) return false;
      }
      return true;
    }
    WriteFull(fd, bytes);
    return true;
  }

  // The data as Korvesta reads it: the import document (index 11) is UTF-8
  // text carried byte for byte through the code page, any other data is text.
  void Record(const std::u16string& command, int32_t index, const std::u16string& data) {
    const std::string text = index == 11 ? WideToAnsi(data) : Utf16ToUtf8(data);
    // One JSON line per request, for example {"command":"X","index":11,"data":"..."}.
    const std::string line = "{\"command\":" + JsonText(Utf16ToUtf8(command)) +
                             ",\"index\":" + std::to_string(index) + ",\"data\":" + JsonText(text) +
                             "}\n";
    // Without --record the line goes to stdout, flushed so a reader sees each line at once. With
    // it, the file is opened for appending for each line.
    if (Options.RecordFile.empty()) {
      std::cout << line << std::flush;
      return;
    }
    std::ofstream out(Options.RecordFile, std::ios::binary | std::ios::app);
    out << line;
  }

  TOptions Options;
  std::string SocketPath;
  std::string ServiceFile;
  // -1 while no listener is open.
  int ListenFd = -1;
  // True once bind has created the socket file, which Cleanup must then unlink.
  bool SocketBound = false;
};

// A whole number of milliseconds up to ten minutes.
bool Milliseconds(const std::string& text, int& value) {
  // At most six digits, so stoi cannot overflow. 0 is accepted, and the users of these values
  // treat it as off. value is assigned even when the result is false, for example for 700000.
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  value = std::stoi(text);
  return value <= 600000;
}

// Prints the usage text and gives exit code 2, which main returns directly.
int Usage() {
  std::cerr << "usage: korvesta-sim --dbpath DIR --taxh RATE [--record FILE] "
               "[--service-name NAME]\n"
               "                    [--delay-ms N] [--trickle-ms N] [--truncate] [--never-answer]\n"
               "                    [--hang-up] [--oversize]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  TOptions options;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as the option's value; false when the option is the last argument.
    auto value = [&](std::string& target) {
      if (i + 1 >= args.size()) return false;
      target = args[++i];
      return true;
    };
    std::string number;
    if (a == "--dbpath") {
      if (!value(options.DbPath)) return Usage();
    } else if (a == "--taxh") {
      if (!value(options.Taxh)) return Usage();
    } else if (a == "--record") {
      if (!value(options.RecordFile)) return Usage();
    } else if (a == "--service-name") {
      if (!value(options.ServiceName)) return Usage();
    } else if (a == "--delay-ms") {
      if (!value(number)) return Usage();
      if (!Milliseconds(number, options.DelayMs)) return Usage();
    } else if (a == "--trickle-ms") {
      if (!value(number)) return Usage();
      if (!Milliseconds(number, options.TrickleMs)) return Usage();
    } else if (a == "--hang-up") {
      options.HangUp = true;
    } else if (a == "--truncate") {
      options.Truncate = true;
    } else if (a == "--never-answer") {
      options.NeverAnswer = true;
    } else if (a == "--oversize") {
      options.Oversize = true;
    } else {
      return Usage();
    }
  }
  // The pipe exists before the handlers are installed, so OnSignal always has a descriptor to
  // write. sa_flags stays 0, meaning no SA_RESTART: a blocking poll returns EINTR, and the loop
  // then sees the pipe.
  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  return TSimulator(std::move(options)).Run();
}

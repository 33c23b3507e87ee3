// The reader process on Linux: posix_spawn (safe in a program with threads),
// the frames on the child's descriptor 3, every other descriptor closed, the
// signals at their defaults. The reader itself asks the kernel to kill it
// when its parent ends (PR_SET_PDEATHSIG), so that no reader outlives a
// caller that was killed.

#include "pdf/ReaderProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "util/CodePage.h"

extern char** environ;

namespace kv {

struct TReaderProcess::TImpl {
  pid_t Pid = 0;
  int Pipe = -1;
  int Statm = -1;
  bool Collected = false;
  TReaderEnd End;

  void Collect(int status) {
    Collected = true;
    End.Exited = WIFEXITED(status);
    End.ExitCode = End.Exited ? WEXITSTATUS(status) : 0;
    End.Signalled = WIFSIGNALED(status);
    End.Signal = End.Signalled ? WTERMSIG(status) : 0;
  }

  void CloseAll() {
    if (Pipe >= 0) ::close(Pipe);
    if (Statm >= 0) ::close(Statm);
    Pipe = Statm = -1;
  }
};

TReaderProcess::TReaderProcess() : Impl(std::make_unique<TImpl>()) {}

TReaderProcess::~TReaderProcess() {
  Kill();
}

// The input file, opened without following a link and without waiting on a
// FIFO, and taken only when it is a regular file.
static int InputFile(const std::string& path, std::string& error) {
  const int fd = ::open(AnsiToOsPath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    error = "keine gewöhnliche Datei";
    ::close(fd);
    return -1;
  }
  return fd;
}

bool TReaderProcess::Start(const std::string& program, const std::vector<std::string>& args,
                           std::string& error, const std::string& inputPath) {
  Kill();
  *Impl = TImpl();
  int inputFd = -1;
  if (!inputPath.empty() && (inputFd = InputFile(inputPath, error)) < 0) return false;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    if (inputFd >= 0) ::close(inputFd);
    return false;
  }
  std::vector<std::string> argText;
  argText.push_back(program);
  argText.insert(argText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argText) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (inputFd >= 0)
    posix_spawn_file_actions_adddup2(&actions, inputFd, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  posix_spawn_file_actions_addclosefrom_np(&actions, 4);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  // A caller that ignores SIGPIPE must not pass that on: a reader whose
  // caller went away ends at its next write.
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int started =
      ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(fds[1]);
  if (inputFd >= 0) ::close(inputFd);
  if (started != 0) {
    ::close(fds[0]);
    error = std::strerror(started);
    return false;
  }
  Impl->Pid = pid;
  Impl->Pipe = fds[0];
  const std::string statm = "/proc/" + std::to_string(pid) + "/statm";
  Impl->Statm = ::open(statm.c_str(), O_RDONLY | O_CLOEXEC);
  return true;
}

long TReaderProcess::Read(char* buffer, size_t size, int timeoutMs) {
  if (Impl->Pipe < 0) return 0;
  pollfd watch{Impl->Pipe, POLLIN, 0};
  const int ready = ::poll(&watch, 1, timeoutMs);
  if (ready == 0 || (ready < 0 && errno == EINTR)) return -1;
  if (ready < 0) return 0;
  for (;;) {
    const ssize_t n = ::read(Impl->Pipe, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? 0 : static_cast<long>(n);
  }
}

long long TReaderProcess::ResidentBytes() {
  if (Impl->Statm < 0) return 0;
  char text[128];
  const ssize_t n = ::pread(Impl->Statm, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  // "size resident shared ..." in pages.
  const char* at = text;
  const char* end = text + n;
  long long size = 0, resident = 0;
  auto first = std::from_chars(at, end, size);
  if (first.ec != std::errc() || first.ptr == end) return 0;
  if (std::from_chars(first.ptr + 1, end, resident).ec != std::errc()) return 0;
  return resident * ::sysconf(_SC_PAGESIZE);
}

void TReaderProcess::Kill() {
  if (Impl->Pid > 0 && !Impl->Collected) {
    ::kill(Impl->Pid, SIGKILL);
    int status = 0;
    while (::waitpid(Impl->Pid, &status, 0) < 0 && errno == EINTR) {
    }
    Impl->Collect(status);
  }
  Impl->CloseAll();
}

void TReaderProcess::Terminate() {
  if (Impl->Pid > 0 && !Impl->Collected) ::kill(Impl->Pid, SIGKILL);
}

TReaderEnd TReaderProcess::Wait() {
  if (Impl->Pid > 0 && !Impl->Collected) {
    // After the end of its pipe the reader is on its way out; one that
    // stays gets a short grace and is then killed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    int status = 0;
    for (;;) {
      const pid_t done = ::waitpid(Impl->Pid, &status, WNOHANG);
      if (done == Impl->Pid) {
        Impl->Collect(status);
        break;
      }
      if (done < 0 && errno != EINTR) {
        Impl->Collected = true;
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        Kill();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  Impl->CloseAll();
  return Impl->End;
}

bool TReaderProcess::Running() const {
  return Impl->Pid > 0 && !Impl->Collected;
}

long TReaderProcess::Id() const {
  return Running() ? static_cast<long>(Impl->Pid) : 0;
}

long CurrentProcessId() {
  return static_cast<long>(::getpid());
}

std::string ReaderProgramPath() {
  if (const char* path = std::getenv("PDFKONV_READER"); path && *path) return path;
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ReaderProgramName;
  std::string folder(self, static_cast<size_t>(n));
  folder.erase(folder.rfind('/') + 1);
  const std::string beside = folder + ReaderProgramName;
  if (::access(beside.c_str(), X_OK) == 0) return beside;
  return folder + "../libexec/pdf-konverter/" + ReaderProgramName;
}

}  // namespace kv

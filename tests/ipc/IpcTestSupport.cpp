/*
 * Runs child programs and the simulator for the IPC tests, and scripts a fake pipe transport. A
 * TPrivateTempFolder must exist first, because RunProgram and TSimProcess read TMPDIR to place
 * their output files. The simulator counts as ready once its service file appears under
 * TempPath(). Spawn forks and execs a program with stdout and stderr sent to files, WaitFor polls
 * for its exit code, and one counter keeps the file names distinct. TFakeTransport and every
 * connection it opens share one TFakeState, which records opens, waits, writes, flushes and
 * timeouts and returns scripted errors and reads in call order.
 */
#include "IpcTestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "ipc/UIPCCalcExChangeServerCommon.h"
#include "util/CodePage.h"
#include "util/Folders.h"

namespace kv::test {
namespace fs = std::filesystem;
namespace {

using Clock = std::chrono::steady_clock;

// A file that cannot be opened gives no characters, so the result is then empty.
std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// fork + exec with output to files; the child is killed when the test dies.
pid_t Spawn(const std::string& path, const std::vector<std::string>& args,
            const std::string& outFile, const std::string& errFile) {
  std::vector<std::string> all{path};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The char pointers point into all, which must stay alive until execv has used them; argv[0] is
  // the program path itself.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The child speaks the same code page as the test.
  const std::string codePage = std::to_string(ProcessCodePage());
  ::setenv("KV_ANSI_CODEPAGE", codePage.c_str(), 1);
  // The parent's pid is taken before fork so the child can tell whether it was orphaned before
  // PR_SET_PDEATHSIG took effect.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died between fork and prctl, no death signal would ever arrive, so the child
    // leaves with 127 at once.
    if (::getppid() != parent) ::_exit(127);
    // Both files are created or truncated with owner-only permissions and replace stdout and
    // stderr; if execv returns, the child exits with 127.
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

// Waits up to the time for the child; its exit code, or -2 when still running.
int WaitFor(pid_t pid, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    // A child killed by a signal maps to 128 plus the signal number, so SIGKILL gives 137; a
    // waitpid error gives -1.
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0) return -1;
    // The deadline is checked only after a poll, so a timeout of 0 still collects a child that has
    // already exited.
    if (Clock::now() >= deadline) return -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Shared by RunProgram and TSimProcess, so with counter at 2 the next run writes run3.out and
// run3.err.
int counter = 0;

}  // namespace

TPrivateTempFolder::TPrivateTempFolder() {
  char pattern[] = "/tmp/kvipc-XXXXXX";
  // mkdtemp replaces the X's with a unique suffix and creates the folder; on failure Folder stays
  // empty and both variables are set to an empty string.
  if (::mkdtemp(pattern) != nullptr) Folder = pattern;
  // Earlier values are saved so the destructor can restore them, or unset the variables when they
  // were absent.
  if (const char* v = std::getenv("XDG_RUNTIME_DIR")) HadRuntime = true, SavedRuntime = v;
  if (const char* v = std::getenv("TMPDIR")) HadTmp = true, SavedTmp = v;
  ::setenv("XDG_RUNTIME_DIR", Folder.c_str(), 1);
  ::setenv("TMPDIR", Folder.c_str(), 1);
}

TPrivateTempFolder::~TPrivateTempFolder() {
  if (HadRuntime)
    ::setenv("XDG_RUNTIME_DIR", SavedRuntime.c_str(), 1);
  else
    ::unsetenv("XDG_RUNTIME_DIR");
  if (HadTmp)
    ::setenv("TMPDIR", SavedTmp.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  // Errors of remove_all are collected here and ignored, so the destructor does not throw.
  std::error_code ignored;
  if (!Folder.empty()) fs::remove_all(Folder, ignored);
}

TRunResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                      int timeoutMs) {
  // TMPDIR must be set, as TPrivateTempFolder does.
  const std::string base = std::string(std::getenv("TMPDIR")) + "/run" + std::to_string(++counter);
  TRunResult result;
  const pid_t pid = Spawn(path, args, base + ".out", base + ".err");
  result.ExitCode = WaitFor(pid, timeoutMs);
  // On timeout the child is killed and reaped, ExitCode stays -2, and whatever output it wrote is
  // still returned.
  if (result.ExitCode == -2) {
    ::kill(pid, SIGKILL);
    WaitFor(pid, 5000);
  }
  result.Out = ReadFileText(base + ".out");
  result.Err = ReadFileText(base + ".err");
  return result;
}

TSimProcess::TSimProcess(std::vector<std::string> args) {
  const std::string folder = std::getenv("TMPDIR");
  ErrFile = folder + "/sim" + std::to_string(++counter) + ".err";
  // Standard output of every simulator goes to one shared file that the next start overwrites;
  // only stderr gets a file per instance.
  Pid = Spawn(KV_SIM_PATH, args, folder + "/sim-stdout.txt", ErrFile);
  const std::string serviceFile = TempPath() + "/KVTempDir/" + LocalServiceFileName;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  // Polls every 5 ms for up to 10 s; if the deadline passes, Ready stays false but Pid is kept, so
  // Stop still ends the process.
  while (Clock::now() < deadline) {
    struct stat info {};
    if (::stat(serviceFile.c_str(), &info) == 0) {
      Ready = true;
      return;
    }
    int status = 0;
    // A child that exits before publishing is reaped here and Pid set to -1, so Stop later returns
    // -1 without sending a signal.
    if (::waitpid(Pid, &status, WNOHANG) == Pid) {
      Pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int TSimProcess::Stop() {
  if (Pid < 0) return -1;
  ::kill(Pid, SIGTERM);
  // Pid is reset afterwards, so a second Stop, such as the one in the destructor, returns -1.
  int code = WaitFor(Pid, 5000);
  // Still running after 5 s: it is killed, reaped and reported as -1.
  if (code == -2) {
    ::kill(Pid, SIGKILL);
    WaitFor(Pid, 5000);
    code = -1;
  }
  Pid = -1;
  return code;
}

TSimProcess::~TSimProcess() {
  Stop();
}

// All writes in order, across every connection that shares this state.
std::string TFakeState::Written() const {
  std::string all;
  for (const std::string& w : Writes) all += w;
  return all;
}

namespace {

// Each instance counts itself in OpenConnections while alive, so a test can check that the client
// closed its connection.
class TFakeConnection final : public IPipeConnection {
 public:
  explicit TFakeConnection(std::shared_ptr<TFakeState> state) : State(std::move(state)) {
    ++State->OpenConnections;
  }
  ~TFakeConnection() override { --State->OpenConnections; }

  TPipeIoResult Write(const void* data, uint32_t count) override {
    State->Writes.emplace_back(static_cast<const char*>(data), count);
    // Writes are numbered from 1 across all connections; the write with number FailWrite is still
    // recorded but reports 0 bytes and FailWriteError.
    if (static_cast<int>(State->Writes.size()) == State->FailWrite)
      return {0, State->FailWriteError};
    return {count, 0};
  }

  TPipeIoResult Read(void* buffer, uint32_t count) override {
    // An empty script answers every read with broken pipe.
    if (State->Reads.empty()) return {0, WinErrorBrokenPipe};
    TFakeRead& next = State->Reads.front();
    // The delay is taken out with exchange, so an entry read over several calls sleeps only before
    // the first.
    if (next.DelayMs > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(std::exchange(next.DelayMs, 0)));
    const uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(next.Bytes.size()));
    std::copy_n(next.Bytes.data(), n, static_cast<char*>(buffer));
    next.Bytes.erase(0, n);
    // An entry can be read in parts, and its error comes only with its last bytes: 10 bytes read
    // with count 4 give 4, 4, then 2 with the error.
    const uint32_t error = next.Bytes.empty() ? next.Error : 0;
    if (next.Bytes.empty()) State->Reads.pop_front();
    return {n, error};
  }

  // Only records the value; the call always succeeds.
  uint32_t SetReadTimeout(uint32_t milliseconds) override {
    State->ReadTimeouts.push_back(milliseconds);
    return 0;
  }

  uint32_t Flush() override {
    // Flushes are counted across connections; flush n returns FlushErrors[n], or 0 once the list
    // is used up.
    const size_t n = static_cast<size_t>(State->Flushes++);
    return n < State->FlushErrors.size() ? State->FlushErrors[n] : 0;
  }

 private:
  std::shared_ptr<TFakeState> State;
};

}  // namespace

std::unique_ptr<IPipeConnection> TFakeTransport::Open(const std::string& pipePath,
                                                      uint32_t& error) {
  // The attempt index is the number of earlier opens, so OpenErrors {2, 0} fails the first open
  // and connects the second; the path is recorded even when the open fails.
  const size_t attempt = State->OpenedPaths.size();
  State->OpenedPaths.push_back(pipePath);
  error = attempt < State->OpenErrors.size() ? State->OpenErrors[attempt] : 0;
  if (error != 0) return nullptr;
  return std::make_unique<TFakeConnection>(State);
}

bool TFakeTransport::Wait(const std::string&, uint32_t milliseconds, uint32_t& error) {
  // Same scheme as Open with its own counter; true only when the scripted error for this attempt
  // is 0.
  const size_t attempt = static_cast<size_t>(State->Waits++);
  State->WaitTimes.push_back(milliseconds);
  error = attempt < State->WaitErrors.size() ? State->WaitErrors[attempt] : 0;
  return error == 0;
}

}  // namespace kv::test

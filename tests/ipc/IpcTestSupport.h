#pragma once
// Shared pieces of the IPC tests: a private temporary folder per test, the
// simulator as a child process that is always stopped, a scripted transport
// for byte-exact checks, and hex helpers.

#include <sys/types.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "ipc/PipeTransport.h"

namespace kv::test {

std::string Hex(std::string_view bytes);
// "0A 00 FF" → bytes; blanks and commas are ignored.
std::string Bytes(std::string_view hex);
std::string Int64Bytes(int64_t value);

// Points XDG_RUNTIME_DIR and TMPDIR at a fresh private folder under /tmp (short,
// so socket paths fit), and restores both and removes the folder afterwards.
class TPrivateTempFolder {
 public:
  TPrivateTempFolder();
  ~TPrivateTempFolder();
  const std::string& Path() const { return Folder; }
  std::string WorkFolder() const { return Folder + "/KVTempDir/"; }

 private:
  std::string Folder;
  std::string SavedRuntime, SavedTmp;
  bool HadRuntime = false, HadTmp = false;
};

// A program run to its end with a time limit; output captured.
struct TRunResult {
  int ExitCode = -1;
  std::string Out, Err;
};
TRunResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                      int timeoutMs = 20000);

// korvesta-sim started in the current temporary folder. The constructor waits
// until the service file is published; the destructor ends the process
// (SIGTERM, then SIGKILL) and the child dies with the test process anyway.
class TSimProcess {
 public:
  explicit TSimProcess(std::vector<std::string> args);
  ~TSimProcess();
  TSimProcess(const TSimProcess&) = delete;
  TSimProcess& operator=(const TSimProcess&) = delete;
  bool Started() const { return Ready; }
  // SIGTERM and wait; the exit code, or -1 when it had to be killed.
  int Stop();
  const std::string& StdErr() const { return ErrFile; }

 private:
  pid_t Pid = -1;
  bool Ready = false;
  std::string ErrFile;
};

// A transport whose connections record every write and play scripted reads.
struct TFakeRead {
  std::string Bytes;
  uint32_t Error = 0;
  int DelayMs = 0;  // slept before the bytes are delivered
};

struct TFakeState {
  std::vector<std::string> OpenedPaths;
  std::vector<uint32_t> OpenErrors;  // one per Open; after that: connect
  std::vector<uint32_t> WaitErrors;  // one per Wait; after that: success
  int Waits = 0;
  std::vector<uint32_t> WaitTimes;
  std::vector<std::string> Writes;
  int FailWrite = 0;  // 1-based write number that fails, 0: none
  uint32_t FailWriteError = 0;
  std::vector<uint32_t> FlushErrors;  // one per Flush; after that: success
  int Flushes = 0;
  std::deque<TFakeRead> Reads;  // what each Read delivers, then broken pipe
  std::vector<uint32_t> ReadTimeouts;
  int OpenConnections = 0;

  std::string Written() const;
};

class TFakeTransport final : public IPipeTransport {
 public:
  explicit TFakeTransport(std::shared_ptr<TFakeState> state) : State(std::move(state)) {}
  std::unique_ptr<IPipeConnection> Open(const std::string& pipePath, uint32_t& error) override;
  bool Wait(const std::string& pipePath, uint32_t milliseconds, uint32_t& error) override;

 private:
  std::shared_ptr<TFakeState> State;
};

}  // namespace kv::test

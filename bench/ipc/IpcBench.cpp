// Cost of one value exchange with Korvesta: ReadIPCValueSync (service file,
// connect, request, answer, close marker) against korvesta-sim, and a minimal
// hand-written client doing the same connect / request / answer / close marker
// on the same socket. The first should stay within 1.2 times the second.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "ipc/IPCClient.h"
#include "ipc/MessageData.h"
#include "ipc/PipePosix.h"
#include "ipc/UIPCCalcExChangeServerCommon.h"
#include "util/Folders.h"

namespace {

using namespace kv;

// Set in main before any benchmark runs, and read by BM_MinimalClient.
std::string socketPath;

// The simulator is started with --taxh 19, so any answer other than "19" marks the run as failed.
void BM_ReadIPCValueSync(benchmark::State& state) {
  for (auto _ : state) {
    std::string value = ReadIPCValueSync("TAXH", false);
    if (value != "19") state.SkipWithError("no answer");
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_ReadIPCValueSync)->Unit(benchmark::kMicrosecond);

// Keeps calling recv until count bytes have arrived; a closed connection (0) or an error
// (negative) returns false.
bool ReadAll(int fd, char* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::recv(fd, buffer + done, count - done, 0);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The request and the close marker are built once outside the loop, so each timed iteration covers
// only socket work.
void BM_MinimalClient(benchmark::State& state) {
  TMessageRef request = TMessageData::Create();
  request->Data().WriteWideString(u"COMMAND", u"TAXH");
  request->Data().WriteInteger(u"INDEX", -1);
  request->Data().WriteBoolean(u"SYNC", true);
  const std::string bytes = MessageToBytes(*request);
  const std::string marker(8, '\xFF');
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socketPath.c_str());
  char buffer[65536];
  for (auto _ : state) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool ok =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    // The answer is read as an 8-byte id length, the id bytes, an 8-byte size and then the
    // payload; the lengths are copied from the buffer in host byte order.
    int64_t idLength = 0, size = 0;
    ok = ok && ReadAll(fd, buffer, 8);
    std::memcpy(&idLength, buffer, 8);
    ok = ok && ReadAll(fd, buffer, static_cast<size_t>(idLength)) && ReadAll(fd, buffer, 8);
    std::memcpy(&size, buffer, 8);
    ok = ok && ReadAll(fd, buffer, static_cast<size_t>(size));
    ::send(fd, marker.data(), marker.size(), MSG_NOSIGNAL);
    ::close(fd);
    // The marker is sent and the socket closed before this check, so a failed exchange still
    // releases its descriptor.
    if (!ok) state.SkipWithError("no answer");
  }
}
BENCHMARK(BM_MinimalClient)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {
// Parts of the round trip, to see where its time goes.
void BM_ReadLocalServiceName(benchmark::State& state) {
  // Times only the reading of the service file, one part of the full round trip.
  for (auto _ : state) benchmark::DoNotOptimize(kv::ReadLocalServiceName());
}
BENCHMARK(BM_ReadLocalServiceName)->Unit(benchmark::kMicrosecond);

// A new client is made in each iteration, so its construction counts toward the measured time.
void BM_ClientExchange(benchmark::State& state) {
  for (auto _ : state) {
    kv::TIPCClient client;
    client.SetServerName("Bench");
    kv::TMessageRef request = kv::TMessageData::Create();
    request->Data().WriteWideString(u"COMMAND", u"TAXH");
    request->Data().WriteInteger(u"INDEX", -1);
    request->Data().WriteBoolean(u"SYNC", true);
    kv::TMessageRef answer = client.Exchange(*request, 5000);
    if (!client.AnswerReceived()) state.SkipWithError("no answer");
  }
}
BENCHMARK(BM_ClientExchange)->Unit(benchmark::kMicrosecond);
}  // namespace

int main(int argc, char** argv) {
  // A private folder for the service file and socket, and the simulator in it.
  char pattern[] = "/tmp/kvbench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::string folder = pattern;
  ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  ::setenv("TMPDIR", folder.c_str(), 1);
  // The parent's id is taken before fork, so the child can tell whether the parent ended before
  // PR_SET_PDEATHSIG took effect.
  const pid_t parent = ::getpid();
  const pid_t sim = ::fork();
  if (sim == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A changed parent means the benchmark process is already gone; the child exits with 127
    // instead of starting a simulator nobody will stop.
    if (::getppid() != parent) ::_exit(127);
    ::execl(KV_SIM_PATH, KV_SIM_PATH, "--dbpath", "/daten", "--taxh", "19", "--service-name",
            "Bench", "--record", "/dev/null", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Polls for the service file for at most 2000 × 5 ms = 10 s; if it never appears, the benchmarks
  // still run and report "no answer".
  const std::string serviceFile = folder + "/KVTempDir/" + LocalServiceFileName;
  struct stat info {};
  for (int i = 0; i < 2000 && ::stat(serviceFile.c_str(), &info) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Uses the name "Bench", the same name passed to the simulator as --service-name.
  socketPath = PosixPipeSocketPath("Bench");

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  ::kill(sim, SIGTERM);
  ::waitpid(sim, nullptr, 0);
  // Runs after the simulator has been stopped and waited for, so its socket and service file are
  // gone before the folder is removed.
  std::filesystem::remove_all(folder);
  return 0;
}

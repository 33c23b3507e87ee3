// End to end against the real korvesta-sim process and the real pdfkonv.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "IpcTestSupport.h"
#include "ipc/IPCClient.h"
#include "ipc/PipePosix.h"
#include "ipc/UIPCCalcExChangeServerCommon.h"
#include "util/CodePage.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// Whole file as bytes; empty when it cannot be opened.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test: its own temporary folder and service name, a watchdog so that a
// hang ends the test process, short read bounds, and no real pauses.
class SimulatorTest : public ::testing::Test {
 protected:
  // The alarm ends the test process with SIGALRM if a test hangs for 120 s; TearDown cancels it.
  void SetUp() override {
    ::alarm(120);
    // Under code page 1252 the simulator's UTF-8 text arrives as single bytes, such as F6 for the
    // ö of the database path.
    SetProcessCodePage(CP_WINDOWS_1252);
    SetDefaultAnswerTimeout(2000);
    // The service name comes from the test name, so tests do not share a socket.
    Service = std::string("Sim-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    RecordFile = Temp.Path() + "/record.jsonl";
  }
  void TearDown() override {
    SetDefaultAnswerTimeout(30000);
    ::alarm(0);
  }

  std::unique_ptr<test::TSimProcess> StartSim(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{
        "--dbpath", "/daten/K\xC3\xB6rvesta/", "--taxh", "19,5", "--record",
        RecordFile, "--service-name",          Service};
    args.insert(args.end(), extra.begin(), extra.end());
    auto sim = std::make_unique<test::TSimProcess>(args);
    // EXPECT rather than ASSERT, so the simulator is returned even when it did not start, and its
    // stderr is printed.
    EXPECT_TRUE(sim->Started()) << ReadText(sim->StdErr());
    return sim;
  }

  test::TPrivateTempFolder Temp;
  std::string Service;
  std::string RecordFile;
  std::vector<std::chrono::milliseconds> Pauses;
  // The seam records each pause instead of sleeping, so Pauses shows how often the exchange waited
  // before a retry.
  TScopedIPCExchangeSeam Seam{
      {[this](std::chrono::milliseconds p) { Pauses.push_back(p); }, nullptr}};
};

TEST_F(SimulatorTest, ValueRoundTrips) {
  auto sim = StartSim();
  EXPECT_EQ(ReadLocalServiceName(), Service);
  TIPCExchangeOutcome outcome;
  // The UTF-8 C3 B6 given with --dbpath comes back as the 1252 byte F6.
  EXPECT_EQ(ReadIPCValueSync("DBPATH", false, &outcome), "/daten/K\xF6rvesta/");
  EXPECT_TRUE(outcome.AnswerReceived);
  EXPECT_EQ(outcome.Attempts, 1);
  EXPECT_EQ(ReadIPCValueSync("TAXH", false), "19,5");
  // An answer without "DATA" gives an empty string but still counts as received, unlike a failure.
  EXPECT_EQ(ReadIPCValueSync("UNKNOWN", false, &outcome), "");  // answered, no "DATA"
  EXPECT_TRUE(outcome.AnswerReceived);
  // Many clients one after another.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(ReadIPCValueSync("TAXH", true), "19,5");
  // No pause means every call, including the 20 in a row, succeeded at the first attempt.
  EXPECT_TRUE(Pauses.empty());
}

TEST_F(SimulatorTest, OutDataIsRecordedExactly) {
  auto sim = StartSim();
  // The PDF path is text in the code page; the import document is UTF-8 bytes
  // that travel as the characters the code page gives them.
  const std::string path = "/tmp/Bestellung M\xFCller.pdf";
  const std::string document =
      "{\"Text\":\"M\xC3\xBCller \xE2\x82\xAC 5\\u00e9\",\"n\":\"a\\\"b\"}";
  WriteIPCValueASync(path, 16, true, "OUTDATA");
  WriteIPCValueASync(document, 11, true, "OUTDATA");
  // Stopped before the record file is read.
  EXPECT_EQ(sim->Stop(), 0);
  // The record is UTF-8: the path's 1252 byte FC becomes C3 BC, the document's bytes come back
  // unchanged, and its quotes and backslashes are escaped once more inside "data".
  const std::string expected =
      "{\"command\":\"OUTDATA\",\"index\":16,\"data\":\"/tmp/Bestellung M\xC3\xBCller.pdf\"}\n"
      "{\"command\":\"OUTDATA\",\"index\":11,\"data\":\"{\\\"Text\\\":\\\"M\xC3\xBCller "
      "\xE2\x82\xAC 5\\\\u00e9\\\",\\\"n\\\":\\\"a\\\\\\\"b\\\"}\"}\n";
  EXPECT_EQ(ReadText(RecordFile), expected);
}

TEST_F(SimulatorTest, StopRemovesServiceFileAndSocket) {
  auto sim = StartSim();
  const std::string serviceFile = Temp.WorkFolder() + LocalServiceFileName;
  const std::string socket = PosixPipeSocketPath(Service);
  EXPECT_TRUE(fs::exists(serviceFile));
  EXPECT_TRUE(fs::is_socket(socket));
  EXPECT_EQ(sim->Stop(), 0);
  EXPECT_FALSE(fs::exists(serviceFile));
  EXPECT_FALSE(fs::exists(socket));
  // Korvesta gone: the client fails at once, three times.
  TIPCExchangeOutcome outcome;
  EXPECT_EQ(ReadIPCValueSync("DBPATH", false, &outcome), "");
  // No socket file is there, so the connect fails with code 2.
  EXPECT_EQ(outcome.LastErrorCode, 2u);
  EXPECT_EQ(Pauses.size(), 3u);
}

TEST_F(SimulatorTest, MisbehavingServerGivesErrorsNotHangs) {
  struct Case {
    const char* option;
    const char* text;
    uint32_t code;
  } cases[] = {
      {"--truncate", "ReadFile failed while reading message data", WinErrorBrokenPipe},
      {"--never-answer", "ReadFile failed while reading message ID length", WinWaitTimeout},
      {"--oversize", "Invalid message data size in answer", WinErrorInvalidData},
  };
  // 300 ms lets the --never-answer case time out quickly; each case starts its own simulator.
  SetDefaultAnswerTimeout(300);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    auto sim = StartSim({c.option});
    TIPCExchangeOutcome outcome;
    EXPECT_EQ(ReadIPCValueSync("DBPATH", false, &outcome), "");
    EXPECT_FALSE(outcome.AnswerReceived);
    EXPECT_EQ(outcome.LastErrorText, c.text);
    EXPECT_EQ(outcome.LastErrorCode, c.code);
    // Every failure is retried until three attempts are used.
    EXPECT_EQ(outcome.Attempts, 3);
    EXPECT_EQ(sim->Stop(), 0);
  }
}

TEST_F(SimulatorTest, SlowServerIsWaitedFor) {
  // The 200 ms delay is under the 2000 ms answer timeout set in SetUp, so the answer still
  // arrives.
  auto sim = StartSim({"--delay-ms", "200"});
  EXPECT_EQ(ReadIPCValueSync("TAXH", true), "19,5");
}

TEST_F(SimulatorTest, ServerOfAnotherUserIsRefused) {
  auto sim = StartSim();
  TPosixSocketSeam seam;
  // Reports the peer as another uid, so the client's owner check refuses the connection with
  // access denied.
  seam.PeerUid = [](int, uid_t& uid) {
    uid = ::geteuid() + 1;
    return 0;
  };
  TScopedPosixSocketSeam scoped(seam);
  TIPCExchangeOutcome outcome;
  EXPECT_EQ(ReadIPCValueSync("DBPATH", false, &outcome), "");
  EXPECT_EQ(outcome.LastErrorText, "CreateFile failed while creating new pipe handle");
  EXPECT_EQ(outcome.LastErrorCode, WinErrorAccessDenied);
}

TEST_F(SimulatorTest, InterruptedAndPartialSocketCallsAreCompleted) {
  auto sim = StartSim();
  int calls = 0;
  TPosixSocketSeam seam;
  // One counter serves both callbacks, so interruptions interleave: sends carry at most 1000 bytes
  // and reads at most 3, while every second send and every third read fails with EINTR.
  seam.Send = [&](int fd, const void* data, size_t count, int flags) -> ssize_t {
    if (++calls % 2 == 0) {
      errno = EINTR;
      return -1;
    }
    return ::send(fd, data, std::min<size_t>(count, 1000), flags);
  };
  seam.Recv = [&](int fd, void* buffer, size_t count, int flags) -> ssize_t {
    if (++calls % 3 == 0) {
      errno = EINTR;
      return -1;
    }
    return ::recv(fd, buffer, std::min<size_t>(count, 3), flags);
  };
  TScopedPosixSocketSeam scoped(seam);
  const std::string big(200000, 'x');
  WriteIPCValueASync(big, 11, true, "OUTDATA");
  EXPECT_EQ(ReadIPCValueSync("DBPATH", true), "/daten/K\xF6rvesta/");
  EXPECT_EQ(sim->Stop(), 0);
  // The 200000-byte value must appear whole in the record despite the split and interrupted calls.
  EXPECT_NE(ReadText(RecordFile).find(big), std::string::npos);
}

TEST_F(SimulatorTest, CommandLineHost) {
  auto sim = StartSim();
  test::TRunResult get = test::RunProgram(KV_PDFKONV_PATH, {"--utf8", "host", "get", "DBPATH"});
  EXPECT_EQ(get.ExitCode, 0) << get.Err;
  // With --utf8 the answer is printed as UTF-8 again, followed by a newline.
  EXPECT_EQ(get.Out, "/daten/K\xC3\xB6rvesta/\n");

  const std::string documentFile = Temp.Path() + "/doc.json";
  std::ofstream(documentFile, std::ios::binary) << "{\"a\":\"\xC3\xA4\"}";
  test::TRunResult send = test::RunProgram(
      KV_PDFKONV_PATH,
      {"host", "send", "--index", "11", "--command", "OUTDATA", "@" + documentFile});
  EXPECT_EQ(send.ExitCode, 0) << send.Err;
  test::TRunResult usage = test::RunProgram(KV_PDFKONV_PATH, {"host", "send", "text"});
  // A send without index and command ends with exit code 2.
  EXPECT_EQ(usage.ExitCode, 2);

  EXPECT_EQ(sim->Stop(), 0);
  EXPECT_EQ(ReadText(RecordFile),
            "{\"command\":\"OUTDATA\",\"index\":11,\"data\":\"{\\\"a\\\":\\\"\xC3\xA4\\\"}\"}\n");
  // With the simulator stopped, get ends with code 1 and names the failed wait and error 2 on
  // stderr.
  test::TRunResult gone = test::RunProgram(KV_PDFKONV_PATH, {"host", "get", "DBPATH"});
  EXPECT_EQ(gone.ExitCode, 1);
  EXPECT_NE(gone.Err.find("WaitNamedPipe failed while wating for the pipe (2)"), std::string::npos)
      << gone.Err;
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// Sends are gathered until the answer is read, so a failing send shows as the
// failure of the call that made it go out.
TEST_F(SimulatorTest, FailingSendIsReported) {
  auto sim = StartSim();
  TPosixSocketSeam seam;
  seam.Send = [](int, const void*, size_t, int) -> ssize_t {
    errno = EPIPE;
    return -1;
  };
  TScopedPosixSocketSeam scoped(seam);
  TIPCClient client;
  client.SetServerName(Service);
  TMessageRef small = TMessageData::Create();
  small->Data().WriteWideString(u"COMMAND", u"TAXH");
  // The small request's failed send is reported only when reading the answer, so Exchange still
  // returns a message.
  EXPECT_TRUE(client.Exchange(*small, 5000));
  EXPECT_FALSE(client.AnswerReceived());
  EXPECT_EQ(client.LastErrorText(), "ReadFile failed while reading message ID length");
  EXPECT_EQ(client.LastErrorCode(), static_cast<uint32_t>(EPIPE));
  TMessageRef big = TMessageData::Create();
  big->Data().Stream().Write(std::string(70000, 'x'));
  // With the 70000-byte body the failure appears as a write error and Exchange returns no message.
  EXPECT_FALSE(client.Exchange(*big, 5000));
  EXPECT_EQ(client.LastErrorText(), "WriteFile failed while writing message chunk");
  EXPECT_EQ(client.LastErrorCode(), static_cast<uint32_t>(EPIPE));
}

}  // namespace
}  // namespace kv

// End to end against the real korvesta-sim process and the real pdfkonv.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "../ipc/IpcTestSupport.h"
#include "ipc/IPCClient.h"
#include "ipc/PipePosix.h"
#include "ipc/UIPCCalcExChangeServerCommon.h"
#include "util/CodePage.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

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
  void SetUp() override {
    ::alarm(120);
    SetProcessCodePage(CP_WINDOWS_1252);
    SetDefaultAnswerTimeout(2000);
    Service = std::string("Sim-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    RecordFile = Temp.Path() + "/record.jsonl";
  }
  void TearDown() override {
    SetDefaultAnswerTimeout(StandardAnswerTimeout);
    ::alarm(0);
  }

  std::unique_ptr<test::TSimProcess> StartSim(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{
        "--dbpath", "/daten/K\xC3\xB6rvesta/", "--taxh", "19,5", "--record",
        RecordFile, "--service-name",          Service};
    args.insert(args.end(), extra.begin(), extra.end());
    auto sim = std::make_unique<test::TSimProcess>(args);
    EXPECT_TRUE(sim->Started()) << ReadText(sim->StdErr());
    return sim;
  }

  test::TPrivateTempFolder Temp;
  std::string Service;
  std::string RecordFile;
  std::vector<std::chrono::milliseconds> Pauses;
  TScopedIPCExchangeSeam Seam{
      {[this](std::chrono::milliseconds p) { Pauses.push_back(p); }, nullptr}};
};

TEST_F(SimulatorTest, ValueRoundTrips) {
  auto sim = StartSim();
  EXPECT_EQ(ReadLocalServiceName(), Service);
  TIPCExchangeOutcome outcome;
  EXPECT_EQ(ReadIPCValueSync("DBPATH", false, &outcome), "/daten/K\xF6rvesta/");
  EXPECT_TRUE(outcome.AnswerReceived);
  EXPECT_EQ(outcome.Attempts, 1);
  EXPECT_EQ(ReadIPCValueSync("TAXH", false), "19,5");
  EXPECT_EQ(ReadIPCValueSync("UNKNOWN", false, &outcome), "");  // answered, no "DATA"
  EXPECT_TRUE(outcome.AnswerReceived);
  // Many clients one after another.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(ReadIPCValueSync("TAXH", true), "19,5");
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
  EXPECT_EQ(sim->Stop(), 0);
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
      {"--oversize", "Invalid message data size in answer", WinErrorInvalidData},
  };
  SetDefaultAnswerTimeout(300);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    auto sim = StartSim({c.option});
    TIPCExchangeOutcome outcome;
    EXPECT_EQ(ReadIPCValueSync("DBPATH", false, &outcome), "");
    EXPECT_FALSE(outcome.AnswerReceived);
    EXPECT_EQ(outcome.LastErrorText, c.text);
    EXPECT_EQ(outcome.LastErrorCode, c.code);
    EXPECT_EQ(outcome.Attempts, 3);  // a server that hung up may be asked again
    EXPECT_EQ(sim->Stop(), 0);
  }
}

// No runtime folder and a shared base with another user's "KVTempDir" in it:
// the simulator and the client still meet, in the user's own folder.
TEST_F(SimulatorTest, MeetBelowASharedBase) {
  ::unsetenv("XDG_RUNTIME_DIR");
  ::chmod(Temp.Path().c_str(), 01777);
  fs::create_directory(Temp.Path() + "/KVTempDir");
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((Temp.Path() + "/KVTempDir").c_str(), 65534, 65534), 0);
  }
  auto sim = StartSim();
  EXPECT_EQ(ReadIPCValueSync("TAXH", true), "19,5");
  EXPECT_TRUE(fs::exists(Temp.Path() + "/KV-" + std::to_string(::geteuid()) + "/KVTempDir/" +
                         LocalServiceFileName));
}

// The deadline is set from the environment, for the window and pdfkonv alike.
TEST_F(SimulatorTest, DeadlineFromTheEnvironment) {
  auto sim = StartSim({"--never-answer"});
  ::setenv("KV_PIPE_TIMEOUT_MS", "300", 1);
  test::TRunResult get = test::RunProgram(KV_PDFKONV_PATH, {"host", "get", "DBPATH"});
  ::unsetenv("KV_PIPE_TIMEOUT_MS");
  EXPECT_EQ(get.ExitCode, 1);
  EXPECT_NE(get.Err.find("antwortet nicht rechtzeitig (keine Antwort innerhalb von 300 ms)"),
            std::string::npos)
      << get.Err;
}

TEST_F(SimulatorTest, SlowServerIsWaitedFor) {
  auto sim = StartSim({"--delay-ms", "200"});
  EXPECT_EQ(ReadIPCValueSync("TAXH", true), "19,5");
}

TEST_F(SimulatorTest, ServerOfAnotherUserIsRefused) {
  auto sim = StartSim();
  TPosixSocketSeam seam;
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
  EXPECT_NE(ReadText(RecordFile).find(big), std::string::npos);
}

TEST_F(SimulatorTest, CommandLineHost) {
  auto sim = StartSim();
  test::TRunResult get = test::RunProgram(KV_PDFKONV_PATH, {"--utf8", "host", "get", "DBPATH"});
  EXPECT_EQ(get.ExitCode, 0) << get.Err;
  EXPECT_EQ(get.Out, "/daten/K\xC3\xB6rvesta/\n");

  const std::string documentFile = Temp.Path() + "/doc.json";
  std::ofstream(documentFile, std::ios::binary) << "{\"a\":\"\xC3\xA4\"}";
  test::TRunResult send = test::RunProgram(
      KV_PDFKONV_PATH,
      {"host", "send", "--index", "11", "--command", "OUTDATA", "@" + documentFile});
  EXPECT_EQ(send.ExitCode, 0) << send.Err;
  test::TRunResult usage = test::RunProgram(KV_PDFKONV_PATH, {"host", "send", "text"});
  EXPECT_EQ(usage.ExitCode, 2);

  EXPECT_EQ(sim->Stop(), 0);
  EXPECT_EQ(ReadText(RecordFile),
            "{\"command\":\"OUTDATA\",\"index\":11,\"data\":\"{\\\"a\\\":\\\"\xC3\xA4\\\"}\"}\n");
  test::TRunResult gone = test::RunProgram(KV_PDFKONV_PATH, {"host", "get", "DBPATH"});
  EXPECT_EQ(gone.ExitCode, 1);
  EXPECT_NE(gone.Err.find("WaitNamedPipe failed while wating for the pipe (2)"), std::string::npos)
      << gone.Err;
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// Sends are gathered; the client makes them go out before it reads, so a
// failing send is a failed write and the request never counts as written.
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
  for (size_t size : {size_t{0}, size_t{70000}}) {
    SCOPED_TRACE(size);
    TMessageRef request = TMessageData::Create();
    request->Data().WriteWideString(u"COMMAND", u"TAXH");
    request->Data().Stream().Write(std::string(size, 'x'));
    EXPECT_FALSE(client.Exchange(*request, 5000));
    EXPECT_FALSE(client.RequestWritten());
    EXPECT_EQ(client.LastErrorText(), "WriteFile failed while writing message chunk");
    EXPECT_EQ(client.LastErrorCode(), static_cast<uint32_t>(EPIPE));
  }
}

// A server that takes the order and hangs up: sent once, never twice; a value
// request is asked again.
TEST_F(SimulatorTest, OrderTakenWithoutAnswerArrivesOnce) {
  auto sim = StartSim({"--hang-up"});
  TIPCExchangeOutcome outcome;
  WriteIPCValueASync("/tmp/a.pdf", 16, false, "OUTDATA", &outcome);
  EXPECT_FALSE(outcome.AnswerReceived);
  EXPECT_TRUE(outcome.RequestWritten);
  EXPECT_EQ(outcome.Attempts, 1);
  EXPECT_EQ(ReadIPCValueSync("DBPATH", false, &outcome), "");
  EXPECT_EQ(outcome.Attempts, 3);
  EXPECT_EQ(sim->Stop(), 0);
  EXPECT_EQ(ReadText(RecordFile),
            "{\"command\":\"OUTDATA\",\"index\":16,\"data\":\"/tmp/a.pdf\"}\n");
}

// A server that trickles its answer or never answers holds one exchange for
// one deadline, not for a bound per read and not for three attempts.
TEST_F(SimulatorTest, SlowOrSilentServerCostsOneDeadline) {
  SetDefaultAnswerTimeout(400);
  for (const char* option : {"--trickle-ms", "--never-answer"}) {
    SCOPED_TRACE(option);
    std::vector<std::string> extra{option};
    if (std::string(option) == "--trickle-ms") extra.push_back("60");
    auto sim = StartSim(extra);
    for (bool write : {false, true}) {
      TIPCExchangeOutcome outcome;
      if (write)
        WriteIPCValueASync("x", 11, false, "OUTDATA", &outcome);
      else
        ReadIPCValueSync("DBPATH", false, &outcome);
      EXPECT_FALSE(outcome.AnswerReceived);
      EXPECT_TRUE(outcome.DeadlineMissed);
      EXPECT_EQ(outcome.LastErrorCode, WinWaitTimeout);
      // One deadline for the whole answer, which alone would take several
      // seconds at this pace: missed once, never tried again.
      EXPECT_EQ(outcome.Attempts, 1);
    }
    EXPECT_EQ(sim->Stop(), 0);
  }
}

}  // namespace
}  // namespace kv

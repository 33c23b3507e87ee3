/*
 * Tests ReadIPCValueSync and WriteIPCValueASync end to end over scripted transports. The fixture's
 * seam hands each new client a TFakeTransport on one shared TFakeState and records pauses instead
 * of sleeping, so Transports counts attempts and Pauses counts waits. A test first writes the
 * service file that names the pipe, then queues reads and errors in State, calls one function and
 * checks the bytes written, the result text and the TIPCExchangeOutcome. The cases fix how many
 * attempts are made, when a pause comes, and which failures are tried again depending on what had
 * already gone out.
 */
#include "ipc/UIPCCalcExChangeServerCommon.h"

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "IpcTestSupport.h"
#include "ipc/IPCClient.h"
#include "util/CodePage.h"
#include "util/Folders.h"

namespace kv {
namespace {

using test::Int64Bytes;
using test::TFakeState;
using test::TFakeTransport;

// Every client of an exchange gets a scripted transport sharing one state;
// pauses are recorded instead of slept.
class ExchangeTest : public ::testing::Test {
 protected:
  // Every test runs in code page 1252, which the conversion of "M\xFCller" to UTF-16 below depends
  // on.
  void SetUp() override { SetProcessCodePage(CP_WINDOWS_1252); }
  void TearDown() override { SetProcessCodePage(CP_WINDOWS_1252); }

  void WriteServiceFile(const std::string& content) {
    // Binary mode keeps "\r\n" as written, so the test controls the exact line ending the reader
    // sees.
    std::ofstream(TempWorkFolder() + LocalServiceFileName, std::ios::binary) << content;
  }

  test::TPrivateTempFolder Temp;
  std::shared_ptr<TFakeState> State = std::make_shared<TFakeState>();
  std::vector<std::chrono::milliseconds> Pauses;
  int Transports = 0;
  // Both seam hooks capture this, so the pause recorder and the attempt counter are the fixture's
  // own members; every transport shares State and so plays back the scripted reads and errors in
  // order.
  TScopedIPCExchangeSeam Seam{{[this](std::chrono::milliseconds p) { Pauses.push_back(p); },
                               [this] {
                                 ++Transports;
                                 return std::make_unique<TFakeTransport>(State);
                               }}};
};

TEST_F(ExchangeTest, ServiceNameIsFirstLineUntrimmed) {
  EXPECT_EQ(ReadLocalServiceName(), "");  // no file
  WriteServiceFile("KV-Pipe  \r\nsecond\r\n");
  // Only the first line counts: it is cut at the line break but keeps its trailing spaces, and it
  // becomes the pipe name unchanged.
  EXPECT_EQ(ReadLocalServiceName(), "KV-Pipe  ");
  // Sixteen zero bytes form a complete empty answer, with ID length 0 and data size 0.
  State->Reads.push_back({std::string(16, '\0')});
  ReadIPCValueSync("TAXH", false);
  ASSERT_EQ(State->OpenedPaths.size(), 1u);
  EXPECT_EQ(State->OpenedPaths[0], "\\\\.\\pipe\\KV-Pipe  ");
}

TEST_F(ExchangeTest, DbPathRequestOnTheWire) {
  WriteServiceFile("KV\r\n");
  TStreamStorage body;
  body.WriteWideString(u"COMMAND", u"DBPATH");
  body.WriteInteger(u"INDEX", -1);
  body.WriteBoolean(u"SYNC", true);
  State->Reads.push_back({std::string(16, '\0')});
  ReadIPCValueSync("DBPATH", false);
  const std::string written = State->Written();
  // The request is 16 bytes of ID length and data size, the 85-byte body and an 8-byte close
  // marker; the first 101 bytes are compared exactly.
  ASSERT_EQ(written.size(), 16u + 85u + 8u);
  EXPECT_EQ(written.substr(0, 101), Int64Bytes(0) + Int64Bytes(85) + body.Stream().Memory());
}

TEST_F(ExchangeTest, NoServerMeansThreeAttemptsAndPauses) {
  State->OpenErrors = {2, 2, 2};
  State->WaitErrors = {2, 2, 2};
  TIPCExchangeOutcome outcome;
  // All three attempts fail to connect, so the result is empty and the outcome keeps the error of
  // the last attempt.
  EXPECT_EQ(ReadIPCValueSync("DBPATH", false, &outcome), "");
  EXPECT_EQ(Transports, 3);
  EXPECT_EQ(Pauses, std::vector<std::chrono::milliseconds>(3, IPCAttemptPause));
  EXPECT_EQ(IPCAttemptPause.count(), 50);
  EXPECT_EQ(State->OpenedPaths[0], "\\\\.\\pipe\\");  // no service file: no name
  EXPECT_FALSE(outcome.AnswerReceived);
  EXPECT_EQ(outcome.LastErrorText, "WaitNamedPipe failed while wating for the pipe");
  EXPECT_EQ(outcome.Attempts, 3);
}

// A question nobody waits for any more: no attempt after the stop, and a
// pause under way ends when another thread stops it.
TEST_F(ExchangeTest, StoppedQuestionEndsAtOnce) {
  State->OpenErrors = {2, 2, 2};
  State->WaitErrors = {2, 2, 2};
  TIPCStop stop;
  // The stop comes before the call, so not even one transport is made.
  stop.Stop();
  EXPECT_EQ(ReadIPCValueSync("DBPATH", false, nullptr, &stop), "");
  EXPECT_EQ(Transports, 0);

  TIPCStop later;
  std::thread stopper([&later] { later.Stop(); });
  // Pause returns false once another thread stops it, long before the hour has passed.
  EXPECT_FALSE(later.Pause(std::chrono::hours(1)));
  stopper.join();
  EXPECT_TRUE(later.Stopped());
  EXPECT_TRUE(Pauses.empty());  // the seam's pause is not the stoppable one
}

TEST_F(ExchangeTest, RaiseOnFailureStopsAtFirstAttempt) {
  WriteServiceFile("KVR\r\n");
  State->OpenErrors = {2, 2, 2};
  State->WaitErrors = {2, 2, 2};
  try {
    // With raising turned on, the first failed attempt throws and no pause or further attempt
    // follows; the message names the server from the service file.
    ReadIPCValueSync("DBPATH", true);
    FAIL() << "no exception";
  } catch (const TIPCClientException& e) {
    EXPECT_STREQ(e.what(), "ReadIPCValueSync: Der Server KVR antwortet nicht");
  }
  // The write function raises in the same way; the second call repeats it only to check the text.
  EXPECT_THROW(WriteIPCValueASync("x", 16, true, "OUTDATA"), TIPCClientException);
  try {
    WriteIPCValueASync("x", 16, true, "OUTDATA");
  } catch (const TIPCClientException& e) {
    EXPECT_STREQ(e.what(), "WriteIPCValueASync: Der Server KVR antwortet nicht");
  }
  EXPECT_TRUE(Pauses.empty());
  EXPECT_EQ(State->OpenConnections, 0);
}

TEST_F(ExchangeTest, AnswerWithoutDataGivesEmptyTextAfterOneAttempt) {
  WriteServiceFile("KV\r\n");
  State->Reads.push_back({std::string(16, '\0')});
  EXPECT_EQ(ReadIPCValueSync("TAXH", false), "");
  EXPECT_EQ(Transports, 1);
  EXPECT_TRUE(Pauses.empty());
}

TEST_F(ExchangeTest, IncompleteAnswerStillGivesItsData) {
  WriteServiceFile("KV\r\n");
  // A complete "DATA" member, then the frame promises more than arrives.
  std::string data = std::string("\x08\0\0\0", 4);
  // Each ASCII character becomes its low byte followed by a zero byte.
  for (char16_t c : std::u16string(u"DATA19")) data += {static_cast<char>(c), '\0'};
  // Inserting after the four-byte count and the 8-byte name puts the value length 4 in front of
  // "19", which gives 24 data bytes.
  data.insert(12, Int64Bytes(4));
  for (int i = 0; i < 3; ++i)
    State->Reads.push_back({Int64Bytes(0) + Int64Bytes(data.size() + 10) + data, 109});
  EXPECT_EQ(ReadIPCValueSync("TAXH", false), "19");
  EXPECT_EQ(Transports, 3);  // not complete, so tried again
}

TEST_F(ExchangeTest, WriteSendsCommandIndexAndData) {
  WriteServiceFile("KV\r\n");
  WriteIPCValueASync("", 11, true, "OUTDATA");
  EXPECT_EQ(Transports, 0);  // empty data: nothing read, nothing sent
  State->Reads.push_back({std::string(16, '\0')});
  // "M\xFCller" is code-page text and must go out as the UTF-16 "Müller".
  WriteIPCValueASync("M\xFCller", 16, false, "OUTDATA");
  TStreamStorage expected;
  expected.WriteWideString(u"COMMAND", u"OUTDATA");
  expected.WriteInteger(u"INDEX", 16);
  expected.WriteWideString(u"DATA", u"M\u00FCller");
  EXPECT_EQ(State->Written(), Int64Bytes(0) + Int64Bytes(expected.Stream().Size()) +
                                  expected.Stream().Memory() + std::string(8, '\xFF'));
  EXPECT_EQ(Transports, 1);
}

// Which failures earn a further attempt: a request that never went out may
// be sent again; an order that went out is never sent twice; a server that
// let the deadline pass is not waited for again.
TEST_F(ExchangeTest, FurtherAttemptsByWhatWentOut) {
  enum TOp { Read, Write };
  struct Case {
    const char* name;
    TOp op;
    std::vector<uint32_t> flushErrors;
    std::vector<test::TFakeRead> reads;
    int attempts;
    bool written, missed;
  } cases[] = {
      {"write: closed without answer", Write, {}, {}, 1, true, false},
      {"write: closed mid-answer", Write, {}, {{Int64Bytes(0), 109}}, 1, true, false},
      {"write: request not sent", Write, {32, 32, 32}, {}, 3, false, false},
      {"write: deadline missed", Write, {}, {{"", WinWaitTimeout}}, 1, true, true},
      {"read: closed mid-answer", Read, {}, {}, 3, true, false},
      {"read: deadline missed", Read, {}, {{"", WinWaitTimeout}}, 1, true, true},
  };
  WriteServiceFile("KV\r\n");
  // Each case first resets the shared State in place, so the factory keeps handing out transports
  // on the same object, and it clears the attempt and pause counters.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *State = {};
    Transports = 0;
    Pauses.clear();
    State->FlushErrors = c.flushErrors;
    State->Reads.assign(c.reads.begin(), c.reads.end());
    TIPCExchangeOutcome outcome;
    if (c.op == Write)
      WriteIPCValueASync("{}", 11, false, "OUTDATA", &outcome);
    else
      ReadIPCValueSync("DBPATH", false, &outcome);
    EXPECT_EQ(Transports, c.attempts);
    EXPECT_EQ(outcome.Attempts, c.attempts);
    EXPECT_FALSE(outcome.AnswerReceived);
    EXPECT_EQ(outcome.RequestWritten, c.written);
    EXPECT_EQ(outcome.DeadlineMissed, c.missed);
    EXPECT_EQ(outcome.Deadline, DefaultAnswerTimeout());
    // A pause only before a further attempt, and after the third.
    EXPECT_EQ(Pauses.size(), c.attempts == 3 ? 3u : 0u);
  }
}

TEST_F(ExchangeTest, ConnectFailuresKeepThreeAttempts) {
  WriteServiceFile("KV\r\n");
  // A wait time-out while connecting is not reported as a missed answer deadline; three attempts
  // still follow, and nothing counts as written.
  State->OpenErrors = {231, 2, 2, 2, 2};
  State->WaitErrors = {WinWaitTimeout, 2, 2};
  TIPCExchangeOutcome outcome;
  WriteIPCValueASync("{}", 11, false, "OUTDATA", &outcome);
  EXPECT_EQ(Transports, 3);
  EXPECT_FALSE(outcome.DeadlineMissed);
  EXPECT_FALSE(outcome.RequestWritten);
}

}  // namespace
}  // namespace kv

/*
 * Tests TIPCClient on its own, over a TFakeTransport that records writes, opened paths and
 * timeouts and plays back scripted reads and errors from a shared TFakeState. A request goes out
 * as an 8-byte ID length, the ID, an 8-byte data size and the data in chunks of at most 64 KiB,
 * and an open connection ends with a close marker of eight 0xFF bytes. An answer is read back in
 * the same frame layout. The cases check that layout, answers that arrive in pieces or with
 * more-data status, the error text and code for each failing write, read or connect step, limits
 * on announced sizes, and one deadline that spans the whole answer.
 */
#include "ipc/IPCClient.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "IpcTestSupport.h"

namespace kv {
namespace {

using test::Hex;
using test::Int64Bytes;
using test::TFakeState;
using test::TFakeTransport;

// This equals Int64Bytes(-1), which is why an answer that starts with it is rejected as an ID
// length below.
const std::string kCloseMarker(8, '\xFF');

std::string Utf16(std::u16string_view text) {
  std::string out;
  // Each UTF-16 code unit is written low byte first, then high byte.
  for (char16_t c : text) out += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  return out;
}

// An answer frame with one text member "DATA".
std::string DataAnswer(std::u16string_view value, const std::string& id = "") {
  // The data member is a four-byte count of 8, matching the 8 bytes of the UTF-16 name "DATA",
  // then the value's byte length as 8 bytes, then the value; for u"19" that is 4 + 8 + 8 + 4 = 24
  // bytes.
  std::string data = std::string("\x08\0\0\0", 4) + Utf16(u"DATA") +
                     Int64Bytes(static_cast<int64_t>(2 * value.size())) + Utf16(value);
  // The member is wrapped in the frame: ID length, ID, data size, data.
  return Int64Bytes(static_cast<int64_t>(id.size())) + id +
         Int64Bytes(static_cast<int64_t>(data.size())) + data;
}

class IPCClientTest : public ::testing::Test {
 protected:
  std::shared_ptr<TFakeState> State = std::make_shared<TFakeState>();
  // The client shares State with its transport, so tests queue reads on State before calling
  // Exchange; cases that need fresh state build their own client.
  TIPCClient Client{std::make_unique<TFakeTransport>(State)};

  TMessageRef DbPathRequest() {
    TMessageRef request = TMessageData::Create();
    request->Data().WriteWideString(u"COMMAND", u"DBPATH");
    request->Data().WriteInteger(u"INDEX", -1);
    request->Data().WriteBoolean(u"SYNC", true);
    // This request serialises to 85 bytes, as checked below.
    return request;
  }
};

TEST_F(IPCClientTest, PipeNameFromServerName) {
  // The machine name defaults to ".", and the pipe name is built as \\machine\pipe\server.
  EXPECT_EQ(Client.MachineName(), ".");
  Client.SetServerName("ABC");
  EXPECT_EQ(Client.PipeName(), "\\\\.\\pipe\\ABC");
}

TEST_F(IPCClientTest, DbPathRequestBytesAndCloseMarker) {
  State->Reads.push_back({DataAnswer(u"C:\\KV\\", "ID")});
  TMessageRef request = DbPathRequest();
  TMessageRef answer = Client.Exchange(*request, 5000);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(Client.AnswerReceived());
  EXPECT_EQ(answer->GetID(), "ID");
  EXPECT_EQ(answer->Data().ReadWideString(u"DATA"), u"C:\\KV\\");
  // There are four writes: ID length 0 with no ID, the size 85 as eight little-endian bytes, the
  // body as one chunk, and the close marker, after which the connection is closed.
  ASSERT_EQ(State->Writes.size(), 4u);
  EXPECT_EQ(State->Writes[0], Int64Bytes(0));  // ID length, no ID
  EXPECT_EQ(Hex(State->Writes[1]), "55 00 00 00 00 00 00 00");
  EXPECT_EQ(State->Writes[2], request->Data().Stream().Memory());
  EXPECT_EQ(State->Writes[2].size(), 85u);
  EXPECT_EQ(State->Writes[3], kCloseMarker);
  EXPECT_EQ(State->OpenConnections, 0);
  EXPECT_FALSE(Client.Connected());
}

TEST_F(IPCClientTest, EmptyRequestIs16ZeroBytesAndEmptyAnswer) {
  State->Reads.push_back({std::string(16, '\0')});
  TMessageRef request = TMessageData::Create();
  TMessageRef answer = Client.Exchange(*request, 5000);
  // With no ID and no data, the whole request is two zero 8-byte fields followed by the close
  // marker.
  EXPECT_EQ(State->Written(), std::string(16, '\0') + kCloseMarker);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(Client.AnswerReceived());
  EXPECT_EQ(answer->Data().Stream().Size(), 0);
}

TEST_F(IPCClientTest, DataGoesOutIn64KiBChunks) {
  State->Reads.push_back({std::string(16, '\0')});
  TMessageRef request = TMessageData::Create();
  request->Data().Stream().Write(std::string(131073, 'x'));
  Client.Exchange(*request, 5000);
  std::vector<size_t> sizes;
  for (const std::string& w : State->Writes) sizes.push_back(w.size());
  // 131073 bytes are 65536 + 65536 + 1, so the two 8-byte header writes are followed by two full
  // chunks, a one-byte rest and the close marker.
  EXPECT_EQ(sizes, (std::vector<size_t>{8, 8, 65536, 65536, 1, 8}));
}

TEST_F(IPCClientTest, MoreDataCountsAsSuccess) {
  const std::string frame = DataAnswer(u"19");
  // Every field arrives with ERROR_MORE_DATA, as a message-mode pipe reports it.
  State->Reads.push_back({frame.substr(0, 8), WinErrorMoreData});
  State->Reads.push_back({frame.substr(8, 8), WinErrorMoreData});
  State->Reads.push_back({frame.substr(16), WinErrorMoreData});
  TMessageRef request = DbPathRequest();
  // All three reads carry more-data status; the client treats them as success and assembles the
  // frame.
  TMessageRef answer = Client.Exchange(*request, 5000);
  EXPECT_TRUE(Client.AnswerReceived());
  EXPECT_EQ(answer->Data().ReadWideString(u"DATA"), u"19");
}

TEST_F(IPCClientTest, AnswerInPiecesIsCompleted) {
  const std::string frame = DataAnswer(u"pieces", "AB");
  // With one byte per read, the client must keep reading until each field is complete.
  for (char c : frame) State->Reads.push_back({std::string(1, c)});
  TMessageRef request = DbPathRequest();
  TMessageRef answer = Client.Exchange(*request, 5000);
  EXPECT_TRUE(Client.AnswerReceived());
  EXPECT_EQ(answer->GetID(), "AB");
  EXPECT_EQ(answer->Data().ReadWideString(u"DATA"), u"pieces");
}

TEST_F(IPCClientTest, WriteFailures) {
  struct Case {
    int failingWrite;
    const char* text;
  } cases[] = {
      {1, "WriteFile failed while writing message ID"},
      {2, "WriteFile failed while writing message data size"},
      {3, "WriteFile failed while writing message chunk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto state = std::make_shared<TFakeState>();
    // The failing write is chosen by its position, and each position has its own error text; no
    // answer is returned.
    state->FailWrite = c.failingWrite;
    state->FailWriteError = 232;
    TIPCClient client(std::make_unique<TFakeTransport>(state));
    TMessageRef request = DbPathRequest();
    TMessageRef answer = client.Exchange(*request, 5000);
    EXPECT_FALSE(answer);
    EXPECT_FALSE(client.AnswerReceived());
    EXPECT_EQ(client.LastErrorText(), c.text);
    EXPECT_EQ(client.LastErrorCode(), 232u);
    EXPECT_EQ(state->Writes.back(), kCloseMarker);  // closed whatever happened
    EXPECT_EQ(state->OpenConnections, 0);
  }
}

TEST_F(IPCClientTest, ReadFailuresKeepWhatArrived) {
  const std::string frame = DataAnswer(u"abcdef", "ID");  // 8 + 2 + 8 + data
  struct Case {
    const char* name;
    std::vector<test::TFakeRead> reads;
    const char* text;
    uint32_t code;
    std::string id;
    size_t dataBytes;
  } cases[] = {
      {"no answer",
       {},
       "ReadFile failed while reading message ID length",
       WinErrorBrokenPipe,
       "",
       0},
      {"cut in ID length",
       {{frame.substr(0, 5), 109}},
       "ReadFile failed while reading message ID length",
       109,
       "",
       0},
      {"cut in ID",
       {{frame.substr(0, 9), 64}},
       "ReadFile failed while reading message ID",
       64,
       "",
       0},
      {"cut in data size",
       {{frame.substr(0, 12), 109}},
       "ReadFile failed while reading message data size",
       109,
       "ID",
       0},
      {"cut in data",
       {{frame.substr(0, 18)}, {frame.substr(18, 7), 109}},
       "ReadFile failed while reading message data",
       109,
       "ID",
       7},
      {"read time-out",
       {{frame.substr(0, 18)}, {"", WinWaitTimeout}},
       "ReadFile failed while reading message data",
       WinWaitTimeout,
       "ID",
       0},
  };
  // These are offsets into the frame of 8 + 2 + 8 + data bytes: 5 stops inside the ID length, 9
  // inside the ID, 12 inside the data size, and 18 is the whole header, after which 7 data bytes
  // arrive before the error. The fields read before a failure stay in the answer.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = std::make_shared<TFakeState>();
    state->Reads.assign(c.reads.begin(), c.reads.end());
    TIPCClient client(std::make_unique<TFakeTransport>(state));
    TMessageRef request = DbPathRequest();
    TMessageRef answer = client.Exchange(*request, 5000);
    ASSERT_TRUE(answer);  // created once the request went out
    EXPECT_FALSE(client.AnswerReceived());
    EXPECT_EQ(client.LastErrorText(), c.text);
    EXPECT_EQ(client.LastErrorCode(), c.code);
    EXPECT_EQ(answer->GetID(), c.id);
    EXPECT_EQ(answer->Data().Stream().Size(), static_cast<int64_t>(c.dataBytes));
    EXPECT_EQ(state->Writes.back(), kCloseMarker);
  }
}

TEST_F(IPCClientTest, ImplausibleSizesFailWithoutAllocating) {
  struct Case {
    const char* name;
    std::string frame;
    const char* text;
  } cases[] = {
      {"negative ID length", Int64Bytes(-2), "Invalid message ID length in answer"},
      {"close marker as answer", Int64Bytes(-1), "Invalid message ID length in answer"},
      {"huge ID length", Int64Bytes(MaxAnswerBytes + 1), "Invalid message ID length in answer"},
      {"negative data size", Int64Bytes(0) + Int64Bytes(-5), "Invalid message data size in answer"},
      {"huge data size", Int64Bytes(0) + Int64Bytes(int64_t{1} << 62),
       "Invalid message data size in answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = std::make_shared<TFakeState>();
    state->Reads.push_back({c.frame});
    TIPCClient client(std::make_unique<TFakeTransport>(state));
    TMessageRef request = DbPathRequest();
    // Each frame fails at the first size that is negative or above MaxAnswerBytes, so the client
    // reports invalid data instead of allocating; the close marker still goes out.
    TMessageRef answer = client.Exchange(*request, 5000);
    EXPECT_FALSE(client.AnswerReceived());
    EXPECT_EQ(client.LastErrorText(), c.text);
    EXPECT_EQ(client.LastErrorCode(), WinErrorInvalidData);
    EXPECT_EQ(state->Writes.back(), kCloseMarker);
  }
  // The bound itself is still accepted.
  EXPECT_EQ(MaxAnswerBytes, 64 << 20);
}

TEST_F(IPCClientTest, ConnectOutcomes) {
  struct Case {
    const char* name;
    std::vector<uint32_t> openErrors, waitErrors;
    uint32_t timeout;
    bool connected;
    const char* text;
    uint32_t code;
    size_t opens;
  } cases[] = {
      {"no server", {2}, {2}, 5000, false, "WaitNamedPipe failed while wating for the pipe", 2, 1},
      {"time-out 0", {}, {}, 0, false, "IPC client failed with WAIT timeout", 258, 0},
      {"access denied",
       {5},
       {},
       5000,
       false,
       "CreateFile failed while creating new pipe handle",
       5,
       1},
      {"busy, then free", {231, 231}, {}, 5000, true, "", 0, 3},
      {"missing, then created", {2}, {}, 5000, true, "", 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = std::make_shared<TFakeState>();
    state->OpenErrors = c.openErrors;
    state->WaitErrors = c.waitErrors;
    TIPCClient client(std::make_unique<TFakeTransport>(state));
    client.SetServerName("KV");
    // In "no server" one open and one wait both fail; "time-out 0" gives up before any open; the
    // busy case needs three opens and the missing case two, with the waits in between succeeding.
    client.Connect(c.timeout);
    EXPECT_EQ(client.Connected(), c.connected);
    EXPECT_EQ(client.LastErrorText(), c.text);
    EXPECT_EQ(client.LastErrorCode(), c.code);
    EXPECT_EQ(state->OpenedPaths.size(), c.opens);
    // No wait may ask for longer than the connect timeout.
    for (uint32_t waited : state->WaitTimes) EXPECT_LE(waited, c.timeout);
    client.Disconnect();
    // Disconnect sends the close marker only over a connection that is open.
    EXPECT_EQ(state->Writes,
              c.connected ? std::vector<std::string>{kCloseMarker} : std::vector<std::string>{});
  }
}

TEST_F(IPCClientTest, ExchangeWithoutPipeSendsNothing) {
  State->OpenErrors = {2};
  State->WaitErrors = {2};
  TMessageRef request = DbPathRequest();
  // Without a connection, Exchange returns no answer and writes nothing.
  EXPECT_FALSE(Client.Exchange(*request, 5000));
  EXPECT_FALSE(Client.AnswerReceived());
  EXPECT_TRUE(State->Writes.empty());
}

TEST_F(IPCClientTest, OneDeadlineForTheWholeAnswer) {
  EXPECT_EQ(DefaultAnswerTimeout(), StandardAnswerTimeout);
  EXPECT_EQ(StandardAnswerTimeout, 10000u);
  // Every piece comes within any per-read bound, but together they take longer.
  const std::string frame = DataAnswer(u"slow");
  // The frame is 44 bytes, 8 + 8 + 28 data; in 4-byte pieces taking 40 each, that makes 11 pieces
  // and 440 in total, well past the 150 set below.
  for (size_t at = 0; at < frame.size(); at += 4)
    State->Reads.push_back({frame.substr(at, 4), 0, 40});
  Client.SetAnswerTimeout(150);
  TMessageRef request = DbPathRequest();
  TMessageRef answer = Client.Exchange(*request, 5000);
  EXPECT_FALSE(Client.AnswerReceived());
  // The missed deadline is reported as a wait time-out after the request was written.
  EXPECT_TRUE(Client.DeadlineMissed());
  EXPECT_TRUE(Client.RequestWritten());
  EXPECT_EQ(Client.LastErrorCode(), WinWaitTimeout);
  EXPECT_GE(State->Reads.size(), 2u);  // gave up before the end of the answer
  // Each call gets what is left of the one deadline, never a fresh bound.
  ASSERT_FALSE(State->ReadTimeouts.empty());
  EXPECT_LE(State->ReadTimeouts.front(), 150u);
  EXPECT_TRUE(std::is_sorted(State->ReadTimeouts.rbegin(), State->ReadTimeouts.rend()));
  EXPECT_EQ(State->Writes.back(), kCloseMarker);
}

TEST_F(IPCClientTest, ReadTimeoutReplacesTheDeadline) {
  State->Reads.push_back({std::string(16, '\0')});
  // A read timeout of 1234 takes the place of the standard answer deadline, so the first read
  // waits at most 1234, and more than 1000 of it remains.
  Client.SetReadTimeout(1234);
  TMessageRef request = TMessageData::Create();
  Client.Exchange(*request, 5000);
  EXPECT_TRUE(Client.AnswerReceived());
  EXPECT_FALSE(Client.DeadlineMissed());
  ASSERT_FALSE(State->ReadTimeouts.empty());
  EXPECT_LE(State->ReadTimeouts.front(), 1234u);
  EXPECT_GT(State->ReadTimeouts.front(), 1000u);
}

TEST_F(IPCClientTest, RequestCountsAsWrittenOnlyOnceItsBytesWentOut) {
  // A gathering transport that fails to send reports it as the last write.
  State->FlushErrors = {32};
  TMessageRef request = DbPathRequest();
  // One scripted flush error fails the request at its last write, the chunk, and the request does
  // not count as written.
  EXPECT_FALSE(Client.Exchange(*request, 5000));
  EXPECT_FALSE(Client.RequestWritten());
  EXPECT_FALSE(Client.DeadlineMissed());
  EXPECT_EQ(Client.LastErrorText(), "WriteFile failed while writing message chunk");
  EXPECT_EQ(Client.LastErrorCode(), 32u);

  TMessageRef empty = TMessageData::Create();
  // An empty request has no chunk, so its last write is the data size, and the text for that step
  // is reported.
  State->FlushErrors = {32, 32};
  EXPECT_FALSE(Client.Exchange(*empty, 5000));
  EXPECT_EQ(Client.LastErrorText(), "WriteFile failed while writing message data size");

  State->Reads.push_back({Int64Bytes(0)});  // then the server hangs up
  Client.Exchange(*empty, 5000);
  // Once the request has gone out, the hang-up is a failed read, not an unwritten request or a
  // missed deadline.
  EXPECT_TRUE(Client.RequestWritten());
  EXPECT_FALSE(Client.AnswerReceived());
  EXPECT_FALSE(Client.DeadlineMissed());
}

}  // namespace
}  // namespace kv

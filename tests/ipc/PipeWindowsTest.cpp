// The client against real named pipes: a server thread in the test records
// every byte that arrives and plays a scripted answer.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "IpcTestSupport.h"
#include "ipc/IPCClient.h"
#include "ipc/MessageData.h"
#include "ipc/PipeWindows.h"
#include "util/CodePage.h"

#include <windows.h>

namespace kv {
namespace {

using test::Int64Bytes;

const std::string kCloseMarker(8, '\xFF');

std::string UniqueName() {
  static std::atomic<int> counter{0};
  return "kvtest-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
}

std::wstring WidePipePath(const std::string& name) {
  const std::string path = "\\\\.\\pipe\\" + name;
  return std::wstring(path.begin(), path.end());
}

// One server instance on its own thread: takes one client, sends the answer
// after the first request has arrived whole (or never), and records all bytes
// until the client closes. The pipe carries messages, so each of the client's
// writes arrives as one read and its size is recorded.
class TPipeServer {
 public:
  TPipeServer(std::string name, std::string answer, bool answer_ = true)
      : Name(std::move(name)), Answer(std::move(answer)), Answers(answer_) {
    Pipe = CreateNamedPipeW(WidePipePath(Name).c_str(), PIPE_ACCESS_DUPLEX,
                            PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 65536, 65536,
                            0, nullptr);
    Thread = std::thread([this] { Run(); });
  }
  ~TPipeServer() {
    if (Thread.joinable()) {
      Stop = true;
      // Unblocks a server still waiting for its client.
      HANDLE poke = CreateFileW(WidePipePath(Name).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                nullptr, OPEN_EXISTING, 0, nullptr);
      if (poke != INVALID_HANDLE_VALUE) CloseHandle(poke);
      Thread.join();
    }
    CloseHandle(Pipe);
  }
  bool Created() const { return Pipe != INVALID_HANDLE_VALUE; }
  // Everything received, once the client has gone.
  std::string Received() {
    if (Thread.joinable()) Thread.join();
    return Bytes;
  }
  // The size of each write of the client, once it has gone.
  std::vector<size_t> Writes() {
    if (Thread.joinable()) Thread.join();
    return Sizes;
  }

 private:
  void Run() {
    if (!ConnectNamedPipe(Pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
    if (Stop) return;
    char buffer[70000];
    bool answered = false;
    for (;;) {
      DWORD n = 0;
      if (!ReadFile(Pipe, buffer, sizeof buffer, &n, nullptr) || n == 0) break;
      Bytes.append(buffer, n);
      Sizes.push_back(n);
      if (!answered && Answers && RequestComplete()) {
        DWORD written = 0;
        WriteFile(Pipe, Answer.data(), static_cast<DWORD>(Answer.size()), &written, nullptr);
        answered = true;
      }
    }
    DisconnectNamedPipe(Pipe);
  }

  bool RequestComplete() const {
    auto at = [&](size_t offset) {
      int64_t v = 0;
      for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(Bytes[offset + i]);
      return v;
    };
    if (Bytes.size() < 8) return false;
    const size_t idEnd = 8 + static_cast<size_t>(at(0));
    if (Bytes.size() < idEnd + 8) return false;
    return Bytes.size() >= idEnd + 8 + static_cast<size_t>(at(idEnd));
  }

  std::string Name, Answer;
  bool Answers;
  HANDLE Pipe = INVALID_HANDLE_VALUE;
  std::atomic<bool> Stop{false};
  std::string Bytes;
  std::vector<size_t> Sizes;
  std::thread Thread;
};

TMessageRef DbPathRequest() {
  TMessageRef request = TMessageData::Create();
  request->Data().WriteWideString(u"COMMAND", u"DBPATH");
  request->Data().WriteInteger(u"INDEX", -1);
  request->Data().WriteBoolean(u"SYNC", true);
  return request;
}

TEST(PipeWindows, RequestBytesAnswerAndCloseMarkerOnARealPipe) {
  const std::string name = UniqueName();
  TMessageRef answer = TMessageData::Create();
  answer->SetID("ID");
  answer->Data().WriteWideString(u"DATA", u"C:\\KV\\");
  TPipeServer server(name, MessageToBytes(*answer));
  ASSERT_TRUE(server.Created());

  TIPCClient client;
  client.SetServerName(name);
  TMessageRef request = DbPathRequest();
  const std::string expected = MessageToBytes(*request) + kCloseMarker;
  TMessageRef got = client.Exchange(*request, 5000);
  ASSERT_TRUE(got) << client.LastErrorText() << " " << client.LastErrorCode();
  EXPECT_TRUE(client.AnswerReceived());
  EXPECT_EQ(got->GetID(), "ID");
  EXPECT_EQ(got->Data().ReadWideString(u"DATA"), u"C:\\KV\\");
  EXPECT_EQ(server.Received(), expected);
}

TEST(PipeWindows, LargeDataCrossesInBothDirections) {
  // 65536 + 65536 + 1 bytes each way: three chunks out, three reads in.
  const std::string name = UniqueName();
  TMessageRef answer = TMessageData::Create();
  answer->Data().Stream().Write(std::string(2 * 65536 + 1, 'y'));
  TPipeServer server(name, MessageToBytes(*answer));
  ASSERT_TRUE(server.Created());

  TMessageRef request = TMessageData::Create();
  request->Data().Stream().Write(std::string(2 * 65536 + 1, 'z'));
  TIPCClient client;
  client.SetServerName(name);
  TMessageRef got = client.Exchange(*request, 5000);
  ASSERT_TRUE(got) << client.LastErrorText();
  ASSERT_TRUE(client.AnswerReceived()) << client.LastErrorText() << " " << client.LastErrorCode();
  EXPECT_EQ(got->Data().Stream().Size(), 2 * 65536 + 1);
  const std::string received = server.Received();
  EXPECT_EQ(received, Int64Bytes(0) + Int64Bytes(2 * 65536 + 1) + std::string(2 * 65536 + 1, 'z') +
                          kCloseMarker);
  EXPECT_EQ(server.Writes(), (std::vector<size_t>{8, 8, 65536, 65536, 1, 8}));
}

TEST(PipeWindows, NoServerIsError2AndATimeOutOf0Is258) {
  TIPCClient client;
  client.SetServerName(UniqueName());
  client.Connect(1000);
  EXPECT_FALSE(client.Connected());
  // The wait fails at once: no attempt after it.
  EXPECT_EQ(client.LastErrorCode(), 2u);
  EXPECT_EQ(client.LastErrorText(), "WaitNamedPipe failed while wating for the pipe");
  client.Connect(0);
  EXPECT_EQ(client.LastErrorCode(), 258u);
  EXPECT_EQ(client.LastErrorText(), "IPC client failed with WAIT timeout");
}

TEST(PipeWindows, BusyServerEndsInTheConnectTimeOut) {
  const std::string name = UniqueName();
  TPipeServer server(name, "", false);
  ASSERT_TRUE(server.Created());
  TIPCClient first;
  first.SetServerName(name);
  first.Connect(2000);
  ASSERT_TRUE(first.Connected()) << first.LastErrorCode();

  // The only instance is taken: the second client waits for the rest of its
  // time-out, and the failed wait ends the connect with the system's error.
  TIPCClient second;
  second.SetServerName(name);
  const ULONGLONG start = GetTickCount64();
  second.Connect(300);
  EXPECT_FALSE(second.Connected());
  EXPECT_EQ(second.LastErrorText(), "WaitNamedPipe failed while wating for the pipe");
  EXPECT_EQ(second.LastErrorCode(), static_cast<uint32_t>(ERROR_SEM_TIMEOUT));
  EXPECT_GE(GetTickCount64() - start, 250u);
  first.Disconnect();
}

TEST(PipeWindows, SilentServerCostsOneDeadline) {
  const std::string name = UniqueName();
  TPipeServer server(name, "", false);
  ASSERT_TRUE(server.Created());
  TIPCClient client;
  client.SetServerName(name);
  client.SetReadTimeout(300);
  client.Connect(2000);
  ASSERT_TRUE(client.Connected());
  TMessageRef request = DbPathRequest();
  client.SendRequest(*request);
  EXPECT_FALSE(client.AnswerReceived());
  EXPECT_EQ(client.LastErrorCode(), 258u) << client.LastErrorText();
  client.Disconnect();
}

TEST(PipeWindows, ServerOfAnotherUserIsRefused) {
  // Wine runs every process as one user: the owner of the server's token is
  // made another user's through the seam.
  const std::string name = UniqueName();
  TPipeServer server(name, "", false);
  ASSERT_TRUE(server.Created());
  ASSERT_FALSE(OwnUserSid().empty());
  uint32_t askedFor = 0;
  TWindowsPipeSeam seam;
  seam.ProcessUser = [&](uint32_t pid, std::string& sid) {
    askedFor = pid;
    sid = "S-1-5-21-1-2-3-1001";
    return true;
  };
  TScopedWindowsPipeSeam scoped(seam);
  TIPCClient client;
  client.SetServerName(name);
  client.Connect(1000);
  EXPECT_FALSE(client.Connected());
  EXPECT_EQ(client.LastErrorCode(), 5u);
  // The server of this pipe is this very process.
  EXPECT_EQ(askedFor, GetCurrentProcessId());
}

TEST(PipeWindows, OnlyLocalSafeNamesAreOpened) {
  std::unique_ptr<IPipeTransport> transport = CreatePlatformPipeTransport();
  uint32_t error = 0;
  for (const auto& [path, code] : std::vector<std::pair<std::string, uint32_t>>{
           {"\\\\.\\pipe\\", 2}, {"\\\\host\\pipe\\x", 53}, {"\\\\.\\pipe\\a\\..\\b", 123}}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(transport->Open(path, error), nullptr);
    EXPECT_EQ(error, code);
  }
}

}  // namespace
}  // namespace kv

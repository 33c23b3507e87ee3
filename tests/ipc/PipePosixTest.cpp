/*
 * Tests the POSIX pipe transport and the client inside a private temporary folder for each test.
 * Paths in Windows pipe form that are unsafe, name another machine or have no name are refused by
 * both Open and Wait, each with its own error code. With no server, whether no socket file exists
 * or one is bound but nobody listens, the client tries to connect exactly once and fails at once
 * with code 2 instead of waiting out its timeout.
 */
#include "ipc/PipePosix.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "IpcTestSupport.h"
#include "ipc/IPCClient.h"
#include "ipc/PipeTransport.h"

namespace kv {
namespace {

class PipePosixTest : public ::testing::Test {
 protected:
  // Created before each test, so socket paths land in that test's own folder.
  test::TPrivateTempFolder Temp;
};

TEST_F(PipePosixTest, UnsafeOrForeignNamesAreRefused) {
  // The NUL case is built with an explicit length of 11 so the zero byte stays inside the string
  // instead of ending it.
  struct Case {
    const char* name;
    std::string path;
    uint32_t error;
  } cases[] = {
      {"slash", "\\\\.\\pipe\\a/b", WinErrorInvalidName},
      {"parent", "\\\\.\\pipe\\..", WinErrorInvalidName},
      {"dots inside", "\\\\.\\pipe\\a..b", WinErrorInvalidName},
      {"NUL", std::string("\\\\.\\pipe\\a\0b", 11), WinErrorInvalidName},
      {"other machine", "\\\\host\\pipe\\KV", WinErrorBadNetPath},
      {"no name", "\\\\.\\pipe\\", WinErrorFileNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto transport = CreatePlatformPipeTransport();
    uint32_t error = 0;
    EXPECT_EQ(transport->Open(c.path, error), nullptr);
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(transport->Wait(c.path, 10, error));
    EXPECT_EQ(error, c.error);
  }
}

TEST_F(PipePosixTest, NoServerFailsAtOnceWithCode2) {
  struct Case {
    const char* name;
    bool staleSocket;
  } cases[] = {{"no socket", false}, {"socket without listener", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.staleSocket) {
      // Bound at the path the transport uses for "KV" and closed without listen, leaving a socket
      // file with no listener behind.
      const std::string path = PosixPipeSocketPath("KV");
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strcpy(address.sun_path, path.c_str());
      ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      ::close(fd);  // the file stays, nobody listens
    }
    int connects = 0;
    TPosixSocketSeam seam;
    // The seam only counts calls and passes them to the real connect.
    seam.Connect = [&](int fd, const sockaddr* address, socklen_t length) {
      ++connects;
      return ::connect(fd, address, length);
    };
    TScopedPosixSocketSeam scoped(seam);
    TIPCClient client;
    client.SetServerName("KV");
    client.Connect(5000);
    EXPECT_EQ(connects, 1);  // one try, no waiting loop
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(client.LastErrorText(), "WaitNamedPipe failed while wating for the pipe");
    EXPECT_EQ(client.LastErrorCode(), 2u);
  }
}

}  // namespace
}  // namespace kv

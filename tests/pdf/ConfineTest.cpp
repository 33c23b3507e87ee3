// The reader's file confinement (Landlock): a child of the test confines
// itself to reading a few paths and tries to open others. Skipped where the
// kernel offers no Landlock.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pdf/reader/Landlock.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

struct TOpen {
  const char* Name;
  std::string Path;
  int Flags;
  bool Allowed;
};

// Opens each path in a confined child; what it found, one character per
// path: 'y' opened, 'n' refused (EACCES), '?' anything else.
std::string OpenConfined(const std::vector<std::string>& folders,
                         const std::vector<std::string>& files, const std::vector<TOpen>& opens,
                         std::string& why) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    std::string seen;
    if (!landlock::ConfineToReading(folders, files, seen)) {
      seen = "!" + seen;
    } else {
      for (const TOpen& open : opens) {
        const int fd = ::open(open.Path.c_str(), open.Flags | O_CLOEXEC | O_NONBLOCK, 0600);
        seen += fd >= 0 ? 'y' : errno == EACCES ? 'n' : '?';
        if (fd >= 0) ::close(fd);
      }
    }
    (void)!::write(pipeFds[1], seen.data(), seen.size());
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string seen;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    seen.append(buffer, static_cast<size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!seen.empty() && seen[0] == '!') {
    why = seen.substr(1);
    return {};
  }
  return seen;
}

TEST(ReaderConfinement, OnlyTheNamedPathsCanBeRead) {
  if (landlock::Abi() == 0) GTEST_SKIP() << "the kernel offers no Landlock";
  char pattern[] = "/tmp/kvconfine-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  fs::create_directories(dir / "data" / "sub");
  fs::create_directories(dir / "folder-as-pdf");
  for (const fs::path& file : {dir / "data" / "sub" / "table", dir / "order.pdf", dir / "other.pdf",
                               dir / "folder-as-pdf" / "inside"})
    std::ofstream(file) << "x";
  ASSERT_EQ(::mkfifo((dir / "pipe.pdf").c_str(), 0600), 0);

  const std::vector<std::string> folders = {(dir / "data").string(), (dir / "missing").string()};
  // A folder or FIFO where a file belongs gets no rule.
  const std::vector<std::string> files = {(dir / "order.pdf").string(), (dir / "pipe.pdf").string(),
                                          (dir / "folder-as-pdf").string(), "/proc/self/statm"};
  const std::vector<TOpen> opens = {
      {"data beneath a folder", (dir / "data" / "sub" / "table").string(), O_RDONLY, true},
      {"the folder itself", (dir / "data").string(), O_RDONLY | O_DIRECTORY, true},
      {"the PDF", (dir / "order.pdf").string(), O_RDONLY, true},
      {"the process's memory figures", "/proc/self/statm", O_RDONLY, true},
      {"a file beside the PDF", (dir / "other.pdf").string(), O_RDONLY, false},
      {"a FIFO named as the PDF", (dir / "pipe.pdf").string(), O_RDONLY, false},
      {"beneath a folder named as the PDF", (dir / "folder-as-pdf" / "inside").string(), O_RDONLY,
       false},
      {"the system's files", "/etc/passwd", O_RDONLY, false},
      {"writing the PDF", (dir / "order.pdf").string(), O_WRONLY, false},
      {"a new file in a data folder", (dir / "data" / "new").string(), O_WRONLY | O_CREAT, false},
  };
  std::string why;
  const std::string seen = OpenConfined(folders, files, opens, why);
  ASSERT_EQ(seen.size(), opens.size()) << why;
  for (size_t i = 0; i < opens.size(); ++i)
    EXPECT_EQ(seen[i], opens[i].Allowed ? 'y' : 'n') << opens[i].Name << ": " << opens[i].Path;
  EXPECT_FALSE(fs::exists(dir / "data" / "new"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kv

// The reader process: what only a separate process gives. It cannot open a
// file, a socket or a program once set up; it is ended inside one huge page
// by a cancel, the time budget or the memory limit; a reader that dies
// mid-load costs the pages not yet read and nothing else; no reader process
// stays behind.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "parser/UPDFParser.h"
#include "pdf/PdfStopText.h"
#include "util/CodePage.h"

extern char** environ;

namespace kv {
namespace {

std::string Fixture(const std::string& name) {
  return std::string(KV_PARSER_FIXTURES) + "/" + name;
}

// The reader processes that are children of this process.
std::vector<pid_t> ReaderChildren() {
  std::vector<pid_t> readers;
  DIR* proc = ::opendir("/proc");
  if (!proc) return readers;
  while (dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;  // processes only
    std::ifstream statFile(std::string("/proc/") + entry->d_name + "/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    // "pid (comm) state ppid ..."
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || stat.find("(pdfkonv-reader)") == std::string::npos) continue;
    long ppid = 0;
    const char* at = stat.data() + close + 4;  // past ") S "
    std::from_chars(at, stat.data() + stat.size(), ppid);
    if (ppid == ::getpid()) readers.push_back(static_cast<pid_t>(std::stol(entry->d_name)));
  }
  ::closedir(proc);
  return readers;
}

std::string Ansi(const std::u16string& text) {
  return WideToAnsi(text);
}

TEST(ReaderProcess, RestrictedReaderCannotOpenConnectOrExecute) {
  const std::string out = testing::TempDir() + "sandbox.out";
  std::vector<std::string> args = {KV_READER_PATH, "--sandbox-probe", Fixture("form.pdf")};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream in(out);
  const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(said, "open EPERM\nsocket EPERM\nexecve EPERM\n");
}

// A reader killed by a signal after two pages: those pages stay, the message
// says what happened, the next load starts a new reader.
TEST(ReaderProcess, ReaderKilledMidLoadKeepsThePagesRead) {
  SetProcessCodePage(CP_WINDOWS_1252);
  TPDFParser parser;
  parser.TimeLimitSeconds = 0;
  parser.TextWorkers = 1;
  int arrived = 0;
  parser.PageArrived = [&arrived](int pageNumber, int, const std::string&) {
    arrived = pageNumber;
    if (pageNumber == 2)
      for (pid_t reader : ReaderChildren()) ::kill(reader, SIGSEGV);
  };
  parser.LoadDocument(Fixture("slow.pdf"));
  EXPECT_TRUE(parser.DocumentOpened);
  EXPECT_TRUE(parser.TextStopped);
  EXPECT_EQ(parser.LoadError, Ansi(ReaderEndedText));
  EXPECT_GE(arrived, 2);
  EXPECT_LT(arrived, 40);
  EXPECT_TRUE(ReaderChildren().empty());

  parser.PageArrived = nullptr;
  parser.LoadDocument(Fixture("twopages.pdf"));
  EXPECT_FALSE(parser.TextStopped);
  EXPECT_EQ(parser.LoadError, "");
}

// A reader started ahead of the load: the load with the same document and
// bounds takes it (no second reader, the same text); one nobody took, or
// whose bounds differ from the load's, ends with its owner.
TEST(ReaderProcess, PrestartedReaderIsTakenOrEnded) {
  SetProcessCodePage(CP_WINDOWS_1252);
  const std::string path = Fixture("twopages.pdf");
  TPDFParser plain;
  plain.LoadDocument(path);
  ASSERT_EQ(plain.LoadError, "");

  {
    TPrestartedReader ahead(AnsiToWide(path), TPDFParser::DefaultReadLimits());
    ASSERT_TRUE(TPrestartedReader::Waiting());
    const std::vector<pid_t> started = ReaderChildren();
    ASSERT_EQ(started.size(), 1u);
    TPDFParser parser;
    std::vector<pid_t> during;
    parser.PageArrived = [&during](int, int, const std::string&) { during = ReaderChildren(); };
    parser.LoadDocument(path);
    EXPECT_FALSE(TPrestartedReader::Waiting());
    EXPECT_EQ(during, started);  // the load's reader is the one started ahead
    EXPECT_EQ(parser.TextLines.Text(), plain.TextLines.Text());
    EXPECT_EQ(parser.LoadError, "");
  }
  EXPECT_TRUE(ReaderChildren().empty());

  for (const bool load : {false, true}) {
    SCOPED_TRACE(load);
    {
      TPrestartedReader ahead(AnsiToWide(path), TPDFParser::DefaultReadLimits());
      if (load) {
        TPDFParser other;
        other.TextWorkers = TPDFParser::DefaultTextWorkers() + 1;  // other bounds
        other.LoadDocument(path);
        EXPECT_EQ(other.TextLines.Text(), plain.TextLines.Text());
      }
      EXPECT_TRUE(TPrestartedReader::Waiting());
      EXPECT_EQ(ReaderChildren().size(), 1u);
    }
    EXPECT_FALSE(TPrestartedReader::Waiting());
    EXPECT_TRUE(ReaderChildren().empty());
  }
}

// Inside one page whose single operator inflates a string of 1.5 GiB, poppler
// never looks at a flag: the reader is killed, long before it would end.
TEST(ReaderProcess, EndedInsideOneHugePage) {
  SetProcessCodePage(CP_WINDOWS_1252);
  struct Case {
    const char* Name;
    double TimeLimit;
    long long MemoryMiB;
    int Workers;
    bool Cancel;
    std::u16string Message;
  } cases[] = {
      {"cancel", 0, 0, 1, true, CancelledAfterText(0, 1)},
      {"time budget", 1, 0, 1, false, TimeStopText(1, 1, 1)},
      {"memory limit, 16 threads", 0, 256, 16, false, MemoryStopText(1, 1, 256LL << 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TPDFParser parser;
    parser.TimeLimitSeconds = c.TimeLimit;
    parser.MemoryLimitMiB = c.MemoryMiB;
    parser.TextWorkers = c.Workers;
    std::thread canceller([&parser, &c] {
      if (!c.Cancel) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      parser.CancelRequested = true;
    });
    // The page alone takes minutes without the kill: the message says which
    // bound ended it.
    parser.LoadDocument(Fixture("bomb-page.pdf"));
    canceller.join();
    EXPECT_TRUE(parser.DocumentOpened);
    EXPECT_TRUE(parser.TextStopped);
    EXPECT_EQ(parser.LoadError, Ansi(c.Message));
    EXPECT_TRUE(ReaderChildren().empty());
  }
}

// What the caller holds of the document counts with the reader's memory: a
// caller past the limit ends the reader as the reader's own memory would,
// and keeps the pages it had.
TEST(ReaderProcess, WhatTheCallerHoldsCountsAgainstTheLimit) {
  SetProcessCodePage(CP_WINDOWS_1252);
  TPDFParser parser;
  parser.TimeLimitSeconds = 0;
  parser.TextWorkers = 1;
  parser.MemoryLimitMiB = 512;
  int arrived = 0;
  parser.PageArrived = [&](int pageNumber, int, const std::string&) {
    arrived = pageNumber;
    if (pageNumber == 2) parser.HeldBytes += 600LL << 20;
  };
  parser.LoadDocument(Fixture("slow.pdf"));
  EXPECT_TRUE(parser.DocumentOpened);
  EXPECT_TRUE(parser.TextStopped);
  EXPECT_EQ(parser.LoadError.rfind("Der Seitentext endet vor Seite ", 0), 0u) << parser.LoadError;
  EXPECT_NE(parser.LoadError.find("512 MiB"), std::string::npos) << parser.LoadError;
  EXPECT_GE(arrived, 2);
  EXPECT_TRUE(ReaderChildren().empty());
}

// Sixteen page threads need their stacks and arenas, not the limit.
TEST(ReaderProcess, SixteenThreadsStayWithinTheDefaultMemoryLimit) {
  SetProcessCodePage(CP_WINDOWS_1252);
  TPDFParser parser;
  parser.TextWorkers = 16;
  parser.TimeLimitSeconds = 0;
  parser.LoadDocument(Fixture("slow.pdf"));
  EXPECT_FALSE(parser.TextStopped);
  EXPECT_EQ(parser.LoadError, "");
  EXPECT_GT(parser.TextLines.Count(), 40 * 100);
}

}  // namespace
}  // namespace kv

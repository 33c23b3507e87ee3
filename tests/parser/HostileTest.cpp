// Hostile and damaged PDFs through the real pdfkonv: each run's peak memory
// (from the child's own resource usage, with a wide margin), its warning and
// its exit code. Then the bounds of the page text through the parser.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "parser/UPDFParser.h"
#include "util/CodePage.h"

extern char** environ;

namespace kv {
namespace {

std::string Fixture(const std::string& name) {
  return std::string(KV_PARSER_FIXTURES) + "/" + name;
}

struct TRun {
  int Code = -1;
  std::string Out;
  std::string Err;
  long PeakMiB = 0;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs pdfkonv with the arguments and extra environment entries.
TRun Pdfkonv(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
  const std::string out = testing::TempDir() + "hostile.out";
  const std::string err = testing::TempDir() + "hostile.err";
  args.insert(args.begin(), KV_PDFKONV);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText(env);
  for (char** e = environ; *e; ++e) envText.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& entry : envText) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  TRun run;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) return run;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.PeakMiB = usage.ru_maxrss / 1024;
  run.Out = ReadAll(out);
  run.Err = ReadAll(err);
  return run;
}

size_t Lines(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Each row was once a gigabyte, a freeze or a silent failure.
TEST(HostilePdf, BoundedWarnedAndHonestExitCodes) {
  const std::string longTitle(2000, 'p');
  struct Case {
    std::vector<std::string> Args;
    int Code;
    std::string ErrPart;  // empty: no message at all
    std::string OutPart;
    size_t OutLines;
  } cases[] = {
      // A 1 GiB value is cut at 4 MiB while it inflates.
      {{"fields", "bomb-value.pdf"}, 0, "ist l\xc3\xa4nger als 4 MiB", "Bombe=AAAA", 1},
      // The same kid a million times is listed once.
      {{"fields", "kids-repeated.pdf"}, 0, "", longTitle + "=v\n" + longTitle + ".k=v\n", 2},
      // ... and keeps poppler from walking it a million times for the page.
      {{"text", "kids-repeated.pdf"}, 0, "", "\r\nKinder\r\n", 2},
      // 100,000 levels: the first 200 are read, the rest reported.
      {{"fields", "kids-deep.pdf"}, 0, "tiefer als 200 Ebenen", "x=\nx.x=\n", 200},
      // Nesting deeper than poppler's parser keeps is reported the same way.
      {{"fields", "kids-direct.pdf"}, 0, "tiefer als 200 Ebenen", "\nDaneben=da\n", 201},
      {{"text", "broken-root.pdf"}, 1, "besch\xc3\xa4\x64igt", "", 0},
      {{"text", "no-pages.pdf"}, 1, "keine lesbaren Seiten", "", 0},
      {{"fields", "no-pages.pdf"}, 1, "keine lesbaren Seiten", "", 0},
      {{"fields", "nul.pdf"}, 0, "", "Name=Wert\n", 1},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.Args[0] + " " + c.Args[1]);
    c.Args[1] = Fixture(c.Args[1]);
    TRun run = Pdfkonv(c.Args);
    EXPECT_EQ(run.Code, c.Code) << run.Err;
    if (c.ErrPart.empty())
      EXPECT_EQ(run.Err, "");
    else
      EXPECT_NE(run.Err.find(c.ErrPart), std::string::npos) << run.Err;
    EXPECT_NE(run.Out.find(c.OutPart), std::string::npos) << run.Out.substr(0, 200);
    if (c.Args[0] == "fields") {
      EXPECT_EQ(Lines(run.Out), c.OutLines);
    }
    EXPECT_LE(run.Out.size(), (size_t{4} << 20) + 100);
    // A few tens of MiB are needed; a gigabyte was needed before.
    EXPECT_LT(run.PeakMiB, 400) << "peak memory";
  }
}

// A field tree read only in part gives no layout key: its assignment would
// belong to another form.
TEST(HostilePdf, PartFormGetsNoAssignmentKey) {
  SetProcessCodePage(CP_WINDOWS_1252);
  TPDFParser parser;
  parser.LoadDocument(Fixture("kids-deep.pdf"));
  EXPECT_EQ(parser.FormFields.Count(), 200);
  EXPECT_EQ(parser.AssignmentFileName, "");
  EXPECT_NE(parser.LoadError.find("tiefer als 200 Ebenen"), std::string::npos);
  parser.LoadDocument(Fixture("kids-repeated.pdf"));  // read whole: a key
  EXPECT_NE(parser.AssignmentFileName, "");
}

// Why a file did not open, for the window's one line.
TEST(HostilePdf, OpenFailureKinds) {
  const std::pair<const char*, TPdfOpenFailure> cases[] = {
      {"userpw.pdf", TPdfOpenFailure::Password},     {"truncated.pdf", TPdfOpenFailure::Damaged},
      {"broken-root.pdf", TPdfOpenFailure::Damaged}, {"notapdf.pdf", TPdfOpenFailure::NotPdf},
      {"fehlt.pdf", TPdfOpenFailure::NotFound},      {"form.pdf", TPdfOpenFailure::None},
  };
  TPDFParser parser;
  for (const auto& [name, failure] : cases) {
    SCOPED_TRACE(name);
    parser.LoadDocument(Fixture(name));
    EXPECT_EQ(parser.OpenFailure, failure);
  }
}

// The page that would take gigabytes ends the text after the pages before
// it, within the time budget; the message names the page and stays out of
// the text.
TEST(HostilePdf, PageTextStopsAtTheTimeLimit) {
  // With two threads the second page is laid out beside the first.
  for (const char* threads : {"PDFKONV_TEXT_THREADS=1", "PDFKONV_TEXT_THREADS=2"}) {
    for (bool byEnvironment : {false, true}) {
      SCOPED_TRACE(std::string(threads) + (byEnvironment ? " environment" : " option"));
      TRun run =
          byEnvironment
              ? Pdfkonv({"text", Fixture("bomb-text.pdf")}, {"PDFKONV_TIME_LIMIT=1", threads})
              : Pdfkonv({"--time-limit", "1", "text", Fixture("bomb-text.pdf")}, {threads});
      EXPECT_EQ(run.Code, 0);
      EXPECT_EQ(run.Out, "\r\nErste Seite\r\n");
      EXPECT_NE(run.Err.find("Der Seitentext endet vor Seite 2 von 2: das Zeitlimit von 1 s ist "
                             "\xc3\xbc"
                             "berschritten."),
                std::string::npos)
          << run.Err;
      EXPECT_LT(run.PeakMiB, 900) << "peak memory";
    }
  }
  EXPECT_EQ(
      Pdfkonv({"--time-limit", "1", "text", Fixture("nul.pdf")}, {"PDFKONV_TEXT_THREADS=x"}).Code,
      0);
  EXPECT_EQ(Pdfkonv({"--time-limit", "bald", "text", Fixture("nul.pdf")}).Code, 2);
}

TEST(HostilePdf, PageTextStopsAtTheMemoryBound) {
  SetProcessCodePage(CP_WINDOWS_1252);
  std::unique_ptr<IPdfEngine> engine = CreateInProcessPdfEngine();
  TPdfReadLimits limits;
  limits.TimeLimitSeconds = 0;
  limits.MemoryLimitBytes = 48 << 20;
  engine->SetReadLimits(limits);
  int document = engine->OpenDocument(Utf8ToUtf16(Fixture("bomb-text.pdf")), u"");
  ASSERT_NE(document, 0);
  EXPECT_EQ(Utf16ToUtf8(engine->PageText(document, 1, PageTextLayout)), "Erste Seite\r\n");
  EXPECT_FALSE(engine->TextStopped());
  EXPECT_EQ(engine->PageText(document, 2, PageTextLayout), u"");
  EXPECT_TRUE(engine->TextStopped());
  const std::string message =
      "Der Seitentext endet vor Seite 2 von 2: die Seite braucht mehr als 48 MiB Speicher.";
  EXPECT_EQ(Utf16ToUtf8(engine->LastError()), message);
  // Nothing more after a stop.
  EXPECT_EQ(engine->PageText(document, 1, PageTextLayout), u"");

  // The bound holds for the worker that lays out the second page while the
  // first is done beside it.
  for (int workers : {1, 2}) {
    SCOPED_TRACE(workers);
    engine = CreateInProcessPdfEngine();
    limits.TextWorkers = workers;
    engine->SetReadLimits(limits);
    document = engine->OpenDocument(Utf8ToUtf16(Fixture("bomb-text.pdf")), u"");
    std::vector<std::string> pages;
    engine->PagesText(document, PageTextLayout, [&pages](int, std::u16string text) {
      pages.push_back(Utf16ToUtf8(text));
      return true;
    });
    EXPECT_EQ(pages, std::vector<std::string>{"Erste Seite\r\n"});
    EXPECT_TRUE(engine->TextStopped());
    EXPECT_EQ(Utf16ToUtf8(engine->LastError()), message);
  }
}

// A cancel from another thread ends the load soon, with the pages read
// before it, however many threads read them; the next load starts afresh.
TEST(HostilePdf, CancelKeepsThePagesRead) {
  SetProcessCodePage(CP_WINDOWS_1252);
  // Every page is alike: a line break, then its lines.
  std::unique_ptr<IPdfEngine> engine = CreateDefaultPdfEngine();
  const std::u16string page =
      engine->PageText(engine->OpenDocument(Utf8ToUtf16(Fixture("slow.pdf")), u""), 1, 7);
  const auto pageLines = std::count(page.begin(), page.end(), u'\n');
  ASSERT_GT(pageLines, 100);

  for (int workers : {1, 2, 4}) {
    SCOPED_TRACE(workers);
    TPDFParser parser;
    parser.TimeLimitSeconds = 0;
    parser.TextWorkers = workers;
    std::thread canceller([&parser] {
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      parser.CancelRequested = true;
    });
    parser.LoadDocument(Fixture("slow.pdf"));
    canceller.join();
    EXPECT_TRUE(parser.DocumentOpened);
    EXPECT_TRUE(parser.TextStopped);
    EXPECT_TRUE(parser.LoadCancelled);
    int pages = 0;
    if (parser.LoadError != "Das Laden wurde abgebrochen, bevor die erste Seite gelesen war.") {
      EXPECT_EQ(std::sscanf(parser.LoadError.c_str(),
                            "Das Laden wurde nach Seite %d von 40 abgebrochen.", &pages),
                1)
          << parser.LoadError;
    }
    EXPECT_LT(pages, 40);
    // The pages complete in order, nothing of a page that was stopped nor
    // of a later page that was done.
    EXPECT_EQ(parser.TextLines.Count(), pages * (pageLines + 1));
    EXPECT_FALSE(parser.CancelRequested);

    parser.LoadDocument(Fixture("twopages.pdf"));
    EXPECT_FALSE(parser.TextStopped);
    EXPECT_EQ(parser.LoadError, "");
  }
}

}  // namespace
}  // namespace kv

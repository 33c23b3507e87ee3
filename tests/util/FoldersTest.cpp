/*
 * Tests the folder and file helpers: path rules for both path styles, folder creation through a
 * replaceable file-system seam, and, on POSIX, the real disk behaviour of the temporary work
 * folder, the retrying readers and the whole-file replacing save. A test replaces members of
 * TFileSystemSeam (Probe, MakeFolder, Open, Write, Sync, Rename, Sleep) by building a seam with
 * SeamWith and installing it with a TScopedFileSystemSeam for the enclosing scope. TempFolderTest
 * points TMPDIR at a private folder per process and swaps Sleep for a counter, so retry loops run
 * without waiting and their attempts can be counted. Failures are checked through the message and
 * ErrorCode of EInOutError.
 */
#include "util/Folders.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "util/Errors.h"

namespace kv {
namespace fs = std::filesystem;
namespace {

// The same cases for both path styles: the Windows form as written, the POSIX
// form with "/" and without the drive rules.
struct PathCase {
  // Label passed to SCOPED_TRACE, so a failure names the case even though both styles are checked
  // in one loop pass.
  const char* name;
  std::string windowsIn, windowsOut;
  std::string posixIn, posixOut;
};

// The drive rules only apply to the Windows style: "C" becomes "C:\\" there but "C/" for POSIX,
// "C:" stays drive-relative with no delimiter, and an empty path stays empty rather than turning
// into a root.
TEST(PathRules, AddPathDelimiter) {
  const PathCase cases[] = {
      {"drive letter", "C", "C:\\", "C", "C/"},
      {"drive", "C:", "C:", "/", "/"},
      {"folder", "C:\\tmp", "C:\\tmp\\", "/tmp", "/tmp/"},
      {"folder with delimiter", "C:\\tmp\\", "C:\\tmp\\", "/tmp/", "/tmp/"},
      {"relative", "x1", "x1\\", "x1", "x1/"},
      {"empty", "", "", "", ""},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AddPathDelimiter(c.windowsIn, TPathStyle::Windows), c.windowsOut);
    EXPECT_EQ(AddPathDelimiter(c.posixIn, TPathStyle::Posix), c.posixOut);
  }
}

TEST(PathRules, RemoveDelimiterAndParts) {
  // Only one trailing delimiter is stripped, so a doubled one leaves one behind, and a path
  // without one is returned unchanged.
  EXPECT_EQ(RemovePathDelimiter("C:\\tmp\\\\", TPathStyle::Windows), "C:\\tmp\\");
  EXPECT_EQ(RemovePathDelimiter("/tmp//", TPathStyle::Posix), "/tmp/");
  EXPECT_EQ(RemovePathDelimiter("/tmp", TPathStyle::Posix), "/tmp");
  // In a drive-relative name the folder part is the bare drive, and no delimiter is added to it.
  EXPECT_EQ(ExtractFilePath("C:a.txt", TPathStyle::Windows), "C:");
  EXPECT_EQ(ExtractFileName("C:\\x\\a.txt", TPathStyle::Windows), "a.txt");
  EXPECT_EQ(ExtractFilePath("/x/a.txt", TPathStyle::Posix), "/x/");
}

TEST(PathRules, NextNumberedName) {
  // The counter is passed by reference and incremented before use, so numbering starts at 1 and
  // continues across calls and styles: 0 gives [1], then [2], then [3]. The bracketed number goes
  // in front of the file name, after any folder part.
  int32_t counter = 0;
  EXPECT_EQ(NextNumberedName(counter, "C:\\tmp\\a.ani", TPathStyle::Windows), "C:\\tmp\\[1]a.ani");
  EXPECT_EQ(counter, 1);
  EXPECT_EQ(NextNumberedName(counter, "/tmp/a.ani", TPathStyle::Posix), "/tmp/[2]a.ani");
  EXPECT_EQ(NextNumberedName(counter, "a.ani", TPathStyle::Posix), "[3]a.ani");
}

// A file system in memory: a set of folders, and a log of what was created.
class FakeFolders {
 public:
  // Paths that Probe reports as folders; a path must match exactly, so "C:\\a" and "C:\\a\\" count
  // as different paths.
  std::set<std::string> Folders;
  // Every path passed to MakeFolder, in call order, so tests can check that parents are made
  // before children.
  std::vector<std::string> Created;

  // The lambdas capture this, so the FakeFolders object must outlive the installed seam; each test
  // declares it before the scoped seam, so it is destroyed after it.
  TFileSystemSeam Seam() {
    TFileSystemSeam seam;
    seam.Probe = [this](const std::string& path, bool& isFolder) {
      isFolder = Folders.count(path) > 0;
      return isFolder ? 0 : ENOENT;
    };
    // The mode is ignored and creation always succeeds; the path is also added to Folders, so
    // later probes see it.
    seam.MakeFolder = [this](const std::string& path, mode_t) {
      Created.push_back(path);
      Folders.insert(path);
      return 0;
    };
    return seam;
  }
};

TEST(ForceFolders, WindowsStyleCreatesParentsInOrder) {
  FakeFolders fake;
  TScopedFileSystemSeam seam(fake.Seam());
  // With no folder known, each level is made from the top down; the drive "C:" itself is never
  // passed to MakeFolder.
  EXPECT_TRUE(ForceFolders("C:\\a\\b\\c", TPathStyle::Windows));
  EXPECT_EQ(fake.Created, (std::vector<std::string>{"C:\\a", "C:\\a\\b", "C:\\a\\b\\c"}));
  fake.Created.clear();
  // The trailing delimiter is dropped before probing, and every level now exists, so nothing is
  // created.
  EXPECT_TRUE(ForceFolders("C:\\a\\b\\", TPathStyle::Windows));
  EXPECT_TRUE(fake.Created.empty());
  // Only the folder part of the file path is made, never the file name.
  ForceFileFolder("C:\\d\\e.txt", TPathStyle::Windows);
  EXPECT_EQ(fake.Created, std::vector<std::string>{"C:\\d"});
  fake.Created.clear();
  ForceFileFolder("C:\\e.txt", TPathStyle::Windows);  // a drive root counts as existing
  EXPECT_TRUE(fake.Created.empty());
}

// Neither "" nor a bare relative name has a parent that can be made: for both styles ForceFolders
// throws with code 3 before MakeFolder is called, which the final check on Created confirms.
TEST(ForceFolders, RaisesForEmptyParent) {
  FakeFolders fake;
  TScopedFileSystemSeam seam(fake.Seam());
  for (TPathStyle style : {TPathStyle::Windows, TPathStyle::Posix}) {
    for (const char* path : {"", "abc"}) {
      SCOPED_TRACE(path);
      try {
        ForceFolders(path, style);
        ADD_FAILURE() << "no error";
      } catch (const EInOutError& e) {
        EXPECT_STREQ(e.what(), "Verzeichnis kann nicht erstellt werden");
        EXPECT_EQ(e.ErrorCode, 3);
      }
    }
    // A bare file name has an empty folder part, so ForceFileFolder throws as well.
    EXPECT_THROW(ForceFileFolder("datei.txt", style), EInOutError);
  }
  EXPECT_TRUE(fake.Created.empty());
}

#ifndef _WIN32
// The POSIX folders on disk; FoldersWindowsTest.cpp has the Windows ones.
class TempFolderTest : public ::testing::Test {
 protected:
  // The folder is named after the process id and removed first, in case an earlier run left it.
  // XDG_RUNTIME_DIR is cleared because TempPath prefers it over TMPDIR (see the last lines of
  // SharedBaseGetsAFolderOfTheUsersOwn).
  void SetUp() override {
    Root = fs::temp_directory_path() / ("kvtest" + std::to_string(::getpid()));
    fs::remove_all(Root);
    fs::create_directories(Root);
    SavedTmp = Env("TMPDIR");
    SavedRuntime = Env("XDG_RUNTIME_DIR");
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", Root.c_str(), 1);
  }
  // Owner rights are given back to Root before removal, because one test leaves Root at mode
  // 01777.
  void TearDown() override {
    Restore("TMPDIR", SavedTmp);
    Restore("XDG_RUNTIME_DIR", SavedRuntime);
    fs::permissions(Root, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(Root);
  }
  // Returns nullopt for an unset variable, so Restore can unset it again instead of setting it to
  // an empty string.
  static std::optional<std::string> Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }
  static void Restore(const char* name, const std::optional<std::string>& value) {
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  std::string P(const std::string& rel) const { return (Root / rel).string(); }

  fs::path Root;
  std::optional<std::string> SavedTmp, SavedRuntime;
  // Counts calls to the seam's Sleep. It is declared before NoWait, so it is initialised before
  // the lambda can touch it.
  int Sleeps = 0;
  // As a member, this seam is in place for the whole of each test. Every retry wait is counted
  // instead of slept, and each wait must ask for exactly 100 ms.
  TScopedFileSystemSeam NoWait{
      SeamWith(&TFileSystemSeam::Sleep, [this](std::chrono::milliseconds ms) {
        EXPECT_EQ(ms.count(), 100);
        ++Sleeps;
      })};
};

// Reads the whole file in binary mode; a missing file gives an empty string, because the stream
// just fails.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(TempFolderTest, ForceFoldersPosix) {
  EXPECT_TRUE(ForceFolders(P("a/b/c/")));
  EXPECT_TRUE(FolderExists(P("a/b/c")));
  EXPECT_TRUE(ForceFolders("/"));
  std::ofstream(P("file")) << "x";
  // A regular file in the path makes creation fail with false, not an exception, unlike the
  // empty-parent case.
  EXPECT_FALSE(ForceFolders(P("file/sub")));  // cannot be created: false, no error
  EXPECT_FALSE(FolderExists(P("file")));
}

TEST_F(TempFolderTest, TempWorkFolderIsPrivate) {
  std::string work = TempWorkFolder("XCURSOR");
  // The name is appended below KVTempDir under TMPDIR, with a trailing delimiter.
  EXPECT_EQ(work, Root.string() + "/KVTempDir/XCURSOR/");
  EXPECT_TRUE(FolderExists(work));
  struct stat info {};
  ASSERT_EQ(::stat(P("KVTempDir").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(TempWorkFolder(), Root.string() + "/KVTempDir/");

  // Open to others: refused, never used.
  ::chmod(P("KVTempDir").c_str(), 0777);
  EXPECT_THROW(TempWorkFolder(), EInOutError);
  ::chmod(P("KVTempDir").c_str(), 0700);
  // Only root can give the folder to another owner; a base owned by anyone but the effective user
  // is refused too.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(P("KVTempDir").c_str(), 65534, 65534), 0);
    EXPECT_THROW(TempWorkFolder(), EInOutError);
  }
  // A link planted in its place is refused as well.
  fs::remove_all(P("KVTempDir"));
  fs::create_directory(P("elsewhere"));
  // The link target is owner-only, so it would pass the mode check by itself; the refusal comes
  // from the link.
  fs::permissions(P("elsewhere"), fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directory_symlink(P("elsewhere"), P("KVTempDir"));
  EXPECT_THROW(TempWorkFolder(), EInOutError);
}

// A base everyone may write to: the work folder lives in a folder of the
// user's own below it, so a folder planted there by someone else locks nobody
// out; one planted in the user's own name is refused, never used.
TEST_F(TempFolderTest, SharedBaseGetsAFolderOfTheUsersOwn) {
  // The per-user folder name is built from the effective uid, directly below the shared base.
  const std::string own = P("KV-" + std::to_string(::geteuid()));
  ::chmod(Root.c_str(), 01777);
  // As root, a KVTempDir owned by another user is planted in the shared base; it must not block
  // the work folder, which moves into the per-user folder.
  if (::geteuid() == 0) {
    fs::create_directory(P("KVTempDir"));
    ASSERT_EQ(::chown(P("KVTempDir").c_str(), 65534, 65534), 0);
  }
  // TempPath has no trailing delimiter here, while TempWorkFolder ends with one.
  EXPECT_EQ(TempPath(), own);
  EXPECT_EQ(TempWorkFolder(), own + "/KVTempDir/");
  struct stat info {};
  ASSERT_EQ(::stat(own.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  fs::remove_all(own);
  fs::create_directory(own);
  ::chmod(own.c_str(), 0777);
  // A per-user folder that others may write to is refused, not repaired.
  EXPECT_THROW(TempWorkFolder(), EInOutError);
  fs::remove_all(own);
  std::ofstream(own) << "x";
  // A regular file at the per-user name is refused as well.
  EXPECT_THROW(TempWorkFolder(), EInOutError);
  fs::remove(own);

  // Without TMPDIR the shared /tmp takes the same rule.
  ::unsetenv("TMPDIR");
  EXPECT_EQ(TempPath(), "/tmp/KV-" + std::to_string(::geteuid()));
  // A private runtime folder is used as it is.
  ::setenv("XDG_RUNTIME_DIR", Root.c_str(), 1);
  // The runtime folder wins over TMPDIR and gets no KV- subfolder, even though Root is still 01777
  // from the start of this test.
  EXPECT_EQ(TempPath(), Root.string());
}

TEST_F(TempFolderTest, BaseNameOutsideTheCodePageIsNotUsed) {
  // TempWorkFolder must throw when the base's name cannot be written in the process code page.
  const std::string odd = P("\xE6\x97\xA5");  // a CJK letter, in UTF-8
  fs::create_directory(odd);
  ::setenv("TMPDIR", odd.c_str(), 1);
  try {
    TempWorkFolder();
    ADD_FAILURE() << "used a folder the code page cannot name";
  } catch (const EInOutError& e) {
    EXPECT_NE(e.Message().find("nicht darstellbar"), std::string::npos) << e.what();
  }
  // Neither a folder named "?" in Root nor anything inside the unusable base was made, so the
  // refusal comes before any folder is created.
  EXPECT_FALSE(fs::exists(P("?")));
  EXPECT_TRUE(fs::is_empty(odd));
}

TEST_F(TempFolderTest, ClientRootFolder) {
  ::setenv("KV_COMMON_DOCUMENTS", Root.c_str(), 1);
  // On POSIX, KV_COMMON_DOCUMENTS gives the base; KV-ClientRoot/default is created below it and
  // returned with a trailing delimiter.
  EXPECT_EQ(ClientRootFolder(), Root.string() + "/KV-ClientRoot/default/");
  EXPECT_TRUE(FolderExists(P("KV-ClientRoot/default")));
  ::unsetenv("KV_COMMON_DOCUMENTS");
}

TEST_F(TempFolderTest, LoadListRetrying) {
  TStringList list;
  list.Add("alt");
  LoadListRetrying(list, P("fehlt.txt"));  // missing: untouched, no wait
  EXPECT_EQ(list.Strings, std::vector<std::string>{"alt"});
  EXPECT_EQ(Sleeps, 0);

  std::ofstream(P("liste.txt")) << "a=1\r\nB=2\nc\rd\r\n";
  // The list is replaced, not appended to ("alt" is gone). CRLF, a lone LF and a lone CR each end
  // a line.
  LoadListRetrying(list, P("liste.txt"));
  EXPECT_EQ(list.Strings, (std::vector<std::string>{"a=1", "B=2", "c", "d"}));
  // Name lookup ignores case, so "b" finds "B=2"; an unknown name gives an empty string.
  EXPECT_EQ(list.Values("b"), "2");
  EXPECT_EQ(list.Values("x"), "");
  // Text joins the lines with CRLF and ends the last one with CRLF too.
  EXPECT_EQ(list.Text(), "a=1\r\nB=2\r\nc\r\nd\r\n");
}

// Only a file another program holds is worth waiting for; every other
// failure reaches the caller on the first attempt.
TEST_F(TempFolderTest, RetriesOnlyWhileAFileIsHeld) {
  std::ofstream(P("liste.txt")) << "a\r\n";
  struct Case {
    const char* name;
    int error;
    // Expected calls to Open; the number of sleeps expected is one fewer, one between each pair of
    // attempts.
    int opens;
  } cases[] = {
      {"held by another program", EBUSY, 100},
      {"no permission", EACCES, 1},
      {"not permitted", EPERM, 1},
      {"missing on open", ENOENT, 1},
      {"too many open files", EMFILE, 1},
  };
  // EBUSY means 100 opens with 99 waits of 100 ms between them, about 9.9 s in real time; every
  // other error fails after one open with no wait.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int opens = 0;
    Sleeps = 0;
    // Sleeps is still counted under this seam, so a seam built by SeamWith keeps the NoWait Sleep
    // and only replaces Open. A failing Open returns the negated errno.
    TScopedFileSystemSeam failing(
        SeamWith(&TFileSystemSeam::Open, [&](const std::string&, int, mode_t) {
          ++opens;
          return -c.error;
        }));
    TStringList list;
    EXPECT_THROW(LoadListRetrying(list, P("liste.txt")), EInOutError);
    EXPECT_EQ(opens, c.opens);
    EXPECT_EQ(Sleeps, c.opens - 1);
    opens = 0;
    // The stream opener follows the same retry rule; Sleeps is not reset, so only the open count
    // is checked.
    EXPECT_THROW(OpenFileStreamRetrying(P("liste.txt"), fmOpenRead), EInOutError);
    EXPECT_EQ(opens, c.opens);
  }
  // Too big stays too big.
  std::ofstream(P("gross.txt")) << std::string(100, 'x');
  TStringList list;
  Sleeps = 0;
  // The third argument is a size limit, and a file over it fails at once with no wait; the limit
  // is inclusive, so 100 bytes pass with a limit of 100.
  EXPECT_THROW(LoadListRetrying(list, P("gross.txt"), 99), EInOutError);
  EXPECT_EQ(Sleeps, 0);
  LoadListRetrying(list, P("gross.txt"), 100);
  EXPECT_EQ(list.Count(), 1);
}

// A real file of mode 000: refused at once, never ten seconds of retries
// (root reads it, also at once).
TEST_F(TempFolderTest, UnreadableFileCostsNoRetries) {
  std::ofstream(P("geheim.txt")) << "a=1\r\n";
  ASSERT_EQ(::chmod(P("geheim.txt").c_str(), 0), 0);
  TStringList list;
  try {
    LoadListRetrying(list, P("geheim.txt"));
    // Reached only when the read succeeded, which only root may do.
    EXPECT_EQ(::geteuid(), 0u) << "read without permission";
  } catch (const EInOutError& e) {
    EXPECT_NE(e.Message().find("Keine Berechtigung"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Sleeps, 0);
}

TEST_F(TempFolderTest, SaveStreamRetryingFallsBackToNumberedNames) {
  std::string target = P("out/doc.json");
  // The missing folder "out" is created, and the name actually written is returned.
  EXPECT_EQ(SaveStreamRetrying("abc", target), target);
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "abc");
  EXPECT_EQ(Sleeps, 0);

  // The target is held by someone else: the next attempt writes "[1]doc.json".
  auto native = FileSystemSeam().Open;
  {
    // Only the target fails, with EBUSY; every other path goes to the real Open that was saved
    // before the seam was installed.
    TScopedFileSystemSeam locked(
        SeamWith(&TFileSystemSeam::Open, [&](const std::string& path, int flags, mode_t mode) {
          return path == target ? -EBUSY : native(path, flags, mode);
        }));
    EXPECT_EQ(SaveStreamRetrying("xyz", target), P("out/[1]doc.json"));
    // Unlike the reader's 100 attempts, the save waits once and then writes to the first numbered
    // name.
    EXPECT_EQ(Sleeps, 1);
  }

  // A link or FIFO planted at the name is neither followed nor waited for:
  // the bytes go to the next name at once.
  std::ofstream(P("victim.txt")) << "unangetastet";
  fs::create_symlink(P("victim.txt"), P("out/link.ani"));
  ASSERT_EQ(::mkfifo(P("out/fifo.ani").c_str(), 0600), 0);
  for (const char* name : {"link.ani", "fifo.ani"}) {
    SCOPED_TRACE(name);
    Sleeps = 0;
    EXPECT_EQ(SaveStreamRetrying("cursor", P("out/") + name), P("out/[1]") + name);
    EXPECT_EQ(ReadBytes(P("out/[1]") + name), "cursor");
    EXPECT_EQ(Sleeps, 0);
  }
  // The link's target keeps its bytes, and the link itself is left in place.
  EXPECT_EQ(ReadBytes(P("victim.txt")), "unangetastet");
  EXPECT_TRUE(fs::is_symlink(P("out/link.ani")));
}

TEST_F(TempFolderTest, OpenFileStreamRetrying) {
  {
    // The retrying opener makes the missing folder "neu"; the block closes the stream before the
    // file is opened again.
    auto stream = OpenFileStreamRetrying(P("neu/a.bin"), fmCreate);
    stream->Write("12345");
  }
  auto stream = OpenFileStreamRetrying(P("neu/a.bin"), fmOpenRead | fmShareDenyNone);
  EXPECT_EQ(stream->Size(), 5);
  EXPECT_EQ(stream->ReadAll(), "12345");
  try {
    // Opening a folder fails at once, with the cause in the message.
    OpenFileStreamRetrying(P("neu"), fmOpenRead);
    ADD_FAILURE() << "a folder opened as a file";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), "Datei " + P("neu") +
                               " kann nicht ge\xF6"
                               "ffnet werden: ein Ordner, keine Datei");
  }
  EXPECT_EQ(Sleeps, 0);  // a folder stays a folder: no retries
  try {
    // The plain TFileStream::Open makes no folders, so a missing one gives ENOENT.
    TFileStream::Open(P("fehlt/x.bin"), fmCreate);
    ADD_FAILURE() << "created without its folder";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), "Datei " + P("fehlt/x.bin") + " kann nicht erstellt werden");
    EXPECT_EQ(e.ErrorCode, ENOENT);
  }
}

// Only regular files are read: anything else is refused before it is opened,
// with the cause in the message, and at once even by the retrying readers.
TEST_F(TempFolderTest, ReadersTakeRegularFilesOnly) {
  ASSERT_EQ(::mkfifo(P("fifo").c_str(), 0600), 0);
  fs::create_directory(P("ordner"));
  // A link to a FIFO is followed and refused as a FIFO, while a link to a regular file opens.
  fs::create_symlink(P("fifo"), P("link-to-fifo"));
  std::ofstream(P("ok.txt")) << "a\r\n";
  fs::create_symlink(P("ok.txt"), P("link-to-file"));
  struct Case {
    const char* name;
    std::string path;
    const char* cause;  // nullptr: opens
    // ErrorCode expected on refusal; unused for the case that opens.
    int code;
  } cases[] = {
      {"FIFO", P("fifo"), "keine gew\xF6hnliche Datei (Ger\xE4t, FIFO oder Socket)", ENODEV},
      {"device", "/dev/zero", "keine gew\xF6hnliche Datei (Ger\xE4t, FIFO oder Socket)", ENODEV},
      {"link to a FIFO", P("link-to-fifo"),
       "keine gew\xF6hnliche Datei (Ger\xE4t, FIFO oder Socket)", ENODEV},
      {"folder", P("ordner"), "ein Ordner, keine Datei", EISDIR},
      {"missing", P("fehlt.txt"), "nicht gefunden", ENOENT},
      {"link to a file", P("link-to-file"), nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Read and read-write opens must refuse the same files in the same way.
    for (uint16_t mode : {fmOpenRead, fmOpenReadWrite}) {
      try {
        TFileStream::Open(c.path, mode);
        EXPECT_EQ(c.cause, nullptr);
      } catch (const EInOutError& e) {
        // ASSERT stops the test at the first refusal of a path that should have opened.
        ASSERT_NE(c.cause, nullptr) << e.what();
        EXPECT_EQ(e.Message(), "Datei " + c.path +
                                   " kann nicht ge\xF6"
                                   "ffnet werden: " +
                                   c.cause);
        EXPECT_EQ(e.ErrorCode, c.code);
      }
    }
  }
  TStringList list;
  // Even the retrying reader refuses a FIFO without waiting.
  EXPECT_THROW(LoadListRetrying(list, P("fifo")), EInOutError);
  EXPECT_EQ(Sleeps, 0);

  // No permission: the message says so.
  TScopedFileSystemSeam denied(
      SeamWith(&TFileSystemSeam::Open, [](const std::string&, int, mode_t) { return -EACCES; }));
  // With Open denied by the seam, the message ends with the permission cause.
  try {
    TFileStream::Open(P("ok.txt"), fmOpenRead);
    ADD_FAILURE() << "opened without permission";
  } catch (const EInOutError& e) {
    EXPECT_NE(e.Message().find(": Keine Berechtigung"), std::string::npos) << e.what();
  }
}

TEST_F(TempFolderTest, ReadAllIsBounded) {
  { std::ofstream(P("gross.bin")) << "x"; }
  // Sparse: the size is there without the bytes.
  ASSERT_EQ(::truncate(P("gross.bin").c_str(), MaxFileReadBytes + 1), 0);
  // Opening a file whose size is over the read bound works; only reading all of it fails.
  auto stream = TFileStream::Open(P("gross.bin"), fmOpenRead);
  try {
    stream->ReadAll();
    ADD_FAILURE() << "read beyond the bound";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode, EFBIG);
    EXPECT_NE(e.Message().find("ist zu gro\xDF (mehr als 64 MiB)"), std::string::npos);
  }
  // The rest after a seek counts, not the whole file.
  stream->Seek(2, SEEK_SET);
  // After seeking to 2, the rest is (MaxFileReadBytes + 1) - 2 = MaxFileReadBytes - 1 bytes, which
  // is within the bound, so it is read fully.
  EXPECT_EQ(stream->ReadAll().size(), static_cast<size_t>(MaxFileReadBytes - 1));
}

// Sorted entry names, used to show that no temporary file was left beside the target.
std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(TempFolderTest, SaveFileReplacingWritesWholeFileOnly) {
  const std::string target = P("a.json");
  SaveFileReplacing(target, "first");
  SaveFileReplacing(target, "second, longer");
  EXPECT_EQ(ReadBytes(target), "second, longer");
  // The only entry left is the target, so the second save left no temporary file.
  EXPECT_EQ(FolderEntries(Root), std::vector<std::string>{"a.json"});
}

// Each way a save can fail keeps the old file byte for byte and leaves no
// temporary file behind.
TEST_F(TempFolderTest, SaveFileReplacingFailureKeepsOldFile) {
  const std::string target = P("a.json");
  SaveFileReplacing(target, "old content");
  TFileSystemSeam& native = FileSystemSeam();
  // The real Write is copied before any seam replaces it, so the first case can make a genuine
  // short write.
  auto write = native.Write;
  int writes = 0;
  struct Case {
    const char* name;
    TFileSystemSeam seam;
    int error;
  };
  // Open and Write report failure as a negated errno, while Sync and Rename report it as a
  // positive one.
  const Case cases[] = {
      {"write fails after 3 bytes",
       SeamWith(&TFileSystemSeam::Write,
                [&](int fd, const void* buffer, size_t count) -> ssize_t {
                  // The first call writes at most 3 bytes for real and every later call fails, so
                  // a partly written temporary file exists when the error hits. The counter is
                  // never reset, because only this case uses it.
                  return writes++ == 0 ? write(fd, buffer, std::min<size_t>(count, 3)) : -ENOSPC;
                }),
       ENOSPC},
      {"sync fails", SeamWith(&TFileSystemSeam::Sync, [](int) { return EIO; }), EIO},
      {"rename fails",
       SeamWith(&TFileSystemSeam::Rename,
                [](const std::string&, const std::string&) { return EXDEV; }),
       EXDEV},
      {"temporary file cannot be made",
       SeamWith(&TFileSystemSeam::Open, [](const std::string&, int, mode_t) { return -EACCES; }),
       EACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TScopedFileSystemSeam failing(c.seam);
    try {
      SaveFileReplacing(target, "new content that never lands");
      ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
      // The message names the target, not the temporary file, and ErrorCode carries the seam's
      // error unchanged.
      EXPECT_EQ(e.Message(), "Datei " + target + " kann nicht erstellt werden");
      EXPECT_EQ(e.ErrorCode, c.error);
    }
    EXPECT_EQ(ReadBytes(target), "old content");
    EXPECT_EQ(FolderEntries(Root), std::vector<std::string>{"a.json"});
  }
}

TEST_F(TempFolderTest, SaveFileReplacingNamesTheTarget) {
  // A missing folder, a folder path ending in a delimiter, and an empty name are all refused; the
  // message repeats the target exactly as given. Unlike SaveStreamRetrying, this save makes no
  // missing folder.
  for (const std::string& target : {P("fehlt/a.json"), P("") + "/", std::string()}) {
    SCOPED_TRACE(target);
    try {
      SaveFileReplacing(target, "x");
      ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.Message(), "Datei " + target + " kann nicht erstellt werden");
    }
  }
}

// The save keeps what the user set on the file, and replaces nothing but a
// regular file it may write.
TEST_F(TempFolderTest, SaveFileReplacingKeepsModeAndRefusesNonFiles) {
  const std::string target = P("a.json");
  std::ofstream(target) << "alt";
  // Each permission set is carried over to the new file; 07777 also compares the setuid, setgid
  // and sticky bits.
  for (mode_t mode : {0600, 0640, 0604}) {
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    SaveFileReplacing(target, "neu");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode);
  }
  // Read-only: refused like a write in place (root may write it, and the
  // file stays read-only).
  ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
  try {
    SaveFileReplacing(target, "trotzdem");
    EXPECT_EQ(::geteuid(), 0u) << "replaced a read-only file";
    EXPECT_EQ(ReadBytes(target), "trotzdem");
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), "Datei " + target +
                               " kann nicht erstellt werden: schreibgesch\xFCtzt oder keine "
                               "Berechtigung");
    // The content from the last pass of the mode loop is untouched.
    EXPECT_EQ(ReadBytes(target), "neu");
  }
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  // The file stays read-only whether or not the save went through.
  EXPECT_EQ(info.st_mode & 07777, 0444u);

  // A hard link keeps the old content: the save makes a new file.
  std::ofstream(P("b.json")) << "alt";
  fs::create_hard_link(P("b.json"), P("b-link.json"));
  SaveFileReplacing(P("b.json"), "neu");
  // The other link still sees the old bytes, so the save makes a new file rather than writing into
  // the old one.
  EXPECT_EQ(ReadBytes(P("b-link.json")), "alt");

  ASSERT_EQ(::mkfifo(P("fifo.json").c_str(), 0600), 0);
  fs::create_symlink(P("b.json"), P("link.json"));
  // A link to a device is refused as a link, so links are refused without being followed.
  fs::create_symlink("/dev/null", P("null.json"));
  fs::create_directory(P("ordner.json"));
  struct Case {
    const char* name;
    std::string path;
    const char* cause;
  } cases[] = {
      {"symlink", P("link.json"), "ein Verweis; gespeichert wird nur in eine gew\xF6hnliche Datei"},
      {"link to a device", P("null.json"),
       "ein Verweis; gespeichert wird nur in eine gew\xF6hnliche Datei"},
      {"FIFO", P("fifo.json"), "keine gew\xF6hnliche Datei (Ger\xE4t, FIFO oder Socket)"},
      {"folder", P("ordner.json"), "ein Ordner, keine Datei"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      SaveFileReplacing(c.path, "x");
      ADD_FAILURE() << "replaced";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.Message(), "Datei " + c.path + " kann nicht erstellt werden: " + c.cause);
    }
  }
  EXPECT_TRUE(fs::is_symlink(P("link.json")));
  EXPECT_TRUE(fs::is_fifo(P("fifo.json")));
  EXPECT_EQ(ReadBytes(P("b.json")), "neu");
  for (const auto& entry : fs::directory_iterator(Root))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos);
}

TEST_F(TempFolderTest, FindFileNames) {
  for (const char* name : {"b.ini", "a.ini", ".hidden.ini", "c.txt"}) std::ofstream(P(name)) << "";
  fs::create_directory(P("d.ini"));
  TStringList list;
  list.Add("old");
  // With true, each name is returned upper-cased with the prefix, which is upper-cased too, in
  // sorted order. The hidden file, the .txt file and the folder d.ini are left out, and the old
  // entry is replaced.
  FindFileNames(P("*.ini"), list, true, "pre_");
  EXPECT_EQ(list.Strings, (std::vector<std::string>{"PRE_A.INI", "PRE_B.INI"}));
  // A pattern in a missing folder gives an empty list, clearing the earlier entries.
  FindFileNames(P("missing/*.ini"), list, false, "");
  EXPECT_EQ(list.Count(), 0);
}

#endif  // _WIN32

}  // namespace
}  // namespace kv

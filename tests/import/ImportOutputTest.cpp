// Output of the import document: folder settings, file names, the file and
// the text.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "ImportTestSupport.h"
#include "import/UKorvesta_JSON_Import.h"
#include "util/Errors.h"
#include "util/Folders.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// Fills only the date and time fields, shifting the year by 1900 and the month to zero-based, so
// 2024-12 becomes tm_year 124 and tm_mon 11; every other field stays zero.
std::tm LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

// Import tests on a real folder, with the clock under the test's control.
class ImportOutput : public test::ImportTest {
 protected:
  // The folder name carries the process id so concurrent test processes get separate roots, and
  // removing it first clears anything left by an earlier run. The fixed clock at 13:05:09 on
  // 24.12.2024 is what expected names such as "24.12.2024 13.05.09.json" below rely on.
  void SetUp() override {
    test::ImportTest::SetUp();
    Root = fs::temp_directory_path() / ("kv_import_test_" + std::to_string(::getpid()));
    fs::remove_all(Root);
    fs::create_directories(Root);
    SavedClock = ImportClock();
    SetClock(LocalTime(2024, 12, 24, 13, 5, 9));
  }
  // Undoes SetUp in reverse order: the clock saved there comes back before the folder is deleted
  // and the base class drops the document.
  void TearDown() override {
    ImportClock() = SavedClock;
    fs::remove_all(Root);
    test::ImportTest::TearDown();
  }

  void SetClock(std::tm fixed) {
    // The lambda captures the time by value, so every read of the clock returns the same instant
    // until the clock is replaced.
    ImportClock() = [fixed] { return fixed; };
  }
  std::string RootPath() const { return Root.string(); }
  // The path below the root with the native delimiter.
  std::string Below(std::string_view rest) const {
    std::string path = RootPath() + PathDelimiter();
    // Each '/' becomes the native delimiter and every other byte, including code-page bytes, is
    // copied unchanged, so Below("a/b") gives the root, a delimiter, "a", a delimiter and "b".
    for (char c : rest) path += c == '/' ? PathDelimiter() : c;
    return path;
  }
  // This is where an import built from RootPath() and "prog" writes its files, following the
  // uniimport/files/<program> layout checked below.
  std::string ProgramFolder() const { return (Root / "uniimport" / "files" / "prog").string(); }
  // The set sorts the names and removes duplicates, so comparisons do not depend on directory
  // iteration order; only direct entries are listed.
  static std::vector<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.insert(entry.path().filename().string());
    return {names.begin(), names.end()};
  }
  static std::string ReadBytes(const fs::path& path) {
    // Binary mode returns the bytes exactly as written, with no newline translation.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path Root;
  TLocalClock SavedClock;
};

TEST(StampedFileName, DayMonthYearThenTimeThenSuffix) {
  // A plain TEST has no fixture, so the clock is saved and restored here by hand.
  TLocalClock saved = ImportClock();
  ImportClock() = [] { return LocalTime(2024, 3, 4, 5, 6, 7); };
  EXPECT_EQ(StampedFileName(""), "04.03.2024 05.06.07.json");
  EXPECT_EQ(StampedFileName("[12]"), "04.03.2024 05.06.07[12].json");
  ImportClock() = saved;
}

TEST(TJSONImportCreate, SettingsGetATrailingDelimiter) {
  struct Case {
    const char* DPPath;
    const char* Program;
    TPathStyle Style;
    const char* StoredDPPath;
    const char* StoredProgram;
  } cases[] = {
      {"", "", TPathStyle::Windows, "", ""},
      {"C", "Prog", TPathStyle::Windows, "C:\\", "Prog\\"},
      {"D:", "Prog\\", TPathStyle::Windows, "D:", "Prog\\"},
      {"C:\\Daten", "{A-1}", TPathStyle::Windows, "C:\\Daten\\", "{A-1}\\"},
      {"C", "Prog", TPathStyle::Posix, "C/", "Prog/"},
      {"/srv/kv/", "prog", TPathStyle::Posix, "/srv/kv/", "prog/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.DPPath) + " | " + c.Program);
    // Settings are normalised in the constructor: an empty value stays empty, a bare drive letter
    // gains a colon only in Windows style, "D:" is kept as it is, and a delimiter is appended only
    // when one is missing.
    TJSONImport import(c.DPPath, c.Program, c.Style);
    EXPECT_EQ(import.DPPath, c.StoredDPPath);
    EXPECT_EQ(import.ProgrammUIDFolderName, c.StoredProgram);
  }
}

TEST(TJSONImportFolder, WindowsStyleBuildsAndCreatesTheFolder) {
  std::set<std::string> folders;
  std::vector<std::string> created;
  TFileSystemSeam fake;
  // The fake reports a path as a folder only after MakeFolder has added it, so every level of the
  // import folder must be created, from the top down.
  fake.Probe = [&](const std::string& path, bool& isFolder) {
    isFolder = folders.count(path) > 0;
    return isFolder ? 0 : ENOENT;
  };
  fake.MakeFolder = [&](const std::string& path, mode_t) {
    created.push_back(path);
    folders.insert(path);
    return 0;
  };
  TScopedFileSystemSeam seam(fake);
  TJSONImport import("C", "Prog", TPathStyle::Windows);
  EXPECT_EQ(import.ImportFolder(), "C:\\uniimport\\files\\Prog\\");
  EXPECT_EQ(created, (std::vector<std::string>{"C:\\uniimport", "C:\\uniimport\\files",
                                               "C:\\uniimport\\files\\Prog"}));
  created.clear();
  // If either setting is missing, the folder name is empty and no folder is created.
  for (auto [dpPath, program] : {std::pair{"C", ""}, {"", "Prog"}, {"", ""}}) {
    TJSONImport partial(dpPath, program, TPathStyle::Windows);
    EXPECT_EQ(partial.ImportFolder(), "");
  }
  EXPECT_TRUE(created.empty());
}

TEST_F(ImportOutput, ImportFolderIsCreatedWithCodePagePathsAndNativeDelimiters) {
  TJSONImport import(Below("K\xE4se"), "prog");  // "Käse" in code page 1252
  const fs::path expected = Root / fs::path(u8"K\u00e4se") / "uniimport" / "files" / "prog";
  // The returned name keeps the code-page bytes and ends with the delimiter, while on disk the
  // folder must exist under the UTF-8 spelling built in expected.
  EXPECT_EQ(import.ImportFolder(), Below("K\xE4se/uniimport/files/prog/"));
  EXPECT_TRUE(fs::is_directory(expected));
}

TEST_F(ImportOutput, TwoFilesInTheSameSecondGetACounter) {
  TJSONImport import(RootPath(), "prog");
  std::string text;
  test::FillExample();
  import.Output("", OutputToFile, text);
  // Output to the file only leaves the text empty.
  EXPECT_EQ(text, "");
  test::FillLikeConversion({{"3", "Mutter", "1", "19"}});
  import.Output("", OutputToFile, text);
  // The second output falls in the same fixed second, so it gets the counter suffix [1]; the first
  // file still holds the first document.
  EXPECT_EQ(Names(ProgramFolder()),
            (std::vector<std::string>{"24.12.2024 13.05.09.json", "24.12.2024 13.05.09[1].json"}));
  EXPECT_EQ(ReadBytes(fs::path(ProgramFolder()) / "24.12.2024 13.05.09.json"), test::kExampleText);
}

TEST_F(ImportOutput, EveryCandidateReadsTheClockAgain) {
  TJSONImport import(RootPath(), "prog");
  const std::string folder = import.ImportFolder();
  std::ofstream(folder + "24.12.2024 13.05.09.json") << "x";
  std::ofstream(folder + "24.12.2024 13.05.10[1].json") << "x";
  int second = 9;
  // Each candidate reads the clock again: 13.05.09 without a counter is taken, 13.05.10 with [1]
  // is taken, so the third candidate, 13.05.11 with [2], is used.
  ImportClock() = [&] { return LocalTime(2024, 12, 24, 13, 5, second++); };
  EXPECT_EQ(import.NewImportFileName(), folder + "24.12.2024 13.05.11[2].json");
}

TEST_F(ImportOutput, FileAndTextHoldTheSameBytes) {
  TJSONImport import(RootPath(), "prog");
  std::string text;
  test::FillExample();
  import.Output("", OutputToFile | OutputToText, text);
  EXPECT_EQ(text, test::kExampleText);
  // With both flags set, the text and the file content come from the same bytes.
  EXPECT_EQ(ReadBytes(fs::path(ProgramFolder()) / "24.12.2024 13.05.09.json"), text);
}

TEST_F(ImportOutput, TheFileAppearsUnderItsNameOnlyWhenComplete) {
  const std::string path = Below("done.json");
  std::string from, to;
  bool presentBeforeRename = true;
  TScopedFileSystemSeam seam(
      SeamWith(&TFileSystemSeam::Rename, [&](const std::string& a, const std::string& b) {
        from = a;
        to = b;
        presentBeforeRename = fs::exists(b);
        return ::rename(a.c_str(), b.c_str()) == 0 ? 0 : errno;
      }));
  test::FillExample();
  std::string text;
  // An explicit file name is used without any folder settings.
  TJSONImport("", "").Output(path, OutputToFile, text);
  EXPECT_FALSE(presentBeforeRename);
  EXPECT_EQ(fs::path(from).parent_path(), Root);
  // The temporary file sits beside the target under a name without the .json ending, and it is
  // gone after the rename, leaving only done.json.
  EXPECT_FALSE(from.ends_with(".json")) << from;
  EXPECT_EQ(to, path);
  EXPECT_EQ(Names(Root), std::vector<std::string>{"done.json"});
  EXPECT_EQ(ReadBytes(path), test::kExampleText);
}

TEST_F(ImportOutput, AGivenNameIsWrittenAsIsAndItsFolderIsNotCreated) {
  TJSONImport import("", "");
  std::string text;
  test::FillExample();
  import.Output(Below("mine.txt"), OutputToFile, text);
  // A given name keeps its own ending and gets no time stamp.
  EXPECT_EQ(ReadBytes(Root / "mine.txt"), test::kExampleText);

  test::FillExample();
  // The parent folder of this name does not exist, and Output must not create it, so creating the
  // file fails.
  const std::string missing = Below("missing/mine.json");
  try {
    import.Output(missing, OutputToFile, text);
    ADD_FAILURE() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), "Datei " + missing + " kann nicht erstellt werden");
  }
  EXPECT_FALSE(fs::exists(Root / "missing"));
  EXPECT_EQ(test::TakeText(), "");  // freed all the same
}

TEST_F(ImportOutput, AMissingSettingRaisesAndKeepsTheDocument) {
  struct Case {
    std::string DPPath, Program, FileName, Message;
  } cases[] = {
      {"", "prog", "", "DPPath fehlt!"},
      {RootPath(), "", "", "ProgrammUIDFolderName fehlt!"},
      {"", "prog", RootPath() + "/given.json", "DPPath fehlt!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Message + " " + c.FileName);
    // The third case shows that a missing DPPath raises even when a file name is given, so the
    // settings are checked before the name is used.
    TJSONImport import(c.DPPath, c.Program);
    test::FillExample();
    std::string text = "stale";
    // Both flag sets include file output, and each must raise the same message without writing
    // anything.
    for (uint8_t flags : {OutputToFile, uint8_t(OutputToFile | OutputToText)}) {
      try {
        import.Output(c.FileName, flags, text);
        ADD_FAILURE() << "no error";
      } catch (const EKVError& e) {
        EXPECT_EQ(e.Message(), c.Message);
      }
    }
    // Nothing was created under the root, not even the uniimport folder.
    EXPECT_EQ(Names(Root), std::vector<std::string>{});
    // Text only needs no folder: the same settings give the kept document.
    import.Output(c.FileName, OutputToText, text);
    EXPECT_EQ(text, test::kExampleText);
  }
}

TEST_F(ImportOutput, TextOnlyWithoutSettingsNeverTouchesTheDisk) {
  int calls = 0;
  TFileSystemSeam refuse;
  // Every seam entry counts its call and refuses, so any disk access would show up in calls; open
  // reports its error negated, the other entries as it is.
  refuse.Probe = [&](const std::string&, bool&) { return ++calls, EACCES; };
  refuse.MakeFolder = [&](const std::string&, mode_t) { return ++calls, EACCES; };
  refuse.Open = [&](const std::string&, int, mode_t) { return ++calls, -EACCES; };
  TScopedFileSystemSeam seam(refuse);
  TJSONImport import("", "");
  std::string text;
  test::FillExample();
  import.Output("", OutputToText, text);
  EXPECT_EQ(text, test::kExampleText);
  import.Output("", OutputToText, text);
  EXPECT_EQ(text, "");  // the document went with the first output
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(Names(Root), std::vector<std::string>{});
}

TEST_F(ImportOutput, WithoutSettingsTheFileGoesToTheCurrentFolder) {
  const fs::path saved = fs::current_path();
  // The current folder is the root only for this one output and is restored before the checks.
  fs::current_path(Root);
  TJSONImport import("", "");
  std::string text;
  test::FillExample();
  import.Output("", OutputToFile, text);
  fs::current_path(saved);
  EXPECT_EQ(Names(Root), std::vector<std::string>{"24.12.2024 13.05.09.json"});
}

TEST_F(ImportOutput, AFailingWriteFreesTheDocumentAndLeavesNoFile) {
  struct Case {
    const char* Name;
    TFileSystemSeam Seam;
  } cases[] = {
      {"open",
       SeamWith(&TFileSystemSeam::Open, [](const std::string&, int, mode_t) { return -ENOSPC; })},
      {"write", SeamWith(&TFileSystemSeam::Write,
                         [](int, const void*, size_t) -> ssize_t { return -ENOSPC; })},
      {"sync", SeamWith(&TFileSystemSeam::Sync, [](int) { return EIO; })},
      {"rename", SeamWith(&TFileSystemSeam::Rename,
                          [](const std::string&, const std::string&) { return EACCES; })},
  };
  // The folder is created before any failing seam is installed, so each case fails at its own step
  // and not at folder creation.
  TJSONImport import(RootPath(), "prog");
  const std::string folder = import.ImportFolder();
  const std::string expectedName = folder + "24.12.2024 13.05.09.json";
  for (Case& c : cases) {
    SCOPED_TRACE(c.Name);
    test::FillExample();
    std::string text = "stale";
    {
      // The seam lives only for this block; the checks after it run against the real file system.
      TScopedFileSystemSeam seam(std::move(c.Seam));
      try {
        import.Output("", OutputToFile | OutputToText, text);
        ADD_FAILURE() << "no error";
      } catch (const EInOutError& e) {
        // Whichever of open, write, sync or rename fails, the error names the final file and not
        // the temporary one.
        EXPECT_EQ(e.Message(), "Datei " + expectedName + " kann nicht erstellt werden");
      }
    }
    // The stale text is cleared even though text output was requested, and neither the final file
    // nor a temporary file remains.
    EXPECT_EQ(text, "");
    EXPECT_EQ(Names(ProgramFolder()), std::vector<std::string>{});
    EXPECT_EQ(test::TakeText(), "");  // the document is gone
  }
}

}  // namespace
}  // namespace kv

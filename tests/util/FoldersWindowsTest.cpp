// The folder unit against the real Windows file system (under Wine in CI):
// drive letters, folders created level by level, numbered names, the
// system's temporary and common documents folders, and names outside ASCII.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "util/CodePage.h"
#include "util/Errors.h"
#include "util/Folders.h"
#include "util/TextUtils.h"

#include <windows.h>

namespace kv {
namespace {
namespace fs = std::filesystem;

fs::path Fs(const std::string& ansi) {
  const std::u16string wide = AnsiToWide(ansi);
  return fs::path(std::wstring(wide.begin(), wide.end()));
}

std::string ReadBytes(const std::string& ansi) {
  std::ifstream in(Fs(ansi), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FoldersWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Root = "C:\\kvtest-" + std::to_string(GetCurrentProcessId()) + "\\";
    fs::remove_all(Fs(Root));
    fs::create_directories(Fs(Root));
    // GetTempPath takes TMP first: the temporary folder becomes the test's.
    wchar_t saved[MAX_PATH] = {};
    HadTmp = GetEnvironmentVariableW(L"TMP", saved, MAX_PATH) > 0;
    SavedTmp = saved;
    const std::u16string tmp = AnsiToWide(Root + "tmp\\");
    fs::create_directories(Fs(Root + "tmp"));
    SetEnvironmentVariableW(L"TMP", std::wstring(tmp.begin(), tmp.end()).c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"TMP", HadTmp ? SavedTmp.c_str() : nullptr);
    std::error_code ignored;
    fs::remove_all(Fs(Root), ignored);
  }
  std::string Root;
  std::wstring SavedTmp;
  bool HadTmp = false;
};

TEST_F(FoldersWindowsTest, DriveLettersAndForceFoldersCreatingEachLevel) {
  EXPECT_TRUE(FolderExists("C:\\"));
  EXPECT_TRUE(FolderExists("c:"));
  EXPECT_EQ(AddPathDelimiter("C"), "C:\\");
  EXPECT_TRUE(ForceFolders("C:\\"));
  EXPECT_TRUE(ForceFolders("C:"));

  const std::string deep = Root + "a\\b\\c";
  EXPECT_FALSE(FolderExists(Root + "a"));
  EXPECT_TRUE(ForceFolders(deep + "\\"));
  for (const std::string& level : {Root + "a", Root + "a\\b", deep})
    EXPECT_TRUE(fs::is_directory(Fs(level))) << level;
  EXPECT_TRUE(ForceFolders(deep));  // there already

  ForceFileFolder(Root + "d\\e\\f.txt");
  EXPECT_TRUE(fs::is_directory(Fs(Root + "d\\e")));
  EXPECT_EQ(ExtractFilePath(Root + "d\\e\\f.txt"), Root + "d\\e\\");
  EXPECT_EQ(ExtractFileName("C:f.txt"), "f.txt");

  // A file in the way: the folder cannot be made.
  std::ofstream(Fs(Root + "file")) << "x";
  EXPECT_FALSE(ForceFolders(Root + "file\\sub"));
  EXPECT_THROW(ForceFolders(""), EInOutError);
}

TEST_F(FoldersWindowsTest, NumberedNamesWhenTheNameCannotBeWritten) {
  // A folder of that name: the file goes to "[1]x.txt" beside it.
  fs::create_directories(Fs(Root + "out\\x.txt"));
  const std::string written = SaveStreamRetrying("data", Root + "out\\x.txt");
  EXPECT_EQ(written, Root + "out\\[1]x.txt");
  EXPECT_EQ(ReadBytes(written), "data");

  int32_t counter = 4;
  EXPECT_EQ(NextNumberedName(counter, Root + "y.ani"), Root + "[5]y.ani");
  // A missing folder is made first.
  EXPECT_EQ(SaveStreamRetrying("new", Root + "n1\\n2\\z.txt"), Root + "n1\\n2\\z.txt");
  EXPECT_EQ(ReadBytes(Root + "n1\\n2\\z.txt"), "new");
}

TEST_F(FoldersWindowsTest, TemporaryAndCommonDocumentsFoldersOfTheSystem) {
  EXPECT_EQ(TempPath(), Root + "tmp\\");
  const std::string work = TempWorkFolder("pipe");
  EXPECT_EQ(work, Root + "tmp\\KVTempDir\\pipe\\");
  EXPECT_TRUE(fs::is_directory(Fs(work)));

  const std::string documents = ShellFolderPath(CSIDL_COMMON_DOCUMENTS);
  ASSERT_GE(documents.size(), 3u);
  EXPECT_EQ(documents.substr(1, 2), ":\\");
  const std::string client = ClientRootFolder();
  EXPECT_EQ(client, AddPathDelimiter(documents) + "KV-ClientRoot\\default\\");
  EXPECT_TRUE(fs::is_directory(Fs(client)));

  // A file where the work folder belongs is never used as one.
  fs::remove_all(Fs(Root + "tmp\\KVTempDir"));
  std::ofstream(Fs(Root + "tmp\\KVTempDir")) << "x";
  EXPECT_THROW(TempWorkFolder(), EInOutError);
}

TEST_F(FoldersWindowsTest, FilesThroughTheWideCalls) {
  // "ä" is one byte in 1252 and two in UTF-8; the name on disk is the same.
  const std::string name = Utf8ToAnsi("Bestellung-ä.txt");
  const std::string path = Root + name;
  SaveFileReplacing(path, "alt");
  SaveFileReplacing(path, "neu\r\nzwei");
  EXPECT_TRUE(fs::exists(fs::path(Fs(Root).wstring() + L"Bestellung-\u00e4.txt")));
  EXPECT_EQ(ReadBytes(path), "neu\r\nzwei");
  EXPECT_TRUE(FileExistsLenient(path));
  EXPECT_FALSE(FileExistsLenient(Root + "fehlt.txt"));
  EXPECT_FALSE(FileExistsLenient(Root));

  TStringList lines;
  LoadListRetrying(lines, path);
  ASSERT_EQ(lines.Count(), 2);
  EXPECT_EQ(lines[1], "zwei");

  const std::vector<TFolderFile> files = ListFolderFiles(Root, ".txt");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].Name, name);
  EXPECT_EQ(files[0].Size, 9);
  EXPECT_GT(files[0].Modified, 0);

  TStringList found;
  FindFileNames(Root + "*.TXT", found, true, "");
  ASSERT_EQ(found.Count(), 1);
  EXPECT_EQ(found[0], AnsiUpperCase(name));

  std::string bytes;
  EXPECT_TRUE(ReadSmallFile(path, 100, bytes));
  EXPECT_EQ(bytes, "neu\r\nzwei");
  EXPECT_FALSE(ReadSmallFile(path, 3, bytes));

  // Readers take regular files only: not a folder, not a device.
  EXPECT_THROW(TFileStream::Open(Root, fmOpenRead), EInOutError);
  EXPECT_THROW(TFileStream::Open("NUL", fmOpenRead), EInOutError);
  EXPECT_EQ(TFileStream::Open(path, fmOpenRead)->ReadAll(), "neu\r\nzwei");
}

TEST(CodePageWindows, ComesFromTheSystemUnlessTheEnvironmentSays) {
  const int expected = GetACP() == 65001 ? CP_UTF8 : CP_WINDOWS_1252;
  EXPECT_EQ(SystemCodePage(), expected);
  if (std::getenv("KV_ANSI_CODEPAGE") == nullptr) {
    EXPECT_EQ(ProcessCodePage(), expected);
  }
}

}  // namespace
}  // namespace kv

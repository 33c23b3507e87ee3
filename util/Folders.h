#pragma once
// Folders and retrying file access. Paths are 8-bit texts in the process code
// page. The path rules work on a path style: Windows ("\", drive letters) or
// POSIX ("/", no drive rule); the native style is the default.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/Errors.h"
#include "util/StringList.h"

namespace kv {

enum class TPathStyle { Windows, Posix };
#ifdef _WIN32
inline constexpr TPathStyle NativePathStyle = TPathStyle::Windows;
#else
inline constexpr TPathStyle NativePathStyle = TPathStyle::Posix;
#endif

char PathDelimiter(TPathStyle style = NativePathStyle);

// File stream open modes, the platform's 16-bit values.
inline constexpr uint16_t fmCreate = 0xFFFF;
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareDenyNone = 0x0040;

// The raw file-system calls of this unit, replaceable so that tests can make a
// call fail with a chosen error or run the Windows rules without touching disk.
// Paths handed to the seam are already in OS form. Results: 0 or an errno value
// (Open: a descriptor, or minus an errno value).
struct TFileSystemSeam {
  std::function<int(const std::string& osPath, bool& isFolder)> Probe;
  std::function<int(const std::string& osPath, mode_t mode)> MakeFolder;
  std::function<int(const std::string& osPath, int flags, mode_t mode)> Open;
  std::function<void(std::chrono::milliseconds)> Sleep;
  // Writes up to count bytes: the number written, or minus an errno value.
  std::function<ssize_t(int fd, const void* buffer, size_t count)> Write;
  // Flushes the file to disk; 0 or an errno value.
  std::function<int(int fd)> Sync;
  std::function<int(const std::string& fromOsPath, const std::string& toOsPath)> Rename;
  std::function<int(const std::string& osPath)> Remove;
};
TFileSystemSeam& FileSystemSeam();

// A seam that replaces just one call: SeamWith(&TFileSystemSeam::Sync, ...).
template <typename Member, typename Call>
TFileSystemSeam SeamWith(Member TFileSystemSeam::*member, Call call) {
  TFileSystemSeam seam;
  seam.*member = std::move(call);
  return seam;
}

// Puts a seam in place for one scope and restores the previous one after it.
class TScopedFileSystemSeam {
 public:
  explicit TScopedFileSystemSeam(TFileSystemSeam seam);
  ~TScopedFileSystemSeam();
  TScopedFileSystemSeam(const TScopedFileSystemSeam&) = delete;
  TScopedFileSystemSeam& operator=(const TScopedFileSystemSeam&) = delete;

 private:
  TFileSystemSeam Saved;
};

// Bound for what is read whole into memory from a named file (the most
// Korvesta takes in one message, too).
inline constexpr int64_t MaxFileReadBytes = int64_t{64} << 20;

// Raises EInOutError "Datei <path> kann nicht geöffnet werden: <cause>" unless
// the path names a regular file (a symlink to one counts). Nothing is opened,
// so a FIFO or device is refused before it could block or feed a reader.
void RequireRegularFile(const std::string& path);

// An open file; closes on destruction. Raises EInOutError on failure, with the
// cause in the message. Opening an existing file accepts regular files only.
class TFileStream {
 public:
  static std::unique_ptr<TFileStream> Open(const std::string& path, uint16_t mode);
  ~TFileStream();
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  // Reads up to count bytes; returns how many were read (0 at the end).
  size_t Read(void* buffer, size_t count);
  void Write(const void* buffer, size_t count);
  void Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }
  // The rest of the file from the current position; raises EInOutError
  // (EFBIG, "Datei <path> ist zu groß (mehr als <limit>)") when that is more
  // than maxBytes.
  std::string ReadAll(int64_t maxBytes = MaxFileReadBytes);
  // Creates or truncates a regular file without following a symlink in the
  // last place (refused, as are FIFOs and devices); EInOutError "Datei <path>
  // kann nicht erstellt werden" otherwise.
  static std::unique_ptr<TFileStream> CreateNoFollow(const std::string& path);
  int64_t Size() const;
  int64_t Seek(int64_t offset, int whence);
  const std::string& FileName() const { return Path; }

 private:
  friend void SaveFileReplacing(const std::string& path, std::string_view bytes);

  TFileStream(int fd, std::string path, int64_t size, bool regular)
      : Fd(fd), Path(std::move(path)), OpenSize(size), Regular(regular) {}
  int Fd;
  std::string Path;
  int64_t OpenSize;  // the size when opened, a hint for ReadAll
  bool Regular;
};

bool FolderExists(std::string_view path);
std::string AddPathDelimiter(std::string_view path, TPathStyle style = NativePathStyle);
std::string RemovePathDelimiter(std::string_view path, TPathStyle style = NativePathStyle);
// The folder part with its trailing delimiter ("" when there is none).
std::string ExtractFilePath(std::string_view path, TPathStyle style = NativePathStyle);
std::string ExtractFileName(std::string_view path, TPathStyle style = NativePathStyle);

// Creates the folder and its missing parents. Raises EInOutError (code 3,
// "Verzeichnis kann nicht erstellt werden") for an empty path or a path whose
// parent is empty; a folder that cannot be created gives false.
bool ForceFolders(std::string_view path, TPathStyle style = NativePathStyle);
void ForceFileFolder(std::string_view filePath, TPathStyle style = NativePathStyle);
// Raises the counter and puts "[counter]" in front of the file name.
std::string NextNumberedName(int32_t& counter, std::string_view filePath,
                             TPathStyle style = NativePathStyle);

// The retrying accesses try again only while another program holds the file
// (Windows sharing and lock violations, EBUSY here), up to 100 attempts
// 100 ms apart; every other failure (no permission, missing, not a regular
// file, too big) reaches the caller at once. POSIX has no such locks.
bool RetryCanHelp(int error);
// A missing file leaves the list untouched. At most maxBytes are read.
void LoadListRetrying(TStringList& list, const std::string& path,
                      int64_t maxBytes = MaxFileReadBytes);
// Writes the bytes, never through a symlink; when the name cannot be
// written, tries "[1]name", "[2]name", ... in the same folder (pausing only
// while a file is held). Returns the path actually written.
std::string SaveStreamRetrying(std::string_view bytes, const std::string& path);
std::unique_ptr<TFileStream> OpenFileStreamRetrying(const std::string& path, uint16_t mode);

// Creates or replaces the file so that nobody ever sees half of it: the bytes
// go to a hidden temporary file in the same folder (".name.<n>.tmp", which no
// reader of the folder takes up), are flushed to disk and renamed over the
// path. On any failure the temporary file is removed, an old file stays as it
// was, and EInOutError "Datei <path> kann nicht erstellt werden" is raised.
// The new file keeps the old one's mode (and owner, where the system lets
// us). A symlink, FIFO, device or folder at the path is never replaced, nor
// a file we may not write: the message then ends in ": <cause>". A hard
// link to the old file keeps the old content.
void SaveFileReplacing(const std::string& path, std::string_view bytes);

// The system's reason for a failed file operation (an EInOutError's code),
// as a short German text: "Zugriff verweigert", "Kein Speicherplatz", ...
std::string FileErrorReason(int error);
// The error's message, completed with FileErrorReason where it does not
// say its cause itself.
std::string FileErrorText(const EInOutError& error);

inline constexpr int CSIDL_COMMON_DOCUMENTS = 46;
// The shell folder's path; shows "Systemfehler:" and ends the program when
// the system knows none.
std::string ShellFolderPath(int folder);
// Korvesta's shared client folder "<documents>KV-ClientRoot\default\".
std::string ClientRootFolder();
// The user's temporary folder: $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp. A
// base that everyone may write to gets a folder of the user's own below it,
// "KV-<uid>", so that nobody else can take the names first. Never touches it.
std::string TempPath();
// "<temp>KVTempDir\[sub\]", created and private to the user, as is the
// user's own folder below a shared base. Raises EInOutError when one of them
// belongs to someone else, is open to others or is no folder, and when the
// base's name cannot be held by the code page.
std::string TempWorkFolder(std::string_view subfolder = {});
// File names matching the mask ("folder/pattern"), folders and hidden files
// skipped, each with the prefix; never fails.
void FindFileNames(std::string_view mask, TStringList& list, bool upperCase,
                   std::string_view prefix);

// A regular file of a folder, as ListFolderFiles finds it.
struct TFolderFile {
  std::string Name;  // in the process code page
  int64_t Size = 0;
  int64_t Modified = 0;  // nanoseconds since the epoch
};
// The regular files of the folder whose names end in the suffix, hidden ones
// skipped; one status call per entry. Never raises: a folder that cannot be
// read gives no files.
std::vector<TFolderFile> ListFolderFiles(std::string_view folder, std::string_view suffix);
// The whole file when it is a regular file of at most maxSize bytes; false
// (and nothing read) otherwise. Never raises, never follows a last symlink.
bool ReadSmallFile(const std::string& path, int64_t maxSize, std::string& bytes);

// How a fatal system error is shown before the program ends; the window
// installs a message box, the default writes to stderr.
void SetFatalErrorHandler(std::function<void(const std::string& message)> handler);

}  // namespace kv

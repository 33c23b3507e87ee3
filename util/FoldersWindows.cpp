// Folders and file access on Windows: the wide-character calls behind the
// seam, the system's temporary and common documents folders, and the folder
// listings. An OS path here is UTF-8, widened at the call.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iostream>

#include "util/CodePage.h"
#include "util/Errors.h"
#include "util/Folders.h"
#include "util/FoldersPlatform.h"
#include "util/TextUtils.h"

// After the project's headers: these name CSIDL_COMMON_DOCUMENTS and CP_UTF8
// as macros of the same values.
#include <windows.h>

#include <shlobj.h>

namespace kv {
namespace {

using folders::CannotOpen;
using folders::FatalErrorHandler;
using folders::kFileHeld;
using folders::kNotRegularFile;
using folders::SystemErrorText;

std::wstring Wide(const std::string& osPath) {
  const std::u16string wide = Utf8ToUtf16(osPath);
  return std::wstring(wide.begin(), wide.end());
}

std::string Utf8Of(const wchar_t* text, size_t length) {
  return Utf16ToUtf8(std::u16string(text, text + length));
}

// The errno value the portable code decides by, for a Windows error number.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return kFileHeld;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    default:
      return EIO;
  }
}

int LastErrno() {
  return ErrnoOf(GetLastError());
}

// 0 with the attributes, or an errno value.
int Attributes(const std::string& osPath, DWORD& attributes) {
  attributes = GetFileAttributesW(Wide(osPath).c_str());
  return attributes == INVALID_FILE_ATTRIBUTES ? LastErrno() : 0;
}

// A disk file (not a console, pipe or other device) behind the descriptor.
bool IsDiskFile(int fd) {
  const intptr_t handle = _get_osfhandle(fd);
  return handle != -1 && GetFileType(reinterpret_cast<HANDLE>(handle)) == FILE_TYPE_DISK;
}

// Makes the folder when missing (parents as needed) and refuses it when it
// is no folder or a link elsewhere. The user's temporary folder is closed to
// others by the system.
void EnsureWorkFolder(const std::string& parent, const std::string& folder) {
  const std::string osPath = AnsiToOsPath(folder);
  DWORD attributes = 0;
  if (Attributes(osPath, attributes) != 0) {
    if (!parent.empty()) ForceFolders(parent);
    const int error = FileSystemSeam().MakeFolder(osPath, 0700);
    if (error != 0 && error != EEXIST)
      throw EInOutError(
          "Verzeichnis kann nicht erstellt werden: " + folder + " (" + SystemErrorText(error) + ")",
          error);
    if (const int e = Attributes(osPath, attributes); e != 0)
      throw EInOutError("Verzeichnis kann nicht gelesen werden: " + folder, e);
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    throw EInOutError(Utf8ToAnsi("Das temporäre Arbeitsverzeichnis ") + folder +
                          " ist kein Ordner (eine Datei oder ein Verweis); es wird nicht benutzt.",
                      ENOTDIR);
}

// Nanoseconds since the epoch of a file time.
int64_t EpochNanoseconds(const FILETIME& time) {
  const int64_t ticks =
      static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  return (ticks - 116444736000000000LL) * 100;
}

// Calls found(entry) for each regular file matching the OS-form mask.
template <typename Found>
void ForEachFile(const std::string& osMask, Found found) {
  WIN32_FIND_DATAW entry{};
  HANDLE search = FindFirstFileExW(Wide(osMask).c_str(), FindExInfoBasic, &entry,
                                   FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (entry.cFileName[0] == L'.' ||
        (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN |
                                   FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
      continue;
    found(entry);
  } while (FindNextFileW(search, &entry));
  FindClose(search);
}

// The folder of a mask or file name in OS form with its delimiter.
std::string OsFolder(std::string_view folder) {
  return folder.empty() ? std::string(".\\") : AnsiToOsPath(AddPathDelimiter(folder));
}

}  // namespace

namespace folders {

TFileSystemSeam NativeSeam() {
  TFileSystemSeam seam;
  seam.Probe = [](const std::string& osPath, bool& isFolder) {
    DWORD attributes = 0;
    if (const int error = Attributes(osPath, attributes); error != 0) return error;
    isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return 0;
  };
  seam.MakeFolder = [](const std::string& osPath, mode_t) {
    return CreateDirectoryW(Wide(osPath).c_str(), nullptr) ? 0 : LastErrno();
  };
  seam.Open = [](const std::string& osPath, int flags, mode_t) {
    int fd = -1;
    const errno_t error = _wsopen_s(&fd, Wide(osPath).c_str(), flags | _O_BINARY | _O_NOINHERIT,
                                    _SH_DENYNO, _S_IREAD | _S_IWRITE);
    if (error == 0) return fd;
    // A file another program holds: the one failure a retry can mend.
    if (_doserrno == ERROR_SHARING_VIOLATION || _doserrno == ERROR_LOCK_VIOLATION)
      return -kFileHeld;
    return -error;
  };
  seam.Sleep = [](std::chrono::milliseconds pause) { ::Sleep(static_cast<DWORD>(pause.count())); };
  seam.Write = [](int fd, const void* buffer, size_t count) -> ssize_t {
    const int n = _write(fd, buffer, static_cast<unsigned>(std::min<size_t>(count, INT_MAX)));
    return n >= 0 ? n : -errno;
  };
  seam.Sync = [](int fd) { return _commit(fd) == 0 ? 0 : errno; };
  // Replaces an existing target, as rename does on POSIX.
  seam.Rename = [](const std::string& from, const std::string& to) {
    return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : LastErrno();
  };
  seam.Remove = [](const std::string& osPath) {
    return DeleteFileW(Wide(osPath).c_str()) ? 0 : LastErrno();
  };
  return seam;
}

int64_t FdRead(int fd, void* buffer, size_t count) {
  return _read(fd, buffer, static_cast<unsigned>(std::min<size_t>(count, INT_MAX)));
}

int64_t FdSeek(int fd, int64_t offset, int whence) {
  return _lseeki64(fd, offset, whence);
}

int64_t FdSize(int fd) {
  const int64_t size = _filelengthi64(fd);
  return size >= 0 ? size : 0;
}

void FdClose(int fd) {
  _close(fd);
}

int ProcessNumber() {
  return static_cast<int>(GetCurrentProcessId() & INT_MAX);
}

bool FdIsRegular(int fd) {
  return IsDiskFile(fd);
}

int CheckSaveTarget(const std::string& osPath, TSaveTarget& target) {
  DWORD attributes = 0;
  if (const int error = Attributes(osPath, attributes); error != 0)
    return error == ENOENT ? 0 : error;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return ELOOP;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EISDIR;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return kNotRegularFile;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return EACCES;
  target.Exists = true;
  return 0;
}

void KeepTargetMode(int, const TSaveTarget&) {
  // Windows keeps no mode bits beyond read-only, which is refused above.
}

void SyncFolder(const std::string&) {
  // The rename was written through.
}

}  // namespace folders

// --- TFileStream ---

void RequireRegularFile(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) throw CannotOpen(path, ENOENT);
  DWORD attributes = 0;
  if (const int error = Attributes(AnsiToOsPath(path), attributes); error != 0)
    throw CannotOpen(path, error);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) throw CannotOpen(path, EISDIR);
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) throw CannotOpen(path, kNotRegularFile);
}

namespace folders {

int OpenRegularFile(const std::string& path, int flags, int64_t& size) {
  RequireRegularFile(path);
  const int fd = FileSystemSeam().Open(AnsiToOsPath(path), flags, 0666);
  if (fd < 0) throw CannotOpen(path, -fd);
  // A name that stands for a device (NUL, CON, ...) opens one.
  if (!IsDiskFile(fd)) {
    _close(fd);
    throw CannotOpen(path, kNotRegularFile);
  }
  size = FdSize(fd);
  return fd;
}

}  // namespace folders

// --- well-known folders ---

std::string ShellFolderPath(int folder) {
  wchar_t path[MAX_PATH] = {};
  const bool found = folder == CSIDL_COMMON_DOCUMENTS &&
                     SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_COMMON_DOCUMENTS, nullptr,
                                                SHGFP_TYPE_CURRENT, path));
  if (!found || path[0] == L'\0') {
    FatalErrorHandler()("Systemfehler:\r\n" + SystemErrorText(ENOENT));
    std::exit(1);
  }
  return OsPathToAnsi(Utf8Of(path, wcslen(path)));
}

namespace {

// The system's temporary folder in OS form, with its delimiter.
std::string OsTempPath() {
  wchar_t path[MAX_PATH + 2] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, path);
  if (length == 0 || length > MAX_PATH + 1) return ".\\";
  return Utf8Of(path, length);
}

}  // namespace

std::string TempPath() {
  return OsPathToAnsi(OsTempPath());
}

std::string TempWorkFolder(std::string_view subfolder) {
  const std::string base = OsTempPath();
  // A name the code page cannot hold would become another folder ("?").
  if (AnsiToOsPath(OsPathToAnsi(base)) != base)
    throw EInOutError(Utf8ToAnsi("Das temporäre Verzeichnis ") + OsPathToAnsi(base) +
                          Utf8ToAnsi(" enthält Zeichen, die in der Codepage nicht darstellbar "
                                     "sind; es wird nicht benutzt."),
                      EINVAL);
  const std::string temp = AddPathDelimiter(OsPathToAnsi(base));
  const std::string work = temp + "KVTempDir";
  EnsureWorkFolder(temp, work);
  std::string folder = work + '\\';
  if (!subfolder.empty()) {
    folder.append(subfolder);
    folder += '\\';
    ForceFolders(folder);
  }
  return folder;
}

std::vector<TFolderFile> ListFolderFiles(std::string_view folder, std::string_view suffix) {
  std::vector<TFolderFile> files;
  ForEachFile(OsFolder(folder) + "*", [&](const WIN32_FIND_DATAW& entry) {
    const std::string name = OsPathToAnsi(Utf8Of(entry.cFileName, wcslen(entry.cFileName)));
    if (name.size() < suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix.data(), suffix.size()) != 0)
      return;
    const int64_t size = static_cast<int64_t>((static_cast<uint64_t>(entry.nFileSizeHigh) << 32) |
                                              entry.nFileSizeLow);
    files.push_back({name, size, EpochNanoseconds(entry.ftLastWriteTime)});
  });
  return files;
}

bool ReadSmallFile(const std::string& path, int64_t maxSize, std::string& bytes) {
  bytes.clear();
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  // A link is not followed: it is read as itself and refused below.
  HANDLE file = CreateFileW(Wide(AnsiToOsPath(path)).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  bool ok =
      GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
  const int64_t size =
      static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  ok = ok && size <= maxSize;
  if (ok) {
    bytes.resize(static_cast<size_t>(size));
    size_t used = 0;
    while (used < bytes.size()) {
      DWORD n = 0;
      if (!ReadFile(file, bytes.data() + used, static_cast<DWORD>(bytes.size() - used), &n,
                    nullptr) ||
          n == 0)
        break;
      used += n;
    }
    bytes.resize(used);  // a file that shrank meanwhile gives what is there
  }
  CloseHandle(file);
  if (!ok) bytes.clear();
  return ok;
}

void FindFileNames(std::string_view mask, TStringList& list, bool upperCase,
                   std::string_view prefix) {
  list.Clear();
  // Errors are swallowed: the list keeps what was found so far.
  try {
    const std::string pattern = AnsiToOsPath(ExtractFileName(mask));
    std::vector<std::string> names;
    ForEachFile(OsFolder(ExtractFilePath(mask)) + pattern, [&](const WIN32_FIND_DATAW& entry) {
      names.push_back(Utf8Of(entry.cFileName, wcslen(entry.cFileName)));
    });
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      std::string entry = std::string(prefix) + OsPathToAnsi(name);
      list.Add(upperCase ? AnsiUpperCase(entry) : entry);
    }
  } catch (...) {
  }
}

bool FileExistsLenient(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  DWORD attributes = 0;
  return Attributes(AnsiToOsPath(path), attributes) == 0 &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace kv

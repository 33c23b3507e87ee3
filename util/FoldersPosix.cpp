// Folders and file access on POSIX systems: the system calls behind the seam,
// the private temporary folder and the folder listings.
#include "util/Folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

#include "util/CodePage.h"
#include "util/Errors.h"
#include "util/FoldersPlatform.h"
#include "util/TextUtils.h"

namespace kv {
namespace {

using folders::CannotOpen;
using folders::FatalErrorHandler;
using folders::kNotRegularFile;
using folders::SystemErrorText;

}  // namespace

namespace folders {

TFileSystemSeam NativeSeam() {
  TFileSystemSeam seam;
  seam.Probe = [](const std::string& osPath, bool& isFolder) {
    struct stat info {};
    if (::stat(osPath.c_str(), &info) != 0) return errno;
    isFolder = S_ISDIR(info.st_mode);
    return 0;
  };
  seam.MakeFolder = [](const std::string& osPath, mode_t mode) {
    return ::mkdir(osPath.c_str(), mode) == 0 ? 0 : errno;
  };
  seam.Open = [](const std::string& osPath, int flags, mode_t mode) {
    int fd = ::open(osPath.c_str(), flags | O_CLOEXEC, mode);
    return fd >= 0 ? fd : -errno;
  };
  seam.Sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
  seam.Write = [](int fd, const void* buffer, size_t count) -> ssize_t {
    ssize_t n = ::write(fd, buffer, count);
    return n >= 0 ? n : -errno;
  };
  seam.Sync = [](int fd) { return ::fsync(fd) == 0 ? 0 : errno; };
  seam.Rename = [](const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  };
  seam.Remove = [](const std::string& osPath) { return ::unlink(osPath.c_str()) == 0 ? 0 : errno; };
  return seam;
}

int64_t FdRead(int fd, void* buffer, size_t count) {
  return ::read(fd, buffer, count);
}

int64_t FdSeek(int fd, int64_t offset, int whence) {
  return ::lseek(fd, static_cast<off_t>(offset), whence);
}

int64_t FdSize(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
}

void FdClose(int fd) {
  ::close(fd);
}

int ProcessNumber() {
  return static_cast<int>(::getpid());
}

bool FdIsRegular(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

int CheckSaveTarget(const std::string& osPath, TSaveTarget& target) {
  struct stat info {};
  if (::lstat(osPath.c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISLNK(info.st_mode)) return ELOOP;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (!S_ISREG(info.st_mode)) return kNotRegularFile;
  // A file we could not write in place is not replaced behind its back.
  if (::access(osPath.c_str(), W_OK) != 0) return errno;
  target.Exists = true;
  target.Mode = static_cast<unsigned>(info.st_mode & 07777);
  target.Owner = info.st_uid;
  target.Group = info.st_gid;
  return 0;
}

void KeepTargetMode(int fd, const TSaveTarget& target) {
  struct stat info {};
  if (::fstat(fd, &info) == 0 && (info.st_uid != target.Owner || info.st_gid != target.Group)) {
    // Only root may give a file away; the group works for our own groups.
    if (::fchown(fd, target.Owner, target.Group) != 0)
      (void)::fchown(fd, static_cast<uid_t>(-1), target.Group);
  }
  ::fchmod(fd, static_cast<mode_t>(target.Mode));
}

void SyncFolder(const std::string& osFolder) {
  if (int dir = ::open(osFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace folders

namespace {

// Makes the folder when missing (private to the user, parents as needed) and
// refuses it when someone else owns it or may enter it: other users must not
// plant files there. An existing folder costs one lstat: the exchange with
// Korvesta asks for it on every attempt.
void EnsurePrivateFolder(const std::string& parent, const std::string& folder) {
  const std::string osPath = AnsiToOsPath(folder);
  struct stat info {};
  if (::lstat(osPath.c_str(), &info) != 0) {
    if (!parent.empty()) ForceFolders(parent);
    int error = FileSystemSeam().MakeFolder(osPath, 0700);
    if (error != 0 && error != EEXIST)
      throw EInOutError(
          "Verzeichnis kann nicht erstellt werden: " + folder + " (" + SystemErrorText(error) + ")",
          error);
    if (::lstat(osPath.c_str(), &info) != 0)
      throw EInOutError("Verzeichnis kann nicht gelesen werden: " + folder, errno);
  }
  if (!S_ISDIR(info.st_mode))
    throw EInOutError(Utf8ToAnsi("Das temporäre Arbeitsverzeichnis ") + folder +
                          " ist kein Ordner (eine Datei oder ein Verweis); es wird nicht benutzt.",
                      ENOTDIR);
  if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
    throw EInOutError(Utf8ToAnsi("Das temporäre Arbeitsverzeichnis ") + folder +
                          Utf8ToAnsi(" gehört einem anderen Benutzer oder ist für andere "
                                     "zugänglich; es wird nicht benutzt."),
                      EACCES);
}

}  // namespace

// --- TFileStream ---

void RequireRegularFile(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) throw CannotOpen(path, ENOENT);
  struct stat info {};
  if (::stat(AnsiToOsPath(path).c_str(), &info) != 0) throw CannotOpen(path, errno);
  if (S_ISDIR(info.st_mode)) throw CannotOpen(path, EISDIR);
  if (!S_ISREG(info.st_mode)) throw CannotOpen(path, kNotRegularFile);
}

namespace folders {

int OpenRegularFile(const std::string& path, int flags, int64_t& size) {
  // Checked before the open, which would block on a FIFO; non-blocking and
  // checked again on the open file, in case the name changed in between.
  RequireRegularFile(path);
  const int fd = FileSystemSeam().Open(AnsiToOsPath(path), flags | O_NONBLOCK, 0666);
  if (fd < 0) throw CannotOpen(path, -fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw CannotOpen(path, S_ISDIR(info.st_mode) ? EISDIR : kNotRegularFile);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  size = static_cast<int64_t>(info.st_size);
  return fd;
}

}  // namespace folders

std::string ShellFolderPath(int folder) {
  std::string path;
  if (folder == CSIDL_COMMON_DOCUMENTS) {
    if (const char* v = std::getenv("KV_COMMON_DOCUMENTS"); v != nullptr && *v != '\0')
      path = v;
    else if (const char* x = std::getenv("XDG_DATA_HOME"); x != nullptr && *x != '\0')
      path = x;
    else if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0')
      path = std::string(h) + "/.local/share";
  }
  if (path.empty()) {
    FatalErrorHandler()("Systemfehler:\r\n" + SystemErrorText(ENOENT));
    std::exit(1);
  }
  return OsPathToAnsi(path);
}

namespace {

// Where the temporary folder comes from. A base that everyone may write to
// (TMPDIR or /tmp without XDG_RUNTIME_DIR) is shared: anyone could create our
// folder names there first, so the user gets a folder of his own below it.
struct TTempBase {
  std::string OsPath;         // as the environment gives it
  std::string PrivateFolder;  // "" or the user's own folder below it (OS form)
};

TTempBase TempBase() {
  if (const char* v = std::getenv("XDG_RUNTIME_DIR"); v != nullptr && *v != '\0') return {v, {}};
  TTempBase base{"/tmp", {}};
  if (const char* v = std::getenv("TMPDIR"); v != nullptr && *v != '\0') base.OsPath = v;
  struct stat info {};
  if (::stat(base.OsPath.c_str(), &info) != 0 || (info.st_mode & S_IWOTH) != 0) {
    std::string folder = base.OsPath;
    if (folder.back() != '/') folder += '/';
    base.PrivateFolder = folder + "KV-" + std::to_string(::geteuid());
  }
  return base;
}

}  // namespace

std::string TempPath() {
  const TTempBase base = TempBase();
  return OsPathToAnsi(base.PrivateFolder.empty() ? base.OsPath : base.PrivateFolder);
}

std::string TempWorkFolder(std::string_view subfolder) {
  const char d = PathDelimiter();
  const TTempBase base = TempBase();
  // A name the code page cannot hold would become another folder ("?").
  if (AnsiToOsPath(OsPathToAnsi(base.OsPath)) != base.OsPath)
    throw EInOutError(Utf8ToAnsi("Das temporäre Verzeichnis ") + OsPathToAnsi(base.OsPath) +
                          Utf8ToAnsi(" enthält Zeichen, die in der Codepage nicht darstellbar "
                                     "sind; es wird nicht benutzt."),
                      EINVAL);
  std::string temp = OsPathToAnsi(base.OsPath);
  if (!base.PrivateFolder.empty()) {
    const std::string own = OsPathToAnsi(base.PrivateFolder);
    EnsurePrivateFolder(temp, own);
    temp = own;
  }
  if (!temp.empty() && temp.back() != d) temp += d;
  const std::string work = temp + "KVTempDir";
  EnsurePrivateFolder(temp, work);
  std::string folder = work + d;
  if (!subfolder.empty()) {
    folder.append(subfolder);
    folder += d;
    ForceFolders(folder);
  }
  return folder;
}

std::vector<TFolderFile> ListFolderFiles(std::string_view folder, std::string_view suffix) {
  std::vector<TFolderFile> files;
  const std::string osFolder = AnsiToOsPath(folder.empty() ? "." : folder);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(osFolder.c_str()), ::closedir);
  if (!dir) return files;
  const int dirFd = ::dirfd(dir.get());
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name.empty() || name[0] == '.' || name.size() < suffix.size() ||
        name.substr(name.size() - suffix.size()) != suffix)
      continue;
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    struct stat info {};
    if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
      continue;
    files.push_back(
        {OsPathToAnsi(name), static_cast<int64_t>(info.st_size),
         static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec});
  }
  return files;
}

bool ReadSmallFile(const std::string& path, int64_t maxSize, std::string& bytes) {
  bytes.clear();
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  const int fd = ::open(AnsiToOsPath(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= maxSize;
  if (ok) {
    bytes.resize(static_cast<size_t>(info.st_size));
    size_t used = 0;
    while (used < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      used += static_cast<size_t>(n);
    }
    bytes.resize(used);  // a file that shrank meanwhile gives what is there
  }
  ::close(fd);
  if (!ok) bytes.clear();
  return ok;
}

void FindFileNames(std::string_view mask, TStringList& list, bool upperCase,
                   std::string_view prefix) {
  list.Clear();
  // Errors are swallowed: the list keeps what was found so far.
  try {
    const std::string folder = ExtractFilePath(mask);
    const std::string pattern = AnsiToOsPath(ExtractFileName(mask));
    const std::string osFolder = AnsiToOsPath(folder.empty() ? "." : folder);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(osFolder.c_str()), ::closedir);
    if (!dir) return;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string name = entry->d_name;
      if (name.empty() || name[0] == '.') continue;
      if (::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) != 0) continue;
      struct stat info {};
      if (::stat((osFolder + "/" + name).c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
      names.push_back(name);
    }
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
  const std::string osPath = AnsiToOsPath(path);
  struct stat info {};
  if (::stat(osPath.c_str(), &info) == 0) return !S_ISDIR(info.st_mode);
  switch (errno) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
      return false;
    default:
      // Something is in the way of stat (a dangling link, a search right we
      // lack): ask for the entry itself, as a directory listing would.
      return ::lstat(osPath.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
  }
}

}  // namespace kv

// Folders and retrying file access on POSIX systems. The path rules of both
// styles are pure text work; only the seam touches the file system.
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
#include "util/TextUtils.h"

namespace kv {
namespace {

constexpr int kRetryAttempts = 100;
constexpr std::chrono::milliseconds kRetryPause{100};
constexpr int ERROR_PATH_NOT_FOUND = 3;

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

std::function<void(const std::string&)>& FatalErrorHandler() {
  static std::function<void(const std::string&)> handler = [](const std::string& message) {
    std::cerr << AnsiToUtf8(message) << std::endl;
  };
  return handler;
}

std::string SystemErrorText(int error) {
  return Utf8ToAnsi(std::strerror(error));
}

// Not a regular file: a device, FIFO or socket.
constexpr int kNotRegularFile = ENODEV;

// The cause of a failed open, as the user can act on it.
std::string OpenFailureCause(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return "nicht gefunden";
    case EACCES:
    case EPERM:
      return "Keine Berechtigung";
    case EISDIR:
      return "ein Ordner, keine Datei";
    case kNotRegularFile:
      return Utf8ToAnsi("keine gewöhnliche Datei (Gerät, FIFO oder Socket)");
    default:
      return SystemErrorText(error);
  }
}

EInOutError CannotOpen(const std::string& path, int error) {
  return EInOutError(
      "Datei " + path + Utf8ToAnsi(" kann nicht geöffnet werden: ") + OpenFailureCause(error),
      error);
}

// Refusals that no retry can change.
bool IsLasting(int error) {
  return error == EISDIR || error == kNotRegularFile || error == EFBIG;
}

bool IsDelimiter(char c, TPathStyle style) {
  return c == PathDelimiter(style);
}

// Index just past the folder part: after the last delimiter (or ":" for the
// Windows style), 0 when there is none.
size_t FolderPartEnd(std::string_view path, TPathStyle style) {
  size_t at = style == TPathStyle::Windows ? path.find_last_of("\\:") : path.find_last_of('/');
  return at == std::string_view::npos ? 0 : at + 1;
}

bool FolderExistsStyled(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  bool isFolder = false;
  return FileSystemSeam().Probe(AnsiToOsPath(path), isFolder) == 0 && isFolder;
}

[[noreturn]] void RaiseCannotCreateFolder() {
  throw EInOutError("Verzeichnis kann nicht erstellt werden", ERROR_PATH_NOT_FOUND);
}

template <typename Attempt>
auto Retrying(Attempt attempt) {
  for (int i = 1;; ++i) {
    try {
      return attempt();
    } catch (const EInOutError& e) {
      if (i >= kRetryAttempts || IsLasting(e.ErrorCode)) throw;
    } catch (...) {
      if (i >= kRetryAttempts) throw;
    }
    FileSystemSeam().Sleep(kRetryPause);
  }
}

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

TFileSystemSeam& FileSystemSeam() {
  static TFileSystemSeam seam = NativeSeam();
  return seam;
}

TScopedFileSystemSeam::TScopedFileSystemSeam(TFileSystemSeam seam) : Saved(FileSystemSeam()) {
  TFileSystemSeam& current = FileSystemSeam();
  if (seam.Probe) current.Probe = std::move(seam.Probe);
  if (seam.MakeFolder) current.MakeFolder = std::move(seam.MakeFolder);
  if (seam.Open) current.Open = std::move(seam.Open);
  if (seam.Sleep) current.Sleep = std::move(seam.Sleep);
  if (seam.Write) current.Write = std::move(seam.Write);
  if (seam.Sync) current.Sync = std::move(seam.Sync);
  if (seam.Rename) current.Rename = std::move(seam.Rename);
  if (seam.Remove) current.Remove = std::move(seam.Remove);
}

TScopedFileSystemSeam::~TScopedFileSystemSeam() {
  FileSystemSeam() = std::move(Saved);
}

char PathDelimiter(TPathStyle style) {
  return style == TPathStyle::Windows ? '\\' : '/';
}

// --- TFileStream ---

void RequireRegularFile(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) throw CannotOpen(path, ENOENT);
  struct stat info {};
  if (::stat(AnsiToOsPath(path).c_str(), &info) != 0) throw CannotOpen(path, errno);
  if (S_ISDIR(info.st_mode)) throw CannotOpen(path, EISDIR);
  if (!S_ISREG(info.st_mode)) throw CannotOpen(path, kNotRegularFile);
}

std::unique_ptr<TFileStream> TFileStream::Open(const std::string& path, uint16_t mode) {
  if (mode == fmCreate) {
    int error = ENOENT;
    if (!path.empty() && path.find('\0') == std::string::npos) {
      const int fd = FileSystemSeam().Open(AnsiToOsPath(path), O_RDWR | O_CREAT | O_TRUNC, 0666);
      if (fd >= 0) return std::unique_ptr<TFileStream>(new TFileStream(fd, path, 0, true));
      error = -fd;
    }
    // The class library's own text, which users and callers know.
    throw EInOutError("Datei " + path + " kann nicht erstellt werden", error);
  }
  int flags = O_RDONLY;
  if ((mode & 3) == fmOpenWrite)
    flags = O_WRONLY;
  else if ((mode & 3) == fmOpenReadWrite)
    flags = O_RDWR;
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
  return std::unique_ptr<TFileStream>(
      new TFileStream(fd, path, static_cast<int64_t>(info.st_size), true));
}

TFileStream::~TFileStream() {
  ::close(Fd);
}

size_t TFileStream::Read(void* buffer, size_t count) {
  for (;;) {
    ssize_t n = ::read(Fd, buffer, count);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR)
      throw EInOutError("Fehler beim Lesen der Datei \"" + Path + "\". " + SystemErrorText(errno),
                        errno);
  }
}

void TFileStream::Write(const void* buffer, size_t count) {
  const char* p = static_cast<const char*>(buffer);
  while (count > 0) {
    ssize_t n = FileSystemSeam().Write(Fd, p, count);
    if (n < 0) {
      if (n == -EINTR) continue;
      const int error = static_cast<int>(-n);
      throw EInOutError(
          "Fehler beim Schreiben der Datei \"" + Path + "\". " + SystemErrorText(error), error);
    }
    p += n;
    count -= static_cast<size_t>(n);
  }
}

std::string TFileStream::ReadAll() {
  auto tooLarge = [&] {
    return EInOutError("Datei " + Path + Utf8ToAnsi(" ist zu groß (mehr als ") +
                           std::to_string(MaxFileReadBytes >> 20) + " MiB)",
                       EFBIG);
  };
  const int64_t position = ::lseek(Fd, 0, SEEK_CUR);
  const int64_t left = OpenSize - std::max<int64_t>(position, 0);
  if (left > MaxFileReadBytes) throw tooLarge();
  // Straight into the result. A regular file gives less than asked only at
  // its end, which spares the read that would return 0.
  std::string bytes(static_cast<size_t>(std::max<int64_t>(left, 0)) + 1, '\0');
  size_t used = 0;
  for (;;) {
    const size_t wanted = bytes.size() - used;
    const size_t n = Read(bytes.data() + used, wanted);
    used += n;
    if (n == 0 || (Regular && n < wanted)) break;
    // A file that grows while it is read is bounded too.
    if (static_cast<int64_t>(used) > MaxFileReadBytes) throw tooLarge();
    if (used == bytes.size())
      bytes.resize(static_cast<size_t>(
          std::min<int64_t>(static_cast<int64_t>(bytes.size()) * 2, MaxFileReadBytes + 1)));
  }
  bytes.resize(used);
  return bytes;
}

int64_t TFileStream::Size() const {
  struct stat info {};
  return ::fstat(Fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
}

int64_t TFileStream::Seek(int64_t offset, int whence) {
  off_t at = ::lseek(Fd, static_cast<off_t>(offset), whence);
  if (at < 0)
    throw EInOutError("Fehler beim Positionieren in \"" + Path + "\". " + SystemErrorText(errno),
                      errno);
  return at;
}

// --- path rules ---

bool FolderExists(std::string_view path) {
  return FolderExistsStyled(path);
}

std::string AddPathDelimiter(std::string_view path, TPathStyle style) {
  std::string result(path);
  if (result.empty()) return result;
  char last = result.back();
  if (IsDelimiter(last, style)) return result;
  if (style == TPathStyle::Windows) {
    if (last == ':') return result;
    if (result.size() == 1 && ((last >= 'A' && last <= 'Z') || (last >= 'a' && last <= 'z')))
      return result + ":\\";
  }
  return result + PathDelimiter(style);
}

std::string RemovePathDelimiter(std::string_view path, TPathStyle style) {
  if (!path.empty() && IsDelimiter(path.back(), style)) path.remove_suffix(1);
  return std::string(path);
}

std::string ExtractFilePath(std::string_view path, TPathStyle style) {
  return std::string(path.substr(0, FolderPartEnd(path, style)));
}

std::string ExtractFileName(std::string_view path, TPathStyle style) {
  return std::string(path.substr(FolderPartEnd(path, style)));
}

bool ForceFolders(std::string_view path, TPathStyle style) {
  if (path.empty()) RaiseCannotCreateFolder();
  const std::string folder = RemovePathDelimiter(path, style);
  // A drive such as C: counts as existing, and so does the POSIX root.
  if (style == TPathStyle::Windows ? folder.size() < 3 : folder.empty()) return true;
  if (FolderExistsStyled(folder)) return true;
  const std::string parent = ExtractFilePath(folder, style);
  if (parent == folder) return true;
  if (!ForceFolders(parent, style)) return false;
  return FileSystemSeam().MakeFolder(AnsiToOsPath(folder), 0777) == 0;
}

void ForceFileFolder(std::string_view filePath, TPathStyle style) {
  size_t at = filePath.find_last_of(PathDelimiter(style));
  std::string folder;
  if (at != std::string_view::npos) {
    folder = std::string(filePath.substr(0, at));
    // A root keeps its delimiter: C:\b.txt gives C:\, /b.txt gives /.
    if ((style == TPathStyle::Windows && !folder.empty() && folder.back() == ':') || folder.empty())
      folder += PathDelimiter(style);
  }
  if (!FolderExistsStyled(folder)) ForceFolders(folder, style);
}

std::string NextNumberedName(int32_t& counter, std::string_view filePath, TPathStyle style) {
  ++counter;
  return AddPathDelimiter(ExtractFilePath(filePath, style), style) + "[" + std::to_string(counter) +
         "]" + ExtractFileName(filePath, style);
}

// --- retrying file access ---

void LoadListRetrying(TStringList& list, const std::string& path) {
  Retrying([&] {
    // Opening first spares a stat in the common case; a failed open means a
    // missing file only when the lenient test agrees.
    std::unique_ptr<TFileStream> stream;
    try {
      stream = TFileStream::Open(path, fmOpenRead | fmShareDenyNone);
    } catch (const EInOutError&) {
      if (!FileExistsLenient(path)) return;
      throw;
    }
    list.LoadFromStream(*stream);
  });
}

std::string SaveStreamRetrying(std::string_view bytes, const std::string& path) {
  int32_t counter = 0;
  std::string name = path;
  for (int attempt = 1;; ++attempt) {
    try {
      ForceFileFolder(name);
      TFileStream::Open(name, fmCreate)->Write(bytes);
      return name;
    } catch (...) {
      if (attempt >= kRetryAttempts) throw;
    }
    name = NextNumberedName(counter, path);
    FileSystemSeam().Sleep(kRetryPause);
  }
}

std::unique_ptr<TFileStream> OpenFileStreamRetrying(const std::string& path, uint16_t mode) {
  return Retrying([&] {
    if (mode == fmCreate) ForceFileFolder(path);
    return TFileStream::Open(path, mode);
  });
}

void SaveFileReplacing(const std::string& path, std::string_view bytes) {
  auto cannotCreate = [&](int error) {
    return EInOutError("Datei " + path + " kann nicht erstellt werden", error);
  };
  if (path.empty() || path.find('\0') != std::string::npos) throw cannotCreate(ENOENT);
  const std::string target = AnsiToOsPath(path);
  const std::string folder = ExtractFilePath(path);
  const std::string name = ExtractFileName(path);
  if (name.empty()) throw cannotCreate(EISDIR);
  TFileSystemSeam& seam = FileSystemSeam();

  // A fresh name: an old temporary file of a crashed run is never reused.
  std::string temp;
  int fd = -1;
  for (int n = static_cast<int>(::getpid()) % 100000, tries = 0; fd < 0; ++n, ++tries) {
    temp = AnsiToOsPath(folder + "." + name + "." + std::to_string(n) + ".tmp");
    fd = seam.Open(temp, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && (fd != -EEXIST || tries >= 100)) throw cannotCreate(-fd);
  }
  int error = 0;
  try {
    TFileStream stream(fd, path, 0, true);  // closes the descriptor
    fd = -1;
    stream.Write(bytes);
    error = seam.Sync(stream.Fd);
  } catch (const EInOutError& e) {
    error = e.ErrorCode != 0 ? e.ErrorCode : EIO;
  }
  if (error == 0) error = seam.Rename(temp, target);
  if (error != 0) {
    seam.Remove(temp);
    throw cannotCreate(error);
  }
  // The rename itself reaches the disk with the folder.
  const std::string osFolder = AnsiToOsPath(folder.empty() ? "." : folder);
  if (int dir = ::open(osFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

// --- well-known folders ---

void SetFatalErrorHandler(std::function<void(const std::string&)> handler) {
  FatalErrorHandler() = std::move(handler);
}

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

std::string ClientRootFolder() {
  const char d = PathDelimiter();
  std::string folder = AddPathDelimiter(ShellFolderPath(CSIDL_COMMON_DOCUMENTS)) + "KV-ClientRoot" +
                       d + "default" + d;
  ForceFolders(folder);
  return folder;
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

}  // namespace kv

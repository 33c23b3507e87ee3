// Folders and retrying file access: the path rules of both styles, the
// retry rules and the replacing save. Pure text work and calls through the
// seam; the platform files hold what touches the system directly.
#include <fcntl.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "util/CodePage.h"
#include "util/Errors.h"
#include "util/Folders.h"
#include "util/FoldersPlatform.h"
#include "util/TextUtils.h"

#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0  // no symlinks to follow
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0  // no FIFOs to wait for
#endif

namespace kv {
namespace folders {

std::function<void(const std::string&)>& FatalErrorHandler() {
  // By default the message goes, as UTF-8, to standard error; SetFatalErrorHandler replaces it.
  static std::function<void(const std::string&)> handler = [](const std::string& message) {
    std::cerr << AnsiToUtf8(message) << std::endl;
  };
  return handler;
}

std::string SystemErrorText(int error) {
  // strerror's text is taken as UTF-8 and brought into the process code page like every message.
  return Utf8ToAnsi(std::strerror(error));
}

namespace {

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

}  // namespace

EInOutError CannotOpen(const std::string& path, int error) {
  // The cause is already in the text, so the default CauseSaid makes FileErrorText show the
  // message alone.
  return EInOutError(
      "Datei " + path + Utf8ToAnsi(" kann nicht geöffnet werden: ") + OpenFailureCause(error),
      error);
}

}  // namespace folders

namespace {

using folders::CannotOpen;
using folders::FatalErrorHandler;
using folders::kFileHeld;
using folders::kNotRegularFile;
using folders::SystemErrorText;

// Up to 100 attempts with a 100 ms pause between them, about ten seconds at most before the last
// error is thrown.
constexpr int kRetryAttempts = 100;
constexpr std::chrono::milliseconds kRetryPause{100};
// The code the header gives for "path not found".
constexpr int ERROR_PATH_NOT_FOUND = 3;

// "64 MiB", "64 KiB" or bytes.
std::string SizeText(int64_t bytes) {
  // Example: 67108864 gives "64 MiB", 65536 gives "64 KiB", 1000 gives "1000 Bytes".
  if (bytes % (int64_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " Bytes";
}

// Why a save does not replace what it found, for the message.
std::string SaveRefusalCause(int error) {
  // Turns the refusal codes of CheckSaveTarget into text; anything else gets the general reason.
  switch (error) {
    case ELOOP:
      return Utf8ToAnsi("ein Verweis; gespeichert wird nur in eine gewöhnliche Datei");
    case kNotRegularFile:
      return Utf8ToAnsi("keine gewöhnliche Datei (Gerät, FIFO oder Socket)");
    case EISDIR:
      return "ein Ordner, keine Datei";
    case EACCES:
    case EPERM:
      return Utf8ToAnsi("schreibgeschützt oder keine Berechtigung");
    default:
      return FileErrorReason(error);
  }
}

bool IsDelimiter(char c, TPathStyle style) {
  // In the Windows style only the backslash counts, not "/".
  return c == PathDelimiter(style);
}

// Index just past the folder part: after the last delimiter (or ":" for the
// Windows style), 0 when there is none.
size_t FolderPartEnd(std::string_view path, TPathStyle style) {
  // Example: "C:\a\b.txt" gives 5, so the folder is "C:\a\"; "C:b.txt" gives 2, after the drive
  // colon.
  size_t at = style == TPathStyle::Windows ? path.find_last_of("\\:") : path.find_last_of('/');
  return at == std::string_view::npos ? 0 : at + 1;
}

bool FolderExistsStyled(std::string_view path) {
  // The OS path cannot carry a NUL, so such a path is never taken as a folder.
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  bool isFolder = false;
  return FileSystemSeam().Probe(AnsiToOsPath(path), isFolder) == 0 && isFolder;
}

[[noreturn]] void RaiseCannotCreateFolder() {
  throw EInOutError("Verzeichnis kann nicht erstellt werden", ERROR_PATH_NOT_FOUND,
                    EInOutError::CauseNotSaid);
}

template <typename Attempt>
auto Retrying(Attempt attempt) {
  for (int i = 1;; ++i) {
    try {
      // Returns whatever the attempt returns. Only an EInOutError with a code RetryCanHelp accepts
      // is retried; after the last attempt, or with any other code or exception type, the error
      // leaves at once.
      return attempt();
    } catch (const EInOutError& e) {
      if (i >= kRetryAttempts || !RetryCanHelp(e.ErrorCode)) throw;
    }
    // Through the seam, so tests can skip the real pause.
    FileSystemSeam().Sleep(kRetryPause);
  }
}

}  // namespace

TFileSystemSeam& FileSystemSeam() {
  // Starts as the native calls and is copied and replaced by TScopedFileSystemSeam.
  static TFileSystemSeam seam = folders::NativeSeam();
  return seam;
}

// Saved holds a full copy; only the members the caller set are replaced, so a test can fake one
// call and keep the rest. Nested scopes restore in reverse order.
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

std::unique_ptr<TFileStream> TFileStream::Open(const std::string& path, uint16_t mode) {
  if (mode == fmCreate) {
    int error = ENOENT;
    if (!path.empty() && path.find('\0') == std::string::npos) {
      // Create or truncate, mode 0666 before the process umask. The seam returns a negative error
      // number on failure.
      const int fd = FileSystemSeam().Open(AnsiToOsPath(path), O_RDWR | O_CREAT | O_TRUNC, 0666);
      if (fd >= 0) return std::unique_ptr<TFileStream>(new TFileStream(fd, path, 0, true));
      // An empty path or one containing NUL reports ENOENT without calling the system.
      error = -fd;
    }
    // The class library's own text, which users and callers know.
    throw EInOutError("Datei " + path + " kann nicht erstellt werden", error,
                      EInOutError::CauseNotSaid);
  }
  int flags = O_RDONLY;
  // Access is in the low two bits; the share bits play no part in the flags.
  if ((mode & 3) == fmOpenWrite)
    flags = O_WRONLY;
  else if ((mode & 3) == fmOpenReadWrite)
    flags = O_RDWR;
  int64_t size = 0;
  // The size it reports goes to the stream for ReadAll's first buffer.
  const int fd = folders::OpenRegularFile(path, flags, size);
  return std::unique_ptr<TFileStream>(new TFileStream(fd, path, size, true));
}

TFileStream::~TFileStream() {
  folders::FdClose(Fd);
}

size_t TFileStream::Read(void* buffer, size_t count) {
  for (;;) {
    const int64_t n = folders::FdRead(Fd, buffer, count);
    if (n >= 0) return static_cast<size_t>(n);
    // An interrupted read is repeated; any other error is thrown with errno.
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
      // A write interrupted by a signal is repeated; a short write continues with the rest.
      if (n == -EINTR) continue;
      const int error = static_cast<int>(-n);
      throw EInOutError(
          "Fehler beim Schreiben der Datei \"" + Path + "\". " + SystemErrorText(error), error);
    }
    p += n;
    count -= static_cast<size_t>(n);
  }
}

std::unique_ptr<TFileStream> TFileStream::CreateNoFollow(const std::string& path) {
  int error = ENOENT;
  if (!path.empty() && path.find('\0') == std::string::npos) {
    // Non-blocking: a FIFO planted at the name must not hold the open.
    const int fd = FileSystemSeam().Open(
        AnsiToOsPath(path), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK, 0666);
    // The name may be something other than a regular file, such as a device; then the descriptor
    // is closed and kNotRegularFile is reported.
    if (fd >= 0 && folders::FdIsRegular(fd))
      return std::unique_ptr<TFileStream>(new TFileStream(fd, path, 0, true));
    if (fd >= 0) folders::FdClose(fd);
    error = fd >= 0 ? kNotRegularFile : -fd;
  }
  throw EInOutError("Datei " + path + " kann nicht erstellt werden", error,
                    EInOutError::CauseNotSaid);
}

std::string TFileStream::ReadAll(int64_t maxBytes) {
  auto tooLarge = [&] {
    return EInOutError(
        "Datei " + Path + Utf8ToAnsi(" ist zu groß (mehr als ") + SizeText(maxBytes) + ")", EFBIG);
  };
  const int64_t position = folders::FdSeek(Fd, 0, SEEK_CUR);
  // An unseekable position (-1) counts as 0. Example: OpenSize 10 at position 0 leaves 10, so the
  // first buffer has 11 bytes.
  const int64_t left = OpenSize - std::max<int64_t>(position, 0);
  if (left > maxBytes) throw tooLarge();
  // Straight into the result. A regular file gives less than asked only at
  // its end, which spares the read that would return 0.
  std::string bytes(static_cast<size_t>(std::max<int64_t>(left, 0)) + 1, '\0');
  size_t used = 0;
  for (;;) {
    const size_t wanted = bytes.size() - used;
    const size_t n = Read(bytes.data() + used, wanted);
    used += n;
    // In the example the read returns 10 of 11 and stops there. The spare byte shows growth: a
    // full buffer means the file is larger than it was.
    if (n == 0 || (Regular && n < wanted)) break;
    // A file that grows while it is read is bounded too.
    if (static_cast<int64_t>(used) > maxBytes) throw tooLarge();
    // Doubled, but never past maxBytes + 1, so one byte beyond the limit is enough to raise
    // tooLarge.
    if (used == bytes.size())
      bytes.resize(static_cast<size_t>(
          std::min<int64_t>(static_cast<int64_t>(bytes.size()) * 2, maxBytes + 1)));
  }
  bytes.resize(used);
  return bytes;
}

int64_t TFileStream::Size() const {
  return folders::FdSize(Fd);
}

int64_t TFileStream::Seek(int64_t offset, int whence) {
  const int64_t at = folders::FdSeek(Fd, offset, whence);
  // A failed seek is thrown rather than handed back as -1.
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
    // A lone drive letter becomes a drive root: "C" gives "C:\", while "C:" stays as it is,
    // drive-relative.
    if (result.size() == 1 && ((last >= 'A' && last <= 'Z') || (last >= 'a' && last <= 'z')))
      return result + ":\\";
  }
  return result + PathDelimiter(style);
}

std::string RemovePathDelimiter(std::string_view path, TPathStyle style) {
  // Only one trailing delimiter goes: "a//" gives "a/", and the POSIX "/" gives "".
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
  // Stops when the parent is not shorter, as with "a//", which becomes "a/" whose folder part is
  // "a/" again.
  if (parent == folder) return true;
  // Creates from the top down. "/x/y" recurses through "/x/" to "/", which counts as existing, and
  // then makes "/x" and "/y" in turn.
  if (!ForceFolders(parent, style)) return false;
  // Mode 0777 before the umask; MakeFolder returns 0 on success.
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
  // Example: counter 0 and "/tmp/a.txt" give "/tmp/[1]a.txt"; "a.txt" without a folder gives
  // "[1]a.txt".
  return AddPathDelimiter(ExtractFilePath(filePath, style), style) + "[" + std::to_string(counter) +
         "]" + ExtractFileName(filePath, style);
}

// --- retrying file access ---

bool RetryCanHelp(int error) {
  // Only a file held by another process is worth waiting for; every other error fails at once.
  return error == kFileHeld;
}

void LoadListRetrying(TStringList& list, const std::string& path, int64_t maxBytes) {
  Retrying([&] {
    // Opening first spares a stat in the common case; a failed open means a
    // missing file only when the lenient test agrees.
    std::unique_ptr<TFileStream> stream;
    try {
      stream = TFileStream::Open(path, fmOpenRead | fmShareDenyNone);
    } catch (const EInOutError&) {
      // A missing file leaves the list unloaded and is no error.
      if (!FileExistsLenient(path)) return;
      throw;
    }
    list.LoadFromStream(*stream, maxBytes);
  });
}

std::string SaveStreamRetrying(std::string_view bytes, const std::string& path) {
  int32_t counter = 0;
  std::string name = path;
  // Returns the name actually written, which differs from path once a numbered name was needed.
  for (int attempt = 1;; ++attempt) {
    int error = 0;
    try {
      ForceFileFolder(name);
      TFileStream::CreateNoFollow(name)->Write(bytes);
      return name;
    } catch (const EInOutError& e) {
      if (attempt >= kRetryAttempts) throw;
      error = e.ErrorCode;
    }
    // Another name helps against a planted link or FIFO at once; waiting
    // helps only while a file is held.
    name = NextNumberedName(counter, path);
    if (RetryCanHelp(error)) FileSystemSeam().Sleep(kRetryPause);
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
    return EInOutError("Datei " + path + " kann nicht erstellt werden", error,
                       EInOutError::CauseNotSaid);
  };
  // Nothing is written under an empty name, a name with NUL, or a name ending in a delimiter.
  if (path.empty() || path.find('\0') != std::string::npos) throw cannotCreate(ENOENT);
  const std::string target = AnsiToOsPath(path);
  const std::string folder = ExtractFilePath(path);
  const std::string name = ExtractFileName(path);
  if (name.empty()) throw cannotCreate(EISDIR);
  TFileSystemSeam& seam = FileSystemSeam();
  folders::TSaveTarget old;
  // Checked before anything is written, so a refused target leaves no temporary file behind. old
  // carries the existing file's state on to KeepTargetMode.
  if (const int refused = folders::CheckSaveTarget(target, old); refused != 0)
    throw EInOutError("Datei " + path + " kann nicht erstellt werden: " + SaveRefusalCause(refused),
                      refused);

  // A fresh name: an old temporary file of a crashed run is never reused.
  std::string temp;
  int fd = -1;
  // Starts at the process number modulo 100000 and counts up. Example: process 123456 and
  // "/d/a.txt" try "/d/.a.txt.23456.tmp" first. O_EXCL fails on any existing name, and after 101
  // names all taken the save gives up.
  for (int n = folders::ProcessNumber() % 100000, tries = 0; fd < 0; ++n, ++tries) {
    temp = AnsiToOsPath(folder + "." + name + "." + std::to_string(n) + ".tmp");
    fd = seam.Open(temp, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && (fd != -EEXIST || tries >= 100)) throw cannotCreate(-fd);
  }
  int error = 0;
  try {
    TFileStream stream(fd, path, 0, true);  // closes the descriptor
    // From here on the stream owns the descriptor.
    fd = -1;
    if (old.Exists) folders::KeepTargetMode(stream.Fd, old);
    stream.Write(bytes);
    // Synced before the rename, so the name never points at data not yet on disk.
    error = seam.Sync(stream.Fd);
  } catch (const EInOutError& e) {
    // An error without a code is reported as EIO, so a failure is never mistaken for success.
    error = e.ErrorCode != 0 ? e.ErrorCode : EIO;
  }
  // The rename replaces the target in one step, so readers see either the old file or the complete
  // new one.
  if (error == 0) error = seam.Rename(temp, target);
  if (error != 0) {
    // The temporary file is removed on every failure, so the old file remains untouched.
    seam.Remove(temp);
    throw cannotCreate(error);
  }
  // The rename itself reaches the disk with the folder.
  const std::string osFolder = AnsiToOsPath(folder.empty() ? "." : folder);
  folders::SyncFolder(osFolder);
}

std::string FileErrorText(const EInOutError& error) {
  if (error.Cause == EInOutError::CauseSaid) return error.Message();
  // Example: a creation failure with ENOSPC reads "Datei x kann nicht erstellt werden: Kein
  // Speicherplatz".
  return error.Message() + ": " + FileErrorReason(error.ErrorCode);
}

std::string FileErrorReason(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "Zugriff verweigert";
    case EROFS:
      return Utf8ToAnsi("Zugriff verweigert (schreibgeschützt)");
    case ENOSPC:
#ifdef EDQUOT
    // Only where the platform defines a disk-quota error.
    case EDQUOT:
#endif
      return "Kein Speicherplatz";
    case ENOENT:
    case ENOTDIR:
      return "Ordner nicht gefunden";
    case EISDIR:
      return Utf8ToAnsi("Ein Ordner hat diesen Namen");
    default:
      return folders::SystemErrorText(error);
  }
}

void SetFatalErrorHandler(std::function<void(const std::string&)> handler) {
  FatalErrorHandler() = std::move(handler);
}

std::string ClientRootFolder() {
  const char d = PathDelimiter();
  // A fixed subfolder of the shared documents folder, created if missing, with a trailing
  // delimiter.
  std::string folder = AddPathDelimiter(ShellFolderPath(CSIDL_COMMON_DOCUMENTS)) + "KV-ClientRoot" +
                       d + "default" + d;
  ForceFolders(folder);
  return folder;
}

}  // namespace kv

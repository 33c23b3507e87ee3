#pragma once
// What the portable part of the folder unit shares with its platform files
// (FoldersPosix.cpp, FoldersWindows.cpp). Not for use outside util/.

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>

#include "util/Errors.h"
#include "util/Folders.h"

namespace kv::folders {

// Not a regular file: a device, FIFO or socket.
inline constexpr int kNotRegularFile = ENODEV;

// --- portable (Folders.cpp) ---
std::function<void(const std::string&)>& FatalErrorHandler();
std::string SystemErrorText(int error);
EInOutError CannotOpen(const std::string& path, int error);

// --- per platform ---
// The real file-system calls behind the seam.
TFileSystemSeam NativeSeam();
// Opens an existing regular file (never a folder, FIFO or device) with the
// open flags; the descriptor and the file's size. Raises CannotOpen's error.
int OpenRegularFile(const std::string& path, int flags, int64_t& size);
// Descriptor calls of an open file stream: as the POSIX calls, -1 with errno
// set on failure.
int64_t FdRead(int fd, void* buffer, size_t count);
int64_t FdSeek(int fd, int64_t offset, int whence);
int64_t FdSize(int fd);
void FdClose(int fd);
// A file another program holds (Windows sharing or lock violation).
inline constexpr int kFileHeld = EBUSY;
// What a save finds at its target (OS form): 0 when it may be replaced, with
// Exists telling whether there is an old file; else an errno value (ELOOP
// for a symlink, kNotRegularFile, EISDIR, EACCES for a file we may not
// write).
struct TSaveTarget {
  bool Exists = false;
  unsigned Mode = 0;
  unsigned Owner = 0;
  unsigned Group = 0;
};
int CheckSaveTarget(const std::string& osPath, TSaveTarget& target);
// Gives the new file the old one's mode, and its owner where allowed.
void KeepTargetMode(int fd, const TSaveTarget& target);
// Whether the descriptor is a regular file.
bool FdIsRegular(int fd);
// A number that differs between processes, for temporary names.
int ProcessNumber();
// Brings a rename in the folder (OS form) to the disk, where the system needs
// that separately.
void SyncFolder(const std::string& osFolder);

}  // namespace kv::folders

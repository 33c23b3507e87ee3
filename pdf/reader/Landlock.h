#pragma once
// Landlock on Linux: confines the process's opening of files, for good and
// inherited by its threads and children, to reading the folders and files
// given; every other open (and every write, link, rename, mknod, truncate
// or execute) fails with EACCES. Descriptors open before stay usable.
// Header only and without libraries, so that a test can confine a child of
// its own. The seccomp filter (SandboxLinux.cpp) is a second, separate wall.

#include <errno.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace kv::landlock {

// The Landlock version the kernel offers, 0 when it offers none (not built
// in, switched off at boot, or refused by a filter around this process).
inline int Abi() {
  const long abi =
      ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi > 0 ? static_cast<int>(abi) : 0;
}

// Rights this kernel can take away, by version: older kernels refuse a
// ruleset that names a right they do not know.
inline __u64 HandledRights(int abi) {
  __u64 rights = (1ULL << 13) - 1;     // execute .. make_sym
  if (abi >= 2) rights |= 1ULL << 13;  // refer
  if (abi >= 3) rights |= 1ULL << 14;  // truncate
  if (abi >= 5) rights |= 1ULL << 15;  // ioctl on devices
  return rights;
}

struct TRuleset {
  int Fd = -1;
  ~TRuleset() {
    if (Fd >= 0) ::close(Fd);
  }
};

// Reading `path`: a folder and all beneath it, or a regular file alone.
// A path that does not exist or is not of the kind asked for (a folder
// given as a file, a FIFO) gets no rule. False only when the kernel refuses
// a rule it should take.
inline bool AllowReading(int ruleset, const std::string& path, bool folder, std::string& why) {
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return true;
  struct stat info {};
  bool ok = true;
  if (::fstat(fd, &info) == 0 && (folder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode))) {
    landlock_path_beneath_attr rule{};
    rule.allowed_access = LANDLOCK_ACCESS_FS_READ_FILE;
    if (folder) rule.allowed_access |= LANDLOCK_ACCESS_FS_READ_DIR;
    rule.parent_fd = fd;
    if (::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) != 0) {
      why = "landlock_add_rule " + path + ": " + std::strerror(errno);
      ok = false;
    }
  }
  ::close(fd);
  return ok;
}

// Confines this process to reading `folders` (with all beneath them) and
// `files` (regular files alone). True without doing anything where the
// kernel offers no Landlock; false with the reason when it offers it but
// the confinement cannot be put in place.
inline bool ConfineToReading(const std::vector<std::string>& folders,
                             const std::vector<std::string>& files, std::string& why) {
  const int abi = Abi();
  if (abi == 0) return true;
  landlock_ruleset_attr attributes{};
  attributes.handled_access_fs = HandledRights(abi);
  TRuleset ruleset;
  ruleset.Fd =
      static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0));
  if (ruleset.Fd < 0) {
    why = std::string("landlock_create_ruleset: ") + std::strerror(errno);
    return false;
  }
  for (const auto* paths : {&folders, &files})
    for (const std::string& path : *paths)
      if (!path.empty() && !AllowReading(ruleset.Fd, path, paths == &folders, why)) return false;
  // Needed without CAP_SYS_ADMIN; the seccomp filter sets it later anyway.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    why = std::string("no_new_privs: ") + std::strerror(errno);
    return false;
  }
  if (::syscall(SYS_landlock_restrict_self, ruleset.Fd, 0) != 0) {
    why = std::string("landlock_restrict_self: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace kv::landlock

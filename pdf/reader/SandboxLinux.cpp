// A seccomp filter that allows every system call except those that reach
// outside the process: opening or creating files (open, openat, openat2,
// creat, open_by_handle_at) and changing the file system (link, rename,
// unlink, mkdir, chmod and their kin), the network and local sockets
// (socket, socketpair, connect, bind, listen, accept), new programs and
// processes (execve, execveat, fork, vfork, clone without CLONE_THREAD),
// io_uring (which opens files on its own) and ptrace. Threads, memory,
// reading and writing the descriptors already open, time and exit stay
// allowed. Refused calls fail with EPERM, so a library that tries one gets
// an error it can handle instead of a dead reader. clone3 fails with ENOSYS:
// its flags lie in memory a filter cannot read, and glibc falls back to
// clone for threads. Before the file is parsed, Landlock (where the kernel
// offers it) confines the files the reader may open (Landlock.h).

#include "pdf/reader/Sandbox.h"

#include <errno.h>
#include <sched.h>
#include <seccomp.h>

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "pdf/reader/Landlock.h"

namespace kv {
namespace {

// A folder named by the environment, or `fallback` under the home folder.
std::string UserFolder(const char* variable, const char* fallback) {
  const char* set = std::getenv(variable);
  if (set && set[0] == '/') return set;
  const char* home = std::getenv("HOME");
  return home && home[0] == '/' ? std::string(home) + fallback : std::string();
}

void AddFolders(std::vector<std::string>& folders, FcStrList* list) {
  if (!list) return;
  while (FcChar8* folder = FcStrListNext(list))
    folders.emplace_back(reinterpret_cast<char*>(folder));
  FcStrListDone(list);
}

}  // namespace

// Landlock: reading the PDF, poppler's data and the fonts; nothing else.
bool ConfineReaderFiles(const std::string& pdfPath, std::string& why) {
  if (landlock::Abi() == 0) return true;
  std::vector<std::string> folders = {
      "/usr/share/poppler",
      "/usr/share/fonts",
      "/usr/local/share/fonts",
      "/etc/fonts",
      "/usr/share/fontconfig",  // where /etc/fonts/conf.d points
      "/var/cache/fontconfig",
      UserFolder("HOME", "/.fonts"),
      UserFolder("XDG_DATA_HOME", "/.local/share") + "/fonts",
      UserFolder("XDG_CACHE_HOME", "/.cache") + "/fontconfig",
      UserFolder("XDG_CONFIG_HOME", "/.config") + "/fontconfig",
  };
  // The folders above are fontconfig's own; a configuration the environment
  // moves elsewhere is read now to name its folders (the reader reads it
  // later only for a document that may need a system font).
  if (std::getenv("FONTCONFIG_FILE") || std::getenv("FONTCONFIG_PATH") ||
      std::getenv("FONTCONFIG_SYSROOT")) {
    FcInit();
    if (FcConfig* config = FcConfigGetCurrent()) {
      AddFolders(folders, FcConfigGetFontDirs(config));
      AddFolders(folders, FcConfigGetCacheDirs(config));
      AddFolders(folders, FcConfigGetConfigDirs(config));
    }
  }
  // ResidentBytes() opens /proc/self/statm in the first OpenDocument; the
  // colour profiles that poppler makes then ask for the time zone.
  return landlock::ConfineToReading(folders, {pdfPath, "/proc/self/statm", "/etc/localtime"}, why);
}

bool RestrictReader(std::string& error) {
  std::unique_ptr<void, void (*)(scmp_filter_ctx)> filter(seccomp_init(SCMP_ACT_ALLOW),
                                                          seccomp_release);
  if (!filter) {
    error = "seccomp_init";
    return false;
  }
  const int refused[] = {
      SCMP_SYS(open),
      SCMP_SYS(openat),
      SCMP_SYS(openat2),
      SCMP_SYS(creat),
      SCMP_SYS(open_by_handle_at),
      SCMP_SYS(link),
      SCMP_SYS(linkat),
      SCMP_SYS(symlink),
      SCMP_SYS(symlinkat),
      SCMP_SYS(rename),
      SCMP_SYS(renameat),
      SCMP_SYS(renameat2),
      SCMP_SYS(unlink),
      SCMP_SYS(unlinkat),
      SCMP_SYS(mkdir),
      SCMP_SYS(mkdirat),
      SCMP_SYS(rmdir),
      SCMP_SYS(mknod),
      SCMP_SYS(mknodat),
      SCMP_SYS(truncate),
      SCMP_SYS(chmod),
      SCMP_SYS(fchmodat),
      SCMP_SYS(chown),
      SCMP_SYS(lchown),
      SCMP_SYS(fchownat),
      SCMP_SYS(socket),
      SCMP_SYS(socketpair),
      SCMP_SYS(connect),
      SCMP_SYS(bind),
      SCMP_SYS(listen),
      SCMP_SYS(accept),
      SCMP_SYS(accept4),
      SCMP_SYS(execve),
      SCMP_SYS(execveat),
      SCMP_SYS(fork),
      SCMP_SYS(vfork),
      SCMP_SYS(io_uring_setup),
      SCMP_SYS(ptrace),
  };
  for (int call : refused) {
    if (seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(EPERM), call, 0) != 0) {
      error = "seccomp_rule_add";
      return false;
    }
  }
  if (seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1,
                       SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0)) != 0 ||
      seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) != 0) {
    error = "seccomp_rule_add clone";
    return false;
  }
  // seccomp_load sets no_new_privs first, as an unprivileged filter needs.
  const int loaded = seccomp_load(filter.get());
  if (loaded != 0) {
    error = "seccomp_load: " + std::to_string(-loaded);
    return false;
  }
  return true;
}

}  // namespace kv

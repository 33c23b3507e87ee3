#pragma once
// The Windows pipe transport's check of the server's user, replaceable so
// that a test can make the server of a pipe look like another user's.

#include <cstdint>
#include <functional>
#include <string>

namespace kv {

struct TWindowsPipeSeam {
  // The user (SID as text) a process runs as; false when it cannot be told.
  std::function<bool(uint32_t processId, std::string& userSid)> ProcessUser;
};
TWindowsPipeSeam& WindowsPipeSeam();

// Puts a seam in place for one scope and restores the previous one after it.
class TScopedWindowsPipeSeam {
 public:
  explicit TScopedWindowsPipeSeam(TWindowsPipeSeam seam);
  ~TScopedWindowsPipeSeam();
  TScopedWindowsPipeSeam(const TScopedWindowsPipeSeam&) = delete;
  TScopedWindowsPipeSeam& operator=(const TScopedWindowsPipeSeam&) = delete;

 private:
  TWindowsPipeSeam Saved;
};

// The SID of the user this process runs as, as text ("" when unknown).
std::string OwnUserSid();

}  // namespace kv

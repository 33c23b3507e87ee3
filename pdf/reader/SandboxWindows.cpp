// On Windows the reader is restricted from outside: its caller starts it in
// a job object that allows no further process and holds the memory limit
// (pdf/ReaderProcessWindows.cpp). Not built until the window is
// cross-built.

#include "pdf/reader/Sandbox.h"

namespace kv {

bool RestrictReader(std::string& /*error*/) {
  return true;
}

}  // namespace kv

// The system's ANSI code page on Windows.
#include <windows.h>

#include "util/CodePage.h"

namespace kv {

int SystemCodePage() {
  return GetACP() == 65001 ? CP_UTF8 : CP_WINDOWS_1252;
}

}  // namespace kv

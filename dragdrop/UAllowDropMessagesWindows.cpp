#include <windows.h>

#include "dragdrop/UBasisDragDropIntf.h"

namespace kv {

void AllowDropMessages() {
  // Older systems lack the filter; then there is nothing to allow.
  HMODULE user32 = LoadLibraryA("user32.dll");
  if (user32 == nullptr) return;
  using TChangeWindowMessageFilter = BOOL(WINAPI*)(UINT message, DWORD flag);
  const auto change = reinterpret_cast<TChangeWindowMessageFilter>(
      reinterpret_cast<void*>(GetProcAddress(user32, "ChangeWindowMessageFilter")));
  if (change != nullptr) {
    constexpr DWORD add = 1;
    // Failures are ignored: the tool works without them when not elevated.
    change(0x0233, add);  // WM_DROPFILES
    change(0x004A, add);  // WM_COPYDATA
    change(0x0049, add);
  }
  FreeLibrary(user32);
}

}  // namespace kv

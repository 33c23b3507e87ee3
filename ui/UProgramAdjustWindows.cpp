#include <windows.h>

#include "ui/UProgramAdjust.h"

namespace kv {

void InstallPlatformAdjustments() {
  using TDisableGhosting = void(WINAPI*)();
  if (HMODULE user32 = GetModuleHandleW(L"USER32")) {
    if (auto disable = reinterpret_cast<TDisableGhosting>(
            GetProcAddress(user32, "DisableProcessWindowsGhosting"))) {
      disable();
    }
  }
  // List box printing and the themed edit border are the style's own work
  // with Qt's widgets.
}

void RemovePlatformAdjustments() {}

bool PlatformRemoteSession() {
  return GetSystemMetrics(SM_REMOTESESSION) != 0;
}

}  // namespace kv

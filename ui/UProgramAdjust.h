#pragma once
// The platform's part of the look: program-wide adjustments and whether the
// display is remote. One implementation per platform.

namespace kv {

void InstallPlatformAdjustments();
void RemovePlatformAdjustments();
// A remote desktop session on Windows; a forwarded display elsewhere.
bool PlatformRemoteSession();

}  // namespace kv

#include <QByteArray>
#include <QtGlobal>

#include "ui/UProgramAdjust.h"

namespace kv {

// The style draws the edit border and list boxes paint themselves here;
// nothing to adjust.
void InstallPlatformAdjustments() {}
void RemovePlatformAdjustments() {}

bool PlatformRemoteSession() {
  // A local X server is ":N" or "unix:N"; a host in front (ssh's
  // "localhost:10.0" included) means the display is forwarded.
  const QByteArray display = qgetenv("DISPLAY");
  const qsizetype colon = display.indexOf(':');
  if (colon <= 0) return false;
  const QByteArray host = display.left(colon);
  return host != "unix" && !host.startsWith('/');
}

}  // namespace kv

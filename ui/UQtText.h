#pragma once
// Explicit conversions between the system's 8-bit texts (process code page)
// and QString. Qt code never converts 8-bit text any other way.

#include <QString>
#include <string>
#include <string_view>

namespace kv {

QString AnsiToQString(std::string_view text);
std::string QStringToAnsi(const QString& text);
// A path as the OS names it (UTF-8 on POSIX) to the process code page.
std::string OsQStringToAnsiPath(const QString& path);

}  // namespace kv

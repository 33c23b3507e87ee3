/*
 * Bridges QString and the process code page through UTF-16; paths go through their UTF-8 bytes
 * instead.
 */
#include "ui/UQtText.h"

#include "util/CodePage.h"

namespace kv {

QString AnsiToQString(std::string_view text) {
  return QString::fromStdU16String(AnsiToWide(text));
}

std::string QStringToAnsi(const QString& text) {
  return WideToAnsi(text.toStdU16String());
}

std::string OsQStringToAnsiPath(const QString& path) {
  const QByteArray bytes = path.toUtf8();
  return OsPathToAnsi(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

}  // namespace kv

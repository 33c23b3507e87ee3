#include "ui/UBusyCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace kv {

void BeginBusyCursor() {
  if (QGuiApplication::overrideCursor() != nullptr) {
    QGuiApplication::changeOverrideCursor(QCursor(Qt::WaitCursor));
  } else {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  }
}

void EndBusyCursor() {
  while (QGuiApplication::overrideCursor() != nullptr) QGuiApplication::restoreOverrideCursor();
}

bool BusyCursorShown() {
  const QCursor* cursor = QGuiApplication::overrideCursor();
  return cursor != nullptr && cursor->shape() == Qt::WaitCursor;
}

}  // namespace kv

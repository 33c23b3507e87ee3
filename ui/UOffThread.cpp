/*
 * Keeps the window painting while slow work runs. The work runs on a std::thread while the calling
 * thread spins a nested QEventLoop, and an application-wide event filter swallows user input
 * meanwhile, turning Escape into a call of onEscape. The worker catches whatever the work throws
 * and then posts a queued quit to the loop; the caller joins the thread, removes the filter and
 * rethrows the failure.
 */
#include "ui/UOffThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QObject>
#include <exception>
#include <thread>

namespace kv {
namespace {

class TInputFilter : public QObject {
 public:
  TInputFilter(const std::function<void()>& onEscape, QEvent::Type dropped)
      : OnEscape(onEscape), Dropped(dropped) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
        if (OnEscape && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) OnEscape();
        // Every key press is swallowed, Escape included, once onEscape has been called.
        return true;
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop:
        return true;
      default:
        // The one extra posted type the caller names is swallowed as well; QEvent::None turns this
        // off.
        return Dropped != QEvent::None && event->type() == Dropped;
    }
  }

 private:
  const std::function<void()>& OnEscape;
  QEvent::Type Dropped;
};

}  // namespace

void RunOffThread(const std::function<void()>& work, const std::function<void()>& onEscape,
                  QEvent::Type dropped) {
  TInputFilter filter(onEscape, dropped);
  QCoreApplication::instance()->installEventFilter(&filter);
  QEventLoop loop;
  std::exception_ptr failure;
  std::thread worker([&work, &loop, &failure] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    // Queued, so the quit runs on the loop's own thread. If the work ends before exec starts, the
    // posted quit waits in the queue and ends the loop as soon as it runs.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  // Joined before failure is read and before the locals the thread captured go out of scope.
  worker.join();
  QCoreApplication::instance()->removeEventFilter(&filter);
  // What the work raised, raised here, where its caller can answer it.
  if (failure) std::rethrow_exception(failure);
}

}  // namespace kv

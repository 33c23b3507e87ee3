#pragma once
// Work that must not freeze the window (a load, a delivery, a question to a
// silent Korvesta): it runs on a worker thread while the calling thread keeps
// painting in a nested event loop. Input to the whole application is dropped
// meanwhile, so that nothing is clicked twice; Escape calls onEscape.
// Returns when the work is done, raising what it raised. Main thread only.

#include <QEvent>
#include <functional>

namespace kv {

// dropped: a posted event type that is dropped too (a load requested
// meanwhile); QEvent::None for none.
void RunOffThread(const std::function<void()>& work, const std::function<void()>& onEscape = {},
                  QEvent::Type dropped = QEvent::None);

}  // namespace kv

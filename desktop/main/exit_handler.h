#pragma once
// The exit handshake's main-thread half: at the event loop's final exit the handler asks the core to
// shut down and waits at most 2 s for it to say it is done, so that it can disconnect and save.

#include <chrono>
#include <mutex>
#include <optional>

#include "desktop/intent/intent.h"
#include "runtime/channel.h"

namespace dovrin::desktop {

// The longest the exit waits for the core.
inline constexpr std::chrono::seconds kExitWait{2};

template <typename A>
class ExitHandler {
 public:
  using Intent = BasicIntent<A>;
  explicit ExitHandler(rt::Sender<Intent> first) : first_(std::move(first)) {}

  // Runs once at the final exit event (a second call does nothing): installs the done signal, sends the
  // shutdown (waiting while the channel is full; dropped when the core thread has already ended) and
  // waits for the done message until 2 s have passed, the full 2 s when the core is gone. True when the
  // core said it was done.
  bool on_exit(DoneSignal& done) {
    std::lock_guard lock(mutex_);
    if (!first_) return false;
    rt::Sender<Intent> sender = std::move(*first_);
    first_.reset();
    auto [done_tx, done_rx] = rt::bounded<Done>(1);
    done.set(std::move(done_tx));
    (void)sender.send(Intent{typename Intent::Shutdown{}});
    return done_rx.recv_timeout(kExitWait).has_value();
  }

 private:
  std::mutex mutex_;
  std::optional<rt::Sender<Intent>> first_;
};

}  // namespace dovrin::desktop

#pragma once
// The intent channel: every wish for the core (page actions, hello, the shell's own events, call
// commands, the end of the process) is one `Intent` on one bounded channel read by the "core" thread.

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "appcore/event.h"
#include "runtime/channel.h"

namespace dovrin::desktop {

// Intents queued at most; a producer that finds the channel full drops its intent or fails.
inline constexpr std::size_t kIntentCapacity = 64;

// A call command of the call menu or the menu-bar item.
enum class CallCmd : std::uint8_t { Mute = 0, Deafen = 1, Camera = 2, Share = 3, Leave = 4 };

// One message on the intent channel, over the page's action type `A`.
template <typename A>
struct BasicIntent {
  struct Action {
    A action;
    std::string window = "main";  // the label of the window whose page sent it
  };
  struct Event {
    appcore::Event event;
  };
  struct Hello {};
  struct Call {
    CallCmd cmd;
  };
  struct Shutdown {};

  std::variant<Action, Event, Hello, Call, Shutdown> value;
};

// The shared sending side of the intent channel; every producer but the exit handler sends through it.
template <typename A>
class BasicBridge {
 public:
  using Intent = BasicIntent<A>;
  explicit BasicBridge(rt::Sender<Intent> sender) : sender_(std::move(sender)) {}

  // Offers `intent` without waiting; the channel's answer (full, or the core thread is gone).
  std::expected<void, rt::SendError> offer(Intent intent) { return sender_.try_send(std::move(intent)); }
  // Offers `event` without waiting; dropped silently when the channel does not take it.
  void offer_event(appcore::Event event) { (void)offer(Intent{typename Intent::Event{std::move(event)}}); }
  // A further sending end (for a producer that keeps its own).
  rt::Sender<Intent> sender() const { return sender_; }

 private:
  rt::Sender<Intent> sender_;
};

// The body of the command `dispatch`: queues the action of the page of `window` without waiting. Fails
// with "busy, try again" when the channel is full and "core stopped" when the core thread has ended.
template <typename A>
std::expected<void, std::string> dispatch(A action, BasicBridge<A>& bridge, std::string window = "main") {
  using Intent = BasicIntent<A>;
  auto sent = bridge.offer(Intent{typename Intent::Action{std::move(action), std::move(window)}});
  if (sent) return {};
  return std::unexpected(sent.error() == rt::SendError::Full ? "busy, try again" : "core stopped");
}

// The body of the command `hello`: offers a hello without waiting; always succeeds.
template <typename A>
void hello(BasicBridge<A>& bridge) {
  (void)bridge.offer(BasicIntent<A>{typename BasicIntent<A>::Hello{}});
}

// The exit handshake's signal: the core loop sends one message on it once the core has shut down.
struct Done {};
class DoneSignal {
 public:
  // Installs the sending end (the exit handler does, once).
  void set(rt::Sender<Done> sender) {
    std::lock_guard lock(mutex_);
    sender_ = std::move(sender);
  }
  // Takes the sending end out, if any, and sends the one message.
  void signal() {
    std::optional<rt::Sender<Done>> sender;
    {
      std::lock_guard lock(mutex_);
      sender.swap(sender_);
    }
    if (sender && *sender) (void)sender->try_send(Done{});
  }

 private:
  std::mutex mutex_;
  std::optional<rt::Sender<Done>> sender_;
};

}  // namespace dovrin::desktop

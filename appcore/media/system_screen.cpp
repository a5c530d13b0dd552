/*
 * Splits screen sharing into a pick and a later start. The picker puts the real capture target
 * into one process-wide store and hands out only its id; the starter trades that id for the target
 * and runs a share whose frames go straight to the session sender. The store has a lock because
 * the two steps may run on different threads.
 */
#include "appcore/media/system_screen.h"

#include <map>
#include <mutex>

#include "client/video/capture/picker.h"
#include "client/video/share/screen_share.h"

namespace dovrin::appcore::media {

namespace {

namespace capture = video::capture;

// Picked capture targets by the id the backend holds them under, until a share takes them.
struct Picked {
  std::mutex mutex;
  // Ids start at 1, so the default id 0 of a `screen::Target` finds nothing.
  std::uint64_t next = 1;
  std::map<std::uint64_t, capture::Target> targets;

  std::uint64_t keep(capture::Target target) {
    std::lock_guard lock(mutex);
    targets.clear();  // only the latest choice can start a share
    // After picks 1 and 2 only 2 is held, and `take(1)` gives nothing.
    const std::uint64_t id = next++;
    targets.emplace(id, std::move(target));
    return id;
  }
  std::optional<capture::Target> take(std::uint64_t id) {
    std::lock_guard lock(mutex);
    const auto it = targets.find(id);
    if (it == targets.end()) return std::nullopt;
    auto target = std::move(it->second);
    // Erased on taking, so a pick serves one start, even when that start then fails.
    targets.erase(it);
    return target;
  }
};

Picked& picked() {
  static Picked p;
  return p;
}

class SystemShare final : public screen::Share {
 public:
  explicit SystemShare(video::ScreenShare share) : share_(std::move(share)) {}
  std::optional<std::optional<std::string>> ended() const override {
    const auto ended = share_.ended();
    if (!ended) return std::nullopt;
    // The outer value says the share has ended; the empty inner one says there is no reason to
    // report.
    if (ended->kind == capture::Ended::Kind::ByUser) return std::optional<std::string>();
    return std::optional<std::string>(ended->text);
  }
  void request_keyframe() override { share_.request_keyframe(); }

 private:
  video::ScreenShare share_;
};

}  // namespace

screen::Picker screen_picker() {
  return [](std::function<void(screen::PickOutcome)> done) {
    capture::pick([done = std::move(done)](capture::PickAnswer answer) {
      if (auto* target = std::get_if<capture::Target>(&answer)) {
        // Read first, because the next line moves the target into the store.
        const std::string description = target->source ? target->source->describe() : "";
        done(screen::Target{screen::Target::Kind::Display, picked().keep(std::move(*target)), description});
      } else if (std::holds_alternative<capture::Cancelled>(answer)) {
        done(screen::NothingPicked{});
      } else {
        done(std::get<std::string>(answer));
      }
    });
  };
}

screen::ShareStarter screen_share_starter() {
  return [](screen::Target target, std::uint8_t fps,
            session::SessionSender sender) -> std::expected<std::unique_ptr<screen::Share>, std::string> {
    auto chosen = picked().take(target.id);
    if (!chosen) return std::unexpected("nothing was picked to share");
    auto share = video::ScreenShare::start(*chosen, fps, [sender = std::move(sender)](video::OutFrame f) mutable {
      return sender.send_frame(std::move(f));
    });
    if (!share) return std::unexpected(share.error().message());
    return std::make_unique<SystemShare>(std::move(*share));
  };
}

}  // namespace dovrin::appcore::media

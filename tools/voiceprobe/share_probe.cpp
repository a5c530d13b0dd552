/*
 * Drives one screen share, of the main display or of a picked target, from the caller's event
 * loop. The caller sends the start command, then feeds in session events; capture waits for a
 * video report that has a screen sender. A picked target arrives through a mutex-guarded slot that
 * the tick polls, and the same tick notices when a running share ends. A failure or an end is
 * final.
 */
#include "tools/voiceprobe/share_probe.h"

#include "client/video/capture/system.h"

namespace dovrin::voiceprobe {

namespace capture = video::capture;

std::optional<ShareProbe> ShareProbe::parse(std::string_view which, std::uint32_t fps) {
  // The 240 limit also keeps the cast below lossless, as a `uint8_t` holds at most 255.
  if ((which != "main" && which != "pick") || fps == 0 || fps > 240) return std::nullopt;
  ShareProbe p;
  p.pick_ = which == "pick";
  p.fps_ = static_cast<std::uint8_t>(fps);
  return p;
}

session::SessionCmd ShareProbe::start_command() const { return session::SessionCmd::StartShare{fps_}; }

void ShareProbe::on_event(const session::SessionEvent& event, session::SessionSender& sender, const LineFn& line) {
  if (event.get_if<session::SessionEvent::ScreenKeyframe>() && share_) share_->request_keyframe();
  const auto* report = event.get_if<session::SessionEvent::VideoReport>();
  // Reports keep coming, so `confirmed_` lets just the first one with a screen sender start a
  // capture or open the picker.
  if (confirmed_ || !report || !report->report || !report->report->screen_sender) return;
  confirmed_ = true;
  // Kept because a picked target starts from `tick`, which is given no sender.
  sender_ = sender;
  if (!pick_) {
    auto target = capture::Target::display(capture::main_display());
    if (!target) {
      done_ = true;
      return text_line(line, "share_failed", "error", target.error().message());
    }
    start(*target, line);
    return;
  }
  // The callback captures `picked_` rather than `this`, so it doesn't depend on where the probe
  // lives.
  capture::pick([picked = picked_](capture::PickAnswer answer) {
    std::lock_guard lock(picked->mutex);
    picked->answer = std::move(answer);
  });
}

void ShareProbe::start(const capture::Target& target, const LineFn& line) {
  auto share = video::ScreenShare::start(
      target, fps_, [sender = *sender_](video::OutFrame f) mutable { return sender.send_frame(std::move(f)); });
  if (!share) {
    done_ = true;
    return text_line(line, "share_failed", "error", share.error().message());
  }
  share_.emplace(std::move(*share));
  line("share_started", [&](proto::json::Writer& w) {
    w.key("width");
    w.unsigned_number(target.size.width);
    w.key("height");
    w.unsigned_number(target.size.height);
  });
}

void ShareProbe::tick(const LineFn& line) {
  if (done_) return;
  if (share_) {
    if (const auto ended = share_->ended()) {
      done_ = true;
      text_line(line, "share_ended", "reason", ended->kind == capture::Ended::Kind::ByUser ? "by user" : ended->text);
      share_.reset();
    }
    return;
  }
  std::optional<capture::PickAnswer> answer;
  {
    std::lock_guard lock(picked_->mutex);
    // Emptying the slot makes each answer count once; later ticks find nothing and return.
    answer = std::exchange(picked_->answer, std::nullopt);
  }
  if (!answer) return;
  if (const auto* target = std::get_if<capture::Target>(&*answer)) return start(*target, line);
  done_ = true;
  const std::string error =
      std::holds_alternative<capture::Cancelled>(*answer) ? "cancelled" : std::get<std::string>(*answer);
  text_line(line, "share_failed", "error", error);
}

}  // namespace dovrin::voiceprobe

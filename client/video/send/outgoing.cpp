/*
 * Interleaves the fragments of two senders under two layers of pacing: each sender keeps its own
 * deadline, and `next_at` holds both back together. `poll` picks a sender, lets it write and then
 * moves the shared deadline on, while `deadline` tells the caller when polling is worth trying
 * again.
 */
#include "client/video/send/outgoing.h"

#include <algorithm>

namespace dovrin::video {

VideoSender* Outgoing::sender(Stream stream) {
  auto& s = stream == Stream::Screen ? screen : camera;
  return s ? &*s : nullptr;
}

std::optional<OutgoingDatagram> Outgoing::poll(rt::Instant now, std::span<std::uint8_t> out) {
  if (next_at && *next_at > now) return std::nullopt;
  const auto candidate = [](const std::optional<VideoSender>& s) { return s && s->has_queued(); };
  const auto due = [now](const VideoSender& s) { return !s.next_at() || *s.next_at() <= now; };
  const bool has_screen = candidate(screen);
  const bool has_camera = candidate(camera);
  std::optional<Stream> chosen;
  if (has_screen && has_camera) {
    const bool screen_due = due(*screen);
    const bool camera_due = due(*camera);
    if (screen_due && camera_due) {
      // Both are due, so the one due earlier goes first; a sender without a deadline counts as
      // `now`. With the screen due at 10 ms, the camera at 12 and `now` at 15, the screen goes.
      chosen = camera->next_at().value_or(now) <= screen->next_at().value_or(now) ? Stream::Camera : Stream::Screen;
    } else if (screen_due) {
      chosen = Stream::Screen;
    } else if (camera_due) {
      chosen = Stream::Camera;
    }
  } else if (has_screen && due(*screen)) {
    chosen = Stream::Screen;
  } else if (has_camera && due(*camera)) {
    chosen = Stream::Camera;
  }
  if (!chosen) return std::nullopt;
  // May answer nothing although entries are queued, for example when all of them belong to expired
  // or discarded frames; the shared deadline then stays as it was.
  const auto written = sender(*chosen)->poll(now, out);
  if (!written) return std::nullopt;
  // An idle sender's rate counts too: at 1,125,000 and 281,250 bytes per second together, 1,188
  // bytes move the deadline by 844.8 µs.
  const double total = (screen ? screen->rate() : 0.0) + (camera ? camera->rate() : 0.0);
  next_at = paced_deadline(next_at, now, written->len, total);
  return OutgoingDatagram{*chosen, *written};
}

std::optional<rt::Instant> Outgoing::deadline(rt::Instant now) const {
  std::optional<rt::Instant> earliest;
  for (const auto* s : {&screen, &camera}) {
    if (!*s || !(*s)->has_queued()) continue;
    const rt::Instant at = (*s)->next_at().value_or(now);
    earliest = earliest ? std::min(*earliest, at) : at;
  }
  if (earliest && next_at && *next_at > *earliest) earliest = next_at;
  return earliest;
}

}  // namespace dovrin::video

/*
 * Reconciles the set of camera reassemblers with the list of wanted users and, on each poll, sorts
 * what the reassemblers answer into frames and repair messages for the caller to pass on.
 */
#include "client/video/worker/receiving.h"

#include <algorithm>

namespace dovrin::video {

namespace client = proto::control::client;

void Receiving::set_cameras(std::span<const std::uint32_t> users, rt::Instant now) {
  std::erase_if(cameras, [&](const auto& entry) { return std::ranges::find(users, entry.first) == users.end(); });
  // `try_emplace` leaves an existing entry alone, so a camera that stays listed keeps its
  // half-built frames, and a user listed twice still gets one reassembler.
  for (const std::uint32_t user : users) cameras.try_emplace(user, now);
}

Reassembler* Receiving::find(std::uint32_t user, Stream stream) {
  if (stream == Stream::Screen) return screen && screen->first == user ? &screen->second : nullptr;
  const auto it = cameras.find(user);
  return it == cameras.end() ? nullptr : &it->second;
}

namespace {

void collect(std::uint32_t user, Stream stream, reassemble::Polled polled, Received& out) {
  for (auto& frame : polled.frames) out.frames.emplace_back(user, stream, std::move(frame));
  for (auto& nack : polled.nacks) {
    out.messages.emplace_back(client::VideoNack{user, nack.frame, std::move(nack.frags), stream});
  }
  // One refresh message at most goes out per stream and poll. For a camera the long-term-reference
  // refresh wins when a key frame is wanted too; for a screen either wish becomes a key-frame
  // request.
  if (stream == Stream::Camera && polled.ltr_refresh) {
    out.messages.emplace_back(client::LtrRefreshRequest{user, Stream::Camera});
  } else if (polled.keyframe || polled.ltr_refresh) {
    out.messages.emplace_back(client::KeyframeRequest{user, stream});
  }
  if (stream == Stream::Camera && polled.ack) {
    out.messages.emplace_back(client::VideoAck{user, *polled.ack, Stream::Camera});
  }
}

}  // namespace

Received Receiving::poll(rt::Instant now, rt::Duration interval) {
  Received out;
  if (screen) collect(screen->first, Stream::Screen, screen->second.poll(now, interval), out);
  for (auto& [user, reassembler] : cameras) collect(user, Stream::Camera, reassembler.poll(now, interval), out);
  return out;
}

}  // namespace dovrin::video

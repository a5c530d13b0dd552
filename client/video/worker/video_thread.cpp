#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

#include "client/video/worker/channels.h"
#include "client/video/worker/take_datagrams.h"
#include "runtime/log.h"

namespace dovrin::video {

namespace {

constexpr std::string_view kTarget = "client::video::worker";
constexpr auto kIdleReceiving = std::chrono::milliseconds(10);
constexpr auto kIdle = std::chrono::milliseconds(250);
constexpr auto kReportEvery = std::chrono::seconds(1);
constexpr std::uint64_t kSendLogEvery = 1'000;

template <typename T>
std::string debug_option(const std::optional<T>& v) {
  return v ? fmt::format("Some({})", *v) : "None";
}

std::string debug_users(const std::vector<std::uint32_t>& users) { return fmt::format("[{}]", fmt::join(users, ", ")); }

std::string debug_quality(const std::optional<Quality>& q) {
  if (!q) return "None";
  return *q == Quality::Hd ? "Some(Hd)" : "Some(Sd)";
}

proto::voice::PacketKind kind_of(Stream stream) {
  return stream == Stream::Screen ? proto::voice::PacketKind::ScreenVideo : proto::voice::PacketKind::CameraVideo;
}

}  // namespace

void VideoThread::command(worker::State& state, VideoMsg message, VideoOutlet& outlet) {
  const rt::Instant now = clock->now();
  std::visit(
      [&](auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, VideoMsg::Watch>) {
          log::info(kTarget, "video: watch", {{"user", debug_option(m.user)}});
          state.receiving.screen.reset();
          if (m.user) state.receiving.screen.emplace(*m.user, Reassembler(now));
        } else if constexpr (std::is_same_v<M, VideoMsg::Sharing>) {
          log::info(kTarget, "video: sharing",
                    {{"fps", m.fps ? fmt::format("Some({})", int{*m.fps}) : std::string("None")}});
          state.outgoing.screen.reset();
          if (m.fps) state.outgoing.screen.emplace(*m.fps < 60 ? worker::kScreenRate : worker::kScreenRateFast);
        } else if constexpr (std::is_same_v<M, VideoMsg::ScreenFrame>) {
          worker::push_frame(state.outgoing, Stream::Screen, std::move(m.frame), now, outlet, nullptr, nullptr);
        } else if constexpr (std::is_same_v<M, VideoMsg::Camera>) {
          log::info(kTarget, "video: camera", {{"quality", debug_quality(m.quality)}});
          state.outgoing.camera.reset();
          if (m.quality) {
            state.outgoing.camera.emplace(*m.quality == Quality::Sd ? worker::kCameraRateSd : worker::kCameraRateHd);
          }
          state.tokens.restart(*link);
        } else if constexpr (std::is_same_v<M, VideoMsg::CameraFrame>) {
          worker::push_frame(state.outgoing, Stream::Camera, std::move(m.frame), now, outlet, &state.tokens,
                             link.get());
        } else if constexpr (std::is_same_v<M, VideoMsg::Cameras>) {
          log::info(kTarget, "video: receiving cameras", {{"users", debug_users(m.users)}});
          state.receiving.set_cameras(m.users, now);
        } else if constexpr (std::is_same_v<M, VideoMsg::RestartCameras>) {
          log::info(kTarget, "video: restarting cameras", {{"users", debug_users(m.users)}});
          for (const std::uint32_t user : m.users) {
            if (auto* r = state.receiving.find(user, Stream::Camera)) r->reset(now);
          }
        } else if constexpr (std::is_same_v<M, VideoMsg::Resend>) {
          if (auto* sender = state.outgoing.sender(m.stream)) sender->resend(m.frame, m.frags);
        } else if constexpr (std::is_same_v<M, VideoMsg::Acked>) {
          if (m.stream == Stream::Camera && state.outgoing.camera)
            link->publish(state.tokens.acked(m.frame), state.tokens);
        }
      },
      message.value);
}

VideoReport VideoThread::report(const worker::State& state) const {
  VideoReport r;
  if (state.outgoing.screen) r.screen_sender = state.outgoing.screen->stats();
  if (state.outgoing.camera) r.camera_sender = state.outgoing.camera->stats();
  if (state.receiving.screen)
    r.screen = std::pair(state.receiving.screen->first, state.receiving.screen->second.stats());
  for (const auto& [user, reassembler] : state.receiving.cameras) r.cameras.emplace_back(user, reassembler.stats());
  r.datagrams_dropped = counters->datagrams_dropped.load();
  r.malformed = counters->malformed.load();
  r.messages_dropped = counters->messages_dropped.load();
  r.unwanted = state.unwanted;
  r.undelivered = state.undelivered;
  return r;
}

void VideoThread::run(VideoOutlet& outlet) {
  worker::State state;
  std::array<std::uint8_t, kMaxVideoPayload> buffer{};
  std::uint64_t send_errors = 0;
  rt::Instant last_report = clock->now();

  const auto take_packet = [&](const VideoPacket& packet) {
    if (auto* r = state.receiving.find(packet.sender, packet.stream)) {
      r->push(packet, clock->now());
    } else {
      ++state.unwanted;
    }
  };

  while (true) {
    const rt::Instant start = clock->now();
    rt::Duration wait = state.receiving.active() ? rt::Duration(kIdleReceiving) : rt::Duration(kIdle);
    if (const auto deadline = state.outgoing.deadline(start)) {
      wait = std::clamp<rt::Duration>(*deadline - start, rt::Duration::zero(), wait);
    }
    auto first = datagrams.recv_timeout(wait);
    if (!first && first.error() == rt::RecvError::Disconnected) return;

    while (auto m = commands.try_recv()) command(state, std::move(*m), outlet);
    while (auto m = frames.try_recv()) command(state, std::move(*m), outlet);

    worker::take_datagrams(first ? std::move(*first) : nullptr, datagrams, take_packet);

    const rt::Instant now = clock->now();
    while (const auto out = state.outgoing.poll(now, buffer)) {
      const auto sent = socket->send(kind_of(out->stream), out->datagram.seq, out->datagram.ts,
                                     std::span(buffer).first(out->datagram.len));
      if (!sent) {
        ++send_errors;
        if (send_errors == 1 || send_errors % kSendLogEvery == 0) {
          log::warn(kTarget, "video send failed: " + sent.error().message(), {{"send_errors", send_errors}});
        }
      }
    }

    if (state.receiving.active()) {
      auto received = state.receiving.poll(now, worker::kNackInterval);
      for (auto& [user, stream, frame] : received.frames) {
        if (outlet.frame(user, stream, std::move(frame))) continue;
        ++state.undelivered;
        if (auto* r = state.receiving.find(user, stream)) r->refuse_frame();
      }
      for (const auto& message : received.messages) {
        if (const auto sent = net::control::send(*control, message); !sent) {
          log::warn(kTarget, "video repair message: " + sent.error().message());
        }
      }
    }

    const bool busy = state.outgoing.screen || state.outgoing.camera || state.receiving.active();
    if (busy && now - last_report >= kReportEvery) {
      outlet.report(report(state));
      last_report = now;
    }
  }
}

}  // namespace dovrin::video

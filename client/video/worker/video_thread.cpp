/*
 * Runs the video thread: each pass waits for a datagram, applies the queued commands and then the
 * encoded frames, feeds the datagrams to their reassemblers, sends what is due and delivers what
 * was completed. The wait on the datagram queue paces the loop, so a command needs a wake-up entry
 * there to be noticed before the wait ends. Messages reach one of the `on` overloads through
 * `std::visit`, and the state they change is a local of `run`. `State::stopped` has to run before
 * a reassembler is dropped or reset, because it reads that reassembler's statistics for the log.
 */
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
// The longest wait of a pass. Reassemblers are polled only once per pass, so while something is
// received the passes must follow closely even when no datagram arrives.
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

// What a message to the thread works on.
struct Applying {
  worker::State& state;
  VideoOutlet& outlet;
  LtrLink& link;
  rt::Instant now;
};

void on(VideoMsg::Watch& m, Applying& a) {
  log::info(kTarget, "video: watch", {{"user", debug_option(m.user)}});
  // The closing line is logged while the old reassembler still exists. Watching the same user
  // again also ends the old reception and starts a fresh one.
  if (a.state.receiving.screen) a.state.stopped(a.state.receiving.screen->first, Stream::Screen);
  a.state.receiving.screen.reset();
  if (m.user) a.state.receiving.screen.emplace(*m.user, Reassembler(a.now));
}

void on(VideoMsg::Sharing& m, Applying& a) {
  log::info(kTarget, "video: sharing", {{"fps", m.fps ? fmt::format("Some({})", int{*m.fps}) : std::string("None")}});
  // The old sender goes first, with whatever it still had queued, even when sharing goes on at
  // another rate. A share at 59 frames per second gets `kScreenRate`, one at 60 gets
  // `kScreenRateFast`.
  a.state.outgoing.screen.reset();
  if (m.fps) a.state.outgoing.screen.emplace(*m.fps < 60 ? worker::kScreenRate : worker::kScreenRateFast);
}

void on(VideoMsg::ScreenFrame& m, Applying& a) {
  worker::push_frame(a.state.outgoing, Stream::Screen, std::move(m.frame), a.now, a.outlet, nullptr, nullptr);
}

void on(VideoMsg::Camera& m, Applying& a) {
  log::info(kTarget, "video: camera", {{"quality", debug_quality(m.quality)}});
  a.state.outgoing.camera.reset();
  if (m.quality) {
    a.state.outgoing.camera.emplace(*m.quality == Quality::Sd ? worker::kCameraRateSd : worker::kCameraRateHd);
  }
  // Runs when the camera goes off as well as when it comes on or changes quality, since each of
  // these ends the previous sender.
  a.state.tokens.restart(a.link);
}

void on(VideoMsg::CameraFrame& m, Applying& a) {
  worker::push_frame(a.state.outgoing, Stream::Camera, std::move(m.frame), a.now, a.outlet, &a.state.tokens, &a.link);
}

void on(VideoMsg::Cameras& m, Applying& a) {
  log::info(kTarget, "video: receiving cameras", {{"users", debug_users(m.users)}});
  // Must come before `set_cameras`, which destroys the reassemblers of unlisted users and their
  // statistics with them.
  for (const auto& [user, reassembler] : a.state.receiving.cameras) {
    if (std::ranges::find(m.users, user) == m.users.end()) a.state.stopped(user, Stream::Camera);
  }
  a.state.receiving.set_cameras(m.users, a.now);
}

void on(VideoMsg::RestartCameras& m, Applying& a) {
  log::info(kTarget, "video: restarting cameras", {{"users", debug_users(m.users)}});
  for (const std::uint32_t user : m.users) {
    // Users whose camera is not received are skipped. For the others `stopped` also removes the
    // tally, so the next datagram begins a new one for the reset reassembler.
    if (auto* r = a.state.receiving.find(user, Stream::Camera)) {
      a.state.stopped(user, Stream::Camera);
      r->reset(a.now);
    }
  }
}

void on(VideoMsg::Resend& m, Applying& a) {
  // A request can arrive after the stream has ended; with no sender left there is nothing to
  // resend from.
  if (auto* sender = a.state.outgoing.sender(m.stream)) sender->resend(m.frame, m.frags);
}

void on(VideoMsg::Acked& m, Applying& a) {
  if (m.stream == Stream::Camera && a.state.outgoing.camera)
    a.link.publish(a.state.tokens.acked(m.frame), a.state.tokens);
}

// Sends every datagram the senders have due at `now`; a failed send is counted, and logged for the
// first and then every `kSendLogEvery`th.
void send_due(Outgoing& outgoing, net::VoiceSocket& socket, rt::Instant now, std::span<std::uint8_t> buffer,
              std::uint64_t& send_errors) {
  // Each poll writes its datagram into the one shared buffer, so it has to be sent before the next
  // poll overwrites it. A failed send does not end the loop, and the datagram is not tried again
  // here.
  while (const auto out = outgoing.poll(now, buffer)) {
    const auto sent =
        socket.send(kind_of(out->stream), out->datagram.seq, out->datagram.ts, buffer.first(out->datagram.len));
    if (!sent) {
      ++send_errors;
      if (send_errors == 1 || send_errors % kSendLogEvery == 0) {
        log::warn(kTarget, "video send failed: " + sent.error().message(), {{"send_errors", send_errors}});
      }
    }
  }
}

// Hands the frames the reassemblers completed to the outlet (one it refuses is counted and its
// reassembler told) and sends their repair requests.
void deliver_received(worker::State& state, rt::Instant now, VideoOutlet& outlet, net::control::Writer& control) {
  auto received = state.receiving.poll(now, worker::kNackInterval);
  for (auto& [user, stream, frame] : received.frames) {
    auto& tally = state.tallies[{user, stream}];
    if (outlet.frame(user, stream, std::move(frame))) {
      ++tally.taken;
      continue;
    }
    ++tally.refused;
    ++state.undelivered;
    // The frame has been moved from by now; only its user and stream are still used.
    if (auto* r = state.receiving.find(user, stream)) r->refuse_frame();
  }
  // These messages were gathered by the poll above, before any refusal, so whatever a refusal
  // makes a reassembler ask for can go out only after a later poll.
  for (const auto& message : received.messages) {
    if (const auto sent = net::control::send(control, message); !sent) {
      log::warn(kTarget, "video repair message: " + sent.error().message());
    }
  }
}

}  // namespace

void worker::State::stopped(std::uint32_t user, Stream stream) {
  // No tally means no fragment arrived since the last start, so there is nothing to log. Otherwise
  // the entry is erased even when the reassembler is not found, which lets the shutdown loop in
  // `run` end.
  const auto it = tallies.find({user, stream});
  if (it == tallies.end()) return;
  if (const auto* r = receiving.find(user, stream)) log_stopped(user, stream, *r, it->second);
  tallies.erase(it);
}

void VideoThread::command(worker::State& state, VideoMsg message, VideoOutlet& outlet) {
  Applying applying{state, outlet, *link, clock->now()};
  std::visit([&](auto& m) { on(m, applying); }, message.value);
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
    // A datagram of a stream nobody asked for, or one still under way after its stream was
    // dropped, counts as unwanted.
    if (auto* r = state.receiving.find(packet.sender, packet.stream)) {
      state.tallies[{packet.sender, packet.stream}].saw(packet.frame);
      r->push(packet, clock->now());
    } else {
      ++state.unwanted;
    }
  };

  while (true) {
    const rt::Instant start = clock->now();
    rt::Duration wait = state.receiving.active() ? rt::Duration(kIdleReceiving) : rt::Duration(kIdle);
    if (const auto deadline = state.outgoing.deadline(start)) {
      // A send deadline can only shorten the wait. While receiving, a deadline 3 ms away gives 3
      // ms, one 40 ms away stays at 10 ms, and one already past gives zero instead of a negative
      // wait.
      wait = std::clamp<rt::Duration>(*deadline - start, rt::Duration::zero(), wait);
    }
    auto first = datagrams.recv_timeout(wait);
    // A timeout is also an error but goes on with the pass; only a closed queue ends the thread.
    // Commands and frames still queued then are not applied.
    if (!first && first.error() == rt::RecvError::Disconnected) {
      while (!state.tallies.empty()) {
        // The key is copied, because `stopped` erases the entry it came from.
        const auto [user, stream] = state.tallies.begin()->first;
        state.stopped(user, stream);
      }
      return;
    }

    while (auto m = commands.try_recv()) command(state, std::move(*m), outlet);
    while (auto m = frames.try_recv()) command(state, std::move(*m), outlet);

    // Comes after the commands, so a stream just asked for already has its reassembler when its
    // datagrams are looked at. After a timeout there is no first entry.
    worker::take_datagrams(first ? std::move(*first) : nullptr, datagrams, take_packet);

    // The clock is read again because the wait and the work above took time, and more datagrams
    // may be due than at `start`.
    const rt::Instant now = clock->now();
    send_due(state.outgoing, *socket, now, buffer, send_errors);
    if (state.receiving.active()) deliver_received(state, now, outlet, *control);

    const bool busy = state.outgoing.screen || state.outgoing.camera || state.receiving.active();
    // `last_report` stands still while idle, so after a second or more without streams the first
    // busy pass reports at once.
    if (busy && now - last_report >= kReportEvery) {
      outlet.report(report(state));
      last_report = now;
    }
  }
}

}  // namespace dovrin::video

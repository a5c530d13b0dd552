// Turning what the workers and the voice session sent back into events for the reducer.

#include <fmt/format.h>

#include "appcore/backend/backend.h"
#include "runtime/log.h"

namespace dovrin::appcore {

namespace {

// `poll` gathers everything that happened since the last call into one `Polled`, without waiting.
// Jobs on other threads put `Bg` messages into the results channel, and the `take` overloads turn
// them into events or adopt the session or capture they carry. Connects, picks, shares and cameras
// are tagged with a generation; a result whose number is no longer current belongs to a superseded
// request and is disposed of without an event.
constexpr std::string_view kLog = "appcore::backend";

// Copies from the session's welcome, so it has to run before the session is moved away.
Joined joined_of(const session::VoiceSession& session, std::optional<std::uint32_t> channel) {
  const auto& welcome = session.welcome();
  return Joined{.channels = welcome.channels,
                .users = welcome.users,
                .server_name = welcome.server_name,
                .channel = channel,
                .person_id = welcome.person_id,
                .user_id = welcome.user_id};
}

// Keeps a started capture in `held` and reports `Started` with its outcome: success, or the start's
// error text.
template <typename Started, typename Capture>
void adopt_started(std::expected<Capture, std::string>&& result, Capture& held, std::vector<Event>& events) {
  if (result) {
    held = std::move(*result);
    events.emplace_back(Started{{}});
  } else {
    events.emplace_back(Started{std::unexpected(std::move(result.error()))});
  }
}

}  // namespace

Backend::Polled Backend::poll() {
  Polled out;
  // The exchange empties the stored error, so it is reported once.
  if (share_error_)
    out.events.emplace_back(Event::ShareStarted{std::unexpected(*std::exchange(share_error_, std::nullopt))});
  if (camera_error_) {
    out.events.emplace_back(Event::CameraStarted{std::unexpected(*std::exchange(camera_error_, std::nullopt))});
  }
  // Drained before the captures and the session are looked at, so one adopted here is already
  // checked in this same call.
  for (;;) {
    auto message = results_rx_.try_recv();
    if (!message) break;
    take_result(std::move(*message), out);
  }
  if (share_) {
    if (auto ended = share_->ended()) {
      log::info(kLog, "our screen capture ended", {{"reason", ended->value_or("")}});
      // Makes a share result still on its way stale, so `take` drops it instead of adopting it
      // after the end was reported.
      ++share_gen_;
      share_error_.reset();
      drop_share();
      out.events.emplace_back(Event::ShareEnded{std::move(*ended)});
    }
  }
  if (camera_) {
    if (auto ended = camera_->ended()) {
      log::info(kLog, fmt::format("our camera ended: {}", *ended));
      drop_camera();
      out.events.emplace_back(Event::CameraEnded{std::move(*ended)});
    }
  }
  if (session_) {
    for (;;) {
      auto event = session_->try_recv();
      if (event) {
        out.events.emplace_back(Event::Session{std::move(*event)});
        continue;
      }
      // An empty channel merely ends the loop, while a disconnected one is also turned into an
      // `Ended` event.
      if (event.error() == rt::RecvError::Disconnected) {
        out.events.emplace_back(
            Event::Session{session::SessionEvent{session::SessionEvent::Ended{"voice session stopped"}}});
      }
      break;
    }
  }
  return out;
}

void Backend::take_result(Bg&& message, Polled& out) {
  // The visit picks the `take` overload by the message's type and passes it as an rvalue, so
  // sessions and captures are moved along.
  std::visit([&](auto&& m) { take(std::move(m), out); }, std::move(message.value));
}

void Backend::take(Bg::Connect&& m, Polled& out) {
  // A late connect may still have succeeded; its session is stopped off this thread, and a late
  // failure is ignored.
  if (m.generation != connect_gen_) {
    if (m.result) stop_off_thread(std::move(*m.result));
    return;
  }
  if (m.result) {
    // Built first, because the result is moved into `session_` further down.
    out.events.emplace_back(Event::Connected{joined_of(*m.result, m.channel)});
    if (session_) {
      // A connect without a stop before it: the session still held leaves off the core thread.
      auto held = std::move(*session_);
      session_.reset();
      stop_off_thread(std::move(held));
    }
    session_.emplace(std::move(*m.result));
  } else if (m.result.error().fatal) {
    out.events.emplace_back(Event::ConnectFailedFatal{std::move(m.result.error().message)});
  } else {
    out.events.emplace_back(Event::ConnectFailed{std::move(m.result.error().message)});
  }
}

void Backend::take(Bg::Devices&& m, Polled& out) {
  out.events.emplace_back(Event::DevicesListed{std::move(m.inputs), std::move(m.outputs)});
}

void Backend::take(Bg::Test&& m, Polled& out) { out.tests.push_back(std::move(m.msg)); }

void Backend::take(Bg::Ready&& m, Polled& out) { out.events.push_back(std::move(m.event)); }

void Backend::take(Bg::Picked&& m, Polled& out) {
  if (m.generation != pick_gen_) return;
  if (auto* target = std::get_if<screen::Target>(&m.outcome)) {
    // The target stays here in `picked_`; the event only says that something was chosen.
    picked_ = std::move(*target);
    out.events.emplace_back(Event::SharePicked{SharePick{SharePick::Chosen{}}});
  } else if (std::holds_alternative<screen::NothingPicked>(m.outcome)) {
    out.events.emplace_back(Event::SharePicked{SharePick{SharePick::Cancelled{}}});
  } else {
    out.events.emplace_back(
        Event::SharePicked{SharePick{SharePick::Failed{std::get<std::string>(std::move(m.outcome))}}});
  }
}

void Backend::take(Bg::Share&& m, Polled& out) {
  // A capture nobody wants any more is destroyed through the launcher, not on this thread.
  if (m.generation != share_gen_) {
    if (m.result) backend::drop_off_thread(std::move(*m.result), launcher_);
    return;
  }
  adopt_started<Event::ShareStarted>(std::move(m.result), share_, out.events);
}

void Backend::take(Bg::Camera&& m, Polled& out) {
  if (m.generation != camera_gen_) {
    // Forwarding stops here at once, while the destruction itself is left to another thread.
    if (m.result) {
      (*m.result)->stop_forwarding();
      backend::drop_off_thread(std::move(*m.result), launcher_);
    }
    return;
  }
  adopt_started<Event::CameraStarted>(std::move(m.result), camera_, out.events);
}

}  // namespace dovrin::appcore

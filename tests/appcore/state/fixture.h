#pragma once
// A reducer under test: a state, a manual instant and the log forms of the commands each event returns.

#include <chrono>
#include <string>
#include <vector>

#include "appcore/state/app_state.h"
#include "runtime/clock.h"

namespace dovrin::appcore::testing {

using Texts = std::vector<std::string>;

inline Texts texts(const Commands& commands) {
  Texts out;
  for (const auto& c : commands) out.push_back(c.text());
  return out;
}

inline proto::control::UserInfo user(std::uint32_t id, std::string name, std::optional<std::uint32_t> channel = {}) {
  proto::control::UserInfo u;
  u.id = id;
  u.name = std::move(name);
  u.channel_id = channel;
  return u;
}

inline proto::control::ChannelInfo channel(std::uint32_t id, std::string name,
                                           proto::control::ChannelKind kind = proto::control::ChannelKind::Voice) {
  proto::control::ChannelInfo c;
  c.id = id;
  c.name = std::move(name);
  c.kind = kind;
  return c;
}

class Reducer {
 public:
  Reducer() {
    state.settings.server = "chat.example:47000";
    state.settings.name = "ana";
    state.settings.token = "tok";
  }

  // Applies `event` at the current instant and returns the commands' log forms.
  Texts apply(Event event) { return texts(state.update(std::move(event), now)); }

  void advance(std::chrono::nanoseconds d) { now += d; }

  // The welcome for user 1 ("ana") in voice channel 10 with "ben" (2) beside her.
  static Joined welcome(std::optional<std::uint32_t> in_channel = 10) {
    Joined j;
    j.user_id = 1;
    j.person_id = 100;
    j.server_name = "Home";
    j.channel = in_channel;
    j.channels = {channel(10, "lounge"), channel(11, "games"), channel(20, "news", proto::control::ChannelKind::Text)};
    j.users = {user(1, "ana", in_channel), user(2, "ben", 10)};
    return j;
  }

  // Connects by hand and confirms the connection; returns the commands of the confirmation.
  Texts connect(std::optional<std::uint32_t> in_channel = 10) {
    apply(Event::Connect{state.settings.server, state.settings.name, state.settings.token});
    return apply(Event::Connected{welcome(in_channel)});
  }

  AppState state;
  rt::ManualClock clock;
  rt::Instant start = clock.now();
  rt::Instant now = start;
};

}  // namespace dovrin::appcore::testing

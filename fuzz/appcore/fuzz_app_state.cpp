// The application state under a random run of events: the input bytes choose every event (any kind,
// with ids, numbers and texts that are mostly nonsense) and the time between them. After every event
// the state's invariants must hold, and a copy of the state given the same event at the same instant
// must return the same commands (the reducer reads no clock).

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "appcore/state/app_state.h"
#include "proto/control.h"
#include "tools/coreprobe/replay/event_rows.h"

using namespace dovrin;
using namespace dovrin::appcore;

namespace {

// The input bytes as a source of choices; zeros once they run out.
class Choices {
 public:
  Choices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return pos_ >= size_; }
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint64_t number(int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | byte();
    return v;
  }
  template <typename T>
  const T& pick(const std::vector<T>& from) {
    return from[byte() % from.size()];
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

const std::vector<std::uint64_t> kIds = {0, 1, 2, 3, 10, 11, 20, 99, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF};
const std::vector<float> kFloats = {0.0f,
                                    -0.0f,
                                    0.5f,
                                    1.0f,
                                    1.5f,
                                    3.0f,
                                    -5.0f,
                                    -45.0f,
                                    -70.0f,
                                    -100.0f,
                                    6.0f,
                                    100.0f,
                                    1e30f,
                                    -1e30f,
                                    std::numeric_limits<float>::denorm_min(),
                                    std::numeric_limits<float>::quiet_NaN(),
                                    std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity()};
const std::vector<std::string> kTexts = {"",
                                         " ",
                                         "ana",
                                         " ben ",
                                         "h.example:47000",
                                         "tok",
                                         "\xff\xfe",
                                         "dovrin://join?host=h.example&port=47000&server=Home&token=tok&name=ana",
                                         "dovrin://join?host=o.example&port=1&token=t2",
                                         "dovrin://join?host=&port=0",
                                         std::string(300, 'x')};
// Server messages passed on by the session, one per line.
const std::vector<std::string> kControl = {
    R"({"type":"Pong","nonce":5})",
    R"({"type":"UserJoined","user":{"id":3,"name":"cy","channel_id":10}})",
    R"({"type":"UserLeft","user_id":2})",
    R"({"type":"UserMoved","user_id":1,"channel_id":11})",
    R"({"type":"Error","message":"nope"})",
};

template <typename T>
T random_value(Choices& in);

template <typename T>
void fill(Choices& in, T& out) {
  out = random_value<T>(in);
}

proto::control::UserInfo random_user(Choices& in) {
  proto::control::UserInfo u;
  u.id = static_cast<std::uint32_t>(in.pick(kIds));
  u.name = in.pick(kTexts);
  if (in.byte() & 1) u.channel_id = static_cast<std::uint32_t>(in.pick(kIds));
  if (in.byte() & 1) u.sharing = in.byte();
  if (in.byte() & 1) u.camera = proto::control::Quality::Hd;
  u.self_muted = in.byte() & 1;
  u.deafened = in.byte() & 1;
  return u;
}

proto::control::ChannelInfo random_channel(Choices& in) {
  proto::control::ChannelInfo c;
  c.id = static_cast<std::uint32_t>(in.pick(kIds));
  c.name = in.pick(kTexts);
  c.kind = in.byte() & 1 ? proto::control::ChannelKind::Text : proto::control::ChannelKind::Voice;
  return c;
}

Joined random_joined(Choices& in) {
  Joined j;
  for (int n = in.byte() % 4; n > 0; --n) j.channels.push_back(random_channel(in));
  for (int n = in.byte() % 4; n > 0; --n) j.users.push_back(random_user(in));
  j.server_name = in.pick(kTexts);
  if (in.byte() & 1) j.channel = static_cast<std::uint32_t>(in.pick(kIds));
  if (in.byte() & 1) j.person_id = static_cast<std::uint32_t>(in.pick(kIds));
  j.user_id = static_cast<std::uint32_t>(in.pick(kIds));
  return j;
}

template <typename T>
void read_row(Choices& in, T& out, const auto& row) {
  std::apply([&](const auto&... member) { (fill(in, out.*member), ...); }, row);
}

SessionEvent random_session_event(Choices& in) {
  SessionEvent event;
  const std::size_t index = in.byte() % SessionEvent::kCount;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((index == I ? ([&] {
      using T = std::variant_alternative_t<I, SessionEvent::Variant>;
      T value{};
      if constexpr (std::is_same_v<T, SessionEvent::Control>) {
        auto msg = proto::control::decode_line(in.pick(kControl));
        if (msg) value.msg = std::move(*msg);
      } else if constexpr (!std::is_same_v<std::remove_cvref_t<decltype(coreprobe::kSessionEventFields<T>)>,
                                            std::tuple<coreprobe::Whole>>) {
        read_row(in, value, coreprobe::kSessionEventFields<T>);
      }
      event.value.template emplace<I>(std::move(value));
    }(), true) : false) || ...);
  }(std::make_index_sequence<SessionEvent::kCount>{});
  return event;
}

template <typename T>
T random_value(Choices& in) {
  if constexpr (std::is_same_v<T, bool>) {
    return in.byte() & 1;
  } else if constexpr (std::is_integral_v<T>) {
    return in.byte() & 1 ? static_cast<T>(in.pick(kIds)) : static_cast<T>(in.number(sizeof(T)));
  } else if constexpr (std::is_same_v<T, float>) {
    return in.pick(kFloats);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return in.pick(kTexts);
  } else if constexpr (requires { proto::control::EnumNames<T>::wire; }) {
    return static_cast<T>(in.byte() % proto::control::EnumNames<T>::wire.size());
  } else if constexpr (std::is_same_v<T, TransmitMode> || std::is_same_v<T, NsKind>) {
    return static_cast<T>(in.byte() % 3);
  } else if constexpr (dovrin::proto::members::IsOptional<T>::value) {
    if (in.byte() & 1) return std::nullopt;
    return random_value<typename T::value_type>(in);
  } else if constexpr (dovrin::proto::members::IsVector<T>::value) {
    T out;
    for (int n = in.byte() % 3; n > 0; --n) out.push_back(random_value<typename T::value_type>(in));
    return out;
  } else if constexpr (std::is_same_v<T, appcore::Bytes>) {
    return std::make_shared<const std::vector<std::uint8_t>>(in.byte() % 64, in.byte());
  } else if constexpr (std::is_same_v<T, Outcome<void>>) {
    return in.byte() & 1 ? Outcome<void>{} : Outcome<void>{std::unexpected(in.pick(kTexts))};
  } else if constexpr (requires { typename T::value_type; typename T::error_type; }) {
    if (in.byte() & 1) return T{std::unexpected(in.pick(kTexts))};
    return T{random_value<typename T::value_type>(in)};
  } else if constexpr (std::is_same_v<T, audio::NsMode>) {
    return audio::NsMode{static_cast<audio::NsMode::Kind>(in.byte() % 3), in.pick(kFloats)};
  } else if constexpr (std::is_same_v<T, InviteUrl>) {
    return InviteUrl{in.pick(kTexts)};
  } else if constexpr (std::is_same_v<T, Joined>) {
    return random_joined(in);
  } else if constexpr (std::is_same_v<T, SessionEvent>) {
    return random_session_event(in);
  } else if constexpr (std::is_same_v<T, Pause>) {
    switch (in.byte() % 3) {
      case 0: return Pause::off();
      case 1: return Pause::until(in.number(5));
      default: return Pause::manual();
    }
  } else if constexpr (std::is_same_v<T, SharePick>) {
    switch (in.byte() % 3) {
      case 0: return SharePick{SharePick::Chosen{}};
      case 1: return SharePick{SharePick::Cancelled{}};
      default: return SharePick{SharePick::Failed{in.pick(kTexts)}};
    }
  } else if constexpr (std::is_same_v<T, video::CameraInfo>) {
    return video::CameraInfo{in.pick(kTexts), in.pick(kTexts), static_cast<bool>(in.byte() & 1)};
  } else {
    static_assert(sizeof(T) == 0, "no random form for this field type");
  }
}

Event random_event(Choices& in) {
  const std::size_t index = in.byte() % Event::kCount;
  std::optional<Event> event;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((index == I ? ([&] {
      using T = std::variant_alternative_t<I, Event::Variant>;
      T value{};
      read_row(in, value, coreprobe::kEventFields<T>);
      event.emplace(std::move(value));
    }(), true) : false) || ...);
  }(std::make_index_sequence<Event::kCount>{});
  return std::move(*event);
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

void check(const AppState& s, rt::Instant now) {
  if (s.uploads.size() > 5) fail("at most 5 uploads");
  for (std::size_t i = 1; i < s.uploads.size(); ++i) {
    if (s.uploads[i - 1].key >= s.uploads[i].key) fail("upload keys rising");
  }
  if (s.notifications.size() > 8) fail("at most 8 notifications");
  if (s.call_chat.size() > 500) fail("at most 500 call chat lines");
  for (const auto& [id, level] : s.notify_levels) {
    if (level == proto::control::NotifyLevel::Mentions) fail("no mentions level stored");
  }
  const auto channel = [&](std::uint32_t id) -> const proto::control::ChannelInfo* {
    for (const auto& c : s.channels) {
      if (c.id == id) return &c;
    }
    return nullptr;
  };
  for (const auto& [id, chat] : s.text_chats) {
    if (!channel(id)) fail("text chats only for listed channels");
  }
  if (s.text_channel) {
    const auto* c = channel(*s.text_channel);
    if (!c || c->kind != proto::control::ChannelKind::Text) fail("the open text channel is a listed text channel");
  }
  if (s.autoconnecting && !s.conn.is<Conn::Connecting>()) fail("autoconnecting only while connecting");
  if (s.stale && (s.conn.is<Conn::Connected>() || s.conn.is<Conn::Idle>())) fail("stale only while reconnecting");
  if (s.connected() && !s.me) fail("connected with a known own user");
  if (!s.connected() && (s.sent_gate || s.sent_mic_test)) fail("no gate or mic test remembered offline");
  if (s.mic_test_until &&
      (!s.connected() || s.voice_channel || s.screen != Screen::Main || now >= *s.mic_test_until)) {
    fail("a mic test runs only connected, outside a channel, on the main screen, before its end");
  }
  if (s.connected() && s.me) {
    if (auto it = s.users.find(*s.me); it != s.users.end()) {
      if (it->second.self_muted != (s.muted || s.deafened) || it->second.deafened != s.deafened) {
        fail("our own user shows the sent mute and deafen");
      }
    }
  }
  if (s.invite && s.invite->seq > s.invite_seq) fail("invite numbers come from the counter");
  const Settings& set = s.settings;
  if (!(set.sound_volume >= 0.0f && set.sound_volume <= 1.0f)) fail("sound volume within 0..1");
  if (!(set.vad_threshold_db >= -70.0f && set.vad_threshold_db <= -10.0f)) fail("threshold within -70..-10");
  for (const auto& [name, gain] : set.user_volumes) {
    if (!(gain >= 0.0f && gain <= 2.0f) || gain == 1.0f) fail("stored gains within 0..2 and never 1");
  }
  if (!(s.mark_tokens >= 0.0 && s.mark_tokens <= 8.0)) fail("mark tokens within 0..8");
}

std::vector<std::string> texts(const Commands& commands) {
  std::vector<std::string> out;
  for (const auto& c : commands) out.push_back(c.text());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Choices in(data, size);
  AppState state;
  std::uint64_t wall = 1700000000;
  state.wall_unix_secs = [&wall] { return wall; };
  rt::Instant now = rt::Instant{} + std::chrono::hours(1);
  for (int step = 0; step < 400 && !in.empty(); ++step) {
    // Mostly a frame's worth of time, sometimes nothing, sometimes many seconds.
    const std::uint8_t gap = in.byte();
    now += gap < 128 ? std::chrono::milliseconds(gap % 40) : std::chrono::milliseconds((gap - 127) * 250);
    wall = 1700000000 + static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
    Event event = random_event(in);
    AppState twin = state;
    const Commands twin_commands = twin.update(event, now);
    const Commands commands = state.update(std::move(event), now);
    if (texts(commands) != texts(twin_commands)) fail("the same state, event and instant give the same commands");
    check(state, now);
  }
  return 0;
}

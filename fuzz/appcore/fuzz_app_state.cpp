// The application state under a random run of events: the input bytes choose every event (any kind,
// with ids, numbers and texts that are mostly nonsense) and the time between them. After every event
// the state's invariants must hold, and a copy of the state given the same event at the same instant
// must return the same commands (the reducer reads no clock). Chat traffic (live lines, history pages,
// previews, refusals and the server's changes to messages) goes to a few channel and message ids so that
// it meets the windows it changes.

#include <algorithm>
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
  // Borrows the bytes without copying them, so the input must outlive this object; it does, as
  // both last for one call of the fuzz entry point.
  Choices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return pos_ >= size_; }
  // Past the end it returns 0 and leaves the position alone, so a half-built event still
  // completes: counts taken by remainder become 0 and pick() returns the first entry of its list.
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // Most significant byte first: 0x01 0x02 read with number(2) gives 258. If only the 0x01 is
  // left, the missing byte reads as zero and the result is 256. More than 8 bytes would push the
  // first ones out of the result.
  std::uint64_t number(int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | byte();
    return v;
  }
  // The list must not be empty, since its size is the divisor, and must outlive the returned
  // reference. One byte makes the choice, so entries after the 256th could not be reached. With
  // the ten ids of kIds, byte 23 gives index 3.
  template <typename T>
  const T& pick(const std::vector<T>& from) {
    return from[byte() % from.size()];
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Callers that need 32 bits cut these down, so the last two entries both become 0xFFFFFFFF there.
// The small ids overlap kChatChannels and kChatUsers, which lets random users and channels meet
// the chat traffic.
const std::vector<std::uint64_t> kIds = {0, 1, 2, 3, 10, 11, 20, 99, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF};
// Mixes values inside, on and outside the ranges that check() enforces: for the voice threshold
// -70 lies on the lower bound, -5 and -100 lie outside. 1.0 matters too, as a gain that must not
// be stored.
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
    R"({"type":"Pong","nonce":5})",         R"({"type":"UserJoined","user":{"id":3,"name":"cy","channel_id":10}})",
    R"({"type":"UserLeft","user_id":2})",   R"({"type":"UserMoved","user_id":1,"channel_id":11})",
    R"({"type":"Error","message":"nope"})",
};

// Declared ahead of its definition because fill() calls it here, while the definition itself needs
// the generators that follow.
template <typename T>
T random_value(Choices& in);

// Taking the target by reference lets the compiler deduce T from the field; random_value() has T
// only in its return type and cannot deduce it.
template <typename T>
void fill(Choices& in, T& out) {
  out = random_value<T>(in);
}

// Each choice consumes input in statement order, in this and the other generators. Reordering or
// adding a read shifts the meaning of all later bytes, so a saved input would then replay a
// different run.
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

// The parts are drawn independently. Two channels may share an id, and user_id may name nobody in
// the user list, so check() has to accept both cases.
Joined random_joined(Choices& in) {
  Joined j;
  // The count is read once, in the loop's initialiser, and gives 0 to 3 channels; reading it in
  // the condition would consume a byte on each pass.
  for (int n = in.byte() % 4; n > 0; --n) j.channels.push_back(random_channel(in));
  for (int n = in.byte() % 4; n > 0; --n) j.users.push_back(random_user(in));
  j.server_name = in.pick(kTexts);
  if (in.byte() & 1) j.channel = static_cast<std::uint32_t>(in.pick(kIds));
  if (in.byte() & 1) j.person_id = static_cast<std::uint32_t>(in.pick(kIds));
  j.user_id = static_cast<std::uint32_t>(in.pick(kIds));
  return j;
}

// Chat traffic aims at few channels, users and messages so that it lands in the windows it changes.
const std::vector<std::uint64_t> kChatChannels = {10, 11, 20, 99};
const std::vector<std::uint64_t> kChatUsers = {1, 2, 3};
// 499 to 501 sit around the window limit of 500, 0 is the id that in_open_window() refuses, and
// the largest value makes the ids of a page wrap.
const std::vector<std::uint64_t> kMessageIds = {0, 1, 2,  3,  4,   5,   6,   7,
                                                8, 9, 10, 40, 499, 500, 501, 0xFFFFFFFFFFFFFFFF};
const std::vector<std::string> kChatTexts = {
    "", "hi", " hello ", "see https://a.example", "https://b.example/x", "@ana", "\xff", "\xe3\x80\x80"};
const std::vector<std::string> kEmoji = {"\xF0\x9F\x91\x8D", "\xE2\x9D\xA4\xEF\xB8\x8F", "a", ""};

std::uint32_t chat_channel(Choices& in) { return static_cast<std::uint32_t>(in.pick(kChatChannels)); }

// The id comes from the caller, so that random_page() controls the order of a page while the rest
// of the entry stays random.
proto::control::ChatEntry random_entry(Choices& in, std::uint64_t id) {
  proto::control::ChatEntry e;
  e.id = id;
  e.name = in.pick(kTexts);
  e.avatar = in.byte() % 8;
  e.text = in.pick(kChatTexts);
  e.ts_ms = in.number(2);
  e.mine = in.byte() & 1;
  // One byte switches eight parts on or off. For example 21 = 16 + 4 + 1 gives a reply, a mention
  // and a preview, while 0, the value after the input ends, gives an entry without any of them.
  const std::uint8_t flags = in.byte();
  if (flags & 1) e.previews.push_back({in.pick(kChatTexts), "t", "", "", std::nullopt});
  if (flags & 2) e.files.push_back({in.pick(kMessageIds), "a.txt", 3, "text/plain"});
  if (flags & 4) e.mentions.push_back(static_cast<std::uint32_t>(in.pick(kIds)));
  e.mentions_all = flags & 8;
  if (flags & 16) e.reply = proto::control::ReplyRef{in.pick(kMessageIds), std::nullopt, "ben", "snip", false};
  if (flags & 32) e.edited_ts = 1;
  e.deleted = flags & 64;
  if (flags & 128) e.reactions.push_back({in.pick(kEmoji), {static_cast<std::uint32_t>(in.pick(kIds))}});
  e.pinned = in.byte() & 1;
  if (in.byte() & 1) e.person = static_cast<std::uint32_t>(in.pick(kIds));
  return e;
}

// Mostly a few entries with rising ids; now and then more than a window holds.
std::vector<proto::control::ChatEntry> random_page(Choices& in) {
  const std::uint8_t size = in.byte();
  // Byte values 250 to 255 give 520 entries, past the 500 lines check() allows a window; the
  // others give 0 to 6, for example 249 % 7 = 4.
  const std::size_t n = size >= 250 ? 520 : size % 7;
  std::uint64_t id = in.pick(kMessageIds);
  std::vector<proto::control::ChatEntry> page;
  for (std::size_t i = 0; i < n; ++i) {
    page.push_back(random_entry(in, id));
    // Steps of 1 to 3 leave gaps between ids. Starting from the largest 64-bit id the sum wraps,
    // so the next entry gets 0, 1 or 2 and that page is not in rising order.
    id += 1 + in.byte() % 3;
  }
  return page;
}

SessionEvent::Chat random_chat(Choices& in) {
  SessionEvent::Chat c;
  c.id = in.pick(kMessageIds);
  c.from = static_cast<std::uint32_t>(in.pick(kChatUsers));
  c.channel_id = chat_channel(in);
  c.text = in.pick(kChatTexts);
  c.ts_ms = in.number(2);
  const std::uint8_t flags = in.byte();
  if (flags & 1) c.files.push_back({in.pick(kMessageIds), "b.png", 9, "image/png"});
  if (flags & 2) c.mentions.push_back(static_cast<std::uint32_t>(in.pick(kIds)));
  c.mentions_all = flags & 4;
  // The inner flag counts only when there is a reply: 24 (16 + 8) makes one with its last field
  // true, 16 alone makes none. The comparison is spelled out because braces reject an int narrowed
  // to bool.
  if (flags & 8) c.reply = proto::control::ReplyRef{in.pick(kMessageIds), std::nullopt, "ana", "s", (flags & 16) != 0};
  return c;
}

SessionEvent::History random_history(Choices& in) {
  SessionEvent::History h;
  h.channel_id = chat_channel(in);
  h.messages = random_page(in);
  h.more = in.byte() & 1;
  h.newer = in.byte() & 1;
  // At most one of the three anchors is set, and the fourth case leaves the history page without
  // one.
  switch (in.byte() % 4) {
    case 0: h.around = in.pick(kMessageIds); break;
    case 1: h.before = in.pick(kMessageIds); break;
    case 2: h.after = in.pick(kMessageIds); break;
    default: break;
  }
  return h;
}

// Builds one of ten kinds of server message. The channel and id are drawn before the kind, so they
// consume two bytes even for kinds that do not use them, such as NotifyPrefs or ChannelsChanged.
proto::control::ServerMsg random_chat_control(Choices& in) {
  namespace server = proto::control::server;
  const std::uint32_t channel = chat_channel(in);
  const std::uint64_t id = in.pick(kMessageIds);
  switch (in.byte() % 10) {
    case 0: {
      server::ChatEdited m{channel, id, in.pick(kChatTexts), 5, {}, false};
      if (in.byte() & 1) m.mentions.push_back(static_cast<std::uint32_t>(in.pick(kIds)));
      return m;
    }
    case 1: return server::ChatDeleted{channel, id};
    case 2: {
      const auto person = static_cast<std::uint32_t>(in.pick(kIds));
      return server::ReactionChanged{channel, id, in.pick(kEmoji), person, (in.byte() & 1) != 0};
    }
    case 3: return server::MessagePinned{channel, id, (in.byte() & 1) != 0, 2};
    case 4: {
      // The entries have random pinned and deleted flags, so such a list can contain lines that
      // check() forbids among the stored pins.
      server::Pins m{channel, random_page(in), (in.byte() & 1) != 0, std::nullopt};
      // An error can come together with a page of entries. Once the input has ended the byte is 0
      // and the error is set.
      if (in.byte() % 4 == 0) m.error = "no pins";
      return m;
    }
    case 5: {
      const std::uint64_t unread = in.byte() % 4;
      const std::uint32_t mentions = in.byte() % 3;
      return server::ReadState{{channel, id, unread, mentions}};
    }
    case 6: {
      server::NotifyPrefs m;
      for (int n = in.byte() % 3; n > 0; --n) {
        // The levels include Mentions, which check() does not accept as a stored level, and one
        // message may name the same channel twice.
        m.prefs.push_back({chat_channel(in), static_cast<proto::control::NotifyLevel>(in.byte() % 3)});
      }
      return m;
    }
    case 7: {
      // The new list may be empty, may drop the open text channel or may list its id as a voice
      // channel. This is what puts the channel rules in check() under strain.
      server::ChannelsChanged m;
      for (int n = in.byte() % 4; n > 0; --n) m.channels.push_back(random_channel(in));
      return m;
    }
    case 8: return server::TypingStarted{channel, static_cast<std::uint32_t>(in.pick(kIds))};
    default: {
      server::ReadStates m;
      for (int n = in.byte() % 3; n > 0; --n) m.states.push_back({chat_channel(in), in.pick(kMessageIds), 1, 0});
      return m;
    }
  }
}

// The row is a tuple of pointers to members. The comma fold fills them from left to right, so the
// order of the row decides which bytes reach which field; an empty row consumes nothing.
template <typename T>
void read_row(Choices& in, T& out, const auto& row) {
  std::apply([&](const auto&... member) { (fill(in, out.*member), ...); }, row);
}

// The random fields of a session event: its row's, or for the control and chat events those of the
// chat's pools.
template <typename T>
void fill_event(Choices& in, T& value) {
  read_row(in, value, coreprobe::kEventFields<T>);
}

// This and the following overloads are not templates, so overload resolution prefers them to the
// generic fill_event() when both match equally well.
void fill_event(Choices& in, SessionEvent::Control& value) {
  if (in.byte() & 1) {
    value.msg = random_chat_control(in);
  } else if (auto msg = proto::control::decode_line(in.pick(kControl))) {
    value.msg = std::move(*msg);
  }
}

void fill_event(Choices& in, SessionEvent::Chat& value) {
  static_cast<proto::control::server::Chat&>(value) = random_chat(in);
}

void fill_event(Choices& in, SessionEvent::History& value) {
  static_cast<proto::control::server::ChatHistory&>(value) = random_history(in);
}

void fill_event(Choices& in, SessionEvent::LinkPreview& value) {
  value.channel_id = chat_channel(in);
  value.message_id = in.pick(kMessageIds);
  value.preview.url = in.pick(kChatTexts);
}

void fill_event(Choices& in, SessionEvent::ChatRejected& value) {
  value.message = in.pick(kTexts);
  // One value out of five, so that at most one of the four flags is set; 0 leaves them all false.
  const std::uint8_t which = in.byte() % 5;
  value.pin = which == 1;
  value.react = which == 2;
  value.edit = which == 3;
  value.history = which == 4;
}

SessionEvent random_session_event(Choices& in) {
  SessionEvent event;
  const std::size_t index = in.byte() % SessionEvent::kCount;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((index == I ? (fill_event(in, event.value.template emplace<I>()), true) : false) || ...);
  }
  (std::make_index_sequence<SessionEvent::kCount>{});
  return event;
}

// Chooses how to draw a value from its type alone, calling itself for the contents of optionals,
// vectors and results. The branches are tried from top to bottom, so a special case must stand
// before a more general one that would also accept it.
template <typename T>
T random_value(Choices& in) {
  // Must come before the integral branch, because bool is an integral type too and would otherwise
  // be drawn as an id or a number.
  if constexpr (std::is_same_v<T, bool>) {
    return in.byte() & 1;
  } else if constexpr (std::is_integral_v<T>) {
    // An odd byte takes a known id, cut to the width of T; an even one reads as many raw bytes as
    // T has, four for a 32-bit field.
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
    // Odd means absent here, so after the input ends an optional field holds a value built from
    // zeros. The hand-written generators, such as random_user(), work the other way round.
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
  } else if constexpr (requires {
                         typename T::value_type;
                         typename T::error_type;
                       }) {
    // An odd byte gives the error side with a random text, an even one a value of the contained
    // type.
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
    // The condition depends on T, so it fires only when this branch is instantiated. An event
    // field of a type not handled above stops the build instead of going unfilled.
    static_assert(sizeof(T) == 0, "no random form for this field type");
  }
}

// Uses the same fold as random_session_event(), over the application's events. The optional holds
// the result because the alternative is not known until the matching index is found.
Event random_event(Choices& in) {
  const std::size_t index = in.byte() % Event::kCount;
  std::optional<Event> event;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((index == I ? (
                             [&] {
                               using T = std::variant_alternative_t<I, Event::Variant>;
                               // Starts from default values, so that fields not named in the row
                               // are still defined.
                               T value{};
                               read_row(in, value, coreprobe::kEventFields<T>);
                               event.emplace(std::move(value));
                             }(),
                             true)
                       : false) ||
           ...);
  }
  (std::make_index_sequence<Event::kCount>{});
  // The remainder keeps the index below kCount, so exactly one step of the fold has set the
  // optional and it can be dereferenced.
  return std::move(*event);
}

// Aborting is how the fuzzer learns of a failure: it reports the crash and keeps the input that
// led to it. The first broken rule ends the run.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// Judges the state alone, right after an update. The instant must be the one given to that update,
// since the mic test rule compares against it.
void check(const AppState& s, rt::Instant now) {
  if (s.uploads.size() > 5) fail("at most 5 uploads");
  for (std::size_t i = 1; i < s.uploads.size(); ++i) {
    // Equal keys fail as well, so the check also proves the keys unique. Lists of no or one upload
    // never enter the loop.
    if (s.uploads[i - 1].key >= s.uploads[i].key) fail("upload keys rising");
  }
  if (s.notifications.size() > 8) fail("at most 8 notifications");
  if (s.call_chat.size() > 500) fail("at most 500 call chat lines");
  for (const auto& [id, level] : s.notify_levels) {
    if (level == proto::control::NotifyLevel::Mentions) fail("no mentions level stored");
  }
  // Returns the first entry with the id, which is enough to tell whether it is listed. It cannot
  // settle the kind when an id appears twice, first as voice and then as text, so the open text
  // channel is checked by a scan of its own.
  const auto channel = [&](std::uint32_t id) -> const proto::control::ChannelInfo* {
    for (const auto& c : s.channels) {
      if (c.id == id) return &c;
    }
    return nullptr;
  };
  for (const auto& [id, chat] : s.text_chats) {
    if (!channel(id)) fail("text chats only for listed channels");
  }
  // A list naming one id twice counts as text when either entry is.
  if (s.text_channel && std::ranges::none_of(s.channels, [&](const proto::control::ChannelInfo& c) {
        return c.id == *s.text_channel && c.kind == proto::control::ChannelKind::Text;
      })) {
    fail("the open text channel is a listed text channel");
  }
  if (s.autoconnecting && !s.conn.is<Conn::Connecting>()) fail("autoconnecting only while connecting");
  if (s.stale && (s.conn.is<Conn::Connected>() || s.conn.is<Conn::Idle>())) fail("stale only while reconnecting");
  if (s.connected() && !s.me) fail("connected with a known own user");
  if (!s.connected() && (s.sent_gate || s.sent_mic_test)) fail("no gate or mic test remembered offline");
  // The end itself counts as over. Any event that arrives at or after that instant, even an
  // unrelated one, must therefore leave the state without the mic test.
  if (s.mic_test_until && (!s.connected() || s.voice_channel || s.screen != Screen::Main || now >= *s.mic_test_until)) {
    fail("a mic test runs only connected, outside a channel, on the main screen, before its end");
  }
  if (s.connected() && s.me) {
    // Our own id may be missing from the user list, as random_joined() draws the two separately;
    // there is then nothing to compare.
    if (auto it = s.users.find(*s.me); it != s.users.end()) {
      // Deafened implies muted for others: with muted false and deafened true, our entry must show
      // both flags set.
      if (it->second.self_muted != (s.muted || s.deafened) || it->second.deafened != s.deafened) {
        fail("our own user shows the sent mute and deafen");
      }
    }
  }
  if (s.invite && s.invite->seq > s.invite_seq) fail("invite numbers come from the counter");
  const Settings& set = s.settings;
  // Written as the negation of being in range so that NaN fails too: its comparisons are all
  // false, and a test for below 0 or above 1 would let it pass. The threshold, gain and token
  // checks follow the same form.
  if (!(set.sound_volume >= 0.0f && set.sound_volume <= 1.0f)) fail("sound volume within 0..1");
  if (!(set.vad_threshold_db >= -70.0f && set.vad_threshold_db <= -10.0f)) fail("threshold within -70..-10");
  for (const auto& [name, gain] : set.user_volumes) {
    if (!(gain >= 0.0f && gain <= 2.0f) || gain == 1.0f) fail("stored gains within 0..2 and never 1");
  }
  if (!(s.mark_tokens >= 0.0 && s.mark_tokens <= 8.0)) fail("mark tokens within 0..8");
  for (const auto& [id, chat] : s.text_chats) {
    if (chat.lines.size() > TextChat::kMaxLines || chat.held.size() > TextChat::kMaxLines) {
      fail("a window holds at most 500 lines and 500 held");
    }
    if (chat.awaiting > s.history_seq) fail("request numbers come from the history counter");
    for (const auto& line : chat.pins.lines) {
      if (!line.pinned || !line.real() || line.deleted) fail("pinned lines are pinned, real and not deleted");
    }
    if (chat.reply && chat.reply->id == 0) fail("a reply draft names a message");
  }
  for (auto channel : s.notified) {
    if (!s.notified_at.contains(channel)) fail("a notified channel has the time of its notification");
  }
  if (s.sent_reply && !s.sent_text) fail("the sent reply goes with the sent text");
}

// What an event may do, judged on the state before it; checked against the state and commands after it.
struct Before {
  // before() fills this struct by position, and these six share a type. A changed order would
  // compile and compare the wrong counters, so both places must change together.
  std::uint64_t chat_seq, chat_epoch, jump_seq, jump_missed, history_seq, invite_seq;
  std::optional<std::uint64_t> reply;        // the open window's reply draft
  bool names_open_line = false;              // a reply or deletion names a line of the open window
  std::optional<std::uint64_t> read_unread;  // a live line's channel is being read: its unread count
};

// Whether the open window's lines hold message `id` (never 0). Whose line it is, and whether it is still
// there, the server judges.
bool in_open_window(const AppState& s, std::uint64_t id) {
  const TextChat* chat = s.text_channel ? s.find_chat(*s.text_channel) : nullptr;
  return chat && id != 0 && chat->line(id);
}

// Must run before the update: it records counters and facts about the old state that the update
// may overwrite, such as whether the named line was still in the open window.
Before before(const AppState& s, const Event& event) {
  Before b{s.chat_seq, s.chat_epoch, s.jump_seq, s.jump_missed, s.history_seq, s.invite_seq, {}, false, {}};
  if (const TextChat* chat = s.text_channel ? s.find_chat(*s.text_channel) : nullptr; chat && chat->reply) {
    b.reply = chat->reply->id;
  }
  if (const auto* e = std::get_if<Event::ReplyTo>(&event.value)) b.names_open_line = in_open_window(s, e->message_id);
  if (const auto* e = std::get_if<Event::DeleteMessage>(&event.value)) {
    b.names_open_line = in_open_window(s, e->message_id);
  }
  if (const auto* e = std::get_if<Event::Session>(&event.value)) {
    if (const auto* chat = std::get_if<SessionEvent::Chat>(&e->event.value)) {
      const TextChat* window = s.find_chat(chat->channel_id);
      // Set only if the channel has a window and is being read at this moment; otherwise it stays
      // empty and check_step() skips the unread rule.
      if (window && s.reading(chat->channel_id)) b.read_unread = window->unread;
    }
  }
  return b;
}

// Compares the two sides of one update. The event must be the one given to before(), because the
// recorded facts were derived from it.
void check_step(const Before& b, const AppState& s, const Event& event, const Commands& commands) {
  if (s.chat_seq < b.chat_seq || s.chat_epoch < b.chat_epoch || s.jump_seq < b.jump_seq ||
      s.jump_missed < b.jump_missed || s.history_seq < b.history_seq || s.invite_seq < b.invite_seq) {
    fail("the view counters never go down");
  }
  if (const auto* e = std::get_if<Event::ReplyTo>(&event.value)) {
    const TextChat* chat = s.text_channel ? s.find_chat(*s.text_channel) : nullptr;
    // Counts only a draft that this event created: if the draft already named message 7, another
    // ReplyTo for 7 is not judged. An empty optional differs from any id, so a first draft is
    // counted.
    const bool set = chat && chat->reply && chat->reply->id == e->message_id && b.reply != e->message_id;
    if (set && !b.names_open_line) fail("a reply draft only to a line of the open window");
  }
  if (std::holds_alternative<Event::DeleteMessage>(event.value)) {
    for (const auto& c : commands) {
      const auto* session = std::get_if<Command::Session>(&c.value);
      if (session && std::holds_alternative<session::SessionCmd::DeleteChat>(session->cmd.value) &&
          !b.names_open_line) {
        fail("a deletion only of a line of the open window");
      }
    }
  }
  if (b.read_unread) {
    // Both gets would throw on another kind of event. A recorded unread count rules that out, as
    // before() sets it only for a session event carrying a chat line.
    const auto& chat = std::get<SessionEvent::Chat>(std::get<Event::Session>(event.value).event.value);
    const TextChat* window = s.find_chat(chat.channel_id);
    // The window may be gone after the update, which is accepted. If it remains, its unread count
    // may stay or fall but not rise.
    if (window && window->unread > *b.read_unread) fail("a line in a channel being read is not unread");
  }
}

// Commands are compared through these texts, one per command and in order, so the same commands in
// a different order count as a difference.
std::vector<std::string> texts(const Commands& commands) {
  std::vector<std::string> out;
  for (const auto& c : commands) out.push_back(c.text());
  return out;
}

// An event's name; for a session event also its kind, and a server message in full.
std::string describe(const Event& event) {
  std::string out(event.name());
  if (const auto* e = std::get_if<Event::Session>(&event.value)) {
    out += " " + std::string(e->event.name());
    if (const auto* c = std::get_if<SessionEvent::Control>(&e->event.value))
      out += " " + proto::control::render(c->msg);
    if (const auto* c = std::get_if<SessionEvent::Chat>(&e->event.value)) {
      out += " channel " + std::to_string(c->channel_id) + " id " + std::to_string(c->id);
    }
    if (const auto* h = std::get_if<SessionEvent::History>(&e->event.value)) {
      out += " channel " + std::to_string(h->channel_id) + " entries " + std::to_string(h->messages.size());
    }
  }
  // Lists the channels with their kind, for example " #10t #11v" for text channel 10 and voice
  // channel 11.
  if (const auto* e = std::get_if<Event::Connected>(&event.value)) {
    for (const auto& c : e->joined.channels)
      out += " #" + std::to_string(c.id) + (c.kind == proto::control::ChannelKind::Text ? "t" : "v");
  }
  return out;
}

}  // namespace

// The fuzzer calls this many times in one process, so the state, the clock and the choices are all
// local and each input starts afresh.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Choices in(data, size);
  AppState state;
  std::uint64_t wall = 1700000000;
  // The twin copies this function with the rest of the state, so both copies read the same
  // variable. It changes only between updates, which keeps the two runs comparable.
  state.wall_unix_secs = [&wall] { return wall; };
  rt::Instant now = rt::Instant{} + std::chrono::hours(1);
  // DOVRIN_FUZZ_TRACE set: each event's name goes to standard error, to read a failing run.
  static const bool trace = std::getenv("DOVRIN_FUZZ_TRACE") != nullptr;
  // The end of the input is tested only between steps, so an event begun on the last bytes is
  // completed with zeros. The limit bounds the time one long input can take.
  for (int step = 0; step < 400 && !in.empty(); ++step) {
    // Mostly a frame's worth of time, sometimes nothing, sometimes many seconds.
    const std::uint8_t gap = in.byte();
    // Values below 128 give 0 to 39 ms (40 gives 0, 127 gives 7); 128 gives 250 ms and 255 gives
    // 32 s. The instant never goes back.
    now += gap < 128 ? std::chrono::milliseconds(gap % 40) : std::chrono::milliseconds((gap - 127) * 250);
    // Derived from the same instant, so both clocks advance together. The instant starts one hour
    // in, so after a first gap of under a second the wall clock reads 1700003600.
    wall = 1700000000 +
           static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
    Event event = random_event(in);
    if (trace) std::fprintf(stderr, "%d: %s\n", step, describe(event).c_str());
    const Before b = before(state, event);
    // The copy must be taken before either update, or the two would not start from the same state.
    AppState twin = state;
    const Commands twin_commands = twin.update(event, now);
    const Commands commands = state.update(event, now);
    if (texts(commands) != texts(twin_commands)) fail("the same state, event and instant give the same commands");
    check(state, now);
    check_step(b, state, event, commands);
  }
  return 0;
}

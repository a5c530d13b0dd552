/*
 * Turns one page action into a Routed value by overload choice. route() visits the action's
 * variant and passes the kind it holds to the matching on(), which checks it if needed and wraps
 * the result through event(), test(), invalid() or a shell kind. No state is shared between calls.
 * Words become enum values by their position in a name table, so the order of each table is part
 * of the logic.
 */
#include "desktop/view/route.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

#include "proto/debug_text.h"
#include "proto/members.h"

namespace dovrin::view {

namespace {

using appcore::Event;
using appcore::TestAction;

Routed event(Event e) { return Routed{Routed::Event{std::move(e)}}; }
Routed test(TestAction a) { return Routed{Routed::Test{std::move(a)}}; }
Routed invalid(std::string text) { return Routed{Routed::Invalid{std::move(text)}}; }

// "{prefix}" followed by the refused word in its quoted debug form.
Routed refused(std::string_view prefix, std::string_view word) {
  // The prefix is copied into an owned string because the debug form is appended in place. It
  // brings its own separator, as in "ns " or "has:".
  std::string text(prefix);
  proto::append_debug_text(text, word);
  return invalid(std::move(text));
}

Routed non_finite() { return invalid("non-finite number"); }

// The place of `word` among `words`, compared byte for byte.
template <std::size_t N>
std::optional<std::size_t> word_index(std::string_view word, const std::array<std::string_view, N>& words) {
  // The first match wins, and no match gives nullopt. Callers test the optional and not the
  // number, so index 0, such as "open", counts as found.
  for (std::size_t i = 0; i < N; ++i) {
    if (words[i] == word) return i;
  }
  return std::nullopt;
}

// Position is meaning in these three tables: the index is cast straight to the enum, so
// "pushToTalk" becomes the TransmitMode with value 2. Reordering a table or its enum alone would
// silently change the result.
constexpr std::array<std::string_view, 3> kTransmitWords{"open", "voiceActivity", "pushToTalk"};
constexpr std::array<std::string_view, 3> kNsWords{"off", "light", "strong"};
constexpr std::array<std::string_view, 2> kQualityWords{"sd", "hd"};

// An action that is its event goes to the core as it is. The kinds that check their floats are events
// too; their own overloads below are chosen over this one.
template <action::EventAction A>
Routed on(A&& a) {
  return event(typename A::Event(std::move(a)));
}

Routed on(action::SetSoundVolume&& a) {
  if (!std::isfinite(a.volume)) return non_finite();
  return event(Event::SetSoundVolume{a.volume, a.commit});
}
Routed on(action::SetVadThreshold&& a) {
  if (!std::isfinite(a.db)) return non_finite();
  return event(Event::SetVadThreshold{a.db, a.commit});
}
Routed on(action::SetUserVolume&& a) {
  if (!std::isfinite(a.gain)) return non_finite();
  return event(Event::SetUserVolume{a.user_id, a.gain, a.commit});
}
Routed on(action::SetAtten&& a) {
  if (!std::isfinite(a.db)) return non_finite();
  // The finite check has to come first: clamp would pass a NaN through and turn infinity into 100.
  // Finite values are pulled in, so 3 becomes 6 and 250 becomes 100.
  return event(Event::SetAtten{std::clamp(a.db, 6.0f, 100.0f)});
}
Routed on(action::SetTransmit&& a) {
  auto index = word_index(a.mode, kTransmitWords);
  if (!index) return refused("transmit mode ", a.mode);
  return event(Event::SetTransmit{static_cast<appcore::TransmitMode>(*index)});
}
Routed on(action::SetNotify&& a) {
  // The spellings come from the protocol's own table, whose order must follow NotifyLevel for the
  // cast below.
  auto index = word_index(a.level, proto::control::EnumNames<proto::control::NotifyLevel>::wire);
  if (!index) return refused("notification level ", a.level);
  return event(Event::SetNotify{a.channel_id, static_cast<proto::control::NotifyLevel>(*index)});
}
Routed on(action::SetNs&& a) {
  auto index = word_index(a.ns, kNsWords);
  if (!index) return refused("ns ", a.ns);
  return event(Event::SetNs{static_cast<appcore::NsKind>(*index)});
}
Routed on(action::CameraOn&& a) {
  auto index = word_index(a.quality, kQualityWords);
  if (!index) return refused("camera quality ", a.quality);
  // The device is moved out only after the quality word has been accepted.
  return event(Event::CameraOn{std::move(a.device), static_cast<proto::control::Quality>(*index)});
}
Routed on(action::Search&& a) {
  std::optional<proto::control::SearchHas> has;
  if (a.has) {
    auto index = word_index(*a.has, proto::control::EnumNames<proto::control::SearchHas>::wire);
    // An unknown filter word refuses the whole search instead of running it unfiltered. Without a
    // filter, `has` stays empty and the search goes on.
    if (!index) return refused("search filter has:", *a.has);
    has = static_cast<proto::control::SearchHas>(*index);
  }
  return event(Event::Search{std::move(a.query), a.channel_id, a.from, has, a.before, a.after});
}
Routed on(action::PauseNotifications&& a) {
  // Pausing and resuming share one event. A pause without an end time becomes manual, and resuming
  // sends Off.
  return event(Event::SetNotifyPause{a.until ? appcore::Pause::until(*a.until) : appcore::Pause::manual()});
}
Routed on(action::ResumeNotifications&&) { return event(Event::SetNotifyPause{appcore::Pause{appcore::Pause::Off{}}}); }

Routed on(action::ToggleMute&&) { return Routed{Routed::ToggleMute{}}; }
Routed on(action::LevelsWanted&& a) { return Routed{Routed::LevelsWanted{a.wanted}}; }
Routed on(action::SetMenuBar&& a) { return Routed{Routed::MenuBar{a.on}}; }
Routed on(action::SetMiniWindow&& a) { return Routed{Routed::MiniWindow{a.on}}; }
Routed on(action::SetNativeVideo&& a) { return Routed{Routed::NativeVideo{a.on}}; }

// Closing goes through the voice-test flow, which stops playback before the screen closes.
Routed on(action::CloseVoiceTest&&) { return test({TestAction::Close{}}); }
Routed on(action::TestRecord&&) { return test({TestAction::Record{}}); }
// The label is unwrapped to its bare number, with no range check here.
Routed on(action::TestPlay&& a) { return test({TestAction::Play{a.label.value}}); }
Routed on(action::TestStop&&) { return test({TestAction::Stop{}}); }
Routed on(action::TestSetBest&& a) { return test({TestAction::SetBest{a.label.value}}); }
Routed on(action::TestSetRobotic&& a) { return test({TestAction::SetRobotic{a.label.value, a.on}}); }
Routed on(action::TestReveal&&) { return test({TestAction::Reveal{}}); }
Routed on(action::TestSaveWavs&&) { return test({TestAction::SaveWavs{}}); }
Routed on(action::TestUseWinner&&) { return test({TestAction::UseWinner{}}); }

}  // namespace

Routed route(Action action) {
  // A named rvalue reference is an lvalue, so `kind` must be moved again to bind to the &&
  // overloads. An action kind that no on() accepts fails to compile.
  return std::visit([](auto&& kind) { return on(std::move(kind)); }, std::move(action.value));
}

}  // namespace dovrin::view

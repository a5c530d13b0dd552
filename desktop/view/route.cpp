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
namespace members = proto::members;

Routed event(Event e) { return Routed{Routed::Event{std::move(e)}}; }
Routed test(TestAction a) { return Routed{Routed::Test{std::move(a)}}; }
Routed invalid(std::string text) { return Routed{Routed::Invalid{std::move(text)}}; }

// "{prefix}" followed by the refused word in its quoted debug form.
Routed refused(std::string_view prefix, std::string_view word) {
  std::string text(prefix);
  proto::append_debug_text(text, word);
  return invalid(std::move(text));
}

Routed non_finite() { return invalid("non-finite number"); }

// The event E built from the kind's fields, moved in table order (the event declares the same fields
// in the same order).
template <typename E, typename K>
Routed plain(K&& kind) {
  return std::apply([&](const auto&... f) { return event(E{std::move(kind.*(f.member))...}); },
                    members::Table<K>::fields);
}

// The place of `word` among `words`, compared byte for byte.
template <std::size_t N>
std::optional<std::size_t> word_index(std::string_view word, const std::array<std::string_view, N>& words) {
  for (std::size_t i = 0; i < N; ++i) {
    if (words[i] == word) return i;
  }
  return std::nullopt;
}

constexpr std::array<std::string_view, 3> kTransmitWords{"open", "voiceActivity", "pushToTalk"};
constexpr std::array<std::string_view, 3> kNsWords{"off", "light", "strong"};
constexpr std::array<std::string_view, 2> kQualityWords{"sd", "hd"};

Routed on(action::Connect&& a) { return plain<Event::Connect>(std::move(a)); }
Routed on(action::Disconnect&& a) { return plain<Event::Disconnect>(std::move(a)); }
Routed on(action::AcceptInvite&& a) { return plain<Event::AcceptInvite>(std::move(a)); }
Routed on(action::DismissInvite&& a) { return plain<Event::DismissInvite>(std::move(a)); }
Routed on(action::Join&& a) { return plain<Event::Join>(std::move(a)); }
Routed on(action::Leave&& a) { return plain<Event::Leave>(std::move(a)); }
Routed on(action::SetMuted&& a) { return plain<Event::SetMuted>(std::move(a)); }
Routed on(action::ToggleDeafen&& a) { return plain<Event::ToggleDeafen>(std::move(a)); }
Routed on(action::SetSounds&& a) { return plain<Event::SetSounds>(std::move(a)); }
Routed on(action::PttDown&& a) { return plain<Event::PttDown>(std::move(a)); }
Routed on(action::PttUp&& a) { return plain<Event::PttUp>(std::move(a)); }
Routed on(action::SetUserMuted&& a) { return plain<Event::SetUserMuted>(std::move(a)); }
Routed on(action::SendChat&& a) { return plain<Event::SendChat>(std::move(a)); }
Routed on(action::LoadOlderChat&& a) { return plain<Event::LoadOlderChat>(std::move(a)); }
Routed on(action::OpenText&& a) { return plain<Event::OpenText>(std::move(a)); }
Routed on(action::ShowVoiceChat&& a) { return plain<Event::ShowVoiceChat>(std::move(a)); }
Routed on(action::WindowFocus&& a) { return plain<Event::WindowFocus>(std::move(a)); }
Routed on(action::ChatAtBottom&& a) { return plain<Event::ChatAtBottom>(std::move(a)); }
Routed on(action::MarkAllRead&& a) { return plain<Event::MarkAllRead>(std::move(a)); }
Routed on(action::MarkRead&& a) { return plain<Event::MarkRead>(std::move(a)); }
Routed on(action::MarkUnread&& a) { return plain<Event::MarkUnread>(std::move(a)); }
Routed on(action::ReplyTo&& a) { return plain<Event::ReplyTo>(std::move(a)); }
Routed on(action::CancelReply&& a) { return plain<Event::CancelReply>(std::move(a)); }
Routed on(action::EditMessage&& a) { return plain<Event::EditMessage>(std::move(a)); }
Routed on(action::EditLast&& a) { return plain<Event::EditLast>(std::move(a)); }
Routed on(action::CancelEdit&& a) { return plain<Event::CancelEdit>(std::move(a)); }
Routed on(action::DeleteMessage&& a) { return plain<Event::DeleteMessage>(std::move(a)); }
Routed on(action::React&& a) { return plain<Event::React>(std::move(a)); }
Routed on(action::Typing&& a) { return plain<Event::Typing>(std::move(a)); }
Routed on(action::PinMessage&& a) { return plain<Event::PinMessage>(std::move(a)); }
Routed on(action::LoadPins&& a) { return plain<Event::LoadPins>(std::move(a)); }
Routed on(action::JumpTo&& a) { return plain<Event::JumpTo>(std::move(a)); }
Routed on(action::ShowMessage&& a) { return plain<Event::ShowMessage>(std::move(a)); }
Routed on(action::SearchMore&& a) { return plain<Event::SearchMore>(std::move(a)); }
Routed on(action::CloseSearch&& a) { return plain<Event::CloseSearch>(std::move(a)); }
Routed on(action::LoadNewerChat&& a) { return plain<Event::LoadNewerChat>(std::move(a)); }
Routed on(action::JumpToNewest&& a) { return plain<Event::JumpToNewest>(std::move(a)); }
Routed on(action::SetDesktopNotifications&& a) { return plain<Event::SetDesktopNotifications>(std::move(a)); }
Routed on(action::SetNotificationText&& a) { return plain<Event::SetNotificationText>(std::move(a)); }
Routed on(action::SetDockBadge&& a) { return plain<Event::SetDockBadge>(std::move(a)); }
Routed on(action::RemoveUpload&& a) { return plain<Event::RemoveUpload>(std::move(a)); }
Routed on(action::RemoveAvatarPhoto&& a) { return plain<Event::RemoveAvatarPhoto>(std::move(a)); }
Routed on(action::DownloadFile&& a) { return plain<Event::DownloadFile>(std::move(a)); }
Routed on(action::SetAvatar&& a) { return plain<Event::SetAvatar>(std::move(a)); }
Routed on(action::SetInputDevice&& a) { return plain<Event::SetInputDevice>(std::move(a)); }
Routed on(action::SetOutputDevice&& a) { return plain<Event::SetOutputDevice>(std::move(a)); }
Routed on(action::SetEchoCancellation&& a) { return plain<Event::SetEchoCancellation>(std::move(a)); }
Routed on(action::RefreshDevices&& a) { return plain<Event::RefreshDevices>(std::move(a)); }
Routed on(action::StartMicTest&& a) { return plain<Event::StartMicTest>(std::move(a)); }
Routed on(action::StopMicTest&& a) { return plain<Event::StopMicTest>(std::move(a)); }
Routed on(action::SetMicTestHear&& a) { return plain<Event::SetMicTestHear>(std::move(a)); }
Routed on(action::OpenVoiceTest&& a) { return plain<Event::OpenVoiceTest>(std::move(a)); }
Routed on(action::StartShare&& a) { return plain<Event::StartShare>(std::move(a)); }
Routed on(action::StopShare&& a) { return plain<Event::StopShare>(std::move(a)); }
Routed on(action::Watch&& a) { return plain<Event::Watch>(std::move(a)); }
Routed on(action::Unwatch&& a) { return plain<Event::Unwatch>(std::move(a)); }
Routed on(action::RequestKeyframe&& a) { return plain<Event::RequestKeyframe>(std::move(a)); }
Routed on(action::CameraOff&& a) { return plain<Event::CameraOff>(std::move(a)); }
Routed on(action::ListCameras&& a) { return plain<Event::ListCameras>(std::move(a)); }
Routed on(action::RequestCameraPermission&& a) { return plain<Event::RequestCameraPermission>(std::move(a)); }
Routed on(action::HideCamera&& a) { return plain<Event::HideCamera>(std::move(a)); }
Routed on(action::ShowCamera&& a) { return plain<Event::ShowCamera>(std::move(a)); }
Routed on(action::RequestCameraKeyframe&& a) { return plain<Event::RequestCameraKeyframe>(std::move(a)); }
Routed on(action::SetPttKey&& a) { return plain<Event::SetPttKey>(std::move(a)); }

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
  return event(Event::SetAtten{std::clamp(a.db, 6.0f, 100.0f)});
}
Routed on(action::SetTransmit&& a) {
  auto index = word_index(a.mode, kTransmitWords);
  if (!index) return refused("transmit mode ", a.mode);
  return event(Event::SetTransmit{static_cast<appcore::TransmitMode>(*index)});
}
Routed on(action::SetNotify&& a) {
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
  return event(Event::CameraOn{std::move(a.device), static_cast<proto::control::Quality>(*index)});
}
Routed on(action::Search&& a) {
  std::optional<proto::control::SearchHas> has;
  if (a.has) {
    auto index = word_index(*a.has, proto::control::EnumNames<proto::control::SearchHas>::wire);
    if (!index) return refused("search filter has:", *a.has);
    has = static_cast<proto::control::SearchHas>(*index);
  }
  return event(Event::Search{std::move(a.query), a.channel_id, a.from, has, a.before, a.after});
}
Routed on(action::PauseNotifications&& a) {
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
Routed on(action::TestPlay&& a) { return test({TestAction::Play{a.label.value}}); }
Routed on(action::TestStop&&) { return test({TestAction::Stop{}}); }
Routed on(action::TestSetBest&& a) { return test({TestAction::SetBest{a.label.value}}); }
Routed on(action::TestSetRobotic&& a) { return test({TestAction::SetRobotic{a.label.value, a.on}}); }
Routed on(action::TestReveal&&) { return test({TestAction::Reveal{}}); }
Routed on(action::TestSaveWavs&&) { return test({TestAction::SaveWavs{}}); }
Routed on(action::TestUseWinner&&) { return test({TestAction::UseWinner{}}); }

}  // namespace

Routed route(Action action) {
  return std::visit([](auto&& kind) { return on(std::move(kind)); }, std::move(action.value));
}

}  // namespace dovrin::view

#pragma once
// `SessionCmd`: the 42 commands from the application core to the session loop, in their fixed order
// (the number is `SessionCmd::index()`). The core queues them with `VoiceSession::send`; the loop acts on
// each in the order received. `text` gives the form written to logs: the variant name and its fields,
// `SetUserVolume { user_id: 4, gain: 0.5 }`, or the bare name for a command without fields.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "client/audio/dsp/cues.h"
#include "client/audio/devices/devices.h"
#include "client/audio/ns/suppressor.h"
#include "proto/enums.h"

namespace dovrin::session {

// The records of the commands, named through `SessionCmd` (`SessionCmd::Join`). They sit in a base of
// their own so that they are complete before `SessionCmd` is: a nested record's default member
// initializers count only once its enclosing class is complete, and `SessionCmd`'s default constructor
// needs `Join`'s while `SessionCmd` is still being defined.
struct SessionCmdRecords {
  struct Join {
    std::uint32_t channel_id = 0;
  };
  struct Leave {};
  struct SetMuted {
    bool muted = false;
  };
  struct SetDeafened {
    bool deafened = false;
  };
  struct SetVoiceState {
    bool muted = false;
    bool deafened = false;
  };
  struct PlayCue {
    audio::Cue cue = audio::Cue::Join;
    float gain = 1.0f;
  };
  struct SetPtt {
    bool open = false;
  };
  struct SetNs {
    audio::NsMode mode;
  };
  struct SetMicTest {
    bool on = false;
    bool hear = false;
  };
  struct SetDevices {
    audio::DeviceChoice choice;
  };
  struct SetVoiceActivity {
    std::optional<float> threshold_db;
  };
  struct SetUserVolume {
    std::uint32_t user_id = 0;
    float gain = 1.0f;
  };
  struct SetUserMuted {
    std::uint32_t user_id = 0;
    bool muted = false;
  };
  struct SendChat {
    std::string text;
  };
  struct SendChatWithFiles {
    std::string text;
    std::vector<std::uint64_t> files;
  };
  struct SendTextChat {
    std::uint32_t channel_id = 0;
    std::string text;
    std::vector<std::uint64_t> files;
    std::optional<std::uint64_t> reply_to;
  };
  struct EditChat {
    std::uint32_t channel_id = 0;
    std::uint64_t message_id = 0;
    std::string text;
  };
  struct DeleteChat {
    std::uint32_t channel_id = 0;
    std::uint64_t message_id = 0;
  };
  struct React {
    std::uint32_t channel_id = 0;
    std::uint64_t message_id = 0;
    std::string emoji;
    bool on = false;
  };
  struct PinMessage {
    std::uint32_t channel_id = 0;
    std::uint64_t message_id = 0;
    bool pinned = false;
  };
  struct LoadPins {
    std::uint32_t channel_id = 0;
  };
  struct Search {
    std::string query;
    std::optional<std::uint32_t> channel_id;
    std::optional<std::uint32_t> from;
    std::optional<proto::control::SearchHas> has;
    std::optional<std::uint64_t> before;
    std::optional<std::uint64_t> after;
    std::optional<std::uint64_t> page_before;
  };
  struct Typing {
    std::uint32_t channel_id = 0;
  };
  struct OpenChannel {
    std::uint32_t channel_id = 0;
  };
  struct LoadOlderChat {
    std::uint32_t channel_id = 0;
    std::uint64_t before_id = 0;
  };
  struct LoadChatAround {
    std::uint32_t channel_id = 0;
    std::uint64_t message_id = 0;
  };
  struct LoadNewerChat {
    std::uint32_t channel_id = 0;
    std::uint64_t after_id = 0;
  };
  struct MarkRead {
    std::uint32_t channel_id = 0;
    std::uint64_t message_id = 0;
  };
  struct MarkUnread {
    std::uint32_t channel_id = 0;
    std::uint64_t message_id = 0;
  };
  struct SetNotify {
    std::uint32_t channel_id = 0;
    proto::control::NotifyLevel level = proto::control::NotifyLevel::All;
  };
  struct SetAvatar {
    std::uint8_t avatar = 0;
  };
  struct StartShare {
    std::uint8_t fps = 0;
  };
  struct StopShare {};
  struct Watch {
    std::uint32_t user_id = 0;
  };
  struct RequestKeyframe {};
  struct Unwatch {};
  struct CameraOn {
    proto::control::Quality quality = proto::control::Quality::Sd;
  };
  struct CameraOff {};
  struct HideCamera {
    std::uint32_t user_id = 0;
  };
  struct ShowCamera {
    std::uint32_t user_id = 0;
  };
  struct RequestCameraKeyframe {
    std::uint32_t user_id = 0;
  };
  struct Shutdown {};
};

struct SessionCmd : SessionCmdRecords {
  using Variant = std::variant<Join, Leave, SetMuted, SetDeafened, SetVoiceState, PlayCue, SetPtt, SetNs, SetMicTest,
                               SetDevices, SetVoiceActivity, SetUserVolume, SetUserMuted, SendChat, SendChatWithFiles,
                               SendTextChat, EditChat, DeleteChat, React, PinMessage, LoadPins, Search, Typing,
                               OpenChannel, LoadOlderChat, LoadChatAround, LoadNewerChat, MarkRead, MarkUnread,
                               SetNotify, SetAvatar, StartShare, StopShare, Watch, RequestKeyframe, Unwatch, CameraOn,
                               CameraOff, HideCamera, ShowCamera, RequestCameraKeyframe, Shutdown>;
  static constexpr std::size_t kCount = std::variant_size_v<Variant>;

  Variant value;

  SessionCmd() = default;
  template <typename T>
  requires std::is_constructible_v<Variant, T&&> &&
      (!std::is_same_v<std::remove_cvref_t<T>, SessionCmd>)SessionCmd(T&& variant)
      : value(std::forward<T>(variant)) {}  // NOLINT: implicit on purpose

  // The number, 0..41.
  std::size_t index() const { return value.index(); }
  // The variant's name ("Join", "Shutdown"); empty for a number out of range.
  static std::string_view name_of(std::size_t index);
  std::string_view name() const { return name_of(index()); }
  // The number of the variant called `name`, or none.
  static std::optional<std::size_t> index_of(std::string_view name);

  // The log form: `Join { channel_id: 7 }`, `Leave`. Texts are quoted with escapes, optionals read
  // `Some(..)` or `None`, floats in their shortest form.
  std::string text() const;
};

}  // namespace dovrin::session

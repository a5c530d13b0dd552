#pragma once
// The reducer's input: one `Event` per change of the application state. Events come from the front
// end's actions after routing, from the core object itself, from the backend's worker results and the
// voice session's events (collected once per tick), and from the desktop shell. The variants keep a
// fixed order (the variant number is `Event::index()`); every variant owns its payload, and an event is
// moved, never shared, from its producer to the reducer, across threads where needed.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "appcore/invite.h"
#include "appcore/session_event.h"
#include "appcore/settings.h"
#include "client/video/camera_info.h"
#include "proto/records.h"

namespace dovrin::appcore {

// A read-only byte buffer shared by reference count: queuing the event and handing the bytes to an
// upload job copy nothing.
using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// Success with a value, or failure with the error text.
template <typename T>
using Outcome = std::expected<T, std::string>;

// The transmit mode, in this order.
enum class TransmitMode : std::uint8_t { Open, VoiceActivity, PushToTalk };

// The result of a finished handshake.
struct Joined {
  std::vector<proto::control::ChannelInfo> channels;  // in the server's order
  std::vector<proto::control::UserInfo> users;
  std::string server_name;                 // as the server sent it; the reducer cleans it
  std::optional<std::uint32_t> channel;    // the voice channel the connect job joined
  std::optional<std::uint32_t> person_id;  // the user's person; absent empties the people list
  std::uint32_t user_id = 0;               // the user's own user id
};

// How the system's content picker closed.
struct SharePick {
  struct Chosen {};  // the picked content is kept by the backend
  struct Cancelled {};
  struct Failed {
    std::string error;
  };
  std::variant<Chosen, Cancelled, Failed> value;
};

struct Event {
  struct Connect {
    std::string server;
    std::string name;
    std::string token;
  };
  struct Disconnect {};
  struct AutoConnect {};
  struct Connected {
    Joined joined;
  };
  struct OpenInvite {
    InviteUrl url;
  };
  struct AcceptInvite {};
  struct DismissInvite {};
  // The user has read the notice that the settings file could not be read.
  struct DismissSettingsNotice {};
  struct ConnectFailed {
    std::string message;
  };
  struct ConnectFailedFatal {
    std::string message;
  };
  struct Session {
    SessionEvent event;
  };
  struct Tick {};
  struct Join {
    std::uint32_t channel_id = 0;
  };
  struct Leave {};
  struct SetMuted {
    bool muted = false;
  };
  struct ToggleDeafen {};
  struct SetSounds {
    bool on = false;
  };
  struct SetSoundVolume {
    float volume = 0.0f;
    bool commit = false;
  };
  struct PttDown {};
  struct PttUp {};
  struct SetPttKey {
    std::optional<std::string> key;
  };
  struct SetTransmit {
    TransmitMode mode = TransmitMode::Open;
  };
  struct SetVadThreshold {
    float db = 0.0f;
    bool commit = false;
  };
  struct SetUserVolume {
    std::uint32_t user_id = 0;
    float gain = 1.0f;
    bool commit = false;
  };
  struct SetUserMuted {
    std::uint32_t user_id = 0;
    bool muted = false;
  };
  struct SendChat {
    std::string text;
  };
  struct LoadOlderChat {};
  struct OpenText {
    std::uint32_t channel_id = 0;
  };
  struct ShowVoiceChat {};
  struct WindowFocus {
    bool focused = false;
  };
  struct ChatAtBottom {
    bool at_bottom = false;
  };
  struct SetNotify {
    std::uint32_t channel_id = 0;
    proto::control::NotifyLevel level{};
  };
  struct SetDesktopNotifications {
    bool on = false;
  };
  struct SetNotificationText {
    bool on = false;
  };
  struct SetDockBadge {
    bool on = false;
  };
  struct SetNotifyPause {
    Pause pause;
  };
  struct MarkAllRead {};
  struct MarkRead {
    std::uint32_t channel_id = 0;
  };
  struct MarkUnread {
    std::uint32_t channel_id = 0;
    std::uint64_t message_id = 0;
  };
  struct ReplyTo {
    std::uint64_t message_id = 0;
  };
  struct CancelReply {};
  struct EditMessage {
    std::uint64_t message_id = 0;
  };
  struct EditLast {};
  struct CancelEdit {};
  struct DeleteMessage {
    std::uint64_t message_id = 0;
  };
  struct React {
    std::uint64_t message_id = 0;
    std::string emoji;
    bool on = false;
  };
  struct PinMessage {
    std::uint64_t message_id = 0;
    bool pinned = false;
  };
  struct LoadPins {};
  struct JumpTo {
    std::uint64_t message_id = 0;
  };
  struct LoadNewerChat {};
  struct JumpToNewest {};
  struct Typing {};
  struct ShowMessage {
    std::uint32_t channel_id = 0;
    std::uint64_t message_id = 0;
  };
  struct Search {
    std::string query;
    std::optional<std::uint32_t> channel_id;
    std::optional<std::uint32_t> from;  // author's person id
    std::optional<proto::control::SearchHas> has;
    std::optional<std::uint64_t> before;  // Unix milliseconds
    std::optional<std::uint64_t> after;   // Unix milliseconds
  };
  struct SearchMore {};
  struct CloseSearch {};
  struct SetAvatar {
    std::uint8_t avatar = 0;
  };
  struct SetNs {
    NsKind mode = NsKind::Light;
  };
  struct SetAtten {
    float db = 0.0f;
  };
  struct SetInputDevice {
    std::optional<std::string> device;  // absent: the system default
  };
  struct SetOutputDevice {
    std::optional<std::string> device;  // absent: the system default
  };
  struct SetEchoCancellation {
    bool on = false;
  };
  struct RefreshDevices {};
  struct DevicesListed {
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
  };
  struct OpenVoiceTest {};
  struct CloseVoiceTest {};
  struct StartMicTest {};
  struct StopMicTest {};
  struct SetMicTestHear {
    bool on = false;
  };
  struct AttachFile {
    std::string name;
    std::string mime;
    Bytes bytes;
  };
  struct RemoveUpload {
    std::uint64_t key = 0;
  };
  struct SetAvatarPhoto {
    std::string mime;
    Bytes bytes;
  };
  struct RemoveAvatarPhoto {};
  struct AvatarPhotoDone {
    Outcome<std::string> outcome;  // the photo's hash; empty after a removal
  };
  struct UploadProgress {
    std::uint64_t key = 0;
    std::uint64_t sent = 0;
  };
  struct UploadDone {
    std::uint64_t key = 0;
    Outcome<std::uint64_t> outcome;  // the file id the server gave
  };
  struct DownloadFile {
    std::uint64_t file_id = 0;
    std::uint64_t size = 0;
  };
  struct DownloadProgress {
    std::uint64_t file_id = 0;
    std::uint64_t received = 0;
  };
  struct DownloadDone {
    std::uint64_t file_id = 0;
    Outcome<std::string> outcome;  // the saved file's path
  };
  struct StartShare {
    std::uint8_t fps = 0;
  };
  struct SharePicked {
    SharePick outcome;
  };
  struct StopShare {};
  struct Watch {
    std::uint32_t user_id = 0;
  };
  struct Unwatch {};
  struct RequestKeyframe {};
  struct ShareStarted {
    Outcome<void> outcome;
  };
  struct ShareEnded {
    std::optional<std::string> reason;
  };
  struct CameraOn {
    std::string device;
    proto::control::Quality quality{};
  };
  struct CameraOff {};
  struct ListCameras {};
  struct CamerasListed {
    std::vector<video::CameraInfo> cameras;
    std::uint8_t access = 0;  // 0 not determined, 1 restricted, 2 denied, 3 authorized
  };
  struct RequestCameraPermission {};
  struct CameraStarted {
    Outcome<void> outcome;
  };
  struct CameraEnded {
    std::string reason;
  };
  struct HideCamera {
    std::uint32_t user_id = 0;
  };
  struct ShowCamera {
    std::uint32_t user_id = 0;
  };
  struct RequestCameraKeyframe {
    std::uint32_t user_id = 0;
  };

  using Variant = std::variant<
      Connect, Disconnect, AutoConnect, Connected, OpenInvite, AcceptInvite, DismissInvite, ConnectFailed,
      ConnectFailedFatal, Session, Tick, Join, Leave, SetMuted, ToggleDeafen, SetSounds, SetSoundVolume, PttDown, PttUp,
      SetPttKey, SetTransmit, SetVadThreshold, SetUserVolume, SetUserMuted, SendChat, LoadOlderChat, OpenText,
      ShowVoiceChat, WindowFocus, ChatAtBottom, SetNotify, SetDesktopNotifications, SetNotificationText, SetDockBadge,
      SetNotifyPause, MarkAllRead, MarkRead, MarkUnread, ReplyTo, CancelReply, EditMessage, EditLast, CancelEdit,
      DeleteMessage, React, PinMessage, LoadPins, JumpTo, LoadNewerChat, JumpToNewest, Typing, ShowMessage, Search,
      SearchMore, CloseSearch, SetAvatar, SetNs, SetAtten, SetInputDevice, SetOutputDevice, SetEchoCancellation,
      RefreshDevices, DevicesListed, OpenVoiceTest, CloseVoiceTest, StartMicTest, StopMicTest, SetMicTestHear,
      AttachFile, RemoveUpload, SetAvatarPhoto, RemoveAvatarPhoto, AvatarPhotoDone, UploadProgress, UploadDone,
      DownloadFile, DownloadProgress, DownloadDone, StartShare, SharePicked, StopShare, Watch, Unwatch, RequestKeyframe,
      ShareStarted, ShareEnded, CameraOn, CameraOff, ListCameras, CamerasListed, RequestCameraPermission, CameraStarted,
      CameraEnded, HideCamera, ShowCamera, RequestCameraKeyframe, DismissSettingsNotice>;

  static constexpr std::size_t kCount = std::variant_size_v<Variant>;

  Variant value;

  template <typename T>
  requires(!std::is_same_v<std::remove_cvref_t<T>, Event> && std::is_constructible_v<Variant, T&&>) Event(T&& variant)
      : value(std::forward<T>(variant)) {}  // NOLINT: implicit on purpose

  // Defined once in event.cpp: each is a visit over every variant (and the session event's and server
  // message's inside), which every unit that queues or drops an event would otherwise compile again.
  Event(const Event& other);
  Event(Event&& other) noexcept;
  Event& operator=(const Event& other);
  Event& operator=(Event&& other) noexcept;
  ~Event();

  // The variant number, 0..95.
  std::size_t index() const { return value.index(); }
  // The variant's name ("Connect", "Tick", ...).
  std::string_view name() const;
  // The name of variant number `index` (empty past the last one).
  static std::string_view name_of(std::size_t index);

  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
  template <typename T>
  T* get_if() {
    return std::get_if<T>(&value);
  }
};

}  // namespace dovrin::appcore

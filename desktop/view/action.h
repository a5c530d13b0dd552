#pragma once
// `Action`: one request of the page, sent with the command `dispatch` as {"type":"join","channelId":7}
// or ["join",7]. 89 kinds in a fixed order (the order in which error texts list them); a kind's fields
// keep the order of its table below, which is also their order in the array form. Reading
// (action_reader.h) checks only the JSON shape; words and finite floats are checked by routing
// (route.h). An Action owns its texts and is moved, never copied, from the reader to routing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "proto/kind_names.h"
#include "proto/members.h"

namespace dovrin::view {

namespace action {

struct Connect {
  std::string server;
  std::string name;
  std::string token;
};
struct Disconnect {};
struct AcceptInvite {};
struct DismissInvite {};
struct Join {
  std::uint32_t channel_id = 0;
};
struct Leave {};
struct SetMuted {
  bool muted = false;
};
struct ToggleMute {};
struct ToggleDeafen {};
struct SetSounds {
  bool on = false;
};
struct SetSoundVolume {
  float volume = 0.0f;
  bool commit = false;
};
struct LevelsWanted {
  bool wanted = false;
};
struct PttDown {};
struct PttUp {};
struct SetTransmit {
  std::string mode;
};
struct SetVadThreshold {
  float db = 0.0f;
  bool commit = false;
};
struct SetUserVolume {
  std::uint32_t user_id = 0;
  float gain = 0.0f;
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
struct Typing {};
struct PinMessage {
  std::uint64_t message_id = 0;
  bool pinned = false;
};
struct LoadPins {};
struct JumpTo {
  std::uint64_t message_id = 0;
};
struct ShowMessage {
  std::uint32_t channel_id = 0;
  std::uint64_t message_id = 0;
};
struct Search {
  std::string query;
  std::optional<std::uint32_t> channel_id;
  std::optional<std::uint32_t> from;
  std::optional<std::string> has;
  std::optional<std::uint64_t> before;
  std::optional<std::uint64_t> after;
};
struct SearchMore {};
struct CloseSearch {};
struct LoadNewerChat {};
struct JumpToNewest {};
struct SetNotify {
  std::uint32_t channel_id = 0;
  std::string level;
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
struct PauseNotifications {
  std::optional<std::uint64_t> until;
};
struct ResumeNotifications {};
struct RemoveUpload {
  std::uint64_t key = 0;
};
struct RemoveAvatarPhoto {};
struct DownloadFile {
  std::uint64_t file_id = 0;
  std::uint64_t size = 0;
};
struct SetAvatar {
  std::uint8_t avatar = 0;
};
struct SetNs {
  std::string ns;
};
struct SetAtten {
  float db = 0.0f;
};
struct SetInputDevice {
  std::optional<std::string> device;
};
struct SetOutputDevice {
  std::optional<std::string> device;
};
struct SetEchoCancellation {
  bool on = false;
};
struct RefreshDevices {};
struct StartMicTest {};
struct StopMicTest {};
struct SetMicTestHear {
  bool on = false;
};
struct OpenVoiceTest {};
struct CloseVoiceTest {};
struct TestRecord {};
struct TestPlay {
  proto::members::Usize label;
};
struct TestStop {};
struct TestSetBest {
  proto::members::Usize label;
};
struct TestSetRobotic {
  proto::members::Usize label;
  bool on = false;
};
struct TestReveal {};
struct TestSaveWavs {};
struct TestUseWinner {};
struct StartShare {
  std::uint8_t fps = 0;
};
struct StopShare {};
struct Watch {
  std::uint32_t user_id = 0;
};
struct Unwatch {};
struct RequestKeyframe {};
struct CameraOn {
  std::string device;
  std::string quality;
};
struct CameraOff {};
struct ListCameras {};
struct RequestCameraPermission {};
struct HideCamera {
  std::uint32_t user_id = 0;
};
struct ShowCamera {
  std::uint32_t user_id = 0;
};
struct RequestCameraKeyframe {
  std::uint32_t user_id = 0;
};
struct SetMenuBar {
  bool on = false;
};
struct SetPttKey {
  std::optional<std::string> key;
};
struct SetMiniWindow {
  bool on = false;
};
struct SetNativeVideo {
  bool on = false;
};

}  // namespace action

struct Action {
  using Variant = std::variant<
      action::Connect, action::Disconnect, action::AcceptInvite, action::DismissInvite, action::Join, action::Leave,
      action::SetMuted, action::ToggleMute, action::ToggleDeafen, action::SetSounds, action::SetSoundVolume,
      action::LevelsWanted, action::PttDown, action::PttUp, action::SetTransmit, action::SetVadThreshold,
      action::SetUserVolume, action::SetUserMuted, action::SendChat, action::LoadOlderChat, action::OpenText,
      action::ShowVoiceChat, action::WindowFocus, action::ChatAtBottom, action::MarkAllRead, action::MarkRead,
      action::MarkUnread, action::ReplyTo, action::CancelReply, action::EditMessage, action::EditLast,
      action::CancelEdit, action::DeleteMessage, action::React, action::Typing, action::PinMessage, action::LoadPins,
      action::JumpTo, action::ShowMessage, action::Search, action::SearchMore, action::CloseSearch,
      action::LoadNewerChat, action::JumpToNewest, action::SetNotify, action::SetDesktopNotifications,
      action::SetNotificationText, action::SetDockBadge, action::PauseNotifications, action::ResumeNotifications,
      action::RemoveUpload, action::RemoveAvatarPhoto, action::DownloadFile, action::SetAvatar, action::SetNs,
      action::SetAtten, action::SetInputDevice, action::SetOutputDevice, action::SetEchoCancellation,
      action::RefreshDevices, action::StartMicTest, action::StopMicTest, action::SetMicTestHear, action::OpenVoiceTest,
      action::CloseVoiceTest, action::TestRecord, action::TestPlay, action::TestStop, action::TestSetBest,
      action::TestSetRobotic, action::TestReveal, action::TestSaveWavs, action::TestUseWinner, action::StartShare,
      action::StopShare, action::Watch, action::Unwatch, action::RequestKeyframe, action::CameraOn, action::CameraOff,
      action::ListCameras, action::RequestCameraPermission, action::HideCamera, action::ShowCamera,
      action::RequestCameraKeyframe, action::SetMenuBar, action::SetPttKey, action::SetMiniWindow,
      action::SetNativeVideo>;
  static constexpr std::size_t kCount = std::variant_size_v<Variant>;

  Variant value;

  // The kind's JSON name ("connect", "setNativeVideo").
  std::string_view type() const;
};

}  // namespace dovrin::view

namespace dovrin::proto::members {

// A page action's tag ("setMuted") and its name in error texts ("struct variant Action::SetMuted").
template <typename A>
using ActionNames = KindNamesOf<"Action", A, Spelling::LowerFirst>;

template <>
struct Table<view::action::Connect> : ActionNames<view::action::Connect> {
  using A = view::action::Connect;
  static constexpr auto fields =
      std::tuple{required("server", &A::server), required("name", &A::name), required("token", &A::token)};
};

template <>
struct Table<view::action::Disconnect> : ActionNames<view::action::Disconnect> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::AcceptInvite> : ActionNames<view::action::AcceptInvite> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::DismissInvite> : ActionNames<view::action::DismissInvite> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::Join> : ActionNames<view::action::Join> {
  using A = view::action::Join;
  static constexpr auto fields = std::tuple{required("channelId", &A::channel_id)};
};

template <>
struct Table<view::action::Leave> : ActionNames<view::action::Leave> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::SetMuted> : ActionNames<view::action::SetMuted> {
  using A = view::action::SetMuted;
  static constexpr auto fields = std::tuple{required("muted", &A::muted)};
};

template <>
struct Table<view::action::ToggleMute> : ActionNames<view::action::ToggleMute> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::ToggleDeafen> : ActionNames<view::action::ToggleDeafen> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::SetSounds> : ActionNames<view::action::SetSounds> {
  using A = view::action::SetSounds;
  static constexpr auto fields = std::tuple{required("on", &A::on)};
};

template <>
struct Table<view::action::SetSoundVolume> : ActionNames<view::action::SetSoundVolume> {
  using A = view::action::SetSoundVolume;
  static constexpr auto fields = std::tuple{required("volume", &A::volume), required("commit", &A::commit)};
};

template <>
struct Table<view::action::LevelsWanted> : ActionNames<view::action::LevelsWanted> {
  using A = view::action::LevelsWanted;
  static constexpr auto fields = std::tuple{required("wanted", &A::wanted)};
};

template <>
struct Table<view::action::PttDown> : ActionNames<view::action::PttDown> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::PttUp> : ActionNames<view::action::PttUp> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::SetTransmit> : ActionNames<view::action::SetTransmit> {
  using A = view::action::SetTransmit;
  static constexpr auto fields = std::tuple{required("mode", &A::mode)};
};

template <>
struct Table<view::action::SetVadThreshold> : ActionNames<view::action::SetVadThreshold> {
  using A = view::action::SetVadThreshold;
  static constexpr auto fields = std::tuple{required("db", &A::db), required("commit", &A::commit)};
};

template <>
struct Table<view::action::SetUserVolume> : ActionNames<view::action::SetUserVolume> {
  using A = view::action::SetUserVolume;
  static constexpr auto fields =
      std::tuple{required("userId", &A::user_id), required("gain", &A::gain), required("commit", &A::commit)};
};

template <>
struct Table<view::action::SetUserMuted> : ActionNames<view::action::SetUserMuted> {
  using A = view::action::SetUserMuted;
  static constexpr auto fields = std::tuple{required("userId", &A::user_id), required("muted", &A::muted)};
};

template <>
struct Table<view::action::SendChat> : ActionNames<view::action::SendChat> {
  using A = view::action::SendChat;
  static constexpr auto fields = std::tuple{required("text", &A::text)};
};

template <>
struct Table<view::action::LoadOlderChat> : ActionNames<view::action::LoadOlderChat> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::OpenText> : ActionNames<view::action::OpenText> {
  using A = view::action::OpenText;
  static constexpr auto fields = std::tuple{required("channelId", &A::channel_id)};
};

template <>
struct Table<view::action::ShowVoiceChat> : ActionNames<view::action::ShowVoiceChat> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::WindowFocus> : ActionNames<view::action::WindowFocus> {
  using A = view::action::WindowFocus;
  static constexpr auto fields = std::tuple{required("focused", &A::focused)};
};

template <>
struct Table<view::action::ChatAtBottom> : ActionNames<view::action::ChatAtBottom> {
  using A = view::action::ChatAtBottom;
  static constexpr auto fields = std::tuple{required("atBottom", &A::at_bottom)};
};

template <>
struct Table<view::action::MarkAllRead> : ActionNames<view::action::MarkAllRead> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::MarkRead> : ActionNames<view::action::MarkRead> {
  using A = view::action::MarkRead;
  static constexpr auto fields = std::tuple{required("channelId", &A::channel_id)};
};

template <>
struct Table<view::action::MarkUnread> : ActionNames<view::action::MarkUnread> {
  using A = view::action::MarkUnread;
  static constexpr auto fields =
      std::tuple{required("channelId", &A::channel_id), required("messageId", &A::message_id)};
};

template <>
struct Table<view::action::ReplyTo> : ActionNames<view::action::ReplyTo> {
  using A = view::action::ReplyTo;
  static constexpr auto fields = std::tuple{required("messageId", &A::message_id)};
};

template <>
struct Table<view::action::CancelReply> : ActionNames<view::action::CancelReply> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::EditMessage> : ActionNames<view::action::EditMessage> {
  using A = view::action::EditMessage;
  static constexpr auto fields = std::tuple{required("messageId", &A::message_id)};
};

template <>
struct Table<view::action::EditLast> : ActionNames<view::action::EditLast> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::CancelEdit> : ActionNames<view::action::CancelEdit> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::DeleteMessage> : ActionNames<view::action::DeleteMessage> {
  using A = view::action::DeleteMessage;
  static constexpr auto fields = std::tuple{required("messageId", &A::message_id)};
};

template <>
struct Table<view::action::React> : ActionNames<view::action::React> {
  using A = view::action::React;
  static constexpr auto fields =
      std::tuple{required("messageId", &A::message_id), required("emoji", &A::emoji), required("on", &A::on)};
};

template <>
struct Table<view::action::Typing> : ActionNames<view::action::Typing> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::PinMessage> : ActionNames<view::action::PinMessage> {
  using A = view::action::PinMessage;
  static constexpr auto fields = std::tuple{required("messageId", &A::message_id), required("pinned", &A::pinned)};
};

template <>
struct Table<view::action::LoadPins> : ActionNames<view::action::LoadPins> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::JumpTo> : ActionNames<view::action::JumpTo> {
  using A = view::action::JumpTo;
  static constexpr auto fields = std::tuple{required("messageId", &A::message_id)};
};

template <>
struct Table<view::action::ShowMessage> : ActionNames<view::action::ShowMessage> {
  using A = view::action::ShowMessage;
  static constexpr auto fields =
      std::tuple{required("channelId", &A::channel_id), required("messageId", &A::message_id)};
};

template <>
struct Table<view::action::Search> : ActionNames<view::action::Search> {
  using A = view::action::Search;
  static constexpr auto fields = std::tuple{required("query", &A::query),
                                            optional_defaulted("channelId", &A::channel_id),
                                            optional_defaulted("from", &A::from),
                                            optional_defaulted("has", &A::has),
                                            optional_defaulted("before", &A::before),
                                            optional_defaulted("after", &A::after)};
};

template <>
struct Table<view::action::SearchMore> : ActionNames<view::action::SearchMore> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::CloseSearch> : ActionNames<view::action::CloseSearch> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::LoadNewerChat> : ActionNames<view::action::LoadNewerChat> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::JumpToNewest> : ActionNames<view::action::JumpToNewest> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::SetNotify> : ActionNames<view::action::SetNotify> {
  using A = view::action::SetNotify;
  static constexpr auto fields = std::tuple{required("channelId", &A::channel_id), required("level", &A::level)};
};

template <>
struct Table<view::action::SetDesktopNotifications> : ActionNames<view::action::SetDesktopNotifications> {
  using A = view::action::SetDesktopNotifications;
  static constexpr auto fields = std::tuple{required("on", &A::on)};
};

template <>
struct Table<view::action::SetNotificationText> : ActionNames<view::action::SetNotificationText> {
  using A = view::action::SetNotificationText;
  static constexpr auto fields = std::tuple{required("on", &A::on)};
};

template <>
struct Table<view::action::SetDockBadge> : ActionNames<view::action::SetDockBadge> {
  using A = view::action::SetDockBadge;
  static constexpr auto fields = std::tuple{required("on", &A::on)};
};

template <>
struct Table<view::action::PauseNotifications> : ActionNames<view::action::PauseNotifications> {
  using A = view::action::PauseNotifications;
  static constexpr auto fields = std::tuple{optional("until", &A::until)};
};

template <>
struct Table<view::action::ResumeNotifications> : ActionNames<view::action::ResumeNotifications> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::RemoveUpload> : ActionNames<view::action::RemoveUpload> {
  using A = view::action::RemoveUpload;
  static constexpr auto fields = std::tuple{required("key", &A::key)};
};

template <>
struct Table<view::action::RemoveAvatarPhoto> : ActionNames<view::action::RemoveAvatarPhoto> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::DownloadFile> : ActionNames<view::action::DownloadFile> {
  using A = view::action::DownloadFile;
  static constexpr auto fields = std::tuple{required("fileId", &A::file_id), required("size", &A::size)};
};

template <>
struct Table<view::action::SetAvatar> : ActionNames<view::action::SetAvatar> {
  using A = view::action::SetAvatar;
  static constexpr auto fields = std::tuple{required("avatar", &A::avatar)};
};

template <>
struct Table<view::action::SetNs> : ActionNames<view::action::SetNs> {
  using A = view::action::SetNs;
  static constexpr auto fields = std::tuple{required("ns", &A::ns)};
};

template <>
struct Table<view::action::SetAtten> : ActionNames<view::action::SetAtten> {
  using A = view::action::SetAtten;
  static constexpr auto fields = std::tuple{required("db", &A::db)};
};

template <>
struct Table<view::action::SetInputDevice> : ActionNames<view::action::SetInputDevice> {
  using A = view::action::SetInputDevice;
  static constexpr auto fields = std::tuple{optional("device", &A::device)};
};

template <>
struct Table<view::action::SetOutputDevice> : ActionNames<view::action::SetOutputDevice> {
  using A = view::action::SetOutputDevice;
  static constexpr auto fields = std::tuple{optional("device", &A::device)};
};

template <>
struct Table<view::action::SetEchoCancellation> : ActionNames<view::action::SetEchoCancellation> {
  using A = view::action::SetEchoCancellation;
  static constexpr auto fields = std::tuple{required("on", &A::on)};
};

template <>
struct Table<view::action::RefreshDevices> : ActionNames<view::action::RefreshDevices> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::StartMicTest> : ActionNames<view::action::StartMicTest> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::StopMicTest> : ActionNames<view::action::StopMicTest> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::SetMicTestHear> : ActionNames<view::action::SetMicTestHear> {
  using A = view::action::SetMicTestHear;
  static constexpr auto fields = std::tuple{required("on", &A::on)};
};

template <>
struct Table<view::action::OpenVoiceTest> : ActionNames<view::action::OpenVoiceTest> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::CloseVoiceTest> : ActionNames<view::action::CloseVoiceTest> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::TestRecord> : ActionNames<view::action::TestRecord> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::TestPlay> : ActionNames<view::action::TestPlay> {
  using A = view::action::TestPlay;
  static constexpr auto fields = std::tuple{required("label", &A::label)};
};

template <>
struct Table<view::action::TestStop> : ActionNames<view::action::TestStop> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::TestSetBest> : ActionNames<view::action::TestSetBest> {
  using A = view::action::TestSetBest;
  static constexpr auto fields = std::tuple{required("label", &A::label)};
};

template <>
struct Table<view::action::TestSetRobotic> : ActionNames<view::action::TestSetRobotic> {
  using A = view::action::TestSetRobotic;
  static constexpr auto fields = std::tuple{required("label", &A::label), required("on", &A::on)};
};

template <>
struct Table<view::action::TestReveal> : ActionNames<view::action::TestReveal> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::TestSaveWavs> : ActionNames<view::action::TestSaveWavs> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::TestUseWinner> : ActionNames<view::action::TestUseWinner> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::StartShare> : ActionNames<view::action::StartShare> {
  using A = view::action::StartShare;
  static constexpr auto fields = std::tuple{required("fps", &A::fps)};
};

template <>
struct Table<view::action::StopShare> : ActionNames<view::action::StopShare> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::Watch> : ActionNames<view::action::Watch> {
  using A = view::action::Watch;
  static constexpr auto fields = std::tuple{required("userId", &A::user_id)};
};

template <>
struct Table<view::action::Unwatch> : ActionNames<view::action::Unwatch> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::RequestKeyframe> : ActionNames<view::action::RequestKeyframe> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::CameraOn> : ActionNames<view::action::CameraOn> {
  using A = view::action::CameraOn;
  static constexpr auto fields = std::tuple{required("device", &A::device), required("quality", &A::quality)};
};

template <>
struct Table<view::action::CameraOff> : ActionNames<view::action::CameraOff> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::ListCameras> : ActionNames<view::action::ListCameras> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::RequestCameraPermission> : ActionNames<view::action::RequestCameraPermission> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::HideCamera> : ActionNames<view::action::HideCamera> {
  using A = view::action::HideCamera;
  static constexpr auto fields = std::tuple{required("userId", &A::user_id)};
};

template <>
struct Table<view::action::ShowCamera> : ActionNames<view::action::ShowCamera> {
  using A = view::action::ShowCamera;
  static constexpr auto fields = std::tuple{required("userId", &A::user_id)};
};

template <>
struct Table<view::action::RequestCameraKeyframe> : ActionNames<view::action::RequestCameraKeyframe> {
  using A = view::action::RequestCameraKeyframe;
  static constexpr auto fields = std::tuple{required("userId", &A::user_id)};
};

template <>
struct Table<view::action::SetMenuBar> : ActionNames<view::action::SetMenuBar> {
  using A = view::action::SetMenuBar;
  static constexpr auto fields = std::tuple{required("on", &A::on)};
};

template <>
struct Table<view::action::SetPttKey> : ActionNames<view::action::SetPttKey> {
  using A = view::action::SetPttKey;
  static constexpr auto fields = std::tuple{optional("key", &A::key)};
};

template <>
struct Table<view::action::SetMiniWindow> : ActionNames<view::action::SetMiniWindow> {
  using A = view::action::SetMiniWindow;
  static constexpr auto fields = std::tuple{required("on", &A::on)};
};

template <>
struct Table<view::action::SetNativeVideo> : ActionNames<view::action::SetNativeVideo> {
  using A = view::action::SetNativeVideo;
  static constexpr auto fields = std::tuple{required("on", &A::on)};
};

}  // namespace dovrin::proto::members

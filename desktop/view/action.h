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

template <>
struct Table<view::action::Connect> {
  using A = view::action::Connect;
  static constexpr std::string_view name = "connect";
  static constexpr std::string_view expecting = "struct variant Action::Connect";
  static constexpr auto fields =
      std::tuple{required("server", &A::server), required("name", &A::name), required("token", &A::token)};
};

template <>
struct Table<view::action::Disconnect> {
  using A = view::action::Disconnect;
  static constexpr std::string_view name = "disconnect";
  static constexpr std::string_view expecting = "struct variant Action::Disconnect";
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::AcceptInvite> {
  using A = view::action::AcceptInvite;
  static constexpr std::string_view name = "acceptInvite";
  static constexpr std::string_view expecting = "struct variant Action::AcceptInvite";
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::DismissInvite> {
  using A = view::action::DismissInvite;
  static constexpr std::string_view name = "dismissInvite";
  static constexpr std::string_view expecting = "struct variant Action::DismissInvite";
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::Join> {
  using A = view::action::Join;
  static constexpr std::string_view name = "join";
  static constexpr std::string_view expecting = "struct variant Action::Join";
  static constexpr auto fields = std::tuple{required("channelId", &A::channel_id)};
};

template <>
struct Table<view::action::Leave> {
  using A = view::action::Leave;
  static constexpr std::string_view name = "leave";
  static constexpr std::string_view expecting = "struct variant Action::Leave";
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::SetMuted> {
  using A = view::action::SetMuted;
  static constexpr std::string_view name = "setMuted";
  static constexpr std::string_view expecting = "struct variant Action::SetMuted";
  static constexpr auto fields = std::tuple{required("muted", &A::muted)};
};

template <>
struct Table<view::action::ToggleMute> {
  using A = view::action::ToggleMute;
  static constexpr std::string_view name = "toggleMute";
  static constexpr std::string_view expecting = "struct variant Action::ToggleMute";
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::ToggleDeafen> {
  using A = view::action::ToggleDeafen;
  static constexpr std::string_view name = "toggleDeafen";
  static constexpr std::string_view expecting = "struct variant Action::ToggleDeafen";
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::SetSounds> {
  using A = view::action::SetSounds;
  static constexpr std::string_view name = "setSounds";
  static constexpr std::string_view expecting = "struct variant Action::SetSounds";
  static constexpr auto fields = std::tuple{required("on", &A::on)};
};

template <>
struct Table<view::action::SetSoundVolume> {
  using A = view::action::SetSoundVolume;
  static constexpr std::string_view name = "setSoundVolume";
  static constexpr std::string_view expecting = "struct variant Action::SetSoundVolume";
  static constexpr auto fields = std::tuple{required("volume", &A::volume), required("commit", &A::commit)};
};

template <>
struct Table<view::action::LevelsWanted> {
  using A = view::action::LevelsWanted;
  static constexpr std::string_view name = "levelsWanted";
  static constexpr std::string_view expecting = "struct variant Action::LevelsWanted";
  static constexpr auto fields = std::tuple{required("wanted", &A::wanted)};
};

template <>
struct Table<view::action::PttDown> {
  using A = view::action::PttDown;
  static constexpr std::string_view name = "pttDown";
  static constexpr std::string_view expecting = "struct variant Action::PttDown";
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::PttUp> {
  using A = view::action::PttUp;
  static constexpr std::string_view name = "pttUp";
  static constexpr std::string_view expecting = "struct variant Action::PttUp";
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::SetTransmit> {
  using A = view::action::SetTransmit;
  static constexpr std::string_view name = "setTransmit";
  static constexpr std::string_view expecting = "struct variant Action::SetTransmit";
  static constexpr auto fields = std::tuple{required("mode", &A::mode)};
};

template <>
struct Table<view::action::SetVadThreshold> {
  using A = view::action::SetVadThreshold;
  static constexpr std::string_view name = "setVadThreshold";
  static constexpr std::string_view expecting = "struct variant Action::SetVadThreshold";
  static constexpr auto fields = std::tuple{required("db", &A::db), required("commit", &A::commit)};
};

template <>
struct Table<view::action::SetUserVolume> {
  using A = view::action::SetUserVolume;
  static constexpr std::string_view name = "setUserVolume";
  static constexpr std::string_view expecting = "struct variant Action::SetUserVolume";
  static constexpr auto fields =
      std::tuple{required("userId", &A::user_id), required("gain", &A::gain), required("commit", &A::commit)};
};

template <>
struct Table<view::action::SetUserMuted> {
  using A = view::action::SetUserMuted;
  static constexpr std::string_view name = "setUserMuted";
  static constexpr std::string_view expecting = "struct variant Action::SetUserMuted";
  static constexpr auto fields = std::tuple{required("userId", &A::user_id), required("muted", &A::muted)};
};

template <>
struct Table<view::action::SendChat> {
  using A = view::action::SendChat;
  static constexpr std::string_view name = "sendChat";
  static constexpr std::string_view expecting = "struct variant Action::SendChat";
  static constexpr auto fields = std::tuple{required("text", &A::text)};
};

template <>
struct Table<view::action::LoadOlderChat> {
  using A = view::action::LoadOlderChat;
  static constexpr std::string_view name = "loadOlderChat";
  static constexpr std::string_view expecting = "struct variant Action::LoadOlderChat";
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::OpenText> {
  using A = view::action::OpenText;
  static constexpr std::string_view name = "openText";
  static constexpr std::string_view expecting = "struct variant Action::OpenText";
  static constexpr auto fields = std::tuple{required("channelId", &A::channel_id)};
};

template <>
struct Table<view::action::ShowVoiceChat> {
  using A = view::action::ShowVoiceChat;
  static constexpr std::string_view name = "showVoiceChat";
  static constexpr std::string_view expecting = "struct variant Action::ShowVoiceChat";
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::WindowFocus> {
  using A = view::action::WindowFocus;
  static constexpr std::string_view name = "windowFocus";
  static constexpr std::string_view expecting = "struct variant Action::WindowFocus";
  static constexpr auto fields = std::tuple{required("focused", &A::focused)};
};

template <>
struct Table<view::action::ChatAtBottom> {
  using A = view::action::ChatAtBottom;
  static constexpr std::string_view name = "chatAtBottom";
  static constexpr std::string_view expecting = "struct variant Action::ChatAtBottom";
  static constexpr auto fields = std::tuple{required("atBottom", &A::at_bottom)};
};

template <>
struct Table<view::action::MarkAllRead> {
  using A = view::action::MarkAllRead;
  static constexpr std::string_view name = "markAllRead";
  static constexpr std::string_view expecting = "struct variant Action::MarkAllRead";
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::MarkRead> {
  using A = view::action::MarkRead;
  static constexpr std::string_view name = "markRead";
  static constexpr std::string_view expecting = "struct variant Action::MarkRead";
  static constexpr auto fields = std::tuple{required("channelId", &A::channel_id)};
};

template <>
struct Table<view::action::MarkUnread> {
  using A = view::action::MarkUnread;
  static constexpr std::string_view name = "markUnread";
  static constexpr std::string_view expecting = "struct variant Action::MarkUnread";
  static constexpr auto fields =
      std::tuple{required("channelId", &A::channel_id), required("messageId", &A::message_id)};
};

template <>
struct Table<view::action::ReplyTo> {
  using A = view::action::ReplyTo;
  static constexpr std::string_view name = "replyTo";
  static constexpr std::string_view expecting = "struct variant Action::ReplyTo";
  static constexpr auto fields = std::tuple{required("messageId", &A::message_id)};
};

template <>
struct Table<view::action::CancelReply> {
  using A = view::action::CancelReply;
  static constexpr std::string_view name = "cancelReply";
  static constexpr std::string_view expecting = "struct variant Action::CancelReply";
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::EditMessage> {
  using A = view::action::EditMessage;
  static constexpr std::string_view name = "editMessage";
  static constexpr std::string_view expecting = "struct variant Action::EditMessage";
  static constexpr auto fields = std::tuple{required("messageId", &A::message_id)};
};

template <>
struct Table<view::action::EditLast> {
  using A = view::action::EditLast;
  static constexpr std::string_view name = "editLast";
  static constexpr std::string_view expecting = "struct variant Action::EditLast";
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::CancelEdit> {
  using A = view::action::CancelEdit;
  static constexpr std::string_view name = "cancelEdit";
  static constexpr std::string_view expecting = "struct variant Action::CancelEdit";
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::DeleteMessage> {
  using A = view::action::DeleteMessage;
  static constexpr std::string_view name = "deleteMessage";
  static constexpr std::string_view expecting = "struct variant Action::DeleteMessage";
  static constexpr auto fields = std::tuple{required("messageId", &A::message_id)};
};

template <>
struct Table<view::action::React> {
  using A = view::action::React;
  static constexpr std::string_view name = "react";
  static constexpr std::string_view expecting = "struct variant Action::React";
  static constexpr auto fields =
      std::tuple{required("messageId", &A::message_id), required("emoji", &A::emoji), required("on", &A::on)};
};

template <>
struct Table<view::action::Typing> {
  using A = view::action::Typing;
  static constexpr std::string_view name = "typing";
  static constexpr std::string_view expecting = "struct variant Action::Typing";
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::PinMessage> {
  using A = view::action::PinMessage;
  static constexpr std::string_view name = "pinMessage";
  static constexpr std::string_view expecting = "struct variant Action::PinMessage";
  static constexpr auto fields = std::tuple{required("messageId", &A::message_id), required("pinned", &A::pinned)};
};

template <>
struct Table<view::action::LoadPins> {
  using A = view::action::LoadPins;
  static constexpr std::string_view name = "loadPins";
  static constexpr std::string_view expecting = "struct variant Action::LoadPins";
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::JumpTo> {
  using A = view::action::JumpTo;
  static constexpr std::string_view name = "jumpTo";
  static constexpr std::string_view expecting = "struct variant Action::JumpTo";
  static constexpr auto fields = std::tuple{required("messageId", &A::message_id)};
};

template <>
struct Table<view::action::ShowMessage> {
  using A = view::action::ShowMessage;
  static constexpr std::string_view name = "showMessage";
  static constexpr std::string_view expecting = "struct variant Action::ShowMessage";
  static constexpr auto fields =
      std::tuple{required("channelId", &A::channel_id), required("messageId", &A::message_id)};
};

template <>
struct Table<view::action::Search> {
  using A = view::action::Search;
  static constexpr std::string_view name = "search";
  static constexpr std::string_view expecting = "struct variant Action::Search";
  static constexpr auto fields = std::tuple{required("query", &A::query),
                                            optional_defaulted("channelId", &A::channel_id),
                                            optional_defaulted("from", &A::from),
                                            optional_defaulted("has", &A::has),
                                            optional_defaulted("before", &A::before),
                                            optional_defaulted("after", &A::after)};
};

template <>
struct Table<view::action::SearchMore> {
  using A = view::action::SearchMore;
  static constexpr std::string_view name = "searchMore";
  static constexpr std::string_view expecting = "struct variant Action::SearchMore";
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::CloseSearch> {
  using A = view::action::CloseSearch;
  static constexpr std::string_view name = "closeSearch";
  static constexpr std::string_view expecting = "struct variant Action::CloseSearch";
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::LoadNewerChat> {
  using A = view::action::LoadNewerChat;
  static constexpr std::string_view name = "loadNewerChat";
  static constexpr std::string_view expecting = "struct variant Action::LoadNewerChat";
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::JumpToNewest> {
  using A = view::action::JumpToNewest;
  static constexpr std::string_view name = "jumpToNewest";
  static constexpr std::string_view expecting = "struct variant Action::JumpToNewest";
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::SetNotify> {
  using A = view::action::SetNotify;
  static constexpr std::string_view name = "setNotify";
  static constexpr std::string_view expecting = "struct variant Action::SetNotify";
  static constexpr auto fields = std::tuple{required("channelId", &A::channel_id), required("level", &A::level)};
};

template <>
struct Table<view::action::SetDesktopNotifications> {
  using A = view::action::SetDesktopNotifications;
  static constexpr std::string_view name = "setDesktopNotifications";
  static constexpr std::string_view expecting = "struct variant Action::SetDesktopNotifications";
  static constexpr auto fields = std::tuple{required("on", &A::on)};
};

template <>
struct Table<view::action::SetNotificationText> {
  using A = view::action::SetNotificationText;
  static constexpr std::string_view name = "setNotificationText";
  static constexpr std::string_view expecting = "struct variant Action::SetNotificationText";
  static constexpr auto fields = std::tuple{required("on", &A::on)};
};

template <>
struct Table<view::action::SetDockBadge> {
  using A = view::action::SetDockBadge;
  static constexpr std::string_view name = "setDockBadge";
  static constexpr std::string_view expecting = "struct variant Action::SetDockBadge";
  static constexpr auto fields = std::tuple{required("on", &A::on)};
};

template <>
struct Table<view::action::PauseNotifications> {
  using A = view::action::PauseNotifications;
  static constexpr std::string_view name = "pauseNotifications";
  static constexpr std::string_view expecting = "struct variant Action::PauseNotifications";
  static constexpr auto fields = std::tuple{optional("until", &A::until)};
};

template <>
struct Table<view::action::ResumeNotifications> {
  using A = view::action::ResumeNotifications;
  static constexpr std::string_view name = "resumeNotifications";
  static constexpr std::string_view expecting = "struct variant Action::ResumeNotifications";
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::RemoveUpload> {
  using A = view::action::RemoveUpload;
  static constexpr std::string_view name = "removeUpload";
  static constexpr std::string_view expecting = "struct variant Action::RemoveUpload";
  static constexpr auto fields = std::tuple{required("key", &A::key)};
};

template <>
struct Table<view::action::RemoveAvatarPhoto> {
  using A = view::action::RemoveAvatarPhoto;
  static constexpr std::string_view name = "removeAvatarPhoto";
  static constexpr std::string_view expecting = "struct variant Action::RemoveAvatarPhoto";
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::DownloadFile> {
  using A = view::action::DownloadFile;
  static constexpr std::string_view name = "downloadFile";
  static constexpr std::string_view expecting = "struct variant Action::DownloadFile";
  static constexpr auto fields = std::tuple{required("fileId", &A::file_id), required("size", &A::size)};
};

template <>
struct Table<view::action::SetAvatar> {
  using A = view::action::SetAvatar;
  static constexpr std::string_view name = "setAvatar";
  static constexpr std::string_view expecting = "struct variant Action::SetAvatar";
  static constexpr auto fields = std::tuple{required("avatar", &A::avatar)};
};

template <>
struct Table<view::action::SetNs> {
  using A = view::action::SetNs;
  static constexpr std::string_view name = "setNs";
  static constexpr std::string_view expecting = "struct variant Action::SetNs";
  static constexpr auto fields = std::tuple{required("ns", &A::ns)};
};

template <>
struct Table<view::action::SetAtten> {
  using A = view::action::SetAtten;
  static constexpr std::string_view name = "setAtten";
  static constexpr std::string_view expecting = "struct variant Action::SetAtten";
  static constexpr auto fields = std::tuple{required("db", &A::db)};
};

template <>
struct Table<view::action::SetInputDevice> {
  using A = view::action::SetInputDevice;
  static constexpr std::string_view name = "setInputDevice";
  static constexpr std::string_view expecting = "struct variant Action::SetInputDevice";
  static constexpr auto fields = std::tuple{optional("device", &A::device)};
};

template <>
struct Table<view::action::SetOutputDevice> {
  using A = view::action::SetOutputDevice;
  static constexpr std::string_view name = "setOutputDevice";
  static constexpr std::string_view expecting = "struct variant Action::SetOutputDevice";
  static constexpr auto fields = std::tuple{optional("device", &A::device)};
};

template <>
struct Table<view::action::SetEchoCancellation> {
  using A = view::action::SetEchoCancellation;
  static constexpr std::string_view name = "setEchoCancellation";
  static constexpr std::string_view expecting = "struct variant Action::SetEchoCancellation";
  static constexpr auto fields = std::tuple{required("on", &A::on)};
};

template <>
struct Table<view::action::RefreshDevices> {
  using A = view::action::RefreshDevices;
  static constexpr std::string_view name = "refreshDevices";
  static constexpr std::string_view expecting = "struct variant Action::RefreshDevices";
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::StartMicTest> {
  using A = view::action::StartMicTest;
  static constexpr std::string_view name = "startMicTest";
  static constexpr std::string_view expecting = "struct variant Action::StartMicTest";
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::StopMicTest> {
  using A = view::action::StopMicTest;
  static constexpr std::string_view name = "stopMicTest";
  static constexpr std::string_view expecting = "struct variant Action::StopMicTest";
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::SetMicTestHear> {
  using A = view::action::SetMicTestHear;
  static constexpr std::string_view name = "setMicTestHear";
  static constexpr std::string_view expecting = "struct variant Action::SetMicTestHear";
  static constexpr auto fields = std::tuple{required("on", &A::on)};
};

template <>
struct Table<view::action::OpenVoiceTest> {
  using A = view::action::OpenVoiceTest;
  static constexpr std::string_view name = "openVoiceTest";
  static constexpr std::string_view expecting = "struct variant Action::OpenVoiceTest";
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::CloseVoiceTest> {
  using A = view::action::CloseVoiceTest;
  static constexpr std::string_view name = "closeVoiceTest";
  static constexpr std::string_view expecting = "struct variant Action::CloseVoiceTest";
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::TestRecord> {
  using A = view::action::TestRecord;
  static constexpr std::string_view name = "testRecord";
  static constexpr std::string_view expecting = "struct variant Action::TestRecord";
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::TestPlay> {
  using A = view::action::TestPlay;
  static constexpr std::string_view name = "testPlay";
  static constexpr std::string_view expecting = "struct variant Action::TestPlay";
  static constexpr auto fields = std::tuple{required("label", &A::label)};
};

template <>
struct Table<view::action::TestStop> {
  using A = view::action::TestStop;
  static constexpr std::string_view name = "testStop";
  static constexpr std::string_view expecting = "struct variant Action::TestStop";
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::TestSetBest> {
  using A = view::action::TestSetBest;
  static constexpr std::string_view name = "testSetBest";
  static constexpr std::string_view expecting = "struct variant Action::TestSetBest";
  static constexpr auto fields = std::tuple{required("label", &A::label)};
};

template <>
struct Table<view::action::TestSetRobotic> {
  using A = view::action::TestSetRobotic;
  static constexpr std::string_view name = "testSetRobotic";
  static constexpr std::string_view expecting = "struct variant Action::TestSetRobotic";
  static constexpr auto fields = std::tuple{required("label", &A::label), required("on", &A::on)};
};

template <>
struct Table<view::action::TestReveal> {
  using A = view::action::TestReveal;
  static constexpr std::string_view name = "testReveal";
  static constexpr std::string_view expecting = "struct variant Action::TestReveal";
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::TestSaveWavs> {
  using A = view::action::TestSaveWavs;
  static constexpr std::string_view name = "testSaveWavs";
  static constexpr std::string_view expecting = "struct variant Action::TestSaveWavs";
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::TestUseWinner> {
  using A = view::action::TestUseWinner;
  static constexpr std::string_view name = "testUseWinner";
  static constexpr std::string_view expecting = "struct variant Action::TestUseWinner";
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::StartShare> {
  using A = view::action::StartShare;
  static constexpr std::string_view name = "startShare";
  static constexpr std::string_view expecting = "struct variant Action::StartShare";
  static constexpr auto fields = std::tuple{required("fps", &A::fps)};
};

template <>
struct Table<view::action::StopShare> {
  using A = view::action::StopShare;
  static constexpr std::string_view name = "stopShare";
  static constexpr std::string_view expecting = "struct variant Action::StopShare";
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::Watch> {
  using A = view::action::Watch;
  static constexpr std::string_view name = "watch";
  static constexpr std::string_view expecting = "struct variant Action::Watch";
  static constexpr auto fields = std::tuple{required("userId", &A::user_id)};
};

template <>
struct Table<view::action::Unwatch> {
  using A = view::action::Unwatch;
  static constexpr std::string_view name = "unwatch";
  static constexpr std::string_view expecting = "struct variant Action::Unwatch";
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::RequestKeyframe> {
  using A = view::action::RequestKeyframe;
  static constexpr std::string_view name = "requestKeyframe";
  static constexpr std::string_view expecting = "struct variant Action::RequestKeyframe";
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::CameraOn> {
  using A = view::action::CameraOn;
  static constexpr std::string_view name = "cameraOn";
  static constexpr std::string_view expecting = "struct variant Action::CameraOn";
  static constexpr auto fields = std::tuple{required("device", &A::device), required("quality", &A::quality)};
};

template <>
struct Table<view::action::CameraOff> {
  using A = view::action::CameraOff;
  static constexpr std::string_view name = "cameraOff";
  static constexpr std::string_view expecting = "struct variant Action::CameraOff";
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::ListCameras> {
  using A = view::action::ListCameras;
  static constexpr std::string_view name = "listCameras";
  static constexpr std::string_view expecting = "struct variant Action::ListCameras";
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::RequestCameraPermission> {
  using A = view::action::RequestCameraPermission;
  static constexpr std::string_view name = "requestCameraPermission";
  static constexpr std::string_view expecting = "struct variant Action::RequestCameraPermission";
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::HideCamera> {
  using A = view::action::HideCamera;
  static constexpr std::string_view name = "hideCamera";
  static constexpr std::string_view expecting = "struct variant Action::HideCamera";
  static constexpr auto fields = std::tuple{required("userId", &A::user_id)};
};

template <>
struct Table<view::action::ShowCamera> {
  using A = view::action::ShowCamera;
  static constexpr std::string_view name = "showCamera";
  static constexpr std::string_view expecting = "struct variant Action::ShowCamera";
  static constexpr auto fields = std::tuple{required("userId", &A::user_id)};
};

template <>
struct Table<view::action::RequestCameraKeyframe> {
  using A = view::action::RequestCameraKeyframe;
  static constexpr std::string_view name = "requestCameraKeyframe";
  static constexpr std::string_view expecting = "struct variant Action::RequestCameraKeyframe";
  static constexpr auto fields = std::tuple{required("userId", &A::user_id)};
};

template <>
struct Table<view::action::SetMenuBar> {
  using A = view::action::SetMenuBar;
  static constexpr std::string_view name = "setMenuBar";
  static constexpr std::string_view expecting = "struct variant Action::SetMenuBar";
  static constexpr auto fields = std::tuple{required("on", &A::on)};
};

template <>
struct Table<view::action::SetPttKey> {
  using A = view::action::SetPttKey;
  static constexpr std::string_view name = "setPttKey";
  static constexpr std::string_view expecting = "struct variant Action::SetPttKey";
  static constexpr auto fields = std::tuple{optional("key", &A::key)};
};

template <>
struct Table<view::action::SetMiniWindow> {
  using A = view::action::SetMiniWindow;
  static constexpr std::string_view name = "setMiniWindow";
  static constexpr std::string_view expecting = "struct variant Action::SetMiniWindow";
  static constexpr auto fields = std::tuple{required("on", &A::on)};
};

template <>
struct Table<view::action::SetNativeVideo> {
  using A = view::action::SetNativeVideo;
  static constexpr std::string_view name = "setNativeVideo";
  static constexpr std::string_view expecting = "struct variant Action::SetNativeVideo";
  static constexpr auto fields = std::tuple{required("on", &A::on)};
};

}  // namespace dovrin::proto::members

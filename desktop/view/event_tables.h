/*
 * Describes events to the generic member code at compile time: a specialization of Table gives the
 * event's name, a phrase for what is expected, and a tuple tying a JSON key to a member pointer.
 * Code that walks such a tuple, as action_text does for actions, takes the values in tuple order,
 * so moving an entry changes the written text without a compile error. The tables hold no state
 * and do not depend on one another. They stand in the namespace of the primary template, as
 * specializations must, and have to be visible before the first use with that event.
 */
#pragma once
// Member tables of the events that actions route to unchanged (and of the four whose float routing
// checks), for writing a routed event as ["Join",7] in the probes and tests: the event's name, then
// its fields in the action's order.

#include <string_view>
#include <tuple>

#include "appcore/event.h"
#include "proto/members.h"

namespace dovrin::proto::members {

// The three values are told apart by place alone: server, name, token. Swapping two entries would
// still compile and give a misleading line.
template <>
struct Table<appcore::Event::Connect> {
  using E = appcore::Event::Connect;
  static constexpr std::string_view name = "Connect";
  static constexpr std::string_view expecting = "struct variant Event::Connect";
  // The tuple's type is deduced from what always() returns, so the member types are not repeated
  // here and follow the event's definition.
  static constexpr auto fields =
      std::tuple{always("server", &E::server), always("name", &E::name), always("token", &E::token)};
};

// Carries no server, so the line is ["Disconnect"] whatever the connection was.
template <>
struct Table<appcore::Event::Disconnect> {
  using E = appcore::Event::Disconnect;
  static constexpr std::string_view name = "Disconnect";
  static constexpr std::string_view expecting = "struct variant Event::Disconnect";
  // An empty tuple is a valid field list: std::apply over it passes no arguments, and a fold over
  // the comma then does nothing.
  static constexpr auto fields = std::tuple{};
};

// The invite is not a field, so the line does not tell which one was accepted.
template <>
struct Table<appcore::Event::AcceptInvite> {
  using E = appcore::Event::AcceptInvite;
  static constexpr std::string_view name = "AcceptInvite";
  static constexpr std::string_view expecting = "struct variant Event::AcceptInvite";
  static constexpr auto fields = std::tuple{};
};

// Names no invite either; a test that needs to know which one has to look at the state.
template <>
struct Table<appcore::Event::DismissInvite> {
  using E = appcore::Event::DismissInvite;
  static constexpr std::string_view name = "DismissInvite";
  static constexpr std::string_view expecting = "struct variant Event::DismissInvite";
  static constexpr auto fields = std::tuple{};
};

// The key uses the JSON spelling channelId, the member the C++ one. The pointer, not the key,
// decides which value is written.
template <>
struct Table<appcore::Event::Join> {
  using E = appcore::Event::Join;
  static constexpr std::string_view name = "Join";
  static constexpr std::string_view expecting = "struct variant Event::Join";
  static constexpr auto fields = std::tuple{always("channelId", &E::channel_id)};
};

// Unlike Join it has no channel id, so the line does not show which channel was left.
template <>
struct Table<appcore::Event::Leave> {
  using E = appcore::Event::Leave;
  static constexpr std::string_view name = "Leave";
  static constexpr std::string_view expecting = "struct variant Event::Leave";
  static constexpr auto fields = std::tuple{};
};

// Holds the wanted state, so muting and unmuting give ["SetMuted",true] and ["SetMuted",false].
template <>
struct Table<appcore::Event::SetMuted> {
  using E = appcore::Event::SetMuted;
  static constexpr std::string_view name = "SetMuted";
  static constexpr std::string_view expecting = "struct variant Event::SetMuted";
  static constexpr auto fields = std::tuple{always("muted", &E::muted)};
};

// Holds no state, so switching on and switching off write the same line, unlike SetMuted.
template <>
struct Table<appcore::Event::ToggleDeafen> {
  using E = appcore::Event::ToggleDeafen;
  static constexpr std::string_view name = "ToggleDeafen";
  static constexpr std::string_view expecting = "struct variant Event::ToggleDeafen";
  static constexpr auto fields = std::tuple{};
};

// The switch alone; the loudness travels separately in SetSoundVolume.
template <>
struct Table<appcore::Event::SetSounds> {
  using E = appcore::Event::SetSounds;
  static constexpr std::string_view name = "SetSounds";
  static constexpr std::string_view expecting = "struct variant Event::SetSounds";
  static constexpr auto fields = std::tuple{always("on", &E::on)};
};

// The value stands before the flag: a volume of 0.5 without commit is
// ["SetSoundVolume",0.5,false].
template <>
struct Table<appcore::Event::SetSoundVolume> {
  using E = appcore::Event::SetSoundVolume;
  static constexpr std::string_view name = "SetSoundVolume";
  static constexpr std::string_view expecting = "struct variant Event::SetSoundVolume";
  static constexpr auto fields = std::tuple{always("volume", &E::volume), always("commit", &E::commit)};
};

// Press and release are two events, not one with a flag, so the order of the lines is what tells
// the state of the key.
template <>
struct Table<appcore::Event::PttDown> {
  using E = appcore::Event::PttDown;
  static constexpr std::string_view name = "PttDown";
  static constexpr std::string_view expecting = "struct variant Event::PttDown";
  static constexpr auto fields = std::tuple{};
};

// The counterpart of PttDown; the name is the sole difference in the output.
template <>
struct Table<appcore::Event::PttUp> {
  using E = appcore::Event::PttUp;
  static constexpr std::string_view name = "PttUp";
  static constexpr std::string_view expecting = "struct variant Event::PttUp";
  static constexpr auto fields = std::tuple{};
};

// The same layout as SetSoundVolume, value then commit: a threshold of -42.5 gives
// ["SetVadThreshold",-42.5,true] when committed.
template <>
struct Table<appcore::Event::SetVadThreshold> {
  using E = appcore::Event::SetVadThreshold;
  static constexpr std::string_view name = "SetVadThreshold";
  static constexpr std::string_view expecting = "struct variant Event::SetVadThreshold";
  static constexpr auto fields = std::tuple{always("db", &E::db), always("commit", &E::commit)};
};

// The user comes first, so the gain is the second value here, not the first as in SetSoundVolume.
// User 3 at 1.5 without commit is ["SetUserVolume",3,1.5,false].
template <>
struct Table<appcore::Event::SetUserVolume> {
  using E = appcore::Event::SetUserVolume;
  static constexpr std::string_view name = "SetUserVolume";
  static constexpr std::string_view expecting = "struct variant Event::SetUserVolume";
  static constexpr auto fields =
      std::tuple{always("userId", &E::user_id), always("gain", &E::gain), always("commit", &E::commit)};
};

// Shares the key "muted" with SetMuted, but the flag comes after the user id:
// ["SetUserMuted",3,true].
template <>
struct Table<appcore::Event::SetUserMuted> {
  using E = appcore::Event::SetUserMuted;
  static constexpr std::string_view name = "SetUserMuted";
  static constexpr std::string_view expecting = "struct variant Event::SetUserMuted";
  static constexpr auto fields = std::tuple{always("userId", &E::user_id), always("muted", &E::muted)};
};

// Holds the text and no channel, so the line does not show where the message goes.
template <>
struct Table<appcore::Event::SendChat> {
  using E = appcore::Event::SendChat;
  static constexpr std::string_view name = "SendChat";
  static constexpr std::string_view expecting = "struct variant Event::SendChat";
  static constexpr auto fields = std::tuple{always("text", &E::text)};
};

// No message id or count is given, so the starting point of the older page does not appear in the
// line.
template <>
struct Table<appcore::Event::LoadOlderChat> {
  using E = appcore::Event::LoadOlderChat;
  static constexpr std::string_view name = "LoadOlderChat";
  static constexpr std::string_view expecting = "struct variant Event::LoadOlderChat";
  static constexpr auto fields = std::tuple{};
};

// Has the shape of Join; ["OpenText",7] and ["Join",7] differ in the name alone.
template <>
struct Table<appcore::Event::OpenText> {
  using E = appcore::Event::OpenText;
  static constexpr std::string_view name = "OpenText";
  static constexpr std::string_view expecting = "struct variant Event::OpenText";
  static constexpr auto fields = std::tuple{always("channelId", &E::channel_id)};
};

// Where OpenText names its channel, this has no id to write.
template <>
struct Table<appcore::Event::ShowVoiceChat> {
  using E = appcore::Event::ShowVoiceChat;
  static constexpr std::string_view name = "ShowVoiceChat";
  static constexpr std::string_view expecting = "struct variant Event::ShowVoiceChat";
  static constexpr auto fields = std::tuple{};
};

// Gaining and losing focus are one event; the flag tells which.
template <>
struct Table<appcore::Event::WindowFocus> {
  using E = appcore::Event::WindowFocus;
  static constexpr std::string_view name = "WindowFocus";
  static constexpr std::string_view expecting = "struct variant Event::WindowFocus";
  static constexpr auto fields = std::tuple{always("focused", &E::focused)};
};

// Arriving at the bottom and leaving it both use this event, as true and false.
template <>
struct Table<appcore::Event::ChatAtBottom> {
  using E = appcore::Event::ChatAtBottom;
  static constexpr std::string_view name = "ChatAtBottom";
  static constexpr std::string_view expecting = "struct variant Event::ChatAtBottom";
  static constexpr auto fields = std::tuple{always("atBottom", &E::at_bottom)};
};

// Covers no particular channel, so it has no id; MarkRead is the form for one channel.
template <>
struct Table<appcore::Event::MarkAllRead> {
  using E = appcore::Event::MarkAllRead;
  static constexpr std::string_view name = "MarkAllRead";
  static constexpr std::string_view expecting = "struct variant Event::MarkAllRead";
  static constexpr auto fields = std::tuple{};
};

// The channel is the whole content: there is no message id, in contrast to MarkUnread.
template <>
struct Table<appcore::Event::MarkRead> {
  using E = appcore::Event::MarkRead;
  static constexpr std::string_view name = "MarkRead";
  static constexpr std::string_view expecting = "struct variant Event::MarkRead";
  static constexpr auto fields = std::tuple{always("channelId", &E::channel_id)};
};

// Two ids stand side by side and the order is all that separates them: ["MarkUnread",7,42] is
// message 42 in channel 7.
template <>
struct Table<appcore::Event::MarkUnread> {
  using E = appcore::Event::MarkUnread;
  static constexpr std::string_view name = "MarkUnread";
  static constexpr std::string_view expecting = "struct variant Event::MarkUnread";
  static constexpr auto fields = std::tuple{always("channelId", &E::channel_id), always("messageId", &E::message_id)};
};

// Names the message alone, without its channel or the text of the reply.
template <>
struct Table<appcore::Event::ReplyTo> {
  using E = appcore::Event::ReplyTo;
  static constexpr std::string_view name = "ReplyTo";
  static constexpr std::string_view expecting = "struct variant Event::ReplyTo";
  static constexpr auto fields = std::tuple{always("messageId", &E::message_id)};
};

// Does not repeat the id given to ReplyTo, so the line does not say which reply was dropped.
template <>
struct Table<appcore::Event::CancelReply> {
  using E = appcore::Event::CancelReply;
  static constexpr std::string_view name = "CancelReply";
  static constexpr std::string_view expecting = "struct variant Event::CancelReply";
  static constexpr auto fields = std::tuple{};
};

// Holds the id and not the new text, so the line shows which message is edited but not how.
template <>
struct Table<appcore::Event::EditMessage> {
  using E = appcore::Event::EditMessage;
  static constexpr std::string_view name = "EditMessage";
  static constexpr std::string_view expecting = "struct variant Event::EditMessage";
  static constexpr auto fields = std::tuple{always("messageId", &E::message_id)};
};

// Has no id, so the line leaves open which message was meant; EditMessage is the form that names
// it.
template <>
struct Table<appcore::Event::EditLast> {
  using E = appcore::Event::EditLast;
  static constexpr std::string_view name = "EditLast";
  static constexpr std::string_view expecting = "struct variant Event::EditLast";
  static constexpr auto fields = std::tuple{};
};

// Like CancelReply, it does not repeat the message id.
template <>
struct Table<appcore::Event::CancelEdit> {
  using E = appcore::Event::CancelEdit;
  static constexpr std::string_view name = "CancelEdit";
  static constexpr std::string_view expecting = "struct variant Event::CancelEdit";
  static constexpr auto fields = std::tuple{};
};

// The same shape as ReplyTo and EditMessage, so in a comparison the name has to be checked as well
// as the id.
template <>
struct Table<appcore::Event::DeleteMessage> {
  using E = appcore::Event::DeleteMessage;
  static constexpr std::string_view name = "DeleteMessage";
  static constexpr std::string_view expecting = "struct variant Event::DeleteMessage";
  static constexpr auto fields = std::tuple{always("messageId", &E::message_id)};
};

// Message, emoji, then the flag. Setting and removing a reaction differ in the last element:
// ["React",42,"x",true] against ["React",42,"x",false].
template <>
struct Table<appcore::Event::React> {
  using E = appcore::Event::React;
  static constexpr std::string_view name = "React";
  static constexpr std::string_view expecting = "struct variant Event::React";
  static constexpr auto fields =
      std::tuple{always("messageId", &E::message_id), always("emoji", &E::emoji), always("on", &E::on)};
};

// Holds neither channel nor text, so repeated events write identical lines.
template <>
struct Table<appcore::Event::Typing> {
  using E = appcore::Event::Typing;
  static constexpr std::string_view name = "Typing";
  static constexpr std::string_view expecting = "struct variant Event::Typing";
  static constexpr auto fields = std::tuple{};
};

// Pinning and unpinning share this event, and the flag after the id tells them apart.
template <>
struct Table<appcore::Event::PinMessage> {
  using E = appcore::Event::PinMessage;
  static constexpr std::string_view name = "PinMessage";
  static constexpr std::string_view expecting = "struct variant Event::PinMessage";
  static constexpr auto fields = std::tuple{always("messageId", &E::message_id), always("pinned", &E::pinned)};
};

// Names no channel, so the line does not show whose pins are loaded.
template <>
struct Table<appcore::Event::LoadPins> {
  using E = appcore::Event::LoadPins;
  static constexpr std::string_view name = "LoadPins";
  static constexpr std::string_view expecting = "struct variant Event::LoadPins";
  static constexpr auto fields = std::tuple{};
};

// A message id without a channel; ShowMessage is the form that gives both.
template <>
struct Table<appcore::Event::JumpTo> {
  using E = appcore::Event::JumpTo;
  static constexpr std::string_view name = "JumpTo";
  static constexpr std::string_view expecting = "struct variant Event::JumpTo";
  static constexpr auto fields = std::tuple{always("messageId", &E::message_id)};
};

// The channel comes before the message, as in MarkUnread: ["ShowMessage",7,42].
template <>
struct Table<appcore::Event::ShowMessage> {
  using E = appcore::Event::ShowMessage;
  static constexpr std::string_view name = "ShowMessage";
  static constexpr std::string_view expecting = "struct variant Event::ShowMessage";
  static constexpr auto fields = std::tuple{always("channelId", &E::channel_id), always("messageId", &E::message_id)};
};

// Repeats neither the query nor a position, so successive pages write the same line.
template <>
struct Table<appcore::Event::SearchMore> {
  using E = appcore::Event::SearchMore;
  static constexpr std::string_view name = "SearchMore";
  static constexpr std::string_view expecting = "struct variant Event::SearchMore";
  static constexpr auto fields = std::tuple{};
};

// Does not say which search was closed.
template <>
struct Table<appcore::Event::CloseSearch> {
  using E = appcore::Event::CloseSearch;
  static constexpr std::string_view name = "CloseSearch";
  static constexpr std::string_view expecting = "struct variant Event::CloseSearch";
  static constexpr auto fields = std::tuple{};
};

// The counterpart of LoadOlderChat, equally without a position.
template <>
struct Table<appcore::Event::LoadNewerChat> {
  using E = appcore::Event::LoadNewerChat;
  static constexpr std::string_view name = "LoadNewerChat";
  static constexpr std::string_view expecting = "struct variant Event::LoadNewerChat";
  static constexpr auto fields = std::tuple{};
};

// Needs no message id, in contrast to JumpTo, since the target is given by the name.
template <>
struct Table<appcore::Event::JumpToNewest> {
  using E = appcore::Event::JumpToNewest;
  static constexpr std::string_view name = "JumpToNewest";
  static constexpr std::string_view expecting = "struct variant Event::JumpToNewest";
  static constexpr auto fields = std::tuple{};
};

// One of three notification switches with the same single field, so the name decides which setting
// a line is about.
template <>
struct Table<appcore::Event::SetDesktopNotifications> {
  using E = appcore::Event::SetDesktopNotifications;
  static constexpr std::string_view name = "SetDesktopNotifications";
  static constexpr std::string_view expecting = "struct variant Event::SetDesktopNotifications";
  static constexpr auto fields = std::tuple{always("on", &E::on)};
};

// Shares the key "on" with the other switches; the flag alone does not identify the setting.
template <>
struct Table<appcore::Event::SetNotificationText> {
  using E = appcore::Event::SetNotificationText;
  static constexpr std::string_view name = "SetNotificationText";
  static constexpr std::string_view expecting = "struct variant Event::SetNotificationText";
  static constexpr auto fields = std::tuple{always("on", &E::on)};
};

// A copy of this table for a further switch needs its template argument, alias, name and phrase
// changed together. A forgotten name would still compile and write the wrong event.
template <>
struct Table<appcore::Event::SetDockBadge> {
  using E = appcore::Event::SetDockBadge;
  static constexpr std::string_view name = "SetDockBadge";
  static constexpr std::string_view expecting = "struct variant Event::SetDockBadge";
  static constexpr auto fields = std::tuple{always("on", &E::on)};
};

// This key identifies an upload, as UploadView::key does. SetPttKey uses the same word for
// something else.
template <>
struct Table<appcore::Event::RemoveUpload> {
  using E = appcore::Event::RemoveUpload;
  static constexpr std::string_view name = "RemoveUpload";
  static constexpr std::string_view expecting = "struct variant Event::RemoveUpload";
  static constexpr auto fields = std::tuple{always("key", &E::key)};
};

// The photo is not named, and SetAvatar is a separate event with a value of its own.
template <>
struct Table<appcore::Event::RemoveAvatarPhoto> {
  using E = appcore::Event::RemoveAvatarPhoto;
  static constexpr std::string_view name = "RemoveAvatarPhoto";
  static constexpr std::string_view expecting = "struct variant Event::RemoveAvatarPhoto";
  static constexpr auto fields = std::tuple{};
};

// The file id comes first and the size second: ["DownloadFile",5,2048] is file 5 with size 2048.
template <>
struct Table<appcore::Event::DownloadFile> {
  using E = appcore::Event::DownloadFile;
  static constexpr std::string_view name = "DownloadFile";
  static constexpr std::string_view expecting = "struct variant Event::DownloadFile";
  static constexpr auto fields = std::tuple{always("fileId", &E::file_id), always("size", &E::size)};
};

// Writes the chosen avatar; the avatar photo is not part of this event.
template <>
struct Table<appcore::Event::SetAvatar> {
  using E = appcore::Event::SetAvatar;
  static constexpr std::string_view name = "SetAvatar";
  static constexpr std::string_view expecting = "struct variant Event::SetAvatar";
  static constexpr auto fields = std::tuple{always("avatar", &E::avatar)};
};

// Has the key "db" like SetVadThreshold but no commit flag, so the number is the last element.
template <>
struct Table<appcore::Event::SetAtten> {
  using E = appcore::Event::SetAtten;
  static constexpr std::string_view name = "SetAtten";
  static constexpr std::string_view expecting = "struct variant Event::SetAtten";
  static constexpr auto fields = std::tuple{always("db", &E::db)};
};

// The same shape as SetOutputDevice, so the name alone tells which direction the device is for.
template <>
struct Table<appcore::Event::SetInputDevice> {
  using E = appcore::Event::SetInputDevice;
  static constexpr std::string_view name = "SetInputDevice";
  static constexpr std::string_view expecting = "struct variant Event::SetInputDevice";
  static constexpr auto fields = std::tuple{always("device", &E::device)};
};

// Both device events use the key "device"; mixing up the two names would not show in the fields.
template <>
struct Table<appcore::Event::SetOutputDevice> {
  using E = appcore::Event::SetOutputDevice;
  static constexpr std::string_view name = "SetOutputDevice";
  static constexpr std::string_view expecting = "struct variant Event::SetOutputDevice";
  static constexpr auto fields = std::tuple{always("device", &E::device)};
};

// Holds the wanted state and not a toggle, so the line tells whether it was switched on or off.
template <>
struct Table<appcore::Event::SetEchoCancellation> {
  using E = appcore::Event::SetEchoCancellation;
  static constexpr std::string_view name = "SetEchoCancellation";
  static constexpr std::string_view expecting = "struct variant Event::SetEchoCancellation";
  static constexpr auto fields = std::tuple{always("on", &E::on)};
};

// Carries no device list; the line records the request and not its result.
template <>
struct Table<appcore::Event::RefreshDevices> {
  using E = appcore::Event::RefreshDevices;
  static constexpr std::string_view name = "RefreshDevices";
  static constexpr std::string_view expecting = "struct variant Event::RefreshDevices";
  static constexpr auto fields = std::tuple{};
};

// Start and stop are separate events, so neither needs a flag.
template <>
struct Table<appcore::Event::StartMicTest> {
  using E = appcore::Event::StartMicTest;
  static constexpr std::string_view name = "StartMicTest";
  static constexpr std::string_view expecting = "struct variant Event::StartMicTest";
  static constexpr auto fields = std::tuple{};
};

// Ends what StartMicTest begins and likewise has nothing to write after its name.
template <>
struct Table<appcore::Event::StopMicTest> {
  using E = appcore::Event::StopMicTest;
  static constexpr std::string_view name = "StopMicTest";
  static constexpr std::string_view expecting = "struct variant Event::StopMicTest";
  static constexpr auto fields = std::tuple{};
};

// A setting of the microphone test kept apart from starting it, so StartMicTest alone does not
// show whether one hears oneself.
template <>
struct Table<appcore::Event::SetMicTestHear> {
  using E = appcore::Event::SetMicTestHear;
  static constexpr std::string_view name = "SetMicTestHear";
  static constexpr std::string_view expecting = "struct variant Event::SetMicTestHear";
  static constexpr auto fields = std::tuple{always("on", &E::on)};
};

// Opens the voice test and not the microphone test above, which has events of its own.
template <>
struct Table<appcore::Event::OpenVoiceTest> {
  using E = appcore::Event::OpenVoiceTest;
  static constexpr std::string_view name = "OpenVoiceTest";
  static constexpr std::string_view expecting = "struct variant Event::OpenVoiceTest";
  static constexpr auto fields = std::tuple{};
};

// The frame rate is the one value written; the picked screen or window is not part of the line.
template <>
struct Table<appcore::Event::StartShare> {
  using E = appcore::Event::StartShare;
  static constexpr std::string_view name = "StartShare";
  static constexpr std::string_view expecting = "struct variant Event::StartShare";
  static constexpr auto fields = std::tuple{always("fps", &E::fps)};
};

// Does not repeat the frame rate given to StartShare.
template <>
struct Table<appcore::Event::StopShare> {
  using E = appcore::Event::StopShare;
  static constexpr std::string_view name = "StopShare";
  static constexpr std::string_view expecting = "struct variant Event::StopShare";
  static constexpr auto fields = std::tuple{};
};

// Names the user being watched: ["Watch",3].
template <>
struct Table<appcore::Event::Watch> {
  using E = appcore::Event::Watch;
  static constexpr std::string_view name = "Watch";
  static constexpr std::string_view expecting = "struct variant Event::Watch";
  static constexpr auto fields = std::tuple{always("userId", &E::user_id)};
};

// Has no user id, so the line does not tell who was being watched.
template <>
struct Table<appcore::Event::Unwatch> {
  using E = appcore::Event::Unwatch;
  static constexpr std::string_view name = "Unwatch";
  static constexpr std::string_view expecting = "struct variant Event::Unwatch";
  static constexpr auto fields = std::tuple{};
};

// Names no user, in contrast to RequestCameraKeyframe below.
template <>
struct Table<appcore::Event::RequestKeyframe> {
  using E = appcore::Event::RequestKeyframe;
  static constexpr std::string_view name = "RequestKeyframe";
  static constexpr std::string_view expecting = "struct variant Event::RequestKeyframe";
  static constexpr auto fields = std::tuple{};
};

// Holds neither device nor quality, so the line does not tell which camera was running.
template <>
struct Table<appcore::Event::CameraOff> {
  using E = appcore::Event::CameraOff;
  static constexpr std::string_view name = "CameraOff";
  static constexpr std::string_view expecting = "struct variant Event::CameraOff";
  static constexpr auto fields = std::tuple{};
};

// Records the request alone; the cameras found are not fields of this event.
template <>
struct Table<appcore::Event::ListCameras> {
  using E = appcore::Event::ListCameras;
  static constexpr std::string_view name = "ListCameras";
  static constexpr std::string_view expecting = "struct variant Event::ListCameras";
  static constexpr auto fields = std::tuple{};
};

// The answer to the request is not part of the event, so granted and denied requests look alike
// here.
template <>
struct Table<appcore::Event::RequestCameraPermission> {
  using E = appcore::Event::RequestCameraPermission;
  static constexpr std::string_view name = "RequestCameraPermission";
  static constexpr std::string_view expecting = "struct variant Event::RequestCameraPermission";
  static constexpr auto fields = std::tuple{};
};

// Hiding and showing are two events with one shape, unlike PinMessage, where a flag tells the
// direction.
template <>
struct Table<appcore::Event::HideCamera> {
  using E = appcore::Event::HideCamera;
  static constexpr std::string_view name = "HideCamera";
  static constexpr std::string_view expecting = "struct variant Event::HideCamera";
  static constexpr auto fields = std::tuple{always("userId", &E::user_id)};
};

// Takes the same user id as HideCamera, so a pair of lines for one user differs in the name alone.
template <>
struct Table<appcore::Event::ShowCamera> {
  using E = appcore::Event::ShowCamera;
  static constexpr std::string_view name = "ShowCamera";
  static constexpr std::string_view expecting = "struct variant Event::ShowCamera";
  static constexpr auto fields = std::tuple{always("userId", &E::user_id)};
};

// The user id is needed to tell one camera from another: ["RequestCameraKeyframe",3] asks about
// user 3.
template <>
struct Table<appcore::Event::RequestCameraKeyframe> {
  using E = appcore::Event::RequestCameraKeyframe;
  static constexpr std::string_view name = "RequestCameraKeyframe";
  static constexpr std::string_view expecting = "struct variant Event::RequestCameraKeyframe";
  static constexpr auto fields = std::tuple{always("userId", &E::user_id)};
};

// Writes the key chosen for push-to-talk; pressing and releasing it are PttDown and PttUp, which
// do not name the key.
template <>
struct Table<appcore::Event::SetPttKey> {
  using E = appcore::Event::SetPttKey;
  static constexpr std::string_view name = "SetPttKey";
  static constexpr std::string_view expecting = "struct variant Event::SetPttKey";
  static constexpr auto fields = std::tuple{always("key", &E::key)};
};

}  // namespace dovrin::proto::members

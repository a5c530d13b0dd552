/*
 * Maps appcore events to field lists at compile time, through one explicit specialization of Table
 * per event. A table's base supplies the event's names, and its fields tuple pairs each text name
 * with a pointer to the member, so generic code can walk an event of either group without knowing
 * its type. The base also sorts the events: deriving from CoreEventNames makes RoutedTable false,
 * while deriving straight from EventNames leaves it true. Nothing here runs or holds state. Since
 * fields are found by position, the order inside each tuple is part of the text format.
 */
#pragma once
// Member tables of the events: first those that page actions route to unchanged (and the four whose
// float routing checks), for writing a routed event as ["Join",7] in the probes and tests: the event's
// name, then its fields in the action's order, which is the event's own. Then the core's own events
// and those the page routes in a form of its own, named after their members. The core probe's replay
// and the state's fuzz target read and write every event with fields by these tables.

#include <concepts>
#include <string_view>
#include <tuple>

#include "appcore/event.h"
#include "proto/kind_names.h"
#include "proto/members.h"

namespace dovrin::proto::members {

// A routed event's name ("Join") and its name in error texts ("struct variant Event::Join").
template <typename E>
using EventNames = KindNamesOf<"Event", E>;

// The names of an event that no page action routes as it stands: the core's own (a connection's end,
// a session's events, the results of uploads, shares and cameras) and those the page sends in a form
// of its own (routing builds them from words and pauses). Their tables serve the replay, never the
// routed actions' text.
template <typename E>
struct CoreEventNames : EventNames<E> {};

// An event whose routed action's text lists the fields of its table.
template <typename E>
concept RoutedTable = HasTable<E> && !std::derived_from<Table<E>, CoreEventNames<E>>;

// RoutedTable asks HasTable first and looks at the base only when that holds, so an event without
// a table is turned down before Table<E> is inspected. This specialization, like the others, has
// to be declared before any code makes the compiler instantiate Table for the same event.
template <>
struct Table<appcore::Event::Connect> : EventNames<appcore::Event::Connect> {
  using E = appcore::Event::Connect;
  // The string is what the text calls the field and the pointer says where the value lives, so a
  // member can be renamed here without changing the text name. Swapping two entries whose members
  // share a type would still compile, yet would move values to the wrong members.
  static constexpr auto fields =
      std::tuple{always("server", &E::server), always("name", &E::name), always("token", &E::token)};
};

template <>
struct Table<appcore::Event::Disconnect> : EventNames<appcore::Event::Disconnect> {
  // std::tuple{} deduces std::tuple<>, so a walk over the fields visits nothing, while the event's
  // names stay available through the base. The empty list is written out so that a field-less
  // event has the same shape as the others.
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<appcore::Event::AcceptInvite> : EventNames<appcore::Event::AcceptInvite> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<appcore::Event::DismissInvite> : EventNames<appcore::Event::DismissInvite> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<appcore::Event::DismissSettingsNotice> : EventNames<appcore::Event::DismissSettingsNotice> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<appcore::Event::Join> : EventNames<appcore::Event::Join> {
  using E = appcore::Event::Join;
  // The text name is channelId, the member channel_id. In ["Join",7] the 7 is the first element
  // after the name, so it belongs to the first entry here, channel_id.
  static constexpr auto fields = std::tuple{always("channelId", &E::channel_id)};
};

template <>
struct Table<appcore::Event::Leave> : EventNames<appcore::Event::Leave> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<appcore::Event::SetMuted> : EventNames<appcore::Event::SetMuted> {
  using E = appcore::Event::SetMuted;
  // The event carries the wanted value itself: ["SetMuted",true] and ["SetMuted",false] differ
  // only in this element.
  static constexpr auto fields = std::tuple{always("muted", &E::muted)};
};

template <>
struct Table<appcore::Event::ToggleDeafen> : EventNames<appcore::Event::ToggleDeafen> {
  // Unlike SetMuted, this event has no value to list, so its text alone does not say which state
  // was reached.
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<appcore::Event::SetSounds> : EventNames<appcore::Event::SetSounds> {
  using E = appcore::Event::SetSounds;
  // The name "on" returns in several other tables. That causes no clash, because a field is looked
  // up within the table of its own event and needs to be unique only there.
  static constexpr auto fields = std::tuple{always("on", &E::on)};
};

template <>
struct Table<appcore::Event::SetSoundVolume> : EventNames<appcore::Event::SetSoundVolume> {
  using E = appcore::Event::SetSoundVolume;
  // The volume comes first and commit second, so 0.5 followed by true means volume 0.5 with commit
  // set. The threshold and user volume tables also put commit last.
  static constexpr auto fields = std::tuple{always("volume", &E::volume), always("commit", &E::commit)};
};

// PttDown and PttUp both have empty lists, so the event's name is the only thing that tells them
// apart.
template <>
struct Table<appcore::Event::PttDown> : EventNames<appcore::Event::PttDown> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<appcore::Event::PttUp> : EventNames<appcore::Event::PttUp> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<appcore::Event::SetVadThreshold> : EventNames<appcore::Event::SetVadThreshold> {
  using E = appcore::Event::SetVadThreshold;
  // SetAtten also has a field called db, but no commit after it. The two lists are not
  // interchangeable, even though their first entries look alike.
  static constexpr auto fields = std::tuple{always("db", &E::db), always("commit", &E::commit)};
};

template <>
struct Table<appcore::Event::SetUserVolume> : EventNames<appcore::Event::SetUserVolume> {
  using E = appcore::Event::SetUserVolume;
  // Three elements follow the name here: the user, the gain, then commit. A field inserted before
  // the end would shift the later ones, and text written earlier would then be read into other
  // members.
  static constexpr auto fields =
      std::tuple{always("userId", &E::user_id), always("gain", &E::gain), always("commit", &E::commit)};
};

template <>
struct Table<appcore::Event::SetUserMuted> : EventNames<appcore::Event::SetUserMuted> {
  using E = appcore::Event::SetUserMuted;
  // This starts with userId as SetUserVolume does, but its second element is the muted flag and
  // not a gain. What a position means is known only once the event's name has been read.
  static constexpr auto fields = std::tuple{always("userId", &E::user_id), always("muted", &E::muted)};
};

template <>
struct Table<appcore::Event::SendChat> : EventNames<appcore::Event::SendChat> {
  using E = appcore::Event::SendChat;
  // Only the text is listed, with no channel and no replied message. A replayed SendChat therefore
  // does not say by itself where it belongs; that has to come from what happened before it.
  static constexpr auto fields = std::tuple{always("text", &E::text)};
};

template <>
struct Table<appcore::Event::LoadOlderChat> : EventNames<appcore::Event::LoadOlderChat> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<appcore::Event::OpenText> : EventNames<appcore::Event::OpenText> {
  using E = appcore::Event::OpenText;
  // The channel is named here, while ShowVoiceChat below has no field to name one.
  static constexpr auto fields = std::tuple{always("channelId", &E::channel_id)};
};

template <>
struct Table<appcore::Event::ShowVoiceChat> : EventNames<appcore::Event::ShowVoiceChat> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<appcore::Event::WindowFocus> : EventNames<appcore::Event::WindowFocus> {
  using E = appcore::Event::WindowFocus;
  static constexpr auto fields = std::tuple{always("focused", &E::focused)};
};

template <>
struct Table<appcore::Event::ChatAtBottom> : EventNames<appcore::Event::ChatAtBottom> {
  using E = appcore::Event::ChatAtBottom;
  // An example of the two spellings: atBottom in the text, at_bottom in the struct. Routed tables
  // use camel case for names of several words, and the tables of the core group keep the member's
  // own spelling.
  static constexpr auto fields = std::tuple{always("atBottom", &E::at_bottom)};
};

template <>
struct Table<appcore::Event::MarkAllRead> : EventNames<appcore::Event::MarkAllRead> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<appcore::Event::MarkRead> : EventNames<appcore::Event::MarkRead> {
  using E = appcore::Event::MarkRead;
  // MarkRead names one channel, whereas MarkAllRead has nothing to name and so lists no fields.
  static constexpr auto fields = std::tuple{always("channelId", &E::channel_id)};
};

template <>
struct Table<appcore::Event::MarkUnread> : EventNames<appcore::Event::MarkUnread> {
  using E = appcore::Event::MarkUnread;
  // Both entries are ids, which makes their order easy to get wrong without noticing. The channel
  // comes before the message, the same order that ShowMessage uses.
  static constexpr auto fields = std::tuple{always("channelId", &E::channel_id), always("messageId", &E::message_id)};
};

template <>
struct Table<appcore::Event::ReplyTo> : EventNames<appcore::Event::ReplyTo> {
  using E = appcore::Event::ReplyTo;
  static constexpr auto fields = std::tuple{always("messageId", &E::message_id)};
};

template <>
struct Table<appcore::Event::CancelReply> : EventNames<appcore::Event::CancelReply> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<appcore::Event::EditMessage> : EventNames<appcore::Event::EditMessage> {
  using E = appcore::Event::EditMessage;
  // The list holds the message's id and no new text, so this event says which message is meant but
  // not what it should become.
  static constexpr auto fields = std::tuple{always("messageId", &E::message_id)};
};

template <>
struct Table<appcore::Event::EditLast> : EventNames<appcore::Event::EditLast> {
  // EditLast has no message id, in contrast to EditMessage, so its text does not identify the
  // message.
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<appcore::Event::CancelEdit> : EventNames<appcore::Event::CancelEdit> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<appcore::Event::DeleteMessage> : EventNames<appcore::Event::DeleteMessage> {
  using E = appcore::Event::DeleteMessage;
  static constexpr auto fields = std::tuple{always("messageId", &E::message_id)};
};

template <>
struct Table<appcore::Event::React> : EventNames<appcore::Event::React> {
  using E = appcore::Event::React;
  // The flag stands last, after the message and the emoji. One event covers both directions: the
  // same id and emoji with true or with false differ only in the third element.
  static constexpr auto fields =
      std::tuple{always("messageId", &E::message_id), always("emoji", &E::emoji), always("on", &E::on)};
};

template <>
struct Table<appcore::Event::Typing> : EventNames<appcore::Event::Typing> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<appcore::Event::PinMessage> : EventNames<appcore::Event::PinMessage> {
  using E = appcore::Event::PinMessage;
  // As with React, a flag at the end gives the direction, so there is no second event for
  // unpinning in these tables.
  static constexpr auto fields = std::tuple{always("messageId", &E::message_id), always("pinned", &E::pinned)};
};

template <>
struct Table<appcore::Event::LoadPins> : EventNames<appcore::Event::LoadPins> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<appcore::Event::JumpTo> : EventNames<appcore::Event::JumpTo> {
  using E = appcore::Event::JumpTo;
  // Only the message is given. ShowMessage, next, puts a channel in front of it, so an id that is
  // the first element here is the second one there.
  static constexpr auto fields = std::tuple{always("messageId", &E::message_id)};
};

template <>
struct Table<appcore::Event::ShowMessage> : EventNames<appcore::Event::ShowMessage> {
  using E = appcore::Event::ShowMessage;
  static constexpr auto fields = std::tuple{always("channelId", &E::channel_id), always("messageId", &E::message_id)};
};

template <>
struct Table<appcore::Event::SearchMore> : EventNames<appcore::Event::SearchMore> {
  // No query is repeated here. The six search fields are listed in the table of Search, which
  // belongs to the core group further down, so the two related events differ in RoutedTable too.
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<appcore::Event::CloseSearch> : EventNames<appcore::Event::CloseSearch> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<appcore::Event::LoadNewerChat> : EventNames<appcore::Event::LoadNewerChat> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<appcore::Event::JumpToNewest> : EventNames<appcore::Event::JumpToNewest> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<appcore::Event::SetDesktopNotifications> : EventNames<appcore::Event::SetDesktopNotifications> {
  using E = appcore::Event::SetDesktopNotifications;
  static constexpr auto fields = std::tuple{always("on", &E::on)};
};

template <>
struct Table<appcore::Event::SetNotificationText> : EventNames<appcore::Event::SetNotificationText> {
  using E = appcore::Event::SetNotificationText;
  static constexpr auto fields = std::tuple{always("on", &E::on)};
};

template <>
struct Table<appcore::Event::SetDockBadge> : EventNames<appcore::Event::SetDockBadge> {
  using E = appcore::Event::SetDockBadge;
  static constexpr auto fields = std::tuple{always("on", &E::on)};
};

template <>
struct Table<appcore::Event::RemoveUpload> : EventNames<appcore::Event::RemoveUpload> {
  using E = appcore::Event::RemoveUpload;
  // The progress and completion events of uploads also start with a field named key, but they
  // derive from CoreEventNames, whereas this one counts as routed.
  static constexpr auto fields = std::tuple{always("key", &E::key)};
};

template <>
struct Table<appcore::Event::RemoveAvatarPhoto> : EventNames<appcore::Event::RemoveAvatarPhoto> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<appcore::Event::DownloadFile> : EventNames<appcore::Event::DownloadFile> {
  using E = appcore::Event::DownloadFile;
  // The id is spelled fileId here but file_id in DownloadProgress and DownloadDone. Each spelling
  // follows its group, so making them alike would change the text of one group.
  static constexpr auto fields = std::tuple{always("fileId", &E::file_id), always("size", &E::size)};
};

template <>
struct Table<appcore::Event::SetAvatar> : EventNames<appcore::Event::SetAvatar> {
  using E = appcore::Event::SetAvatar;
  static constexpr auto fields = std::tuple{always("avatar", &E::avatar)};
};

template <>
struct Table<appcore::Event::SetAtten> : EventNames<appcore::Event::SetAtten> {
  using E = appcore::Event::SetAtten;
  static constexpr auto fields = std::tuple{always("db", &E::db)};
};

template <>
struct Table<appcore::Event::SetInputDevice> : EventNames<appcore::Event::SetInputDevice> {
  using E = appcore::Event::SetInputDevice;
  // The alias E keeps the member pointer tied to this event. When a table is copied for a new
  // event, the specialization, its base and E must all change together; a stale E would point into
  // another event's struct.
  static constexpr auto fields = std::tuple{always("device", &E::device)};
};

template <>
struct Table<appcore::Event::SetOutputDevice> : EventNames<appcore::Event::SetOutputDevice> {
  using E = appcore::Event::SetOutputDevice;
  static constexpr auto fields = std::tuple{always("device", &E::device)};
};

template <>
struct Table<appcore::Event::SetEchoCancellation> : EventNames<appcore::Event::SetEchoCancellation> {
  using E = appcore::Event::SetEchoCancellation;
  static constexpr auto fields = std::tuple{always("on", &E::on)};
};

template <>
struct Table<appcore::Event::RefreshDevices> : EventNames<appcore::Event::RefreshDevices> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<appcore::Event::StartMicTest> : EventNames<appcore::Event::StartMicTest> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<appcore::Event::StopMicTest> : EventNames<appcore::Event::StopMicTest> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<appcore::Event::SetMicTestHear> : EventNames<appcore::Event::SetMicTestHear> {
  using E = appcore::Event::SetMicTestHear;
  static constexpr auto fields = std::tuple{always("on", &E::on)};
};

template <>
struct Table<appcore::Event::OpenVoiceTest> : EventNames<appcore::Event::OpenVoiceTest> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<appcore::Event::StartShare> : EventNames<appcore::Event::StartShare> {
  using E = appcore::Event::StartShare;
  static constexpr auto fields = std::tuple{always("fps", &E::fps)};
};

template <>
struct Table<appcore::Event::StopShare> : EventNames<appcore::Event::StopShare> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<appcore::Event::Watch> : EventNames<appcore::Event::Watch> {
  using E = appcore::Event::Watch;
  // Watch names a user and Unwatch names none, so the text of Unwatch alone does not tell whose
  // stream was being watched.
  static constexpr auto fields = std::tuple{always("userId", &E::user_id)};
};

template <>
struct Table<appcore::Event::Unwatch> : EventNames<appcore::Event::Unwatch> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<appcore::Event::RequestKeyframe> : EventNames<appcore::Event::RequestKeyframe> {
  // No user is listed here, while RequestCameraKeyframe further down names one with userId.
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<appcore::Event::CameraOff> : EventNames<appcore::Event::CameraOff> {
  // CameraOff is in the routed group although CameraOn is in the core group. Tables are grouped by
  // how the event reaches the core, not by subject, so a pair may be split.
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<appcore::Event::ListCameras> : EventNames<appcore::Event::ListCameras> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<appcore::Event::RequestCameraPermission> : EventNames<appcore::Event::RequestCameraPermission> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<appcore::Event::HideCamera> : EventNames<appcore::Event::HideCamera> {
  using E = appcore::Event::HideCamera;
  static constexpr auto fields = std::tuple{always("userId", &E::user_id)};
};

template <>
struct Table<appcore::Event::ShowCamera> : EventNames<appcore::Event::ShowCamera> {
  using E = appcore::Event::ShowCamera;
  static constexpr auto fields = std::tuple{always("userId", &E::user_id)};
};

template <>
struct Table<appcore::Event::RequestCameraKeyframe> : EventNames<appcore::Event::RequestCameraKeyframe> {
  using E = appcore::Event::RequestCameraKeyframe;
  static constexpr auto fields = std::tuple{always("userId", &E::user_id)};
};

template <>
struct Table<appcore::Event::SetPttKey> : EventNames<appcore::Event::SetPttKey> {
  using E = appcore::Event::SetPttKey;
  static constexpr auto fields = std::tuple{always("key", &E::key)};
};

// From this table on the base is CoreEventNames, which itself derives from EventNames. The names
// are therefore still inherited, but RoutedTable<E> turns false. Each table from here to the end
// has at least one field.
template <>
struct Table<appcore::Event::Connected> : CoreEventNames<appcore::Event::Connected> {
  using E = appcore::Event::Connected;
  static constexpr auto fields = std::tuple{always("joined", &E::joined)};
};

template <>
struct Table<appcore::Event::OpenInvite> : CoreEventNames<appcore::Event::OpenInvite> {
  using E = appcore::Event::OpenInvite;
  static constexpr auto fields = std::tuple{always("url", &E::url)};
};

template <>
struct Table<appcore::Event::ConnectFailed> : CoreEventNames<appcore::Event::ConnectFailed> {
  using E = appcore::Event::ConnectFailed;
  // ConnectFailed and ConnectFailedFatal have identical lists, so only the event's name keeps the
  // two kinds of failure apart in the text.
  static constexpr auto fields = std::tuple{always("message", &E::message)};
};

template <>
struct Table<appcore::Event::ConnectFailedFatal> : CoreEventNames<appcore::Event::ConnectFailedFatal> {
  using E = appcore::Event::ConnectFailedFatal;
  static constexpr auto fields = std::tuple{always("message", &E::message)};
};

template <>
struct Table<appcore::Event::Session> : CoreEventNames<appcore::Event::Session> {
  using E = appcore::Event::Session;
  // The single field is itself an event, so reading or writing this table depends on the member's
  // own type being readable and writable as well.
  static constexpr auto fields = std::tuple{always("event", &E::event)};
};

template <>
struct Table<appcore::Event::SetTransmit> : CoreEventNames<appcore::Event::SetTransmit> {
  using E = appcore::Event::SetTransmit;
  static constexpr auto fields = std::tuple{always("mode", &E::mode)};
};

template <>
struct Table<appcore::Event::SetNotify> : CoreEventNames<appcore::Event::SetNotify> {
  using E = appcore::Event::SetNotify;
  // The name is channel_id, not channelId as in the routed tables, because this group repeats the
  // members' spelling.
  static constexpr auto fields = std::tuple{always("channel_id", &E::channel_id), always("level", &E::level)};
};

template <>
struct Table<appcore::Event::SetNotifyPause> : CoreEventNames<appcore::Event::SetNotifyPause> {
  using E = appcore::Event::SetNotifyPause;
  static constexpr auto fields = std::tuple{always("pause", &E::pause)};
};

template <>
struct Table<appcore::Event::Search> : CoreEventNames<appcore::Event::Search> {
  using E = appcore::Event::Search;
  // Six positions follow the name, in the order query, channel_id, from, has, before, after.
  // Neighbours such as before and after are easily confused, and exchanging them would alter what
  // existing text means.
  static constexpr auto fields =
      std::tuple{always("query", &E::query), always("channel_id", &E::channel_id), always("from", &E::from),
                 always("has", &E::has),     always("before", &E::before),         always("after", &E::after)};
};

template <>
struct Table<appcore::Event::SetNs> : CoreEventNames<appcore::Event::SetNs> {
  using E = appcore::Event::SetNs;
  // SetTransmit also has a field named mode. The value's type is taken from the member pointer and
  // not from the name, so the two need not share a type.
  static constexpr auto fields = std::tuple{always("mode", &E::mode)};
};

template <>
struct Table<appcore::Event::DevicesListed> : CoreEventNames<appcore::Event::DevicesListed> {
  using E = appcore::Event::DevicesListed;
  // Inputs come first and outputs second; nothing in the text but the position separates the two
  // lists.
  static constexpr auto fields = std::tuple{always("inputs", &E::inputs), always("outputs", &E::outputs)};
};

template <>
struct Table<appcore::Event::AttachFile> : CoreEventNames<appcore::Event::AttachFile> {
  using E = appcore::Event::AttachFile;
  // SetAvatarPhoto has the same mime and bytes without the name in front, so its first element is
  // the second one here.
  static constexpr auto fields =
      std::tuple{always("name", &E::name), always("mime", &E::mime), always("bytes", &E::bytes)};
};

template <>
struct Table<appcore::Event::SetAvatarPhoto> : CoreEventNames<appcore::Event::SetAvatarPhoto> {
  using E = appcore::Event::SetAvatarPhoto;
  static constexpr auto fields = std::tuple{always("mime", &E::mime), always("bytes", &E::bytes)};
};

template <>
struct Table<appcore::Event::AvatarPhotoDone> : CoreEventNames<appcore::Event::AvatarPhotoDone> {
  using E = appcore::Event::AvatarPhotoDone;
  static constexpr auto fields = std::tuple{always("outcome", &E::outcome)};
};

template <>
struct Table<appcore::Event::UploadProgress> : CoreEventNames<appcore::Event::UploadProgress> {
  using E = appcore::Event::UploadProgress;
  // The key comes first, as it does in UploadDone, and the second element is the amount sent or
  // the outcome, depending on the event.
  static constexpr auto fields = std::tuple{always("key", &E::key), always("sent", &E::sent)};
};

template <>
struct Table<appcore::Event::UploadDone> : CoreEventNames<appcore::Event::UploadDone> {
  using E = appcore::Event::UploadDone;
  static constexpr auto fields = std::tuple{always("key", &E::key), always("outcome", &E::outcome)};
};

template <>
struct Table<appcore::Event::DownloadProgress> : CoreEventNames<appcore::Event::DownloadProgress> {
  using E = appcore::Event::DownloadProgress;
  // This mirrors the upload tables, with file_id in the place of key and received in the place of
  // sent.
  static constexpr auto fields = std::tuple{always("file_id", &E::file_id), always("received", &E::received)};
};

template <>
struct Table<appcore::Event::DownloadDone> : CoreEventNames<appcore::Event::DownloadDone> {
  using E = appcore::Event::DownloadDone;
  static constexpr auto fields = std::tuple{always("file_id", &E::file_id), always("outcome", &E::outcome)};
};

template <>
struct Table<appcore::Event::SharePicked> : CoreEventNames<appcore::Event::SharePicked> {
  using E = appcore::Event::SharePicked;
  // SharePicked and ShareStarted each list one outcome, yet the pointers lead to different
  // structs, so neither table can stand in for the other.
  static constexpr auto fields = std::tuple{always("outcome", &E::outcome)};
};

template <>
struct Table<appcore::Event::ShareStarted> : CoreEventNames<appcore::Event::ShareStarted> {
  using E = appcore::Event::ShareStarted;
  static constexpr auto fields = std::tuple{always("outcome", &E::outcome)};
};

template <>
struct Table<appcore::Event::ShareEnded> : CoreEventNames<appcore::Event::ShareEnded> {
  using E = appcore::Event::ShareEnded;
  // The end events of shares and cameras carry a reason where the start events carry an outcome.
  static constexpr auto fields = std::tuple{always("reason", &E::reason)};
};

template <>
struct Table<appcore::Event::CameraOn> : CoreEventNames<appcore::Event::CameraOn> {
  using E = appcore::Event::CameraOn;
  static constexpr auto fields = std::tuple{always("device", &E::device), always("quality", &E::quality)};
};

template <>
struct Table<appcore::Event::CamerasListed> : CoreEventNames<appcore::Event::CamerasListed> {
  using E = appcore::Event::CamerasListed;
  // Two separate facts travel together: the list of cameras, then the access. An empty list does
  // not remove the second entry from the table.
  static constexpr auto fields = std::tuple{always("cameras", &E::cameras), always("access", &E::access)};
};

template <>
struct Table<appcore::Event::CameraStarted> : CoreEventNames<appcore::Event::CameraStarted> {
  using E = appcore::Event::CameraStarted;
  static constexpr auto fields = std::tuple{always("outcome", &E::outcome)};
};

template <>
struct Table<appcore::Event::CameraEnded> : CoreEventNames<appcore::Event::CameraEnded> {
  using E = appcore::Event::CameraEnded;
  // When adding an event after this one, pick the base first: EventNames would make RoutedTable
  // true for it, whatever its place in the file.
  static constexpr auto fields = std::tuple{always("reason", &E::reason)};
};

}  // namespace dovrin::proto::members

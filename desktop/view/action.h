/*
 * Models a page request as one alternative of a closed variant and gives each alternative a
 * compile-time table of its JSON fields. Kinds derived from `AsEvent` share one partial
 * specialization of `Table`, which converts the core event's table; each of the others has its
 * fields in its struct and a full specialization near the end. A new kind therefore needs a
 * struct, a place in `Action::Variant` and, unless it is an event, a table. Tags are built from
 * the struct names, so renaming a struct changes what the page must send.
 */
#pragma once
// `Action`: one request of the page, sent with the command `dispatch` as {"type":"join","channelId":7}
// or ["join",7]. 90 kinds in a fixed order (the order in which error texts list them); a kind's fields
// keep the order of its table below, which is also their order in the array form. Reading
// (action_reader.h) checks only the JSON shape; words and finite floats are checked by routing
// (route.h). An Action owns its texts and is moved, never copied, from the reader to routing.
//
// Most kinds are the core's event of the same name (`AsEvent`): their fields and field names are the
// event's, read through the event's table (appcore/event_tables.h), so a new field of such an event
// is one line in its struct and one in its table. The others have tables of their own below.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "appcore/event.h"
#include "appcore/event_tables.h"
#include "proto/kind_names.h"
#include "proto/members.h"

namespace dovrin::view {

namespace action {

// An action that is the core's event `E` itself: routing hands the event on as it is.
template <typename E>
struct AsEvent : E {
  using Event = E;
};

// The alias alone is not enough: the base check makes sure that `A` really inherits the event's
// members, which the table conversion below depends on. `Join` satisfies both parts, while
// `Search` has no `Event` and so needs a table of its own.
template <typename A>
concept EventAction = requires {
  typename A::Event;
}
&&std::derived_from<A, AsEvent<typename A::Event>>;

// The body stays empty because the fields are inherited. It is still a type of its own, as the
// variant, the tag and the table are all chosen by type.
struct Connect : AsEvent<appcore::Event::Connect> {};
struct Disconnect : AsEvent<appcore::Event::Disconnect> {};
struct AcceptInvite : AsEvent<appcore::Event::AcceptInvite> {};
struct DismissInvite : AsEvent<appcore::Event::DismissInvite> {};
// Its place here says nothing about its place in the fixed order: in `Action::Variant` it is the
// last alternative, and that list decides.
struct DismissSettingsNotice : AsEvent<appcore::Event::DismissSettingsNotice> {};
struct Join : AsEvent<appcore::Event::Join> {};
struct Leave : AsEvent<appcore::Event::Leave> {};
struct SetMuted : AsEvent<appcore::Event::SetMuted> {};
// Has no event base, unlike `ToggleDeafen`, so routing cannot simply hand it on and its table is
// written by hand.
struct ToggleMute {};
struct ToggleDeafen : AsEvent<appcore::Event::ToggleDeafen> {};
struct SetSounds : AsEvent<appcore::Event::SetSounds> {};
struct SetSoundVolume : AsEvent<appcore::Event::SetSoundVolume> {};
// The initializer only keeps a default-constructed value defined. The table marks the field as
// required, so the page cannot rely on `false` by leaving it out.
struct LevelsWanted {
  bool wanted = false;
};
struct PttDown : AsEvent<appcore::Event::PttDown> {};
struct PttUp : AsEvent<appcore::Event::PttUp> {};
// The mode stays plain text here, so a word that routing does not know still passes the reader and
// is refused later.
struct SetTransmit {
  std::string mode;
};
struct SetVadThreshold : AsEvent<appcore::Event::SetVadThreshold> {};
struct SetUserVolume : AsEvent<appcore::Event::SetUserVolume> {};
struct SetUserMuted : AsEvent<appcore::Event::SetUserMuted> {};
struct SendChat : AsEvent<appcore::Event::SendChat> {};
struct LoadOlderChat : AsEvent<appcore::Event::LoadOlderChat> {};
struct OpenText : AsEvent<appcore::Event::OpenText> {};
struct ShowVoiceChat : AsEvent<appcore::Event::ShowVoiceChat> {};
struct WindowFocus : AsEvent<appcore::Event::WindowFocus> {};
struct ChatAtBottom : AsEvent<appcore::Event::ChatAtBottom> {};
struct MarkAllRead : AsEvent<appcore::Event::MarkAllRead> {};
struct MarkRead : AsEvent<appcore::Event::MarkRead> {};
struct MarkUnread : AsEvent<appcore::Event::MarkUnread> {};
struct ReplyTo : AsEvent<appcore::Event::ReplyTo> {};
struct CancelReply : AsEvent<appcore::Event::CancelReply> {};
struct EditMessage : AsEvent<appcore::Event::EditMessage> {};
struct EditLast : AsEvent<appcore::Event::EditLast> {};
struct CancelEdit : AsEvent<appcore::Event::CancelEdit> {};
struct DeleteMessage : AsEvent<appcore::Event::DeleteMessage> {};
struct React : AsEvent<appcore::Event::React> {};
struct Typing : AsEvent<appcore::Event::Typing> {};
struct PinMessage : AsEvent<appcore::Event::PinMessage> {};
struct LoadPins : AsEvent<appcore::Event::LoadPins> {};
struct JumpTo : AsEvent<appcore::Event::JumpTo> {};
struct ShowMessage : AsEvent<appcore::Event::ShowMessage> {};
// Each filter is optional so that "not given" stays distinct from a given 0 or empty text. Only
// `query` has to be sent.
struct Search {
  std::string query;
  std::optional<std::uint32_t> channel_id;
  std::optional<std::uint32_t> from;
  std::optional<std::string> has;
  std::optional<std::uint64_t> before;
  std::optional<std::uint64_t> after;
};
struct SearchMore : AsEvent<appcore::Event::SearchMore> {};
struct CloseSearch : AsEvent<appcore::Event::CloseSearch> {};
struct LoadNewerChat : AsEvent<appcore::Event::LoadNewerChat> {};
struct JumpToNewest : AsEvent<appcore::Event::JumpToNewest> {};
// `level` is a word for routing to check, like the mode of `SetTransmit`; `channel_id` starts at 0
// only until the reader fills it.
struct SetNotify {
  std::uint32_t channel_id = 0;
  std::string level;
};
struct SetDesktopNotifications : AsEvent<appcore::Event::SetDesktopNotifications> {};
struct SetNotificationText : AsEvent<appcore::Event::SetNotificationText> {};
struct SetDockBadge : AsEvent<appcore::Event::SetDockBadge> {};
// An empty `until` is a valid request and must be told apart from a given 0, hence the optional
// rather than a plain number.
struct PauseNotifications {
  std::optional<std::uint64_t> until;
};
struct ResumeNotifications {};
struct RemoveUpload : AsEvent<appcore::Event::RemoveUpload> {};
struct RemoveAvatarPhoto : AsEvent<appcore::Event::RemoveAvatarPhoto> {};
struct DownloadFile : AsEvent<appcore::Event::DownloadFile> {};
struct SetAvatar : AsEvent<appcore::Event::SetAvatar> {};
struct SetNs {
  std::string ns;
};
struct SetAtten : AsEvent<appcore::Event::SetAtten> {};
struct SetInputDevice : AsEvent<appcore::Event::SetInputDevice> {};
struct SetOutputDevice : AsEvent<appcore::Event::SetOutputDevice> {};
struct SetEchoCancellation : AsEvent<appcore::Event::SetEchoCancellation> {};
struct RefreshDevices : AsEvent<appcore::Event::RefreshDevices> {};
struct StartMicTest : AsEvent<appcore::Event::StartMicTest> {};
struct StopMicTest : AsEvent<appcore::Event::StopMicTest> {};
struct SetMicTestHear : AsEvent<appcore::Event::SetMicTestHear> {};
struct OpenVoiceTest : AsEvent<appcore::Event::OpenVoiceTest> {};
struct CloseVoiceTest {};
struct TestRecord {};
// Whether a recording with this label exists is not a question of JSON shape, so reading does not
// settle it.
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
struct StartShare : AsEvent<appcore::Event::StartShare> {};
struct StopShare : AsEvent<appcore::Event::StopShare> {};
struct Watch : AsEvent<appcore::Event::Watch> {};
struct Unwatch : AsEvent<appcore::Event::Unwatch> {};
struct RequestKeyframe : AsEvent<appcore::Event::RequestKeyframe> {};
// Both texts are required, so the page has to name a device and a quality each time; neither has a
// fallback in this struct.
struct CameraOn {
  std::string device;
  std::string quality;
};
struct CameraOff : AsEvent<appcore::Event::CameraOff> {};
struct ListCameras : AsEvent<appcore::Event::ListCameras> {};
struct RequestCameraPermission : AsEvent<appcore::Event::RequestCameraPermission> {};
struct HideCamera : AsEvent<appcore::Event::HideCamera> {};
struct ShowCamera : AsEvent<appcore::Event::ShowCamera> {};
struct RequestCameraKeyframe : AsEvent<appcore::Event::RequestCameraKeyframe> {};
struct SetMenuBar {
  bool on = false;
};
struct SetPttKey : AsEvent<appcore::Event::SetPttKey> {};
// Has the same shape as `SetMenuBar` and `SetNativeVideo`, but the three cannot be merged: the
// type alone tells them apart once the tag has been read.
struct SetMiniWindow {
  bool on = false;
};
struct SetNativeVideo {
  bool on = false;
};

}  // namespace action

// The list of alternatives is the fixed order of the kinds: `Connect` has index 0 and
// `DismissSettingsNotice` index 89. Inserting a kind in the middle shifts the index of every later
// one and its place in error texts. The variant has no empty alternative, so a default-constructed
// `Action` is a `Connect`, not "no action".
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
      action::SetNativeVideo, action::DismissSettingsNotice>;
  // Taken from the list itself, so it follows when a kind is added or removed; it is 90 now.
  static constexpr std::size_t kCount = std::variant_size_v<Variant>;

  // Exactly one kind at a time, stored inline, so an `Action` is as large as its largest
  // alternative needs.
  Variant value;

  // The kind's JSON name ("connect", "setNativeVideo").
  std::string_view type() const;
};

}  // namespace dovrin::view

namespace dovrin::proto::members {

// A page action's tag ("setMuted") and its name in error texts ("struct variant Action::SetMuted").
template <typename A>
using ActionNames = KindNamesOf<"Action", A, Spelling::LowerFirst>;

namespace detail {

// One field of an event's table as the page must send it: the event's tables write every field, the
// page's reader wants each one (a std::optional one may be none).
template <typename A, typename E, typename M>
constexpr Field<A, M> page_field(const Field<E, M>& f) {
  // `f.member` points into the event `E`, and converts to a pointer into `A` because `A` derives
  // from `E`. Presence is decided anew from the member's type alone: a `bool` becomes required and
  // a `std::optional<std::uint64_t>` optional, whatever the event's table says about writing them.
  // The name and the rule for non-finite numbers carry over unchanged.
  return {f.name, f.member, IsOptional<M>::value ? Presence::Optional : Presence::Required, f.non_finite};
}

}  // namespace detail

// The table of an action that is its event: the event's fields, in its order, under the action's names.
template <view::action::EventAction A>
struct Table<A> : ActionNames<A> {
  // Unpacks the event's tuple and rebuilds it field by field at compile time; the pack expansion
  // keeps the order, which the array form depends on. An event without fields gives an empty
  // tuple. An event that has no `Table` fails to compile here instead of being read wrongly.
  static constexpr auto fields = std::apply([](const auto&... f) { return std::tuple{detail::page_field<A>(f)...}; },
                                            Table<typename A::Event>::fields);
};

// A full specialization is needed even for a kind without fields, since the partial one above
// covers only `EventAction` types.
template <>
struct Table<view::action::ToggleMute> : ActionNames<view::action::ToggleMute> {
  // Nothing is expected besides the tag: {"type":"toggleMute"}.
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::LevelsWanted> : ActionNames<view::action::LevelsWanted> {
  using A = view::action::LevelsWanted;
  // The literal is the JSON name and is independent of the member's name, so renaming the member
  // leaves the page's side alone: {"type":"levelsWanted","wanted":true}.
  static constexpr auto fields = std::tuple{required("wanted", &A::wanted)};
};

template <>
struct Table<view::action::SetTransmit> : ActionNames<view::action::SetTransmit> {
  using A = view::action::SetTransmit;
  // Demands that a mode is present, not that it is a known one.
  static constexpr auto fields = std::tuple{required("mode", &A::mode)};
};

template <>
struct Table<view::action::Search> : ActionNames<view::action::Search> {
  using A = view::action::Search;
  // In the array form the tag has index 0, `query` index 1 and `after` index 6, so a new filter
  // belongs at the end: put in earlier, it would shift the values that existing pages send.
  // `channelId` is also spelled differently from its member, so the two names must not be aligned
  // by mistake.
  static constexpr auto fields = std::tuple{required("query", &A::query),
                                            optional_defaulted("channelId", &A::channel_id),
                                            optional_defaulted("from", &A::from),
                                            optional_defaulted("has", &A::has),
                                            optional_defaulted("before", &A::before),
                                            optional_defaulted("after", &A::after)};
};

template <>
struct Table<view::action::SetNotify> : ActionNames<view::action::SetNotify> {
  using A = view::action::SetNotify;
  // ["setNotify",7,"x"] puts 7 into `channel_id` and "x" into `level`; the order here has to match
  // the page's.
  static constexpr auto fields = std::tuple{required("channelId", &A::channel_id), required("level", &A::level)};
};

template <>
struct Table<view::action::PauseNotifications> : ActionNames<view::action::PauseNotifications> {
  using A = view::action::PauseNotifications;
  // The presence comes from the helper chosen here, not from the member's type as in `page_field`.
  // `Search` uses another helper for members of the same type, so pick deliberately when adding a
  // field.
  static constexpr auto fields = std::tuple{optional("until", &A::until)};
};

template <>
struct Table<view::action::ResumeNotifications> : ActionNames<view::action::ResumeNotifications> {
  // Resuming is a kind of its own and carries no time.
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::SetNs> : ActionNames<view::action::SetNs> {
  using A = view::action::SetNs;
  static constexpr auto fields = std::tuple{required("ns", &A::ns)};
};

template <>
struct Table<view::action::CloseVoiceTest> : ActionNames<view::action::CloseVoiceTest> {
  // Only closing needs a table here: `OpenVoiceTest` is an event and gets its table from the
  // partial specialization.
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::TestRecord> : ActionNames<view::action::TestRecord> {
  static constexpr auto fields = std::tuple{};
};

template <>
struct Table<view::action::TestPlay> : ActionNames<view::action::TestPlay> {
  using A = view::action::TestPlay;
  // ["testPlay",2] stores 2 in `label`.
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
  // The label comes before the flag: ["testSetRobotic",2,true] sets `label` to 2 and `on` to true.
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
struct Table<view::action::CameraOn> : ActionNames<view::action::CameraOn> {
  using A = view::action::CameraOn;
  // Both members are strings, so swapping the two entries would still compile and still read the
  // array form, but with the device and the quality exchanged.
  static constexpr auto fields = std::tuple{required("device", &A::device), required("quality", &A::quality)};
};

template <>
struct Table<view::action::SetMenuBar> : ActionNames<view::action::SetMenuBar> {
  using A = view::action::SetMenuBar;
  // `on` carries the wanted state rather than a toggle, so sending the same action twice asks for
  // the same thing.
  static constexpr auto fields = std::tuple{required("on", &A::on)};
};

template <>
struct Table<view::action::SetMiniWindow> : ActionNames<view::action::SetMiniWindow> {
  using A = view::action::SetMiniWindow;
  static constexpr auto fields = std::tuple{required("on", &A::on)};
};

template <>
struct Table<view::action::SetNativeVideo> : ActionNames<view::action::SetNativeVideo> {
  using A = view::action::SetNativeVideo;
  // The tag "setNativeVideo" comes from the struct's name through `ActionNames`; only the field
  // name is spelled out here.
  static constexpr auto fields = std::tuple{required("on", &A::on)};
};

}  // namespace dovrin::proto::members

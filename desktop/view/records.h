#pragma once
// The records of the View snapshot (see view.h): plain values that own copies of their texts and
// lists, written as compact JSON and compared member by member, both driven by one member table per
// record (at the end of this file).
//
// JSON: members in table order, absent optional values as null, a float that is not finite as null.
// Five members are left out of the JSON instead: `UserView::avatar_photo` and
// `PersonView::avatar_photo` when empty, `ChatView::person` when absent, `ChatView::reactions` when
// empty and `ChatView::pinned` when false; they still take part in equality.
// Equality: texts by bytes, lists element by element, floats numerically (0.0 equals -0.0, a NaN
// equals nothing, itself included).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/view/enums.h"
#include "proto/enums.h"
#include "proto/members.h"
#include "runtime/type_name.h"

namespace dovrin::view {

using proto::control::ChannelKind;
using proto::control::NotifyLevel;
using proto::control::SearchHas;

// The connection state.
struct ConnView {
  ConnKind kind = ConnKind::Idle;
  std::optional<std::uint32_t> attempt;        // while retrying: "connecting" after a failure, "reconnecting"
  std::optional<std::uint64_t> retry_in_secs;  // whole seconds, rounded up; only while "reconnecting"
  bool operator==(const ConnView&) const;
};

// An invite link waiting for the user's answer.
struct InviteView {
  std::uint64_t seq = 0;
  std::string server;
  std::string name;
  std::string token;
  std::string server_name;
  std::optional<std::string> leaves;  // the server that accepting would leave
  bool operator==(const InviteView&) const;
};

// One channel.
struct ChannelView {
  std::uint32_t id = 0;
  std::string name;
  bool echo = false;
  ChannelKind kind = ChannelKind::Voice;
  std::vector<std::uint32_t> members;  // user ids, ascending
  std::uint64_t unread = 0;
  std::uint64_t mentions = 0;
  NotifyLevel notify = NotifyLevel::All;
  std::string topic;
  bool operator==(const ChannelView&) const;
};

// One connected user.
struct UserView {
  std::uint32_t id = 0;
  std::string name;
  std::uint8_t avatar = 0;
  std::optional<std::uint32_t> channel_id;
  bool speaking = false;
  bool is_me = false;
  bool local_muted = false;
  bool muted = false;  // muted or deafened
  bool deafened = false;
  float volume = 1.0f;
  std::optional<std::uint8_t> sharing;  // the share's frame rate
  std::optional<Quality> camera;
  bool camera_paused = false;
  bool camera_hidden = false;
  std::optional<std::uint32_t> person_id;
  std::string avatar_photo;  // left out of the JSON when empty
  bool operator==(const UserView&) const;
};

// One person of the server.
struct PersonView {
  std::uint32_t id = 0;
  std::string name;
  std::uint8_t avatar = 0;
  bool online = false;
  std::string avatar_photo;  // left out of the JSON when empty
  bool operator==(const PersonView&) const;
};

// One link preview of a chat line.
struct PreviewView {
  std::string url;
  std::string title;
  std::string description;
  std::string site_name;
  std::optional<std::uint64_t> image;  // file id of the preview image
  bool operator==(const PreviewView&) const;
};

// One attached file of a chat line.
struct FileView {
  std::uint64_t id = 0;
  std::string name;
  std::uint64_t size = 0;
  std::string mime;
  bool operator==(const FileView&) const;
};

// The message a chat line answers.
struct ReplyView {
  std::uint64_t id = 0;
  std::string name;
  std::uint8_t avatar = 0;  // 0 when the author is unknown
  std::string snippet;
  bool deleted = false;
  bool mine = false;
  bool operator==(const ReplyView&) const;
};

// One reaction on a chat line.
struct ReactionView {
  std::string emoji;
  std::vector<std::uint32_t> people;
  bool mine = false;
  bool operator==(const ReactionView&) const;
};

// One chat line; id 0 and no `from` for a line the client made itself.
struct ChatView {
  std::uint64_t id = 0;
  std::optional<std::string> from;
  std::uint8_t avatar = 0;
  std::optional<std::uint32_t> person;  // left out of the JSON when absent
  bool mine = false;
  std::vector<PreviewView> previews;
  std::vector<FileView> files;
  std::string text;
  std::uint64_t ts_ms = 0;
  bool mentions_me = false;
  std::optional<ReplyView> reply;
  bool edited = false;
  bool deleted = false;
  std::vector<ReactionView> reactions;  // left out of the JSON when empty
  bool pinned = false;                  // left out of the JSON when false
  bool operator==(const ChatView&) const;
};

// The message the composer answers.
struct ReplyingView {
  std::uint64_t id = 0;
  std::string name;
  std::string snippet;
  bool operator==(const ReplyingView&) const;
};

// The message being edited.
struct EditingView {
  std::uint64_t id = 0;
  std::string text;
  bool operator==(const EditingView&) const;
};

// The latest request to scroll the chat to a message.
struct JumpView {
  std::uint64_t seq = 0;
  std::uint64_t id = 0;
  bool operator==(const JumpView&) const;
};

// One search hit; `highlights` are [start, end] byte offsets into `line.text`.
struct SearchResultView {
  std::uint32_t channel_id = 0;
  std::optional<std::uint32_t> person;  // written as null when absent
  ChatView line;
  std::vector<proto::members::Pair> highlights;
  bool operator==(const SearchResultView&) const;
};

// The current message search.
struct SearchView {
  std::uint64_t seq = 0;
  std::string query;
  std::optional<std::uint32_t> channel_id;
  std::optional<std::uint32_t> from;
  std::optional<SearchHas> has;
  std::optional<std::uint64_t> before;
  std::optional<std::uint64_t> after;
  std::vector<SearchResultView> results;
  bool more = false;
  bool loading = false;
  bool loading_more = false;
  std::optional<std::string> error;
  bool operator==(const SearchView&) const;
};

// The pinned messages of the open text channel.
struct PinsView {
  std::vector<ChatView> messages;
  std::uint64_t count = 0;  // may exceed messages.size()
  bool loaded = false;
  bool loading = false;
  bool more = false;
  std::optional<std::string> error;
  bool operator==(const PinsView&) const;
};

// One attachment being uploaded for the next message.
struct UploadView {
  std::uint64_t key = 0;
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t sent = 0;
  bool done = false;
  std::optional<std::string> error;
  bool operator==(const UploadView&) const;
};

// One download of a chat file.
struct DownloadView {
  std::uint64_t file_id = 0;
  std::uint64_t got = 0;
  std::uint64_t size = 0;
  bool done = false;
  std::optional<std::string> error;
  bool operator==(const DownloadView&) const;
};

// A noise suppressor this program cannot run, and why.
struct NsUnavailableView {
  Ns mode = Ns::Off;
  std::string reason;
  bool operator==(const NsUnavailableView&) const;
};

// Audio statistics of the running voice session.
struct StatsView {
  std::optional<std::string> ns_mode;  // "off", "light" or "strong:{dB}"
  std::optional<Aec> aec;
  std::optional<std::uint32_t> input_rate;
  std::optional<std::uint32_t> output_rate;
  std::uint64_t rx_dropped = 0;
  bool operator==(const StatsView&) const;
};

// The voice-test screen.
struct TestView {
  TestPhase phase = TestPhase::Idle;
  std::uint32_t record_secs = 0;
  float progress = 0.0f;
  float level_db = 0.0f;
  std::vector<std::string> labels;
  std::optional<std::uint64_t> best;
  std::vector<bool> robotic;
  std::optional<std::uint64_t> playing;
  std::vector<std::string> modes;  // once revealed, in the text form of StatsView::ns_mode
  std::optional<Ns> winner;
  std::optional<std::string> saved;
  std::optional<std::string> error;
  bool operator==(const TestView&) const;
};

// Our own screen share.
struct ShareView {
  ShareState state = ShareState::Off;
  std::optional<std::uint8_t> fps;
  std::optional<std::string> error;
  bool operator==(const ShareView&) const;
};

// One camera.
struct CameraDeviceView {
  std::string id;
  std::string name;
  bool built_in = false;
  bool operator==(const CameraDeviceView&) const;
};

// Our own camera.
struct CameraView {
  CameraState state = CameraState::Off;
  std::optional<std::string> device;
  std::optional<Quality> quality;
  std::optional<std::string> error;
  std::optional<std::vector<CameraDeviceView>> cameras;  // absent before the first listing
  std::optional<Permission> permission;
  bool operator==(const CameraView&) const;
};

// Notification options and pause.
struct NotificationsView {
  bool desktop = false;
  bool show_text = false;
  bool dock_badge = false;
  bool paused = false;
  std::optional<std::uint64_t> paused_until;  // Unix seconds, while a timed pause runs
  bool operator==(const NotificationsView&) const;
};

}  // namespace dovrin::view

namespace dovrin::proto::members {

// What every view record's table shares: its name is the record's type name ("ConnView"), the records
// are only written, and a float that is not finite is written as null.
template <typename V>
struct ViewTable {
  static constexpr std::string_view name = rt::type_name<V>();
  static constexpr std::string_view expecting = "a view record";
  static constexpr bool non_finite_null = true;
};

template <>
struct Table<view::ConnView> : ViewTable<view::ConnView> {
  using V = view::ConnView;
  static constexpr auto fields =
      std::tuple{always("kind", &V::kind), always("attempt", &V::attempt), always("retryInSecs", &V::retry_in_secs)};
};

template <>
struct Table<view::InviteView> : ViewTable<view::InviteView> {
  using V = view::InviteView;
  static constexpr auto fields =
      std::tuple{always("seq", &V::seq),     always("server", &V::server),          always("name", &V::name),
                 always("token", &V::token), always("serverName", &V::server_name), always("leaves", &V::leaves)};
};

template <>
struct Table<view::ChannelView> : ViewTable<view::ChannelView> {
  using V = view::ChannelView;
  static constexpr auto fields = std::tuple{always("id", &V::id),
                                            always("name", &V::name),
                                            always("echo", &V::echo),
                                            always("kind", &V::kind),
                                            always("members", &V::members),
                                            always("unread", &V::unread),
                                            always("mentions", &V::mentions),
                                            always("notify", &V::notify),
                                            always("topic", &V::topic)};
};

template <>
struct Table<view::UserView> : ViewTable<view::UserView> {
  using V = view::UserView;
  static constexpr auto fields = std::tuple{always("id", &V::id),
                                            always("name", &V::name),
                                            always("avatar", &V::avatar),
                                            always("channelId", &V::channel_id),
                                            always("speaking", &V::speaking),
                                            always("isMe", &V::is_me),
                                            always("localMuted", &V::local_muted),
                                            always("muted", &V::muted),
                                            always("deafened", &V::deafened),
                                            always("volume", &V::volume),
                                            always("sharing", &V::sharing),
                                            always("camera", &V::camera),
                                            always("cameraPaused", &V::camera_paused),
                                            always("cameraHidden", &V::camera_hidden),
                                            always("personId", &V::person_id),
                                            defaulted("avatarPhoto", &V::avatar_photo)};
};

template <>
struct Table<view::PersonView> : ViewTable<view::PersonView> {
  using V = view::PersonView;
  static constexpr auto fields =
      std::tuple{always("id", &V::id), always("name", &V::name), always("avatar", &V::avatar),
                 always("online", &V::online), defaulted("avatarPhoto", &V::avatar_photo)};
};

template <>
struct Table<view::PreviewView> : ViewTable<view::PreviewView> {
  using V = view::PreviewView;
  static constexpr auto fields =
      std::tuple{always("url", &V::url), always("title", &V::title), always("description", &V::description),
                 always("siteName", &V::site_name), always("image", &V::image)};
};

template <>
struct Table<view::FileView> : ViewTable<view::FileView> {
  using V = view::FileView;
  static constexpr auto fields =
      std::tuple{always("id", &V::id), always("name", &V::name), always("size", &V::size), always("mime", &V::mime)};
};

template <>
struct Table<view::ReplyView> : ViewTable<view::ReplyView> {
  using V = view::ReplyView;
  static constexpr auto fields =
      std::tuple{always("id", &V::id),           always("name", &V::name),       always("avatar", &V::avatar),
                 always("snippet", &V::snippet), always("deleted", &V::deleted), always("mine", &V::mine)};
};

template <>
struct Table<view::ReactionView> : ViewTable<view::ReactionView> {
  using V = view::ReactionView;
  static constexpr auto fields =
      std::tuple{always("emoji", &V::emoji), always("people", &V::people), always("mine", &V::mine)};
};

template <>
struct Table<view::ChatView> : ViewTable<view::ChatView> {
  using V = view::ChatView;
  static constexpr auto fields = std::tuple{always("id", &V::id),           always("from", &V::from),
                                            always("avatar", &V::avatar),   optional("person", &V::person),
                                            always("mine", &V::mine),       always("previews", &V::previews),
                                            always("files", &V::files),     always("text", &V::text),
                                            always("tsMs", &V::ts_ms),      always("mentionsMe", &V::mentions_me),
                                            always("reply", &V::reply),     always("edited", &V::edited),
                                            always("deleted", &V::deleted), defaulted("reactions", &V::reactions),
                                            defaulted("pinned", &V::pinned)};
};

template <>
struct Table<view::ReplyingView> : ViewTable<view::ReplyingView> {
  using V = view::ReplyingView;
  static constexpr auto fields =
      std::tuple{always("id", &V::id), always("name", &V::name), always("snippet", &V::snippet)};
};

template <>
struct Table<view::EditingView> : ViewTable<view::EditingView> {
  using V = view::EditingView;
  static constexpr auto fields = std::tuple{always("id", &V::id), always("text", &V::text)};
};

template <>
struct Table<view::JumpView> : ViewTable<view::JumpView> {
  using V = view::JumpView;
  static constexpr auto fields = std::tuple{always("seq", &V::seq), always("id", &V::id)};
};

template <>
struct Table<view::SearchResultView> : ViewTable<view::SearchResultView> {
  using V = view::SearchResultView;
  static constexpr auto fields = std::tuple{always("channelId", &V::channel_id), always("person", &V::person),
                                            always("line", &V::line), always("highlights", &V::highlights)};
};

template <>
struct Table<view::SearchView> : ViewTable<view::SearchView> {
  using V = view::SearchView;
  static constexpr auto fields = std::tuple{always("seq", &V::seq),
                                            always("query", &V::query),
                                            always("channelId", &V::channel_id),
                                            always("from", &V::from),
                                            always("has", &V::has),
                                            always("before", &V::before),
                                            always("after", &V::after),
                                            always("results", &V::results),
                                            always("more", &V::more),
                                            always("loading", &V::loading),
                                            always("loadingMore", &V::loading_more),
                                            always("error", &V::error)};
};

template <>
struct Table<view::PinsView> : ViewTable<view::PinsView> {
  using V = view::PinsView;
  static constexpr auto fields =
      std::tuple{always("messages", &V::messages), always("count", &V::count), always("loaded", &V::loaded),
                 always("loading", &V::loading),   always("more", &V::more),   always("error", &V::error)};
};

template <>
struct Table<view::UploadView> : ViewTable<view::UploadView> {
  using V = view::UploadView;
  static constexpr auto fields =
      std::tuple{always("key", &V::key),   always("name", &V::name), always("size", &V::size),
                 always("sent", &V::sent), always("done", &V::done), always("error", &V::error)};
};

template <>
struct Table<view::DownloadView> : ViewTable<view::DownloadView> {
  using V = view::DownloadView;
  static constexpr auto fields =
      std::tuple{always("fileId", &V::file_id), always("got", &V::got), always("size", &V::size),
                 always("done", &V::done), always("error", &V::error)};
};

template <>
struct Table<view::NsUnavailableView> : ViewTable<view::NsUnavailableView> {
  using V = view::NsUnavailableView;
  static constexpr auto fields = std::tuple{always("mode", &V::mode), always("reason", &V::reason)};
};

template <>
struct Table<view::StatsView> : ViewTable<view::StatsView> {
  using V = view::StatsView;
  static constexpr auto fields =
      std::tuple{always("nsMode", &V::ns_mode), always("aec", &V::aec), always("inputRate", &V::input_rate),
                 always("outputRate", &V::output_rate), always("rxDropped", &V::rx_dropped)};
};

template <>
struct Table<view::TestView> : ViewTable<view::TestView> {
  using V = view::TestView;
  static constexpr auto fields = std::tuple{always("phase", &V::phase),       always("recordSecs", &V::record_secs),
                                            always("progress", &V::progress), always("levelDb", &V::level_db),
                                            always("labels", &V::labels),     always("best", &V::best),
                                            always("robotic", &V::robotic),   always("playing", &V::playing),
                                            always("modes", &V::modes),       always("winner", &V::winner),
                                            always("saved", &V::saved),       always("error", &V::error)};
};

template <>
struct Table<view::ShareView> : ViewTable<view::ShareView> {
  using V = view::ShareView;
  static constexpr auto fields =
      std::tuple{always("state", &V::state), always("fps", &V::fps), always("error", &V::error)};
};

template <>
struct Table<view::CameraDeviceView> : ViewTable<view::CameraDeviceView> {
  using V = view::CameraDeviceView;
  static constexpr auto fields =
      std::tuple{always("id", &V::id), always("name", &V::name), always("builtIn", &V::built_in)};
};

template <>
struct Table<view::CameraView> : ViewTable<view::CameraView> {
  using V = view::CameraView;
  static constexpr auto fields =
      std::tuple{always("state", &V::state), always("device", &V::device),   always("quality", &V::quality),
                 always("error", &V::error), always("cameras", &V::cameras), always("permission", &V::permission)};
};

template <>
struct Table<view::NotificationsView> : ViewTable<view::NotificationsView> {
  using V = view::NotificationsView;
  static constexpr auto fields =
      std::tuple{always("desktop", &V::desktop), always("showText", &V::show_text), always("dockBadge", &V::dock_badge),
                 always("paused", &V::paused), always("pausedUntil", &V::paused_until)};
};

}  // namespace dovrin::proto::members

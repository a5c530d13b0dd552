#pragma once
// `ServerMsg`: a control message from the server, one of 39 kinds in declaration order. Each kind is a
// plain value in namespace `control::server` with a member table (proto/members.h); the kind's name is
// the value of the line's member "type". `server::ReadState` is the one kind whose members are those of
// a record: it wraps a `control::ReadState`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "proto/enums.h"
#include "proto/kind_names.h"
#include "proto/members.h"
#include "proto/records.h"

namespace dovrin::proto::control::server {

// The server accepts the connection: the client's own user, its session id (the `id` of every media
// datagram it sends), the media port, every channel and user, its person and the server's name.
struct Welcome {
  std::uint32_t user_id = 0;
  std::uint32_t session_id = 0;
  std::uint16_t udp_port = 0;
  std::vector<ChannelInfo> channels;
  std::vector<UserInfo> users;
  std::optional<std::uint32_t> person_id;
  std::string server_name;

  bool operator==(const Welcome&) const = default;
};

// A user connected to the server.
struct UserJoined {
  UserInfo user;

  bool operator==(const UserJoined&) const = default;
};

// A user disconnected from the server.
struct UserLeft {
  std::uint32_t user_id = 0;

  bool operator==(const UserLeft&) const = default;
};

// A user's voice channel changed (none: it left its channel); also sent for the client's own user.
struct UserMoved {
  std::uint32_t user_id = 0;
  std::optional<std::uint32_t> channel_id;

  bool operator==(const UserMoved&) const = default;
};

// The answer to `Ping`, with its nonce unchanged.
struct Pong {
  std::uint32_t nonce = 0;

  bool operator==(const Pong&) const = default;
};

// A refusal or failure notice for the user; in place of `Welcome` it refuses the connection.
struct Error {
  std::string message;

  bool operator==(const Error&) const = default;
};

// A chat message was posted (`id` 0 stands for no id).
struct Chat {
  std::uint64_t id = 0;
  std::uint32_t from = 0;
  std::uint32_t channel_id = 0;
  std::string text;
  std::uint64_t ts_ms = 0;
  std::vector<FileInfo> files;
  std::vector<std::uint32_t> mentions;
  bool mentions_all = false;
  std::optional<ReplyRef> reply;

  bool operator==(const Chat&) const = default;
};

// The server refused a chat request: the first true flag of pin, react, edit, history names it; none is a
// chat message.
struct ChatRejected {
  std::string message;
  bool history = false;
  bool edit = false;
  bool react = false;
  bool pin = false;

  bool operator==(const ChatRejected&) const = default;
};

// A user now shows another built-in avatar.
struct AvatarChanged {
  std::uint32_t user_id = 0;
  std::uint8_t avatar = 0;

  bool operator==(const AvatarChanged&) const = default;
};

// A page of stored messages, oldest first; `around`, then `after`, then `before` tell the page asked for.
struct ChatHistory {
  std::uint32_t channel_id = 0;
  std::vector<ChatEntry> messages;
  bool more = false;
  bool newer = false;
  std::optional<std::uint64_t> around;
  std::optional<std::uint64_t> before;
  std::optional<std::uint64_t> after;

  bool operator==(const ChatHistory&) const = default;
};

// A preview for a link in a message posted earlier.
struct LinkPreview {
  std::uint32_t channel_id = 0;
  std::uint64_t message_id = 0;
  Preview preview;

  bool operator==(const LinkPreview&) const = default;
};

// A user shares a screen at `fps` frames per second (for the own user: the share was accepted).
struct ShareStarted {
  std::uint32_t user_id = 0;
  std::uint8_t fps = 0;

  bool operator==(const ShareStarted&) const = default;
};

// A user's screen share ended.
struct ShareStopped {
  std::uint32_t user_id = 0;

  bool operator==(const ShareStopped&) const = default;
};

// The server refused this client's `StartShare`.
struct ShareRejected {
  std::string message;

  bool operator==(const ShareRejected&) const = default;
};

// The server refused this client's `Watch`.
struct WatchRejected {
  std::string message;

  bool operator==(const WatchRejected&) const = default;
};

// This client's outgoing `stream` needs a key frame.
struct KeyframeNeeded {
  Stream stream = Stream::Screen;

  bool operator==(const KeyframeNeeded&) const = default;
};

// Fragments of a sent frame to send again, in the order and with the repeats of the line.
struct ResendFragments {
  std::uint16_t frame = 0;
  std::vector<std::uint16_t> frags;
  Stream stream = Stream::Screen;

  bool operator==(const ResendFragments&) const = default;
};

// The complete new channel list.
struct ChannelsChanged {
  std::vector<ChannelInfo> channels;

  bool operator==(const ChannelsChanged&) const = default;
};

// A user's camera is on at `quality` (for the own user: the camera was accepted).
struct CameraStarted {
  std::uint32_t user_id = 0;
  Quality quality = Quality::Sd;

  bool operator==(const CameraStarted&) const = default;
};

// A user's camera is off.
struct CameraStopped {
  std::uint32_t user_id = 0;

  bool operator==(const CameraStopped&) const = default;
};

// The server refused this client's `CameraOn`.
struct CameraRejected {
  std::string message;

  bool operator==(const CameraRejected&) const = default;
};

// The server no longer forwards this user's camera to this client.
struct CameraPaused {
  std::uint32_t user_id = 0;

  bool operator==(const CameraPaused&) const = default;
};

// The server forwards this user's camera again.
struct CameraResumed {
  std::uint32_t user_id = 0;

  bool operator==(const CameraResumed&) const = default;
};

// Every frame of this client's outgoing `stream` up to `frame` (in wrapping order) is acknowledged.
struct FramesAcked {
  Stream stream = Stream::Screen;
  std::uint16_t frame = 0;

  bool operator==(const FramesAcked&) const = default;
};

// The complete list of people with their online flags.
struct People {
  std::vector<PersonInfo> people;

  bool operator==(const People&) const = default;
};

// Repair this client's outgoing `stream` from an acknowledged long-term reference frame (else a key
// frame).
struct LtrRefreshNeeded {
  Stream stream = Stream::Screen;

  bool operator==(const LtrRefreshNeeded&) const = default;
};

// The read state of several channels.
struct ReadStates {
  std::vector<ReadState> states;

  bool operator==(const ReadStates&) const = default;
};

// The read state of one channel changed: the members of one ReadState record.
struct ReadState {
  control::ReadState state;

  bool operator==(const ReadState&) const = default;
};

// The user's notification level for each channel that has one.
struct NotifyPrefs {
  std::vector<NotifyPref> prefs;

  bool operator==(const NotifyPrefs&) const = default;
};

// A message's text was replaced.
struct ChatEdited {
  std::uint32_t channel_id = 0;
  std::uint64_t message_id = 0;
  std::string text;
  std::uint64_t edited_ts = 0;
  std::vector<std::uint32_t> mentions;
  bool mentions_all = false;

  bool operator==(const ChatEdited&) const = default;
};

// A message was deleted; it stays in the chat as a deleted line.
struct ChatDeleted {
  std::uint32_t channel_id = 0;
  std::uint64_t message_id = 0;

  bool operator==(const ChatDeleted&) const = default;
};

// A person gave (`on`) or took back a reaction.
struct ReactionChanged {
  std::uint32_t channel_id = 0;
  std::uint64_t message_id = 0;
  std::string emoji;
  std::uint32_t person = 0;
  bool on = false;

  bool operator==(const ReactionChanged&) const = default;
};

// One page of hits for a `Search`; `error` is set when the server refused it.
struct SearchResults {
  std::string query;
  std::optional<std::uint64_t> page_before;
  std::vector<SearchHit> results;
  bool more = false;
  std::optional<std::string> error;

  bool operator==(const SearchResults&) const = default;
};

// Someone started typing in a text channel.
struct TypingStarted {
  std::uint32_t channel_id = 0;
  std::uint32_t person = 0;

  bool operator==(const TypingStarted&) const = default;
};

// The server's display name changed.
struct ServerRenamed {
  std::string name;

  bool operator==(const ServerRenamed&) const = default;
};

// A user changed their own mute or deafen flag.
struct UserVoiceState {
  std::uint32_t user_id = 0;
  bool muted = false;
  bool deafened = false;

  bool operator==(const UserVoiceState&) const = default;
};

// A user's avatar photo changed (an empty hash: no photo).
struct AvatarPhotoChanged {
  std::uint32_t user_id = 0;
  std::string hash;

  bool operator==(const AvatarPhotoChanged&) const = default;
};

// A message was pinned or unpinned.
struct MessagePinned {
  std::uint32_t channel_id = 0;
  std::uint64_t message_id = 0;
  bool pinned = false;
  std::uint32_t by = 0;

  bool operator==(const MessagePinned&) const = default;
};

// The pinned messages of one channel, the answer to `LoadPins`.
struct Pins {
  std::uint32_t channel_id = 0;
  std::vector<ChatEntry> messages;
  bool more = false;
  std::optional<std::string> error;

  bool operator==(const Pins&) const = default;
};

}  // namespace dovrin::proto::control::server

namespace dovrin::proto::control {

using ServerMsg =
    std::variant<server::Welcome, server::UserJoined, server::UserLeft, server::UserMoved, server::Pong, server::Error,
                 server::Chat, server::ChatRejected, server::AvatarChanged, server::ChatHistory, server::LinkPreview,
                 server::ShareStarted, server::ShareStopped, server::ShareRejected, server::WatchRejected,
                 server::KeyframeNeeded, server::ResendFragments, server::ChannelsChanged, server::CameraStarted,
                 server::CameraStopped, server::CameraRejected, server::CameraPaused, server::CameraResumed,
                 server::FramesAcked, server::People, server::LtrRefreshNeeded, server::ReadStates, server::ReadState,
                 server::NotifyPrefs, server::ChatEdited, server::ChatDeleted, server::ReactionChanged,
                 server::SearchResults, server::TypingStarted, server::ServerRenamed, server::UserVoiceState,
                 server::AvatarPhotoChanged, server::MessagePinned, server::Pins>;

}  // namespace dovrin::proto::control

namespace dovrin::proto {

template <>
struct members::Table<control::server::Welcome> : members::KindNamesOf<"ServerMsg", control::server::Welcome> {
  static constexpr auto fields = std::tuple{
      members::required("user_id", &control::server::Welcome::user_id),
      members::required("session_id", &control::server::Welcome::session_id),
      members::required("udp_port", &control::server::Welcome::udp_port),
      members::required("channels", &control::server::Welcome::channels),
      members::required("users", &control::server::Welcome::users),
      members::optional_defaulted("person_id", &control::server::Welcome::person_id),
      members::defaulted("server_name", &control::server::Welcome::server_name),
  };
};

template <>
struct members::Table<control::server::UserJoined> : members::KindNamesOf<"ServerMsg", control::server::UserJoined> {
  static constexpr auto fields = std::tuple{
      members::required("user", &control::server::UserJoined::user),
  };
};

template <>
struct members::Table<control::server::UserLeft> : members::KindNamesOf<"ServerMsg", control::server::UserLeft> {
  static constexpr auto fields = std::tuple{
      members::required("user_id", &control::server::UserLeft::user_id),
  };
};

template <>
struct members::Table<control::server::UserMoved> : members::KindNamesOf<"ServerMsg", control::server::UserMoved> {
  static constexpr auto fields = std::tuple{
      members::required("user_id", &control::server::UserMoved::user_id),
      members::optional("channel_id", &control::server::UserMoved::channel_id),
  };
};

template <>
struct members::Table<control::server::Pong> : members::KindNamesOf<"ServerMsg", control::server::Pong> {
  static constexpr auto fields = std::tuple{
      members::required("nonce", &control::server::Pong::nonce),
  };
};

template <>
struct members::Table<control::server::Error> : members::KindNamesOf<"ServerMsg", control::server::Error> {
  static constexpr auto fields = std::tuple{
      members::required("message", &control::server::Error::message),
  };
};

template <>
struct members::Table<control::server::Chat> : members::KindNamesOf<"ServerMsg", control::server::Chat> {
  static constexpr auto fields = std::tuple{
      members::defaulted("id", &control::server::Chat::id),
      members::required("from", &control::server::Chat::from),
      members::required("channel_id", &control::server::Chat::channel_id),
      members::required("text", &control::server::Chat::text),
      members::required("ts_ms", &control::server::Chat::ts_ms),
      members::defaulted("files", &control::server::Chat::files),
      members::defaulted("mentions", &control::server::Chat::mentions),
      members::defaulted("mentions_all", &control::server::Chat::mentions_all),
      members::optional_defaulted("reply", &control::server::Chat::reply),
  };
};

template <>
struct members::Table<control::server::ChatRejected>
    : members::KindNamesOf<"ServerMsg", control::server::ChatRejected> {
  static constexpr auto fields = std::tuple{
      members::required("message", &control::server::ChatRejected::message),
      members::defaulted("history", &control::server::ChatRejected::history),
      members::defaulted("edit", &control::server::ChatRejected::edit),
      members::defaulted("react", &control::server::ChatRejected::react),
      members::defaulted("pin", &control::server::ChatRejected::pin),
  };
};

template <>
struct members::Table<control::server::AvatarChanged>
    : members::KindNamesOf<"ServerMsg", control::server::AvatarChanged> {
  static constexpr auto fields = std::tuple{
      members::required("user_id", &control::server::AvatarChanged::user_id),
      members::required("avatar", &control::server::AvatarChanged::avatar),
  };
};

template <>
struct members::Table<control::server::ChatHistory> : members::KindNamesOf<"ServerMsg", control::server::ChatHistory> {
  static constexpr auto fields = std::tuple{
      members::required("channel_id", &control::server::ChatHistory::channel_id),
      members::required("messages", &control::server::ChatHistory::messages),
      members::required("more", &control::server::ChatHistory::more),
      members::defaulted("newer", &control::server::ChatHistory::newer),
      members::optional_defaulted("around", &control::server::ChatHistory::around),
      members::optional_defaulted("before", &control::server::ChatHistory::before),
      members::optional_defaulted("after", &control::server::ChatHistory::after),
  };
};

template <>
struct members::Table<control::server::LinkPreview> : members::KindNamesOf<"ServerMsg", control::server::LinkPreview> {
  static constexpr auto fields = std::tuple{
      members::required("channel_id", &control::server::LinkPreview::channel_id),
      members::required("message_id", &control::server::LinkPreview::message_id),
      members::required("preview", &control::server::LinkPreview::preview),
  };
};

template <>
struct members::Table<control::server::ShareStarted>
    : members::KindNamesOf<"ServerMsg", control::server::ShareStarted> {
  static constexpr auto fields = std::tuple{
      members::required("user_id", &control::server::ShareStarted::user_id),
      members::required("fps", &control::server::ShareStarted::fps),
  };
};

template <>
struct members::Table<control::server::ShareStopped>
    : members::KindNamesOf<"ServerMsg", control::server::ShareStopped> {
  static constexpr auto fields = std::tuple{
      members::required("user_id", &control::server::ShareStopped::user_id),
  };
};

template <>
struct members::Table<control::server::ShareRejected>
    : members::KindNamesOf<"ServerMsg", control::server::ShareRejected> {
  static constexpr auto fields = std::tuple{
      members::required("message", &control::server::ShareRejected::message),
  };
};

template <>
struct members::Table<control::server::WatchRejected>
    : members::KindNamesOf<"ServerMsg", control::server::WatchRejected> {
  static constexpr auto fields = std::tuple{
      members::required("message", &control::server::WatchRejected::message),
  };
};

template <>
struct members::Table<control::server::KeyframeNeeded>
    : members::KindNamesOf<"ServerMsg", control::server::KeyframeNeeded> {
  static constexpr auto fields = std::tuple{
      members::defaulted("stream", &control::server::KeyframeNeeded::stream),
  };
};

template <>
struct members::Table<control::server::ResendFragments>
    : members::KindNamesOf<"ServerMsg", control::server::ResendFragments> {
  static constexpr auto fields = std::tuple{
      members::required("frame", &control::server::ResendFragments::frame),
      members::required("frags", &control::server::ResendFragments::frags),
      members::defaulted("stream", &control::server::ResendFragments::stream),
  };
};

template <>
struct members::Table<control::server::ChannelsChanged>
    : members::KindNamesOf<"ServerMsg", control::server::ChannelsChanged> {
  static constexpr auto fields = std::tuple{
      members::required("channels", &control::server::ChannelsChanged::channels),
  };
};

template <>
struct members::Table<control::server::CameraStarted>
    : members::KindNamesOf<"ServerMsg", control::server::CameraStarted> {
  static constexpr auto fields = std::tuple{
      members::required("user_id", &control::server::CameraStarted::user_id),
      members::required("quality", &control::server::CameraStarted::quality),
  };
};

template <>
struct members::Table<control::server::CameraStopped>
    : members::KindNamesOf<"ServerMsg", control::server::CameraStopped> {
  static constexpr auto fields = std::tuple{
      members::required("user_id", &control::server::CameraStopped::user_id),
  };
};

template <>
struct members::Table<control::server::CameraRejected>
    : members::KindNamesOf<"ServerMsg", control::server::CameraRejected> {
  static constexpr auto fields = std::tuple{
      members::required("message", &control::server::CameraRejected::message),
  };
};

template <>
struct members::Table<control::server::CameraPaused>
    : members::KindNamesOf<"ServerMsg", control::server::CameraPaused> {
  static constexpr auto fields = std::tuple{
      members::required("user_id", &control::server::CameraPaused::user_id),
  };
};

template <>
struct members::Table<control::server::CameraResumed>
    : members::KindNamesOf<"ServerMsg", control::server::CameraResumed> {
  static constexpr auto fields = std::tuple{
      members::required("user_id", &control::server::CameraResumed::user_id),
  };
};

template <>
struct members::Table<control::server::FramesAcked> : members::KindNamesOf<"ServerMsg", control::server::FramesAcked> {
  static constexpr auto fields = std::tuple{
      members::defaulted("stream", &control::server::FramesAcked::stream),
      members::required("frame", &control::server::FramesAcked::frame),
  };
};

template <>
struct members::Table<control::server::People> : members::KindNamesOf<"ServerMsg", control::server::People> {
  static constexpr auto fields = std::tuple{
      members::required("people", &control::server::People::people),
  };
};

template <>
struct members::Table<control::server::LtrRefreshNeeded>
    : members::KindNamesOf<"ServerMsg", control::server::LtrRefreshNeeded> {
  static constexpr auto fields = std::tuple{
      members::defaulted("stream", &control::server::LtrRefreshNeeded::stream),
  };
};

template <>
struct members::Table<control::server::ReadStates> : members::KindNamesOf<"ServerMsg", control::server::ReadStates> {
  static constexpr auto fields = std::tuple{
      members::required("states", &control::server::ReadStates::states),
  };
};

template <>
struct members::Table<control::server::NotifyPrefs> : members::KindNamesOf<"ServerMsg", control::server::NotifyPrefs> {
  static constexpr auto fields = std::tuple{
      members::required("prefs", &control::server::NotifyPrefs::prefs),
  };
};

template <>
struct members::Table<control::server::ChatEdited> : members::KindNamesOf<"ServerMsg", control::server::ChatEdited> {
  static constexpr auto fields = std::tuple{
      members::required("channel_id", &control::server::ChatEdited::channel_id),
      members::required("message_id", &control::server::ChatEdited::message_id),
      members::required("text", &control::server::ChatEdited::text),
      members::required("edited_ts", &control::server::ChatEdited::edited_ts),
      members::defaulted("mentions", &control::server::ChatEdited::mentions),
      members::defaulted("mentions_all", &control::server::ChatEdited::mentions_all),
  };
};

template <>
struct members::Table<control::server::ChatDeleted> : members::KindNamesOf<"ServerMsg", control::server::ChatDeleted> {
  static constexpr auto fields = std::tuple{
      members::required("channel_id", &control::server::ChatDeleted::channel_id),
      members::required("message_id", &control::server::ChatDeleted::message_id),
  };
};

template <>
struct members::Table<control::server::ReactionChanged>
    : members::KindNamesOf<"ServerMsg", control::server::ReactionChanged> {
  static constexpr auto fields = std::tuple{
      members::required("channel_id", &control::server::ReactionChanged::channel_id),
      members::required("message_id", &control::server::ReactionChanged::message_id),
      members::required("emoji", &control::server::ReactionChanged::emoji),
      members::required("person", &control::server::ReactionChanged::person),
      members::required("on", &control::server::ReactionChanged::on),
  };
};

template <>
struct members::Table<control::server::SearchResults>
    : members::KindNamesOf<"ServerMsg", control::server::SearchResults> {
  static constexpr auto fields = std::tuple{
      members::required("query", &control::server::SearchResults::query),
      members::optional_defaulted("page_before", &control::server::SearchResults::page_before),
      members::defaulted("results", &control::server::SearchResults::results),
      members::defaulted("more", &control::server::SearchResults::more),
      members::optional_defaulted("error", &control::server::SearchResults::error),
  };
};

template <>
struct members::Table<control::server::TypingStarted>
    : members::KindNamesOf<"ServerMsg", control::server::TypingStarted> {
  static constexpr auto fields = std::tuple{
      members::required("channel_id", &control::server::TypingStarted::channel_id),
      members::required("person", &control::server::TypingStarted::person),
  };
};

template <>
struct members::Table<control::server::ServerRenamed>
    : members::KindNamesOf<"ServerMsg", control::server::ServerRenamed> {
  static constexpr auto fields = std::tuple{
      members::required("name", &control::server::ServerRenamed::name),
  };
};

template <>
struct members::Table<control::server::UserVoiceState>
    : members::KindNamesOf<"ServerMsg", control::server::UserVoiceState> {
  static constexpr auto fields = std::tuple{
      members::required("user_id", &control::server::UserVoiceState::user_id),
      members::required("muted", &control::server::UserVoiceState::muted),
      members::required("deafened", &control::server::UserVoiceState::deafened),
  };
};

template <>
struct members::Table<control::server::AvatarPhotoChanged>
    : members::KindNamesOf<"ServerMsg", control::server::AvatarPhotoChanged> {
  static constexpr auto fields = std::tuple{
      members::required("user_id", &control::server::AvatarPhotoChanged::user_id),
      members::required("hash", &control::server::AvatarPhotoChanged::hash),
  };
};

template <>
struct members::Table<control::server::MessagePinned>
    : members::KindNamesOf<"ServerMsg", control::server::MessagePinned> {
  static constexpr auto fields = std::tuple{
      members::required("channel_id", &control::server::MessagePinned::channel_id),
      members::required("message_id", &control::server::MessagePinned::message_id),
      members::required("pinned", &control::server::MessagePinned::pinned),
      members::required("by", &control::server::MessagePinned::by),
  };
};

template <>
struct members::Table<control::server::Pins> : members::KindNamesOf<"ServerMsg", control::server::Pins> {
  static constexpr auto fields = std::tuple{
      members::required("channel_id", &control::server::Pins::channel_id),
      members::required("messages", &control::server::Pins::messages),
      members::defaulted("more", &control::server::Pins::more),
      members::optional_defaulted("error", &control::server::Pins::error),
  };
};

// The kind `ReadState` reads, writes and renders through the record it wraps: its texts name the record
// ("struct ReadState with 4 elements") and it renders as ReadState(ReadState { ... }).
template <>
struct members::KindBody<control::server::ReadState> {
  static constexpr std::string_view name = "ReadState";
  static Result read_object(std::vector<json::Member>& m, control::server::ReadState& out) {
    return members::read_object(m, out.state);
  }
  static Result read_array(std::vector<json::Value>& items, control::server::ReadState& out) {
    return members::read_array(items, out.state);
  }
  static void write(json::Writer& w, const control::server::ReadState& k, Form form) {
    write_record(w, k.state, form, name);
  }
  static void render(std::string& out, const control::server::ReadState& k) {
    out += "ReadState(";
    render_record(out, k.state);
    out += ")";
  }
};

}  // namespace dovrin::proto

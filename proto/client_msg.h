#pragma once
// `ClientMsg`: a control message from the client to the server, one of 33 kinds in declaration order.
// Each kind is a plain value in namespace `control::client` with a member table (proto/members.h).
// The writer leaves out optional members that are none, `ChatSend.files` when empty, and the `stream`
// of the video feedback kinds when it is `Screen`; every other member is always written.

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

namespace dovrin::proto::control {

// The protocol version this client speaks; `Hello.version` carries it.
inline constexpr std::uint8_t protocol_version = 12;

}  // namespace dovrin::proto::control

namespace dovrin::proto::control::client {

// The first line of every connection: protocol version (`protocol_version`), access token and display
// name.
struct Hello {
  std::uint8_t version = 0;
  std::string token;
  std::string name;

  bool operator==(const Hello&) const = default;
};

// Join a voice channel, leaving the current one.
struct JoinChannel {
  std::uint32_t channel_id = 0;

  bool operator==(const JoinChannel&) const = default;
};

// Leave the voice channel the user is in.
struct LeaveChannel {
  bool operator==(const LeaveChannel&) const = default;
};

// The control keep-alive; the server echoes `nonce` in `Pong`.
struct Ping {
  std::uint32_t nonce = 0;

  bool operator==(const Ping&) const = default;
};

// Post a chat message; no `channel_id` posts in the chat of the user's voice channel.
struct ChatSend {
  std::optional<std::uint32_t> channel_id;
  std::string text;
  std::vector<std::uint64_t> files;
  std::optional<std::uint64_t> reply_to;

  bool operator==(const ChatSend&) const = default;
};

// Choose a built-in avatar.
struct SetAvatar {
  std::uint8_t avatar = 0;

  bool operator==(const SetAvatar&) const = default;
};

// Load up to `limit` messages older than `before_id`.
struct ChatHistoryRequest {
  std::uint32_t channel_id = 0;
  std::uint64_t before_id = 0;
  std::uint32_t limit = 0;

  bool operator==(const ChatHistoryRequest&) const = default;
};

// Start sharing the screen at `fps` frames per second.
struct StartShare {
  std::uint8_t fps = 0;

  bool operator==(const StartShare&) const = default;
};

// Stop sharing the screen.
struct StopShare {
  bool operator==(const StopShare&) const = default;
};

// Start receiving a user's screen share.
struct Watch {
  std::uint32_t user_id = 0;

  bool operator==(const Watch&) const = default;
};

// Stop watching the screen share being watched.
struct Unwatch {
  bool operator==(const Unwatch&) const = default;
};

// Ask the sender of a video stream for a key frame.
struct KeyframeRequest {
  std::uint32_t user_id = 0;
  Stream stream = Stream::Screen;

  bool operator==(const KeyframeRequest&) const = default;
};

// Report fragments of a received frame that did not arrive (an empty list is written as []).
struct VideoNack {
  std::uint32_t user_id = 0;
  std::uint16_t frame = 0;
  std::vector<std::uint16_t> frags;
  Stream stream = Stream::Screen;

  bool operator==(const VideoNack&) const = default;
};

// Turn the user's camera on at `quality`.
struct CameraOn {
  Quality quality = Quality::Sd;

  bool operator==(const CameraOn&) const = default;
};

// Turn the user's camera off.
struct CameraOff {
  bool operator==(const CameraOff&) const = default;
};

// Stop receiving a user's camera.
struct HideCamera {
  std::uint32_t user_id = 0;

  bool operator==(const HideCamera&) const = default;
};

// Start receiving a user's camera again.
struct ShowCamera {
  std::uint32_t user_id = 0;

  bool operator==(const ShowCamera&) const = default;
};

// Acknowledge a frame of a received video stream.
struct VideoAck {
  std::uint32_t user_id = 0;
  std::uint16_t frame = 0;
  Stream stream = Stream::Screen;

  bool operator==(const VideoAck&) const = default;
};

// Ask the sender of a camera stream to refresh its long-term reference frame.
struct LtrRefreshRequest {
  std::uint32_t user_id = 0;
  Stream stream = Stream::Screen;

  bool operator==(const LtrRefreshRequest&) const = default;
};

// Tell the server which text channel the user has opened.
struct OpenChannel {
  std::uint32_t channel_id = 0;

  bool operator==(const OpenChannel&) const = default;
};

// The newest message the user has read.
struct MarkRead {
  std::uint32_t channel_id = 0;
  std::uint64_t message_id = 0;

  bool operator==(const MarkRead&) const = default;
};

// The message from which on the channel counts as unread again.
struct MarkUnread {
  std::uint32_t channel_id = 0;
  std::uint64_t message_id = 0;

  bool operator==(const MarkUnread&) const = default;
};

// Load the history around a message (a jump to it).
struct ChatHistoryAround {
  std::uint32_t channel_id = 0;
  std::uint64_t message_id = 0;

  bool operator==(const ChatHistoryAround&) const = default;
};

// Load messages newer than `after_id`.
struct ChatHistoryNewer {
  std::uint32_t channel_id = 0;
  std::uint64_t after_id = 0;

  bool operator==(const ChatHistoryNewer&) const = default;
};

// Set a channel's notification level.
struct SetNotify {
  std::uint32_t channel_id = 0;
  NotifyLevel level = NotifyLevel::All;

  bool operator==(const SetNotify&) const = default;
};

// Replace the text of one of the user's messages.
struct ChatEdit {
  std::uint32_t channel_id = 0;
  std::uint64_t message_id = 0;
  std::string text;

  bool operator==(const ChatEdit&) const = default;
};

// Delete one of the user's messages.
struct ChatDelete {
  std::uint32_t channel_id = 0;
  std::uint64_t message_id = 0;

  bool operator==(const ChatDelete&) const = default;
};

// Add (`on`) or remove the user's reaction on a message.
struct React {
  std::uint32_t channel_id = 0;
  std::uint64_t message_id = 0;
  std::string emoji;
  bool on = false;

  bool operator==(const React&) const = default;
};

// Search the server's messages; every filter left none is left out of the line.
struct Search {
  std::string query;
  std::optional<std::uint32_t> channel_id;
  std::optional<std::uint32_t> from;
  std::optional<SearchHas> has;
  std::optional<std::uint64_t> before;
  std::optional<std::uint64_t> after;
  std::optional<std::uint64_t> page_before;

  bool operator==(const Search&) const = default;
};

// The user is typing in a text channel.
struct Typing {
  std::uint32_t channel_id = 0;

  bool operator==(const Typing&) const = default;
};

// The user's own microphone and sound state.
struct SetVoiceState {
  bool muted = false;
  bool deafened = false;

  bool operator==(const SetVoiceState&) const = default;
};

// Pin or unpin a message.
struct PinMessage {
  std::uint32_t channel_id = 0;
  std::uint64_t message_id = 0;
  bool pinned = false;

  bool operator==(const PinMessage&) const = default;
};

// Ask for a channel's pinned messages.
struct LoadPins {
  std::uint32_t channel_id = 0;

  bool operator==(const LoadPins&) const = default;
};

}  // namespace dovrin::proto::control::client

namespace dovrin::proto::control {

using ClientMsg =
    std::variant<client::Hello, client::JoinChannel, client::LeaveChannel, client::Ping, client::ChatSend,
                 client::SetAvatar, client::ChatHistoryRequest, client::StartShare, client::StopShare, client::Watch,
                 client::Unwatch, client::KeyframeRequest, client::VideoNack, client::CameraOn, client::CameraOff,
                 client::HideCamera, client::ShowCamera, client::VideoAck, client::LtrRefreshRequest,
                 client::OpenChannel, client::MarkRead, client::MarkUnread, client::ChatHistoryAround,
                 client::ChatHistoryNewer, client::SetNotify, client::ChatEdit, client::ChatDelete, client::React,
                 client::Search, client::Typing, client::SetVoiceState, client::PinMessage, client::LoadPins>;

}  // namespace dovrin::proto::control

namespace dovrin::proto {

template <>
struct members::Table<control::client::Hello> : members::KindNamesOf<"ClientMsg", control::client::Hello> {
  static constexpr auto fields = std::tuple{
      members::required("version", &control::client::Hello::version),
      members::required("token", &control::client::Hello::token),
      members::required("name", &control::client::Hello::name),
  };
};

template <>
struct members::Table<control::client::JoinChannel> : members::KindNamesOf<"ClientMsg", control::client::JoinChannel> {
  static constexpr auto fields = std::tuple{
      members::required("channel_id", &control::client::JoinChannel::channel_id),
  };
};

template <>
struct members::Table<control::client::LeaveChannel>
    : members::KindNamesOf<"ClientMsg", control::client::LeaveChannel> {
  static constexpr std::tuple<> fields{};
};

template <>
struct members::Table<control::client::Ping> : members::KindNamesOf<"ClientMsg", control::client::Ping> {
  static constexpr auto fields = std::tuple{
      members::required("nonce", &control::client::Ping::nonce),
  };
};

template <>
struct members::Table<control::client::ChatSend> : members::KindNamesOf<"ClientMsg", control::client::ChatSend> {
  static constexpr auto fields = std::tuple{
      members::optional("channel_id", &control::client::ChatSend::channel_id),
      members::required("text", &control::client::ChatSend::text),
      members::defaulted("files", &control::client::ChatSend::files),
      members::optional("reply_to", &control::client::ChatSend::reply_to),
  };
};

template <>
struct members::Table<control::client::SetAvatar> : members::KindNamesOf<"ClientMsg", control::client::SetAvatar> {
  static constexpr auto fields = std::tuple{
      members::required("avatar", &control::client::SetAvatar::avatar),
  };
};

template <>
struct members::Table<control::client::ChatHistoryRequest>
    : members::KindNamesOf<"ClientMsg", control::client::ChatHistoryRequest> {
  static constexpr auto fields = std::tuple{
      members::required("channel_id", &control::client::ChatHistoryRequest::channel_id),
      members::required("before_id", &control::client::ChatHistoryRequest::before_id),
      members::required("limit", &control::client::ChatHistoryRequest::limit),
  };
};

template <>
struct members::Table<control::client::StartShare> : members::KindNamesOf<"ClientMsg", control::client::StartShare> {
  static constexpr auto fields = std::tuple{
      members::required("fps", &control::client::StartShare::fps),
  };
};

template <>
struct members::Table<control::client::StopShare> : members::KindNamesOf<"ClientMsg", control::client::StopShare> {
  static constexpr std::tuple<> fields{};
};

template <>
struct members::Table<control::client::Watch> : members::KindNamesOf<"ClientMsg", control::client::Watch> {
  static constexpr auto fields = std::tuple{
      members::required("user_id", &control::client::Watch::user_id),
  };
};

template <>
struct members::Table<control::client::Unwatch> : members::KindNamesOf<"ClientMsg", control::client::Unwatch> {
  static constexpr std::tuple<> fields{};
};

template <>
struct members::Table<control::client::KeyframeRequest>
    : members::KindNamesOf<"ClientMsg", control::client::KeyframeRequest> {
  static constexpr auto fields = std::tuple{
      members::required("user_id", &control::client::KeyframeRequest::user_id),
      members::defaulted("stream", &control::client::KeyframeRequest::stream),
  };
};

template <>
struct members::Table<control::client::VideoNack> : members::KindNamesOf<"ClientMsg", control::client::VideoNack> {
  static constexpr auto fields = std::tuple{
      members::required("user_id", &control::client::VideoNack::user_id),
      members::required("frame", &control::client::VideoNack::frame),
      members::required("frags", &control::client::VideoNack::frags),
      members::defaulted("stream", &control::client::VideoNack::stream),
  };
};

template <>
struct members::Table<control::client::CameraOn> : members::KindNamesOf<"ClientMsg", control::client::CameraOn> {
  static constexpr auto fields = std::tuple{
      members::required("quality", &control::client::CameraOn::quality),
  };
};

template <>
struct members::Table<control::client::CameraOff> : members::KindNamesOf<"ClientMsg", control::client::CameraOff> {
  static constexpr std::tuple<> fields{};
};

template <>
struct members::Table<control::client::HideCamera> : members::KindNamesOf<"ClientMsg", control::client::HideCamera> {
  static constexpr auto fields = std::tuple{
      members::required("user_id", &control::client::HideCamera::user_id),
  };
};

template <>
struct members::Table<control::client::ShowCamera> : members::KindNamesOf<"ClientMsg", control::client::ShowCamera> {
  static constexpr auto fields = std::tuple{
      members::required("user_id", &control::client::ShowCamera::user_id),
  };
};

template <>
struct members::Table<control::client::VideoAck> : members::KindNamesOf<"ClientMsg", control::client::VideoAck> {
  static constexpr auto fields = std::tuple{
      members::required("user_id", &control::client::VideoAck::user_id),
      members::required("frame", &control::client::VideoAck::frame),
      members::defaulted("stream", &control::client::VideoAck::stream),
  };
};

template <>
struct members::Table<control::client::LtrRefreshRequest>
    : members::KindNamesOf<"ClientMsg", control::client::LtrRefreshRequest> {
  static constexpr auto fields = std::tuple{
      members::required("user_id", &control::client::LtrRefreshRequest::user_id),
      members::defaulted("stream", &control::client::LtrRefreshRequest::stream),
  };
};

template <>
struct members::Table<control::client::OpenChannel> : members::KindNamesOf<"ClientMsg", control::client::OpenChannel> {
  static constexpr auto fields = std::tuple{
      members::required("channel_id", &control::client::OpenChannel::channel_id),
  };
};

template <>
struct members::Table<control::client::MarkRead> : members::KindNamesOf<"ClientMsg", control::client::MarkRead> {
  static constexpr auto fields = std::tuple{
      members::required("channel_id", &control::client::MarkRead::channel_id),
      members::required("message_id", &control::client::MarkRead::message_id),
  };
};

template <>
struct members::Table<control::client::MarkUnread> : members::KindNamesOf<"ClientMsg", control::client::MarkUnread> {
  static constexpr auto fields = std::tuple{
      members::required("channel_id", &control::client::MarkUnread::channel_id),
      members::required("message_id", &control::client::MarkUnread::message_id),
  };
};

template <>
struct members::Table<control::client::ChatHistoryAround>
    : members::KindNamesOf<"ClientMsg", control::client::ChatHistoryAround> {
  static constexpr auto fields = std::tuple{
      members::required("channel_id", &control::client::ChatHistoryAround::channel_id),
      members::required("message_id", &control::client::ChatHistoryAround::message_id),
  };
};

template <>
struct members::Table<control::client::ChatHistoryNewer>
    : members::KindNamesOf<"ClientMsg", control::client::ChatHistoryNewer> {
  static constexpr auto fields = std::tuple{
      members::required("channel_id", &control::client::ChatHistoryNewer::channel_id),
      members::required("after_id", &control::client::ChatHistoryNewer::after_id),
  };
};

template <>
struct members::Table<control::client::SetNotify> : members::KindNamesOf<"ClientMsg", control::client::SetNotify> {
  static constexpr auto fields = std::tuple{
      members::required("channel_id", &control::client::SetNotify::channel_id),
      members::required("level", &control::client::SetNotify::level),
  };
};

template <>
struct members::Table<control::client::ChatEdit> : members::KindNamesOf<"ClientMsg", control::client::ChatEdit> {
  static constexpr auto fields = std::tuple{
      members::required("channel_id", &control::client::ChatEdit::channel_id),
      members::required("message_id", &control::client::ChatEdit::message_id),
      members::required("text", &control::client::ChatEdit::text),
  };
};

template <>
struct members::Table<control::client::ChatDelete> : members::KindNamesOf<"ClientMsg", control::client::ChatDelete> {
  static constexpr auto fields = std::tuple{
      members::required("channel_id", &control::client::ChatDelete::channel_id),
      members::required("message_id", &control::client::ChatDelete::message_id),
  };
};

template <>
struct members::Table<control::client::React> : members::KindNamesOf<"ClientMsg", control::client::React> {
  static constexpr auto fields = std::tuple{
      members::required("channel_id", &control::client::React::channel_id),
      members::required("message_id", &control::client::React::message_id),
      members::required("emoji", &control::client::React::emoji),
      members::required("on", &control::client::React::on),
  };
};

template <>
struct members::Table<control::client::Search> : members::KindNamesOf<"ClientMsg", control::client::Search> {
  static constexpr auto fields = std::tuple{
      members::required("query", &control::client::Search::query),
      members::optional("channel_id", &control::client::Search::channel_id),
      members::optional("from", &control::client::Search::from),
      members::optional("has", &control::client::Search::has),
      members::optional("before", &control::client::Search::before),
      members::optional("after", &control::client::Search::after),
      members::optional("page_before", &control::client::Search::page_before),
  };
};

template <>
struct members::Table<control::client::Typing> : members::KindNamesOf<"ClientMsg", control::client::Typing> {
  static constexpr auto fields = std::tuple{
      members::required("channel_id", &control::client::Typing::channel_id),
  };
};

template <>
struct members::Table<control::client::SetVoiceState>
    : members::KindNamesOf<"ClientMsg", control::client::SetVoiceState> {
  static constexpr auto fields = std::tuple{
      members::required("muted", &control::client::SetVoiceState::muted),
      members::required("deafened", &control::client::SetVoiceState::deafened),
  };
};

template <>
struct members::Table<control::client::PinMessage> : members::KindNamesOf<"ClientMsg", control::client::PinMessage> {
  static constexpr auto fields = std::tuple{
      members::required("channel_id", &control::client::PinMessage::channel_id),
      members::required("message_id", &control::client::PinMessage::message_id),
      members::required("pinned", &control::client::PinMessage::pinned),
  };
};

template <>
struct members::Table<control::client::LoadPins> : members::KindNamesOf<"ClientMsg", control::client::LoadPins> {
  static constexpr auto fields = std::tuple{
      members::required("channel_id", &control::client::LoadPins::channel_id),
  };
};

}  // namespace dovrin::proto

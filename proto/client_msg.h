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
struct members::Table<control::client::Hello> {
  static constexpr std::string_view name = "Hello";
  static constexpr std::string_view expecting = "struct variant ClientMsg::Hello";
  static constexpr auto fields = std::tuple{
      members::required("version", &control::client::Hello::version),
      members::required("token", &control::client::Hello::token),
      members::required("name", &control::client::Hello::name),
  };
};

template <>
struct members::Table<control::client::JoinChannel> {
  static constexpr std::string_view name = "JoinChannel";
  static constexpr std::string_view expecting = "struct variant ClientMsg::JoinChannel";
  static constexpr auto fields = std::tuple{
      members::required("channel_id", &control::client::JoinChannel::channel_id),
  };
};

template <>
struct members::Table<control::client::LeaveChannel> {
  static constexpr std::string_view name = "LeaveChannel";
  static constexpr std::string_view expecting = "struct variant ClientMsg::LeaveChannel";
  static constexpr std::tuple<> fields{};
};

template <>
struct members::Table<control::client::Ping> {
  static constexpr std::string_view name = "Ping";
  static constexpr std::string_view expecting = "struct variant ClientMsg::Ping";
  static constexpr auto fields = std::tuple{
      members::required("nonce", &control::client::Ping::nonce),
  };
};

template <>
struct members::Table<control::client::ChatSend> {
  static constexpr std::string_view name = "ChatSend";
  static constexpr std::string_view expecting = "struct variant ClientMsg::ChatSend";
  static constexpr auto fields = std::tuple{
      members::optional("channel_id", &control::client::ChatSend::channel_id),
      members::required("text", &control::client::ChatSend::text),
      members::defaulted("files", &control::client::ChatSend::files),
      members::optional("reply_to", &control::client::ChatSend::reply_to),
  };
};

template <>
struct members::Table<control::client::SetAvatar> {
  static constexpr std::string_view name = "SetAvatar";
  static constexpr std::string_view expecting = "struct variant ClientMsg::SetAvatar";
  static constexpr auto fields = std::tuple{
      members::required("avatar", &control::client::SetAvatar::avatar),
  };
};

template <>
struct members::Table<control::client::ChatHistoryRequest> {
  static constexpr std::string_view name = "ChatHistoryRequest";
  static constexpr std::string_view expecting = "struct variant ClientMsg::ChatHistoryRequest";
  static constexpr auto fields = std::tuple{
      members::required("channel_id", &control::client::ChatHistoryRequest::channel_id),
      members::required("before_id", &control::client::ChatHistoryRequest::before_id),
      members::required("limit", &control::client::ChatHistoryRequest::limit),
  };
};

template <>
struct members::Table<control::client::StartShare> {
  static constexpr std::string_view name = "StartShare";
  static constexpr std::string_view expecting = "struct variant ClientMsg::StartShare";
  static constexpr auto fields = std::tuple{
      members::required("fps", &control::client::StartShare::fps),
  };
};

template <>
struct members::Table<control::client::StopShare> {
  static constexpr std::string_view name = "StopShare";
  static constexpr std::string_view expecting = "struct variant ClientMsg::StopShare";
  static constexpr std::tuple<> fields{};
};

template <>
struct members::Table<control::client::Watch> {
  static constexpr std::string_view name = "Watch";
  static constexpr std::string_view expecting = "struct variant ClientMsg::Watch";
  static constexpr auto fields = std::tuple{
      members::required("user_id", &control::client::Watch::user_id),
  };
};

template <>
struct members::Table<control::client::Unwatch> {
  static constexpr std::string_view name = "Unwatch";
  static constexpr std::string_view expecting = "struct variant ClientMsg::Unwatch";
  static constexpr std::tuple<> fields{};
};

template <>
struct members::Table<control::client::KeyframeRequest> {
  static constexpr std::string_view name = "KeyframeRequest";
  static constexpr std::string_view expecting = "struct variant ClientMsg::KeyframeRequest";
  static constexpr auto fields = std::tuple{
      members::required("user_id", &control::client::KeyframeRequest::user_id),
      members::defaulted("stream", &control::client::KeyframeRequest::stream),
  };
};

template <>
struct members::Table<control::client::VideoNack> {
  static constexpr std::string_view name = "VideoNack";
  static constexpr std::string_view expecting = "struct variant ClientMsg::VideoNack";
  static constexpr auto fields = std::tuple{
      members::required("user_id", &control::client::VideoNack::user_id),
      members::required("frame", &control::client::VideoNack::frame),
      members::required("frags", &control::client::VideoNack::frags),
      members::defaulted("stream", &control::client::VideoNack::stream),
  };
};

template <>
struct members::Table<control::client::CameraOn> {
  static constexpr std::string_view name = "CameraOn";
  static constexpr std::string_view expecting = "struct variant ClientMsg::CameraOn";
  static constexpr auto fields = std::tuple{
      members::required("quality", &control::client::CameraOn::quality),
  };
};

template <>
struct members::Table<control::client::CameraOff> {
  static constexpr std::string_view name = "CameraOff";
  static constexpr std::string_view expecting = "struct variant ClientMsg::CameraOff";
  static constexpr std::tuple<> fields{};
};

template <>
struct members::Table<control::client::HideCamera> {
  static constexpr std::string_view name = "HideCamera";
  static constexpr std::string_view expecting = "struct variant ClientMsg::HideCamera";
  static constexpr auto fields = std::tuple{
      members::required("user_id", &control::client::HideCamera::user_id),
  };
};

template <>
struct members::Table<control::client::ShowCamera> {
  static constexpr std::string_view name = "ShowCamera";
  static constexpr std::string_view expecting = "struct variant ClientMsg::ShowCamera";
  static constexpr auto fields = std::tuple{
      members::required("user_id", &control::client::ShowCamera::user_id),
  };
};

template <>
struct members::Table<control::client::VideoAck> {
  static constexpr std::string_view name = "VideoAck";
  static constexpr std::string_view expecting = "struct variant ClientMsg::VideoAck";
  static constexpr auto fields = std::tuple{
      members::required("user_id", &control::client::VideoAck::user_id),
      members::required("frame", &control::client::VideoAck::frame),
      members::defaulted("stream", &control::client::VideoAck::stream),
  };
};

template <>
struct members::Table<control::client::LtrRefreshRequest> {
  static constexpr std::string_view name = "LtrRefreshRequest";
  static constexpr std::string_view expecting = "struct variant ClientMsg::LtrRefreshRequest";
  static constexpr auto fields = std::tuple{
      members::required("user_id", &control::client::LtrRefreshRequest::user_id),
      members::defaulted("stream", &control::client::LtrRefreshRequest::stream),
  };
};

template <>
struct members::Table<control::client::OpenChannel> {
  static constexpr std::string_view name = "OpenChannel";
  static constexpr std::string_view expecting = "struct variant ClientMsg::OpenChannel";
  static constexpr auto fields = std::tuple{
      members::required("channel_id", &control::client::OpenChannel::channel_id),
  };
};

template <>
struct members::Table<control::client::MarkRead> {
  static constexpr std::string_view name = "MarkRead";
  static constexpr std::string_view expecting = "struct variant ClientMsg::MarkRead";
  static constexpr auto fields = std::tuple{
      members::required("channel_id", &control::client::MarkRead::channel_id),
      members::required("message_id", &control::client::MarkRead::message_id),
  };
};

template <>
struct members::Table<control::client::MarkUnread> {
  static constexpr std::string_view name = "MarkUnread";
  static constexpr std::string_view expecting = "struct variant ClientMsg::MarkUnread";
  static constexpr auto fields = std::tuple{
      members::required("channel_id", &control::client::MarkUnread::channel_id),
      members::required("message_id", &control::client::MarkUnread::message_id),
  };
};

template <>
struct members::Table<control::client::ChatHistoryAround> {
  static constexpr std::string_view name = "ChatHistoryAround";
  static constexpr std::string_view expecting = "struct variant ClientMsg::ChatHistoryAround";
  static constexpr auto fields = std::tuple{
      members::required("channel_id", &control::client::ChatHistoryAround::channel_id),
      members::required("message_id", &control::client::ChatHistoryAround::message_id),
  };
};

template <>
struct members::Table<control::client::ChatHistoryNewer> {
  static constexpr std::string_view name = "ChatHistoryNewer";
  static constexpr std::string_view expecting = "struct variant ClientMsg::ChatHistoryNewer";
  static constexpr auto fields = std::tuple{
      members::required("channel_id", &control::client::ChatHistoryNewer::channel_id),
      members::required("after_id", &control::client::ChatHistoryNewer::after_id),
  };
};

template <>
struct members::Table<control::client::SetNotify> {
  static constexpr std::string_view name = "SetNotify";
  static constexpr std::string_view expecting = "struct variant ClientMsg::SetNotify";
  static constexpr auto fields = std::tuple{
      members::required("channel_id", &control::client::SetNotify::channel_id),
      members::required("level", &control::client::SetNotify::level),
  };
};

template <>
struct members::Table<control::client::ChatEdit> {
  static constexpr std::string_view name = "ChatEdit";
  static constexpr std::string_view expecting = "struct variant ClientMsg::ChatEdit";
  static constexpr auto fields = std::tuple{
      members::required("channel_id", &control::client::ChatEdit::channel_id),
      members::required("message_id", &control::client::ChatEdit::message_id),
      members::required("text", &control::client::ChatEdit::text),
  };
};

template <>
struct members::Table<control::client::ChatDelete> {
  static constexpr std::string_view name = "ChatDelete";
  static constexpr std::string_view expecting = "struct variant ClientMsg::ChatDelete";
  static constexpr auto fields = std::tuple{
      members::required("channel_id", &control::client::ChatDelete::channel_id),
      members::required("message_id", &control::client::ChatDelete::message_id),
  };
};

template <>
struct members::Table<control::client::React> {
  static constexpr std::string_view name = "React";
  static constexpr std::string_view expecting = "struct variant ClientMsg::React";
  static constexpr auto fields = std::tuple{
      members::required("channel_id", &control::client::React::channel_id),
      members::required("message_id", &control::client::React::message_id),
      members::required("emoji", &control::client::React::emoji),
      members::required("on", &control::client::React::on),
  };
};

template <>
struct members::Table<control::client::Search> {
  static constexpr std::string_view name = "Search";
  static constexpr std::string_view expecting = "struct variant ClientMsg::Search";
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
struct members::Table<control::client::Typing> {
  static constexpr std::string_view name = "Typing";
  static constexpr std::string_view expecting = "struct variant ClientMsg::Typing";
  static constexpr auto fields = std::tuple{
      members::required("channel_id", &control::client::Typing::channel_id),
  };
};

template <>
struct members::Table<control::client::SetVoiceState> {
  static constexpr std::string_view name = "SetVoiceState";
  static constexpr std::string_view expecting = "struct variant ClientMsg::SetVoiceState";
  static constexpr auto fields = std::tuple{
      members::required("muted", &control::client::SetVoiceState::muted),
      members::required("deafened", &control::client::SetVoiceState::deafened),
  };
};

template <>
struct members::Table<control::client::PinMessage> {
  static constexpr std::string_view name = "PinMessage";
  static constexpr std::string_view expecting = "struct variant ClientMsg::PinMessage";
  static constexpr auto fields = std::tuple{
      members::required("channel_id", &control::client::PinMessage::channel_id),
      members::required("message_id", &control::client::PinMessage::message_id),
      members::required("pinned", &control::client::PinMessage::pinned),
  };
};

template <>
struct members::Table<control::client::LoadPins> {
  static constexpr std::string_view name = "LoadPins";
  static constexpr std::string_view expecting = "struct variant ClientMsg::LoadPins";
  static constexpr auto fields = std::tuple{
      members::required("channel_id", &control::client::LoadPins::channel_id),
  };
};

}  // namespace dovrin::proto

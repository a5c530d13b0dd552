#pragma once
// The records that the server's control messages carry: directory records (users, channels, people)
// and chat records (entries with their files, previews, replies and reactions, search hits, read
// states, notification preferences). The client only reads them; test servers also write them.
//
// Members are in declaration order (the order of the writer, of the array form and of the debug
// rendering); the default member initialisers are the defaults that an absent member takes. The
// member tables below the types give names and presence (see proto/members.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "proto/enums.h"
#include "proto/kind_names.h"
#include "proto/members.h"

namespace dovrin::proto::control {

// One user connected to the server now.
struct UserInfo {
  std::uint32_t id = 0;
  std::string name;
  std::optional<std::uint32_t> channel_id;
  std::uint8_t avatar = 0;
  std::optional<std::uint8_t> sharing;
  std::optional<Quality> camera;
  std::optional<std::uint32_t> person_id;
  bool self_muted = false;
  bool deafened = false;
  std::string avatar_photo;

  bool operator==(const UserInfo&) const = default;
};

// One channel of the server.
struct ChannelInfo {
  std::uint32_t id = 0;
  std::string name;
  bool echo = false;
  ChannelKind kind = ChannelKind::Voice;
  std::string topic;

  bool operator==(const ChannelInfo&) const = default;
};

// One person: a member of the server, connected or not.
struct PersonInfo {
  std::uint32_t id = 0;
  std::string name;
  std::uint8_t avatar = 0;
  bool online = false;
  std::string avatar_photo;

  bool operator==(const PersonInfo&) const = default;
};

// A file attached to a chat message.
struct FileInfo {
  std::uint64_t id = 0;
  std::string name;
  std::uint64_t size = 0;
  std::string mime;

  bool operator==(const FileInfo&) const = default;
};

// A link preview the server made for a link in a message.
struct Preview {
  std::string url;
  std::string title;
  std::string description;
  std::string site_name;
  std::optional<std::uint64_t> image;

  bool operator==(const Preview&) const = default;
};

// The message that a chat entry replies to.
struct ReplyRef {
  std::uint64_t id = 0;
  std::optional<std::uint32_t> person;
  std::string name;
  std::string snippet;
  bool deleted = false;

  bool operator==(const ReplyRef&) const = default;
};

// One emoji on a message and the person ids who reacted with it.
struct Reaction {
  std::string emoji;
  std::vector<std::uint32_t> people;

  bool operator==(const Reaction&) const = default;
};

// One chat message as the server stores it.
struct ChatEntry {
  std::uint64_t id = 0;
  std::string name;
  std::uint8_t avatar = 0;
  std::string text;
  std::uint64_t ts_ms = 0;
  bool mine = false;
  std::vector<Preview> previews;
  std::vector<FileInfo> files;
  std::vector<std::uint32_t> mentions;
  bool mentions_all = false;
  std::optional<ReplyRef> reply;
  std::optional<std::uint64_t> edited_ts;
  bool deleted = false;
  std::vector<Reaction> reactions;
  bool pinned = false;
  std::optional<std::uint32_t> person;

  bool operator==(const ChatEntry&) const = default;
};

// One message found by a search; highlights are byte ranges [start, end) of entry.text.
struct SearchHit {
  std::uint32_t channel_id = 0;
  std::optional<std::uint32_t> person;
  ChatEntry entry;
  std::vector<members::Pair> highlights;

  bool operator==(const SearchHit&) const = default;
};

// The read marker and unread counters of one text channel.
struct ReadState {
  std::uint32_t channel_id = 0;
  std::uint64_t last_read_id = 0;
  std::uint64_t unread = 0;
  std::uint32_t mentions = 0;

  bool operator==(const ReadState&) const = default;
};

// The receiving user's notification level for one channel.
struct NotifyPref {
  std::uint32_t channel_id = 0;
  NotifyLevel level = NotifyLevel::All;

  bool operator==(const NotifyPref&) const = default;
};

}  // namespace dovrin::proto::control

namespace dovrin::proto {

template <>
struct members::Table<control::UserInfo> : members::RecordNamesOf<control::UserInfo> {
  static constexpr auto fields = std::tuple{
      members::required("id", &control::UserInfo::id),
      members::required("name", &control::UserInfo::name),
      members::optional("channel_id", &control::UserInfo::channel_id),
      members::defaulted("avatar", &control::UserInfo::avatar),
      members::optional_defaulted("sharing", &control::UserInfo::sharing),
      members::optional_defaulted("camera", &control::UserInfo::camera),
      members::optional_defaulted("person_id", &control::UserInfo::person_id),
      members::defaulted("self_muted", &control::UserInfo::self_muted),
      members::defaulted("deafened", &control::UserInfo::deafened),
      members::defaulted("avatar_photo", &control::UserInfo::avatar_photo),
  };
};

template <>
struct members::Table<control::ChannelInfo> : members::RecordNamesOf<control::ChannelInfo> {
  static constexpr auto fields = std::tuple{
      members::required("id", &control::ChannelInfo::id),
      members::required("name", &control::ChannelInfo::name),
      members::required("echo", &control::ChannelInfo::echo),
      members::defaulted("kind", &control::ChannelInfo::kind),
      members::defaulted("topic", &control::ChannelInfo::topic),
  };
};

template <>
struct members::Table<control::PersonInfo> : members::RecordNamesOf<control::PersonInfo> {
  static constexpr auto fields = std::tuple{
      members::required("id", &control::PersonInfo::id),
      members::required("name", &control::PersonInfo::name),
      members::required("avatar", &control::PersonInfo::avatar),
      members::required("online", &control::PersonInfo::online),
      members::defaulted("avatar_photo", &control::PersonInfo::avatar_photo),
  };
};

template <>
struct members::Table<control::FileInfo> : members::RecordNamesOf<control::FileInfo> {
  static constexpr auto fields = std::tuple{
      members::required("id", &control::FileInfo::id),
      members::required("name", &control::FileInfo::name),
      members::required("size", &control::FileInfo::size),
      members::required("mime", &control::FileInfo::mime),
  };
};

template <>
struct members::Table<control::Preview> : members::RecordNamesOf<control::Preview> {
  static constexpr auto fields = std::tuple{
      members::required("url", &control::Preview::url),
      members::required("title", &control::Preview::title),
      members::required("description", &control::Preview::description),
      members::required("site_name", &control::Preview::site_name),
      members::optional_defaulted("image", &control::Preview::image),
  };
};

template <>
struct members::Table<control::ReplyRef> : members::RecordNamesOf<control::ReplyRef> {
  static constexpr auto fields = std::tuple{
      members::required("id", &control::ReplyRef::id),
      members::optional_defaulted("person", &control::ReplyRef::person),
      members::required("name", &control::ReplyRef::name),
      members::required("snippet", &control::ReplyRef::snippet),
      members::defaulted("deleted", &control::ReplyRef::deleted),
  };
};

template <>
struct members::Table<control::Reaction> : members::RecordNamesOf<control::Reaction> {
  static constexpr auto fields = std::tuple{
      members::required("emoji", &control::Reaction::emoji),
      members::required("people", &control::Reaction::people),
  };
};

template <>
struct members::Table<control::ChatEntry> : members::RecordNamesOf<control::ChatEntry> {
  static constexpr auto fields = std::tuple{
      members::required("id", &control::ChatEntry::id),
      members::required("name", &control::ChatEntry::name),
      members::required("avatar", &control::ChatEntry::avatar),
      members::required("text", &control::ChatEntry::text),
      members::required("ts_ms", &control::ChatEntry::ts_ms),
      members::required("mine", &control::ChatEntry::mine),
      members::defaulted("previews", &control::ChatEntry::previews),
      members::defaulted("files", &control::ChatEntry::files),
      members::defaulted("mentions", &control::ChatEntry::mentions),
      members::defaulted("mentions_all", &control::ChatEntry::mentions_all),
      members::optional_defaulted("reply", &control::ChatEntry::reply),
      members::optional_defaulted("edited_ts", &control::ChatEntry::edited_ts),
      members::defaulted("deleted", &control::ChatEntry::deleted),
      members::defaulted("reactions", &control::ChatEntry::reactions),
      members::defaulted("pinned", &control::ChatEntry::pinned),
      members::optional_defaulted("person", &control::ChatEntry::person),
  };
};

template <>
struct members::Table<control::SearchHit> : members::RecordNamesOf<control::SearchHit> {
  static constexpr auto fields = std::tuple{
      members::required("channel_id", &control::SearchHit::channel_id),
      members::optional_defaulted("person", &control::SearchHit::person),
      members::required("entry", &control::SearchHit::entry),
      members::defaulted("highlights", &control::SearchHit::highlights),
  };
};

template <>
struct members::Table<control::ReadState> : members::RecordNamesOf<control::ReadState> {
  static constexpr auto fields = std::tuple{
      members::required("channel_id", &control::ReadState::channel_id),
      members::required("last_read_id", &control::ReadState::last_read_id),
      members::required("unread", &control::ReadState::unread),
      members::defaulted("mentions", &control::ReadState::mentions),
  };
};

template <>
struct members::Table<control::NotifyPref> : members::RecordNamesOf<control::NotifyPref> {
  static constexpr auto fields = std::tuple{
      members::required("channel_id", &control::NotifyPref::channel_id),
      members::required("level", &control::NotifyPref::level),
  };
};

}  // namespace dovrin::proto

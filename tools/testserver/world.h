#pragma once
// The test server's state and rules: who is connected, channels, people, chat, read states, shares
// and cameras. Every client message goes in; the server messages it causes come out, each addressed
// to one user. No input or output happens here, and time comes from the injected clock, so the rules
// are tested without sockets. Not thread-safe: the server holds one lock around it.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "proto/client_msg.h"
#include "proto/server_msg.h"
#include "proto/voice.h"
#include "tools/testserver/chat_store.h"
#include "tools/testserver/seed.h"

namespace dovrin::testserver {

// One server message for one connected user.
struct Delivery {
  std::uint32_t user_id = 0;
  proto::control::ServerMsg msg;
};

// The answer to a Hello that the server accepts.
struct Accepted {
  std::uint32_t user_id = 0;
  std::uint32_t session_id = 0;
  std::vector<Delivery> out;  // the Welcome first, then what the others and the new user are told
};

// A token bucket on milliseconds: `capacity` tokens, one more every `refill_ms`.
class Bucket {
 public:
  Bucket(double capacity, double refill_ms) : capacity_(capacity), refill_ms_(refill_ms), tokens_(capacity) {}
  // Takes one token at `now_ms` when there is one.
  bool take(std::uint64_t now_ms);

 private:
  double capacity_;
  double refill_ms_;
  double tokens_;
  std::optional<std::uint64_t> last_ms_;
};

class World {
 public:
  static constexpr std::size_t history_page = 50;
  static constexpr std::size_t max_history_page = 100;
  static constexpr std::size_t around_half = 25;
  static constexpr std::size_t search_page = 25;
  static constexpr std::size_t max_pins = 50;
  static constexpr std::size_t max_reactions = 20;
  static constexpr std::uint64_t max_chat_file = 26'214'400;
  static constexpr std::uint64_t max_avatar_photo = 131'072;

  // `now_ms` gives Unix milliseconds (message times and rate limits); `session_seed` seeds the
  // session ids handed out.
  World(Seed seed, std::function<std::uint64_t()> now_ms, std::uint64_t session_seed = 1);

  // A new control connection said Hello: the Welcome and the announcements, or the Error text that
  // refuses it ("protocol version mismatch: ...", "invalid token").
  std::expected<Accepted, std::string> hello(const proto::control::client::Hello& hello, std::uint16_t udp_port);
  // One message of a connected user.
  std::vector<Delivery> handle(std::uint32_t user_id, const proto::control::ClientMsg& msg);
  // The user's connection ended.
  std::vector<Delivery> disconnect(std::uint32_t user_id);

  // Media: the user a datagram's session id belongs to, and who receives a datagram of that user.
  std::optional<std::uint32_t> user_of_session(std::uint32_t session_id) const;
  std::vector<std::uint32_t> media_targets(std::uint32_t sender, proto::voice::PacketKind kind) const;

  // Transfers. Each checks the session id and answers the refusal text on failure.
  std::expected<void, std::string> check_upload(std::uint32_t session_id, std::uint32_t channel_id,
                                                std::uint64_t size) const;
  // A completely received chat file: its new id, which only its uploader may attach to a message.
  std::expected<std::uint64_t, std::string> add_file(std::uint32_t session_id, std::uint32_t channel_id,
                                                     const std::string& name, std::uint64_t size,
                                                     const std::string& mime);
  std::expected<proto::control::FileInfo, std::string> file_for_download(std::uint32_t session_id,
                                                                         std::uint64_t file_id) const;
  std::expected<void, std::string> check_avatar_upload(std::uint32_t session_id, std::uint64_t size,
                                                       const std::string& mime) const;
  // The photo is set (hash non-empty) or removed (empty hash): the announcements.
  std::expected<std::vector<Delivery>, std::string> set_avatar_photo(std::uint32_t session_id, const std::string& hash);
  // The photo hash a person has now, when `session_id` is a connected user's and the person exists.
  std::expected<std::string, std::string> avatar_photo_of(std::uint32_t session_id, std::uint32_t person_id) const;

  // A refusal for a line that could not be read or for too many lines.
  static proto::control::ServerMsg error(std::string message);

  const std::vector<proto::control::ChannelInfo>& channels() const { return channels_; }
  std::vector<proto::control::UserInfo> users() const;
  std::vector<proto::control::PersonInfo> people() const;
  const ChatStore& chat() const { return chat_; }

 private:
  struct Person {
    proto::control::PersonInfo info;
    std::map<std::uint32_t, std::uint64_t> last_read;  // text channel → last read message id
    std::map<std::uint32_t, proto::control::NotifyLevel> notify;
  };
  struct User {
    proto::control::UserInfo info;
    std::uint32_t session_id = 0;
    std::uint32_t person = 0;
    std::optional<std::uint32_t> watching;
    std::set<std::uint32_t> hidden_cameras;
    Bucket chat_bucket{5, 1000};
    Bucket search_bucket{5, 1000};
  };
  struct StoredFile {
    proto::control::FileInfo info;
    std::uint32_t uploader = 0;  // user id
    std::uint32_t channel_id = 0;
    bool attached = false;
  };

  using Out = std::vector<Delivery>;

  // One handler per client kind.
  void on(User& u, const proto::control::client::Hello&, Out& out);
  void on(User& u, const proto::control::client::JoinChannel&, Out& out);
  void on(User& u, const proto::control::client::LeaveChannel&, Out& out);
  void on(User& u, const proto::control::client::Ping&, Out& out);
  void on(User& u, const proto::control::client::ChatSend&, Out& out);
  void on(User& u, const proto::control::client::SetAvatar&, Out& out);
  void on(User& u, const proto::control::client::ChatHistoryRequest&, Out& out);
  void on(User& u, const proto::control::client::StartShare&, Out& out);
  void on(User& u, const proto::control::client::StopShare&, Out& out);
  void on(User& u, const proto::control::client::Watch&, Out& out);
  void on(User& u, const proto::control::client::Unwatch&, Out& out);
  void on(User& u, const proto::control::client::KeyframeRequest&, Out& out);
  void on(User& u, const proto::control::client::VideoNack&, Out& out);
  void on(User& u, const proto::control::client::CameraOn&, Out& out);
  void on(User& u, const proto::control::client::CameraOff&, Out& out);
  void on(User& u, const proto::control::client::HideCamera&, Out& out);
  void on(User& u, const proto::control::client::ShowCamera&, Out& out);
  void on(User& u, const proto::control::client::VideoAck&, Out& out);
  void on(User& u, const proto::control::client::LtrRefreshRequest&, Out& out);
  void on(User& u, const proto::control::client::OpenChannel&, Out& out);
  void on(User& u, const proto::control::client::MarkRead&, Out& out);
  void on(User& u, const proto::control::client::MarkUnread&, Out& out);
  void on(User& u, const proto::control::client::ChatHistoryAround&, Out& out);
  void on(User& u, const proto::control::client::ChatHistoryNewer&, Out& out);
  void on(User& u, const proto::control::client::SetNotify&, Out& out);
  void on(User& u, const proto::control::client::ChatEdit&, Out& out);
  void on(User& u, const proto::control::client::ChatDelete&, Out& out);
  void on(User& u, const proto::control::client::React&, Out& out);
  void on(User& u, const proto::control::client::Search&, Out& out);
  void on(User& u, const proto::control::client::Typing&, Out& out);
  void on(User& u, const proto::control::client::SetVoiceState&, Out& out);
  void on(User& u, const proto::control::client::PinMessage&, Out& out);
  void on(User& u, const proto::control::client::LoadPins&, Out& out);

  // A hello's refusal, else the name its user goes by.
  std::expected<std::string, std::string> admit(const proto::control::client::Hello& hello) const;
  // The person of that name, made when there is none; either way it has read every text channel it
  // had not seen before.
  std::uint32_t person_named(const std::string& name);
  std::uint32_t fresh_session_id();
  // What a newly accepted user is told, and what everyone else is told of it.
  void greet(Out& out, const User& u, std::uint16_t udp_port) const;

  // The channel a chat message goes to, or why it may not go there.
  std::expected<std::uint32_t, std::string> chat_channel(const User& u,
                                                         const proto::control::client::ChatSend& m) const;
  // The files `u` uploaded and has not attached yet, or why they cannot be attached.
  std::expected<std::vector<proto::control::FileInfo>, std::string> attachable_files(
      const User& u, const std::vector<std::uint64_t>& ids) const;
  // Stores a message of `u`, which has read it.
  StoredMessage& store_chat(const User& u, std::uint32_t channel_id, std::string text,
                            std::vector<proto::control::FileInfo> files, std::optional<std::uint64_t> reply_to);
  // The seed's previews of the links in `stored` it does not show yet.
  void send_previews(Out& out, StoredMessage& stored);

  const proto::control::ChannelInfo* channel(std::uint32_t id) const;
  bool is_text(std::uint32_t channel_id) const;
  User* user(std::uint32_t id);
  const User* user_by_session(std::uint32_t session_id) const;
  // Who reads a channel: everyone for a text channel, the members of a voice channel.
  std::vector<std::uint32_t> readers(std::uint32_t channel_id) const;
  void to(Out& out, std::uint32_t user_id, proto::control::ServerMsg msg) const;
  void to_all(Out& out, const proto::control::ServerMsg& msg, std::optional<std::uint32_t> except = std::nullopt) const;
  void to_readers(Out& out, std::uint32_t channel_id, const proto::control::ServerMsg& msg) const;
  void to_person(Out& out, std::uint32_t person, const proto::control::ServerMsg& msg) const;
  void announce_people(Out& out) const;
  void stop_media(User& u, Out& out);
  void send_history(Out& out, const User& u, std::uint32_t channel_id, const ChatStore::Page& page,
                    std::optional<std::uint64_t> around, std::optional<std::uint64_t> before,
                    std::optional<std::uint64_t> after) const;
  void send_read_state(Out& out, std::uint32_t person, std::uint32_t channel_id);
  std::set<std::uint32_t> person_ids() const;

  Seed seed_;
  std::function<std::uint64_t()> now_ms_;
  std::uint64_t session_state_;
  std::vector<proto::control::ChannelInfo> channels_;
  std::map<std::uint32_t, Person> people_;
  std::map<std::uint32_t, User> users_;
  std::map<std::uint64_t, StoredFile> files_;
  ChatStore chat_;
  std::uint32_t next_user_ = 1;
  std::uint64_t next_file_ = 1;
};

}  // namespace dovrin::testserver

/*
 * Keeps the state of a chat and voice server in memory and turns each client message into a list
 * of deliveries that the caller gets back. hello() admits a client and creates a user, handle()
 * passes later messages to the on() overload for their type, and disconnect() removes the user
 * again. A user is one connection; a person is the identity behind it, which outlasts the
 * connection and may have several at once. Read marks and notification levels therefore belong to
 * the person, while sharing, watching and rate limits belong to the user. Handlers check first,
 * then change state, then queue what others must hear, in the order it should arrive.
 */
#include "tools/testserver/world.h"

#include <algorithm>

#include "proto/text_rules.h"
#include "runtime/try.h"

namespace dovrin::testserver {
namespace control = proto::control;
namespace client = proto::control::client;
namespace server = proto::control::server;
using proto::control::ServerMsg;

// Token bucket: adds what has accrued since the last call, capped at capacity_, then spends one
// token if a whole one is there. Fractions are kept, so with refill_ms_ at 500 a gap of 250 ms
// adds half a token. The first call has no earlier time to measure from and adds nothing.
bool Bucket::take(std::uint64_t now_ms) {
  // The difference is unsigned, so a clock that stands still or steps back must skip the refill;
  // it would otherwise wrap to a huge gap and fill the bucket.
  if (last_ms_ && now_ms > *last_ms_) {
    tokens_ = std::min(capacity_, tokens_ + static_cast<double>(now_ms - *last_ms_) / refill_ms_);
  }
  // Moves on even when the call is refused. The time up to now has already been turned into tokens
  // and must not be counted twice.
  last_ms_ = now_ms;
  if (tokens_ < 1.0) return false;
  tokens_ -= 1.0;
  return true;
}

namespace {
// splitmix64: a small, well-mixed sequence for session ids.
std::uint64_t next_random(std::uint64_t& state) {
  // This add is the one change to the state; the lines below mix a copy. The same session_seed
  // therefore gives the same sequence of draws.
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Collects the links in order of appearance, repeats included. A link runs up to white space or an
// angle bracket, so punctuation directly behind it stays part of it and counts when it is compared
// with a preview's url.
std::vector<std::string> links_in(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t a = text.find("http://", pos);
    const std::size_t b = text.find("https://", pos);
    // npos is the largest size_t, so min() picks the nearer match when one or both exist and gives
    // npos when neither does.
    const std::size_t start = std::min(a, b);
    if (start == std::string::npos) break;
    std::size_t end = start;
    // The cast matters for bytes above 127, such as those of UTF-8 text: isspace is undefined for
    // negative values other than EOF.
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) && text[end] != '<' &&
           text[end] != '>')
      ++end;
    out.push_back(text.substr(start, end - start));
    pos = end;
  }
  return out;
}
}  // namespace

// The body reads seed_ because the parameter has been moved from by then. People are entered
// before the history is built, since authors and mentions are looked up in people_.
World::World(Seed seed, std::function<std::uint64_t()> now_ms, std::uint64_t session_seed)
    : seed_(std::move(seed)), now_ms_(std::move(now_ms)), session_state_(session_seed) {
  channels_ = seed_.channels;
  for (auto p : seed_.people) {
    // The stored flag stays false whatever the seed says; people() works out the real value from
    // the connected users.
    p.online = false;
    people_[p.id] = Person{.info = p, .last_read = {}, .notify = {}};
  }
  const std::uint64_t now = now_ms_();
  const std::size_t count = seed_.history.size();
  for (std::size_t i = 0; i < count; ++i) {
    const SeedMessage& h = seed_.history[i];
    StoredMessage m;
    m.channel_id = h.channel_id;
    m.text = h.text;
    // A message without a time gets one by its position, a minute apart and ending a minute before
    // now. With three messages the first is set 180 s back and the last 60 s back, so list order
    // and time order agree.
    m.ts_ms = h.ts_ms != 0 ? h.ts_ms : now - (count - i) * 60'000;
    m.pinned = h.pinned;
    if (auto it = people_.find(h.person); it != people_.end()) {
      m.person = h.person;
      m.name = it->second.info.name;
      m.avatar = it->second.info.avatar;
    } else {
      // An author who is not among the people leaves person at its default and gets a placeholder
      // name, so the message is still shown.
      m.name = "Someone";
    }
    const Mentions mentions = parse_mentions(m.text, person_ids());
    m.mentions = mentions.people;
    m.mentions_all = mentions.all;
    for (const auto& link : links_in(m.text)) {
      for (const auto& p : seed_.previews) {
        if (p.url == link) m.previews.push_back(p);
      }
    }
    chat_.add(std::move(m));
  }
}

ServerMsg World::error(std::string message) { return server::Error{.message = std::move(message)}; }

std::set<std::uint32_t> World::person_ids() const {
  std::set<std::uint32_t> ids;
  for (const auto& [id, _] : people_) ids.insert(id);
  return ids;
}

// The pointer leads into channels_, which is filled in the constructor and left alone by the
// methods here. Null means that there is no such channel, and callers use that as their check of
// ids sent by clients.
const control::ChannelInfo* World::channel(std::uint32_t id) const {
  for (const auto& c : channels_) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

// False for an unknown id as well as for a voice channel, so handlers that need a text channel get
// by with this one test.
bool World::is_text(std::uint32_t channel_id) const {
  const auto* c = channel(channel_id);
  return c != nullptr && c->kind == control::ChannelKind::Text;
}

World::User* World::user(std::uint32_t id) {
  auto it = users_.find(id);
  return it == users_.end() ? nullptr : &it->second;
}

// Sessions have no index of their own, so this walks the connected users. The pointer leads into
// users_ and must not be kept past the removal of that user.
const World::User* World::user_by_session(std::uint32_t session_id) const {
  for (const auto& [_, u] : users_) {
    if (u.session_id == session_id) return &u;
  }
  return nullptr;
}

std::vector<control::UserInfo> World::users() const {
  std::vector<control::UserInfo> out;
  for (const auto& [_, u] : users_) out.push_back(u.info);
  return out;
}

std::vector<control::PersonInfo> World::people() const {
  std::vector<control::PersonInfo> out;
  for (const auto& [id, p] : people_) {
    control::PersonInfo info = p.info;
    // A person is online while at least one user belongs to them. With two connections open,
    // closing one leaves the person online.
    info.online = std::any_of(users_.begin(), users_.end(), [&](const auto& kv) { return kv.second.person == id; });
    out.push_back(info);
  }
  return out;
}

// Decides who hears about a channel's messages: each connected user for a text channel, but for a
// voice channel just the users who are in it now. An id that is in neither group gives an empty
// list.
std::vector<std::uint32_t> World::readers(std::uint32_t channel_id) const {
  std::vector<std::uint32_t> out;
  const bool text = is_text(channel_id);
  for (const auto& [id, u] : users_) {
    if (text || u.info.channel_id == channel_id) out.push_back(id);
  }
  return out;
}

void World::to(Out& out, std::uint32_t user_id, ServerMsg msg) const { out.push_back({user_id, std::move(msg)}); }

void World::to_all(Out& out, const ServerMsg& msg, std::optional<std::uint32_t> except) const {
  for (const auto& [id, _] : users_) {
    // A plain id compared with an empty optional is unequal, so leaving except out reaches
    // everybody.
    if (id != except) out.push_back({id, msg});
  }
}

void World::to_readers(Out& out, std::uint32_t channel_id, const ServerMsg& msg) const {
  for (std::uint32_t id : readers(channel_id)) out.push_back({id, msg});
}

// Reaches each connection of one person, so that read marks and notification levels changed on one
// of them show up on the others.
void World::to_person(Out& out, std::uint32_t person, const ServerMsg& msg) const {
  for (const auto& [id, u] : users_) {
    if (u.person == person) out.push_back({id, msg});
  }
}

// Sends the whole list instead of a difference. Call it after the change to users_ or people_,
// because people() reads both at that moment.
void World::announce_people(Out& out) const { to_all(out, server::People{.people = people()}); }

// Checks a Hello without changing anything and gives back the name to use. The version comes
// before the token, so a client that speaks another version learns that first, whatever token it
// holds.
std::expected<std::string, std::string> World::admit(const client::Hello& hello) const {
  if (hello.version != control::protocol_version) {
    return std::unexpected("protocol version mismatch: this server speaks version " +
                           std::to_string(control::protocol_version) + ", the client " + std::to_string(hello.version));
  }
  // A seed without tokens turns the check off, and any token is accepted.
  if (!seed_.tokens.empty() && std::find(seed_.tokens.begin(), seed_.tokens.end(), hello.token) == seed_.tokens.end()) {
    return std::unexpected("invalid token");
  }
  // A name that clean_topic() refuses ends up like an empty one and becomes "Guest". Since the
  // name selects the person, such clients share one person.
  std::string name = control::clean_topic(hello.name).value_or("");
  if (name.empty()) name = "Guest";
  if (name.size() > 64) name.resize(64);
  return name;
}

// The name is the identity: a client that comes back under the same name gets the same person,
// with marks and settings intact. Should two people have one name, the last one in the walk is
// taken. Id 0 stands for "not found" here, so no person may have it.
std::uint32_t World::person_named(const std::string& name) {
  std::uint32_t person_id = 0;
  for (const auto& [id, p] : people_) {
    if (p.info.name == name) person_id = id;
  }
  if (person_id == 0) {
    // One above the highest id in use, which rbegin() gives because the map is sorted by id. With
    // people 1, 2 and 7 the newcomer becomes 8, and the first person in an empty world becomes 1.
    person_id = people_.empty() ? 1 : people_.rbegin()->first + 1;
    Person p{.info = {.id = person_id, .name = name, .avatar = 0, .online = false, .avatar_photo = ""},
             .last_read = {},
             .notify = {}};
    people_[person_id] = std::move(p);
  }
  Person& person = people_[person_id];
  // Runs for known people too but fills in just the missing marks, so someone who returns keeps
  // theirs. Seeded people begin without marks, so their first connection also starts with
  // everything read.
  for (const auto& c : channels_) {
    if (c.kind == control::ChannelKind::Text && !person.last_read.contains(c.id)) {
      person.last_read[c.id] = chat_.last_id(c.id);  // a newcomer starts with everything read
    }
  }
  return person_id;
}

// Starting from 0 forces at least one draw, and a drawn 0 is thrown away as well, so 0 is never
// handed out. The low 32 bits of a draw can repeat, hence the second test against the sessions now
// connected.
std::uint32_t World::fresh_session_id() {
  std::uint32_t session_id = 0;
  while (session_id == 0 || user_by_session(session_id) != nullptr) {
    session_id = static_cast<std::uint32_t>(next_random(session_state_));
  }
  return session_id;
}

// Queues what a new connection needs, Welcome ahead of the rest, because it tells the client its
// own user id and session id. The others get UserJoined, and everybody, the newcomer included,
// gets the new people list. The person must exist already: at() throws for an unknown id.
void World::greet(Out& out, const User& u, std::uint16_t udp_port) const {
  const Person& person = people_.at(u.person);
  to(out, u.info.id,
     server::Welcome{.user_id = u.info.id,
                     .session_id = u.session_id,
                     .udp_port = udp_port,
                     .channels = channels_,
                     .users = users(),
                     .person_id = u.person,
                     .server_name = seed_.server_name});
  to_all(out, server::UserJoined{.user = u.info}, u.info.id);
  announce_people(out);
  std::vector<control::ReadState> states;
  for (const auto& [channel_id, last] : person.last_read)
    states.push_back(chat_.read_state(channel_id, u.person, last));
  to(out, u.info.id, server::ReadStates{.states = states});
  std::vector<control::NotifyPref> prefs;
  for (const auto& [channel_id, level] : person.notify) prefs.push_back({.channel_id = channel_id, .level = level});
  to(out, u.info.id, server::NotifyPrefs{.prefs = prefs});
}

// admit() runs before anything is created, so a refused client leaves neither a person nor a user
// behind. The reason for the refusal is returned in place of the accepted ids.
std::expected<Accepted, std::string> World::hello(const client::Hello& hello, std::uint16_t udp_port) {
  const std::string name = TRY(admit(hello));
  const std::uint32_t person_id = person_named(name);
  const Person& person = people_[person_id];
  const std::uint32_t session_id = fresh_session_id();
  // A new number for each connection, even when the same person returns. Things tied to the old
  // user id, such as files not yet attached, do not carry over.
  const std::uint32_t user_id = next_user_++;
  User u;
  u.session_id = session_id;
  u.person = person_id;
  u.info = control::UserInfo{.id = user_id,
                             .name = name,
                             .channel_id = std::nullopt,
                             .avatar = person.info.avatar,
                             .sharing = std::nullopt,
                             .camera = std::nullopt,
                             .person_id = person_id,
                             .self_muted = false,
                             .deafened = false,
                             .avatar_photo = person.info.avatar_photo};
  // Must come before greet(): the user list in Welcome and the online flags are both read from
  // users_, and the newcomer has to be in them.
  users_[user_id] = u;

  Accepted accepted{.user_id = user_id, .session_id = session_id, .out = {}};
  greet(accepted.out, u, udp_port);
  return accepted;
}

// Removes a user and whatever others still hold about it. An unknown id gives an empty list, so a
// second call for the same user does no harm.
std::vector<Delivery> World::disconnect(std::uint32_t user_id) {
  Out out;
  User* u = user(user_id);
  if (u == nullptr) return out;
  // Has to run while the user is still stored. The stop messages go to everyone in users_, so the
  // result can also hold deliveries for the user who is leaving.
  stop_media(*u, out);
  users_.erase(user_id);
  // Clears the id from the others' state, so that watching does not point at a user who is gone
  // and hidden_cameras does not collect old ids.
  for (auto& [_, other] : users_) {
    if (other.watching == user_id) other.watching.reset();
    other.hidden_cameras.erase(user_id);
  }
  to_all(out, server::UserLeft{.user_id = user_id});
  announce_people(out);
  return out;
}

// Messages from an unknown user are dropped with an empty result. Otherwise std::visit selects the
// on() overload by message type at compile time, so a new type in ClientMsg needs an overload
// before this builds. Handlers may hold on to u throughout, as none of them removes a user.
std::vector<Delivery> World::handle(std::uint32_t user_id, const control::ClientMsg& msg) {
  Out out;
  User* u = user(user_id);
  if (u == nullptr) return out;
  std::visit([&](const auto& m) { on(*u, m, out); }, msg);
  return out;
}

// Ends whatever the user sends or watches, before it leaves its voice channel or disconnects.
// Stops are announced just for media that was running, so calling it for an idle user queues
// nothing.
void World::stop_media(User& u, Out& out) {
  if (u.info.sharing) {
    u.info.sharing.reset();
    // Viewers are released here, or a later share by the same user would reach them without a new
    // Watch.
    for (auto& [_, other] : users_) {
      if (other.watching == u.info.id) other.watching.reset();
    }
    to_all(out, server::ShareStopped{.user_id = u.info.id});
  }
  if (u.info.camera) {
    u.info.camera.reset();
    to_all(out, server::CameraStopped{.user_id = u.info.id});
  }
  u.watching.reset();
}

// Sends one page to one user, with the entries built for that user's person. around, before and
// after repeat the position that was asked for, so the client can tell which request this answers;
// a page of the newest messages leaves all three empty.
void World::send_history(Out& out, const User& u, std::uint32_t channel_id, const ChatStore::Page& page,
                         std::optional<std::uint64_t> around, std::optional<std::uint64_t> before,
                         std::optional<std::uint64_t> after) const {
  to(out, u.info.id,
     server::ChatHistory{.channel_id = channel_id,
                         .messages = chat_.entries(page.messages, u.person),
                         .more = page.more,
                         .newer = page.newer,
                         .around = around,
                         .before = before,
                         .after = after});
}

// Tells each of the person's connections where the read mark stands now. The lookup creates a mark
// of 0 if there was none, so call this after the mark has been set.
void World::send_read_state(Out& out, std::uint32_t person, std::uint32_t channel_id) {
  const std::uint64_t last = people_[person].last_read[channel_id];
  to_person(out, person, server::ReadState{.state = chat_.read_state(channel_id, person, last)});
}

void World::on(User& u, const client::Hello&, Out& out) { to(out, u.info.id, error("already connected")); }

// Joining the channel one is already in returns before stop_media(), so a repeated request does
// not end a running share. A real move stops the media first, and clients hear of the stop before
// the move. The channel's recent messages go just to the user who joined.
void World::on(User& u, const client::JoinChannel& m, Out& out) {
  const auto* c = channel(m.channel_id);
  if (c == nullptr || c->kind != control::ChannelKind::Voice) {
    to(out, u.info.id, error("no such voice channel"));
    return;
  }
  if (u.info.channel_id == m.channel_id) return;
  stop_media(u, out);
  u.info.channel_id = m.channel_id;
  to_all(out, server::UserMoved{.user_id = u.info.id, .channel_id = m.channel_id});
  send_history(out, u, m.channel_id, chat_.newest(m.channel_id, history_page), std::nullopt, std::nullopt,
               std::nullopt);
}

void World::on(User& u, const client::LeaveChannel&, Out& out) {
  if (!u.info.channel_id) return;
  stop_media(u, out);
  u.info.channel_id.reset();
  to_all(out, server::UserMoved{.user_id = u.info.id, .channel_id = std::nullopt});
}

void World::on(User& u, const client::Ping& m, Out& out) { to(out, u.info.id, server::Pong{.nonce = m.nonce}); }

// Works out the target channel and whether the user may write there. Without an id the message
// goes to the user's current voice channel. For a user in voice channel 3, text channel 1 is
// accepted but voice channel 4 is refused; a user in no channel can write to text channels and
// nowhere else.
std::expected<std::uint32_t, std::string> World::chat_channel(const User& u, const client::ChatSend& m) const {
  std::uint32_t channel_id = 0;
  if (m.channel_id) {
    if (channel(*m.channel_id) == nullptr) return std::unexpected("unknown channel");
    channel_id = *m.channel_id;
  } else {
    if (!u.info.channel_id) return std::unexpected("join a voice channel to chat in it");
    channel_id = *u.info.channel_id;
  }
  if (!is_text(channel_id) && u.info.channel_id != channel_id) {
    return std::unexpected("join the voice channel to chat in it");
  }
  return channel_id;
}

// All or nothing: one bad id refuses the whole list. Nothing is marked as attached here, because
// the message can still be refused later. Files belong to the user, not the person, so an upload
// from an earlier connection counts as unknown.
std::expected<std::vector<control::FileInfo>, std::string> World::attachable_files(
    const User& u, const std::vector<std::uint64_t>& ids) const {
  if (ids.size() > 10) return std::unexpected("too many files");
  std::vector<control::FileInfo> files;
  for (std::uint64_t id : ids) {
    auto it = files_.find(id);
    if (it == files_.end() || it->second.uploader != u.info.id || it->second.attached) {
      return std::unexpected("unknown file");
    }
    files.push_back(it->second.info);
  }
  return files;
}

// Builds the message and hands it to chat_. Name and avatar are copied as they are at this moment.
// The id is read from the returned message, as none is set here, and the reference lets
// send_previews() add to the stored copy.
StoredMessage& World::store_chat(const User& u, std::uint32_t channel_id, std::string text,
                                 std::vector<control::FileInfo> files, std::optional<std::uint64_t> reply_to) {
  StoredMessage s;
  s.channel_id = channel_id;
  s.person = u.person;
  s.name = u.info.name;
  s.avatar = u.info.avatar;
  s.text = std::move(text);
  s.ts_ms = now_ms_();
  s.files = std::move(files);
  const Mentions mentions = parse_mentions(s.text, person_ids());
  s.mentions = mentions.people;
  s.mentions_all = mentions.all;
  s.reply_to = reply_to;
  StoredMessage& stored = chat_.add(std::move(s));
  // The sender has read its own message.
  if (is_text(channel_id)) people_[u.person].last_read[channel_id] = stored.id;
  return stored;
}

// Queues a preview for each link that the seed knows, as a message of its own. It must follow the
// Chat delivery, since it refers to that message by id.
void World::send_previews(Out& out, StoredMessage& stored) {
  for (const auto& link : links_in(stored.text)) {
    for (const auto& p : seed_.previews) {
      // Makes a link that occurs twice in the text yield one preview, since the first pass has
      // already stored it.
      const bool known =
          std::any_of(stored.previews.begin(), stored.previews.end(), [&](const auto& q) { return q.url == p.url; });
      if (p.url == link && !known) {
        stored.previews.push_back(p);
        to_readers(out, stored.channel_id,
                   server::LinkPreview{.channel_id = stored.channel_id, .message_id = stored.id, .preview = p});
      }
    }
  }
}

// Every refusal happens before the message is stored or a file is marked. The rate limit comes
// after the channel check, so a wrong channel costs no token, while an empty or overlong text
// does.
void World::on(User& u, const client::ChatSend& m, Out& out) {
  auto reject = [&](std::string why) { to(out, u.info.id, server::ChatRejected{.message = std::move(why)}); };
  const auto channel_id = chat_channel(u, m);
  if (!channel_id) return reject(channel_id.error());
  if (!u.chat_bucket.take(now_ms_())) return reject("you are sending messages too fast");
  auto cleaned = control::clean_chat(m.text);
  if (!cleaned && cleaned.error().kind == control::ChatTextError::TooLong) {
    return reject("message too long (max 2000 characters)");
  }
  // Any other error from clean_chat() counts as empty text, which is still fine when files come
  // with the message.
  std::string text = cleaned ? std::move(*cleaned) : std::string();
  if (text.empty() && m.files.empty()) return reject("empty message");
  auto files = attachable_files(u, m.files);
  if (!files) return reject(files.error());
  std::optional<control::ReplyRef> reply;
  if (m.reply_to) {
    reply = chat_.reply_ref(*channel_id, *m.reply_to);
    if (!reply) return reject("the message you reply to does not exist");
  }
  // Placed after the last refusal, so that a refused message leaves its files free for another
  // try. attachable_files() has found each id, so the lookup creates no entries.
  for (std::uint64_t id : m.files) files_[id].attached = true;

  StoredMessage& stored = store_chat(u, *channel_id, std::move(text), std::move(*files), m.reply_to);
  // The sender is among the readers too, as it is either writing to a text channel or sitting in
  // the voice channel, and learns the id of its message from this.
  to_readers(out, *channel_id,
             server::Chat{.id = stored.id,
                          .from = u.info.id,
                          .channel_id = *channel_id,
                          .text = stored.text,
                          .ts_ms = stored.ts_ms,
                          .files = stored.files,
                          .mentions = stored.mentions,
                          .mentions_all = stored.mentions_all,
                          .reply = reply});
  send_previews(out, stored);
}

// Avatars run from 0 to 4. The choice is stored with the person as well as the user, because
// hello() copies it from the person into the next connection.
void World::on(User& u, const client::SetAvatar& m, Out& out) {
  if (m.avatar > 4) {
    to(out, u.info.id, error("unknown avatar"));
    return;
  }
  u.info.avatar = m.avatar;
  people_[u.person].info.avatar = m.avatar;
  to_all(out, server::AvatarChanged{.user_id = u.info.id, .avatar = m.avatar});
  announce_people(out);
}

void World::on(User& u, const client::ChatHistoryRequest& m, Out& out) {
  if (channel(m.channel_id) == nullptr) {
    to(out, u.info.id, server::ChatRejected{.message = "unknown channel", .history = true});
    return;
  }
  // A limit of 0 becomes 1, and anything above max_history_page is cut to it, so an odd limit
  // still gets a page instead of an error.
  const std::size_t limit = std::clamp<std::size_t>(m.limit, 1, max_history_page);
  send_history(out, u, m.channel_id, chat_.before(m.channel_id, m.before_id, limit), std::nullopt, m.before_id,
               std::nullopt);
}

// sharing holds the frame rate, 1 to 60, and being set is what marks a user as sharing. A second
// StartShare replaces the rate and announces it again, without releasing the viewers.
void World::on(User& u, const client::StartShare& m, Out& out) {
  if (!u.info.channel_id) {
    to(out, u.info.id, server::ShareRejected{.message = "join a voice channel to share your screen"});
    return;
  }
  if (m.fps == 0 || m.fps > 60) {
    to(out, u.info.id, server::ShareRejected{.message = "unsupported frame rate"});
    return;
  }
  u.info.sharing = m.fps;
  to_all(out, server::ShareStarted{.user_id = u.info.id, .fps = m.fps});
}

// Narrower than stop_media(): the camera and what this user is watching go on. Without a running
// share it does nothing, so no stray stop is announced.
void World::on(User& u, const client::StopShare&, Out& out) {
  if (!u.info.sharing) return;
  u.info.sharing.reset();
  for (auto& [_, other] : users_) {
    if (other.watching == u.info.id) other.watching.reset();
  }
  to_all(out, server::ShareStopped{.user_id = u.info.id});
}

// Both users must be in the same voice channel, and the target must be sharing. A user watches one
// share at a time, so a new Watch replaces the old one.
void World::on(User& u, const client::Watch& m, Out& out) {
  const User* target = user(m.user_id);
  if (target == nullptr || !target->info.sharing) {
    to(out, u.info.id, server::WatchRejected{.message = "that user is not sharing"});
    return;
  }
  if (!u.info.channel_id || target->info.channel_id != u.info.channel_id) {
    to(out, u.info.id, server::WatchRejected{.message = "join the sharer's voice channel to watch"});
    return;
  }
  u.watching = m.user_id;
  // A viewer who joins midway has none of the earlier frames that later ones build on, so the
  // sharer is asked for a complete one.
  to(out, m.user_id, server::KeyframeNeeded{.stream = control::Stream::Screen});
}

void World::on(User& u, const client::Unwatch&, Out&) { u.watching.reset(); }

void World::on(User&, const client::KeyframeRequest& m, Out& out) {
  // The request goes on to the user whose video it concerns. If that user has left in the meantime
  // it is dropped without an error, as there is nobody to answer it; the three handlers below do
  // the same.
  if (users_.contains(m.user_id)) to(out, m.user_id, server::KeyframeNeeded{.stream = m.stream});
}

// The World keeps no video, so lost fragments have to come from the sender again. Frame, fragments
// and stream are passed on as the receiver named them.
void World::on(User&, const client::VideoNack& m, Out& out) {
  if (users_.contains(m.user_id))
    to(out, m.user_id, server::ResendFragments{.frame = m.frame, .frags = m.frags, .stream = m.stream});
}

void World::on(User&, const client::VideoAck& m, Out& out) {
  if (users_.contains(m.user_id)) to(out, m.user_id, server::FramesAcked{.stream = m.stream, .frame = m.frame});
}

void World::on(User&, const client::LtrRefreshRequest& m, Out& out) {
  if (users_.contains(m.user_id)) to(out, m.user_id, server::LtrRefreshNeeded{.stream = m.stream});
}

// camera holds the quality, and being set means that the camera is on. Sending this again changes
// the quality and announces it once more.
void World::on(User& u, const client::CameraOn& m, Out& out) {
  if (!u.info.channel_id) {
    to(out, u.info.id, server::CameraRejected{.message = "join a voice channel to turn on your camera"});
    return;
  }
  u.info.camera = m.quality;
  to_all(out, server::CameraStarted{.user_id = u.info.id, .quality = m.quality});
}

void World::on(User& u, const client::CameraOff&, Out& out) {
  if (!u.info.camera) return;
  u.info.camera.reset();
  to_all(out, server::CameraStopped{.user_id = u.info.id});
}

// The choice is kept by user id and holds when that camera is turned off and on again. It ends
// with ShowCamera or when either user disconnects.
void World::on(User& u, const client::HideCamera& m, Out&) { u.hidden_cameras.insert(m.user_id); }

void World::on(User& u, const client::ShowCamera& m, Out& out) {
  // erase() reports whether the camera was hidden at all, so a repeated ShowCamera asks for
  // nothing. If it was, media_targets() has held its packets back, and the viewer needs a keyframe
  // to start again.
  if (u.hidden_cameras.erase(m.user_id) > 0 && users_.contains(m.user_id)) {
    to(out, m.user_id, server::KeyframeNeeded{.stream = control::Stream::Camera});
  }
}

// For text channels alone; the messages of a voice channel arrive with JoinChannel.
void World::on(User& u, const client::OpenChannel& m, Out& out) {
  if (!is_text(m.channel_id)) {
    to(out, u.info.id, server::ChatRejected{.message = "unknown text channel", .history = true});
    return;
  }
  send_history(out, u, m.channel_id, chat_.newest(m.channel_id, history_page), std::nullopt, std::nullopt,
               std::nullopt);
}

void World::on(User& u, const client::MarkRead& m, Out& out) {
  if (!is_text(m.channel_id)) return;
  auto& last = people_[u.person].last_read[m.channel_id];
  // Caps the mark at the newest message: with 42 as the last id, a request for 50 stores 42, so
  // messages still to come are not read in advance. A lower id moves the mark back.
  last = std::min(m.message_id, chat_.last_id(m.channel_id));
  send_read_state(out, u.person, m.channel_id);
}

// Puts the mark on the message before the given one, so that the given one counts as unread. If
// before() finds message 7 ahead of message 9, the mark becomes 7; with nothing ahead it becomes
// 0.
void World::on(User& u, const client::MarkUnread& m, Out& out) {
  if (!is_text(m.channel_id)) return;
  const auto page = chat_.before(m.channel_id, m.message_id, 1);
  people_[u.person].last_read[m.channel_id] = page.messages.empty() ? 0 : page.messages.back()->id;
  send_read_state(out, u.person, m.channel_id);
}

void World::on(User& u, const client::ChatHistoryAround& m, Out& out) {
  if (channel(m.channel_id) == nullptr) {
    to(out, u.info.id, server::ChatRejected{.message = "unknown channel", .history = true});
    return;
  }
  send_history(out, u, m.channel_id, chat_.around(m.channel_id, m.message_id, around_half), m.message_id, std::nullopt,
               std::nullopt);
}

void World::on(User& u, const client::ChatHistoryNewer& m, Out& out) {
  if (channel(m.channel_id) == nullptr) {
    to(out, u.info.id, server::ChatRejected{.message = "unknown channel", .history = true});
    return;
  }
  send_history(out, u, m.channel_id, chat_.after(m.channel_id, m.after_id, history_page), std::nullopt, std::nullopt,
               m.after_id);
}

// Levels belong to the person, so the full list goes to each of their connections and replaces
// what those had. An unknown channel is ignored without an answer.
void World::on(User& u, const client::SetNotify& m, Out& out) {
  if (channel(m.channel_id) == nullptr) return;
  auto& notify = people_[u.person].notify;
  notify[m.channel_id] = m.level;
  std::vector<control::NotifyPref> prefs;
  for (const auto& [channel_id, level] : notify) prefs.push_back({.channel_id = channel_id, .level = level});
  to_person(out, u.person, server::NotifyPrefs{.prefs = prefs});
}

// Ownership is tested by person, so messages can be edited from another connection or after coming
// back. Unlike in ChatSend, a text that fails cleaning is refused even if the message has files.
void World::on(User& u, const client::ChatEdit& m, Out& out) {
  auto reject = [&](std::string why) {
    to(out, u.info.id, server::ChatRejected{.message = std::move(why), .edit = true});
  };
  StoredMessage* s = chat_.find(m.channel_id, m.message_id);
  if (s == nullptr || s->deleted) return reject("message not found");
  if (s->person != u.person) return reject("you can only edit your own messages");
  auto cleaned = control::clean_chat(m.text);
  if (!cleaned) {
    return reject(cleaned.error().kind == control::ChatTextError::TooLong ? "message too long (max 2000 characters)"
                                                                          : "empty message");
  }
  s->text = *cleaned;
  s->edited_ts = now_ms_();
  // Mentions come from the text and are worked out again, or the message would go on naming people
  // whom the edit took out.
  const Mentions mentions = parse_mentions(s->text, person_ids());
  s->mentions = mentions.people;
  s->mentions_all = mentions.all;
  // A preview stays as long as its url still occurs in the new text. Links added by an edit get no
  // preview here.
  std::erase_if(s->previews, [&](const auto& p) { return s->text.find(p.url) == std::string::npos; });
  to_readers(out, m.channel_id,
             server::ChatEdited{.channel_id = m.channel_id,
                                .message_id = m.message_id,
                                .text = s->text,
                                .edited_ts = *s->edited_ts,
                                .mentions = s->mentions,
                                .mentions_all = s->mentions_all});
}

void World::on(User& u, const client::ChatDelete& m, Out& out) {
  StoredMessage* s = chat_.find(m.channel_id, m.message_id);
  if (s == nullptr || s->deleted) {
    to(out, u.info.id, server::ChatRejected{.message = "message not found"});
    return;
  }
  if (s->person != u.person) {
    to(out, u.info.id, server::ChatRejected{.message = "you can only delete your own messages"});
    return;
  }
  // The message is flagged and stays in chat_, which is why the handlers that look one up test
  // deleted as well as null. Its pin goes at the same time.
  s->deleted = true;
  s->pinned = false;
  to_readers(out, m.channel_id, server::ChatDeleted{.channel_id = m.channel_id, .message_id = m.message_id});
}

// Keeps one entry per emoji with the people who chose it. Switching on what is on, or off what is
// off, changes nothing and is not announced, so clients can count from the changes they receive.
void World::on(User& u, const client::React& m, Out& out) {
  auto reject = [&](std::string why) {
    to(out, u.info.id, server::ChatRejected{.message = std::move(why), .react = true});
  };
  StoredMessage* s = chat_.find(m.channel_id, m.message_id);
  if (s == nullptr || s->deleted) return reject("message not found");
  if (!control::valid_reaction(m.emoji)) return reject("not a reaction");
  auto it = std::find_if(s->reactions.begin(), s->reactions.end(), [&](const auto& r) { return r.emoji == m.emoji; });
  if (m.on) {
    if (it == s->reactions.end()) {
      // The limit is on different emojis. At the limit, people can still join a reaction that is
      // already there.
      if (s->reactions.size() >= max_reactions) return reject("too many different reactions");
      s->reactions.push_back({.emoji = m.emoji, .people = {}});
      // push_back may move the elements, so the iterator is taken afresh from the new end.
      it = std::prev(s->reactions.end());
    }
    if (std::find(it->people.begin(), it->people.end(), u.person) != it->people.end()) return;
    it->people.push_back(u.person);
  } else {
    if (it == s->reactions.end()) return;
    const auto before = it->people.size();
    std::erase(it->people, u.person);
    if (it->people.size() == before) return;
    // An entry goes with its last person, which frees its place under max_reactions. The iterator
    // is invalid from here on and is not used again.
    if (it->people.empty()) s->reactions.erase(it);
  }
  to_readers(
      out, m.channel_id,
      server::ReactionChanged{
          .channel_id = m.channel_id, .message_id = m.message_id, .emoji = m.emoji, .person = u.person, .on = m.on});
}

// Gives one SearchResults for each request, with failures in its error field. The query and
// page_before are repeated so that the client can match the answer to its request. The token is
// spent first, so a request refused for its content counts against the limit too.
void World::on(User& u, const client::Search& m, Out& out) {
  server::SearchResults answer{
      .query = m.query, .page_before = m.page_before, .results = {}, .more = false, .error = std::nullopt};
  if (!u.search_bucket.take(now_ms_())) {
    answer.error = "searching too fast, try again in a moment";
  } else if (control::clean_search(m.query).empty() && !m.from && !m.has) {
    answer.error = "type something to search for";
  } else if (m.channel_id && !is_text(*m.channel_id)) {
    answer.error = "unknown text channel";
  } else {
    // Holds just the text channels, so messages from voice channels are kept out of the search.
    std::set<std::uint32_t> searchable;
    for (const auto& c : channels_) {
      if (c.kind == control::ChannelKind::Text) searchable.insert(c.id);
    }
    auto page = chat_.search(m, searchable, u.person, search_page);
    answer.results = std::move(page.hits);
    answer.more = page.more;
  }
  to(out, u.info.id, std::move(answer));
}

void World::on(User& u, const client::Typing& m, Out& out) {
  if (!is_text(m.channel_id)) return;
  for (const auto& [id, other] : users_) {
    // Compared by person, so someone's other connections are not told of their own typing. Nothing
    // is stored and no end is sent.
    if (other.person != u.person) to(out, id, server::TypingStarted{.channel_id = m.channel_id, .person = u.person});
  }
}

// Both flags are there to be shown by the clients. media_targets() does not look at them, so they
// do not stop any packets.
void World::on(User& u, const client::SetVoiceState& m, Out& out) {
  u.info.self_muted = m.muted;
  u.info.deafened = m.deafened;
  to_all(out, server::UserVoiceState{.user_id = u.info.id, .muted = m.muted, .deafened = m.deafened});
}

// Not limited to the author. A request for the state the message is already in ends without an
// answer, and the limit applies to pinning alone, so a full channel can still be unpinned. by
// carries a user id, whereas reactions carry a person id.
void World::on(User& u, const client::PinMessage& m, Out& out) {
  auto reject = [&](std::string why) {
    to(out, u.info.id, server::ChatRejected{.message = std::move(why), .pin = true});
  };
  StoredMessage* s = chat_.find(m.channel_id, m.message_id);
  if (s == nullptr || s->deleted) return reject("message not found");
  if (s->pinned == m.pinned) return;
  if (m.pinned && chat_.pinned(m.channel_id).size() >= max_pins)
    return reject("this channel has too many pinned messages");
  s->pinned = m.pinned;
  to_readers(out, m.channel_id,
             server::MessagePinned{
                 .channel_id = m.channel_id, .message_id = m.message_id, .pinned = m.pinned, .by = u.info.id});
}

// Errors travel in the Pins answer itself, so the client gets the same kind of reply either way.
void World::on(User& u, const client::LoadPins& m, Out& out) {
  if (channel(m.channel_id) == nullptr) {
    to(out, u.info.id,
       server::Pins{.channel_id = m.channel_id, .messages = {}, .more = false, .error = "unknown channel"});
    return;
  }
  to(out, u.info.id,
     server::Pins{.channel_id = m.channel_id,
                  .messages = chat_.entries(chat_.pinned(m.channel_id), u.person),
                  .more = false,
                  .error = std::nullopt});
}

std::optional<std::uint32_t> World::user_of_session(std::uint32_t session_id) const {
  const User* u = user_by_session(session_id);
  return u ? std::optional(u->info.id) : std::nullopt;
}

// Lists the users who should get a packet from this sender, each of them in the sender's voice
// channel. Screen video goes to those watching the sender, camera video to those who have not
// hidden it, and other kinds to the whole channel. If B watches A's screen and C does not, the
// screen goes to B and the camera to both.
std::vector<std::uint32_t> World::media_targets(std::uint32_t sender, proto::voice::PacketKind kind) const {
  std::vector<std::uint32_t> out;
  auto it = users_.find(sender);
  if (it == users_.end() || !it->second.info.channel_id) return out;
  const User& s = it->second;
  const std::uint32_t channel_id = *s.info.channel_id;
  const auto* c = channel(channel_id);
  const bool echo = c != nullptr && c->echo;
  using proto::voice::PacketKind;
  if (kind == PacketKind::KeepAlive) return out;
  // Video that arrives after its stream was stopped, or before it was announced, goes nowhere.
  if (kind == PacketKind::ScreenVideo && !s.info.sharing) return out;
  if (kind == PacketKind::CameraVideo && !s.info.camera) return out;
  for (const auto& [id, u] : users_) {
    if (u.info.channel_id != channel_id) continue;
    // An echo channel sends packets back to their sender. The tests below still apply, so a sharer
    // sees their own screen there if they watch themselves.
    if (id == sender && !echo) continue;
    if (kind == PacketKind::ScreenVideo && u.watching != sender) continue;
    if (kind == PacketKind::CameraVideo && u.hidden_cameras.contains(sender)) continue;
    out.push_back(id);
  }
  return out;
}

// Changes nothing and needs just the size, so it can be asked before the file's bytes are there.
// The text names the limit and has to change along with max_chat_file.
std::expected<void, std::string> World::check_upload(std::uint32_t session_id, std::uint32_t channel_id,
                                                     std::uint64_t size) const {
  if (user_by_session(session_id) == nullptr) return std::unexpected("unknown session");
  if (channel(channel_id) == nullptr) return std::unexpected("unknown channel");
  if (size == 0) return std::unexpected("empty file");
  if (size > max_chat_file) return std::unexpected("file too large (max 25 MB)");
  return {};
}

// Records what is known about a file; the contents are not kept here. The file starts unattached
// and waits for a ChatSend from the same user.
std::expected<std::uint64_t, std::string> World::add_file(std::uint32_t session_id, std::uint32_t channel_id,
                                                          const std::string& name, std::uint64_t size,
                                                          const std::string& mime) {
  // Repeats the check, which also guarantees that the session lookup below finds a user to
  // dereference.
  TRY(check_upload(session_id, channel_id, size));
  const std::uint64_t id = next_file_++;
  files_[id] = StoredFile{.info = {.id = id, .name = name, .size = size, .mime = mime},
                          .uploader = user_by_session(session_id)->info.id,
                          .channel_id = channel_id,
                          .attached = false};
  return id;
}

std::expected<control::FileInfo, std::string> World::file_for_download(std::uint32_t session_id,
                                                                       std::uint64_t file_id) const {
  if (user_by_session(session_id) == nullptr) return std::unexpected("unknown session");
  auto it = files_.find(file_id);
  if (it == files_.end()) return std::unexpected("no such file");
  return it->second.info;
}

// Looks at size and type without storing anything. set_avatar_photo() does not run this check, so
// the caller has to do it first.
std::expected<void, std::string> World::check_avatar_upload(std::uint32_t session_id, std::uint64_t size,
                                                            const std::string& mime) const {
  if (user_by_session(session_id) == nullptr) return std::unexpected("unknown session");
  if (size == 0 || size > max_avatar_photo) return std::unexpected("photo too large (max 128 KB)");
  if (mime != "image/png" && mime != "image/jpeg" && mime != "image/webp") return std::unexpected("not a picture");
  return {};
}

// The photo belongs to the person, so the new hash goes to the stored record, which later
// connections copy, and to each user of that person now connected. With two connections everybody
// gets two AvatarPhotoChanged messages and then one people list.
std::expected<std::vector<Delivery>, std::string> World::set_avatar_photo(std::uint32_t session_id,
                                                                          const std::string& hash) {
  const User* found = user_by_session(session_id);
  if (found == nullptr) return std::unexpected("unknown session");
  const std::uint32_t person = found->person;
  Out out;
  people_[person].info.avatar_photo = hash;
  for (auto& [id, u] : users_) {
    if (u.person != person) continue;
    u.info.avatar_photo = hash;
    to_all(out, server::AvatarPhotoChanged{.user_id = id, .hash = hash});
  }
  announce_people(out);
  return out;
}

std::expected<std::string, std::string> World::avatar_photo_of(std::uint32_t session_id,
                                                               std::uint32_t person_id) const {
  if (user_by_session(session_id) == nullptr) return std::unexpected("unknown session");
  auto it = people_.find(person_id);
  // An empty hash means that no photo was set, and it gets the same answer as an unknown person.
  if (it == people_.end() || it->second.info.avatar_photo.empty()) return std::unexpected("no such photo");
  return it->second.info.avatar_photo;
}

}  // namespace dovrin::testserver

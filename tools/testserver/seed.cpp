/*
 * Builds the Seed a test server starts from, either out of JSON text or from two built-in sets.
 * load_seed only fetches a file's bytes and hands them to parse_seed, which reads the members one
 * after another and checks the history against the channels. The first problem ends the parse with
 * a message starting "seed:", so a caller gets a complete Seed or none. minimal_seed and demo_seed
 * fill the same structure directly and do not pass through those checks.
 */
#include "tools/testserver/seed.h"

#include <fstream>
#include <sstream>

#include "proto/json.h"
#include "proto/members.h"
#include "runtime/try.h"

namespace dovrin::testserver {
namespace control = proto::control;
namespace json = proto::json;
namespace members = proto::members;

namespace {

// T follows from the vector passed in, so one function serves channels, people, tokens and
// previews alike. The prefix with `what` tells the user which list the reader's error belongs to.
template <typename T>
std::expected<void, std::string> read_list(json::Value* v, std::string_view what, std::vector<T>& out) {
  // An absent member is no error: `out` stays as it was, which for a fresh Seed means empty.
  if (v == nullptr) return {};
  if (auto r = members::read_value(*v, out); !r) {
    return std::unexpected("seed: " + std::string(what) + ": " + r.error().text());
  }
  return {};
}

// Reads the history by hand because SeedMessage has optional members with defaults. channel_id,
// person and text must be there with the right kind; one bad entry refuses the whole seed.
std::expected<void, std::string> read_history(json::Value* v, std::vector<SeedMessage>& out) {
  if (v == nullptr) return {};
  if (!v->is_array()) return std::unexpected("seed: history: expected an array");
  for (auto& item : v->as_array()) {
    if (!item.is_object()) return std::unexpected("seed: history: expected objects");
    SeedMessage m;
    const json::Value* channel = item.find("channel_id");
    const json::Value* person = item.find("person");
    const json::Value* text = item.find("text");
    if (!channel || channel->kind() != json::Kind::Unsigned || !person || person->kind() != json::Kind::Unsigned ||
        !text || !text->is_string()) {
      return std::unexpected("seed: history: each message needs channel_id, person and text");
    }
    m.channel_id = static_cast<std::uint32_t>(channel->as_unsigned());
    m.person = static_cast<std::uint32_t>(person->as_unsigned());
    m.text = text->as_string();
    // An optional member of the wrong kind is passed over and not refused: "ts_ms": "5" is a
    // string, so the time stays 0, just as if the member were absent.
    if (const json::Value* ts = item.find("ts_ms"); ts && ts->kind() == json::Kind::Unsigned)
      m.ts_ms = ts->as_unsigned();
    if (const json::Value* pinned = item.find("pinned"); pinned && pinned->is_bool()) m.pinned = pinned->as_bool();
    out.push_back(std::move(m));
  }
  return {};
}

}  // namespace

std::expected<Seed, std::string> parse_seed(std::string_view json_text) {
  json::Reader reader(json_text);
  auto value = reader.value();
  if (!value) return std::unexpected("seed: " + value.error().text());
  // A value may be followed by more text, as in "{} {}". Asking for the end makes such input an
  // error instead of reading the first object and ignoring the rest.
  if (auto end = reader.end(); !end) return std::unexpected("seed: " + end.error().text());
  if (!value->is_object()) return std::unexpected("seed: expected a JSON object");
  Seed seed;
  // The pointers from find lead into the tree held by `value`, which therefore has to outlive all
  // the reads below. The strings are copied into the seed.
  if (json::Value* name = value->find("server_name")) {
    if (!name->is_string()) return std::unexpected("seed: server_name: expected a string");
    seed.server_name = name->as_string();
  }
  // TRY leaves parse_seed with the error when a read fails, so later members are not looked at.
  TRY(read_list(value->find("channels"), "channels", seed.channels));
  TRY(read_list(value->find("people"), "people", seed.people));
  TRY(read_list(value->find("tokens"), "tokens", seed.tokens));
  TRY(read_list(value->find("previews"), "previews", seed.previews));
  TRY(read_history(value->find("history"), seed.history));
  // This has to follow the reading of both lists, since "history" may stand before "channels" in
  // the file. With channels 1 and 3, a message for channel 2 ends in "seed: history: unknown
  // channel 2"; with no channels at all, the first message is already refused.
  for (const auto& m : seed.history) {
    bool known = false;
    for (const auto& c : seed.channels) known = known || c.id == m.channel_id;
    if (!known) return std::unexpected("seed: history: unknown channel " + std::to_string(m.channel_id));
  }
  return seed;
}

std::expected<Seed, std::string> load_seed(const std::filesystem::path& path) {
  // Binary mode hands the bytes to the JSON reader as they are on disk, without newline
  // translation.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("seed: cannot read " + path.string());
  std::stringstream text;
  text << in.rdbuf();
  return parse_seed(text.str());
}

// People, tokens and previews stay empty here, and an empty token list means that any token is
// accepted.
Seed minimal_seed() {
  Seed seed;
  seed.server_name = "Test Server";
  seed.channels = {
      {.id = 1, .name = "Lobby", .echo = false, .kind = control::ChannelKind::Voice, .topic = ""},
      {.id = 2, .name = "Echo Test", .echo = true, .kind = control::ChannelKind::Voice, .topic = "Hear yourself"},
      {.id = 3, .name = "general", .echo = false, .kind = control::ChannelKind::Text, .topic = "Anything goes"},
  };
  return seed;
}

// The ids tie the lists together by hand: each history line names a channel and a person defined
// above it, so renumbering one means changing the table too.
Seed demo_seed() {
  Seed seed;
  seed.server_name = "Dovrin Demo";
  seed.channels = {
      {.id = 1, .name = "Lobby", .echo = false, .kind = control::ChannelKind::Voice, .topic = ""},
      {.id = 2, .name = "Gaming", .echo = false, .kind = control::ChannelKind::Voice, .topic = "Friday nights"},
      {.id = 3, .name = "Echo Test", .echo = true, .kind = control::ChannelKind::Voice, .topic = "Hear yourself"},
      {.id = 10, .name = "general", .echo = false, .kind = control::ChannelKind::Text, .topic = "Say hello"},
      {.id = 11, .name = "links", .echo = false, .kind = control::ChannelKind::Text, .topic = "Things worth reading"},
      {.id = 12, .name = "releases", .echo = false, .kind = control::ChannelKind::Text, .topic = ""},
  };
  seed.people = {
      {.id = 1, .name = "Ada", .avatar = 1, .online = false, .avatar_photo = ""},
      {.id = 2, .name = "Bruno", .avatar = 2, .online = false, .avatar_photo = ""},
      {.id = 3, .name = "Chiara", .avatar = 3, .online = false, .avatar_photo = ""},
      {.id = 4, .name = "Dmitri", .avatar = 0, .online = false, .avatar_photo = ""},
      {.id = 5, .name = "Eun-ji", .avatar = 4, .online = false, .avatar_photo = ""},
  };
  // The address matches the one written in two history lines below, so those messages have a
  // preview to go with them.
  seed.previews = {
      {.url = "https://example.com/notes",
       .title = "Release notes",
       .description = "What changed in this version",
       .site_name = "Example",
       .image = std::nullopt},
  };
  // The columns are channel id, person id and text. The third line, for example, is person 3
  // (Chiara) in channel 10 (general), and its <@1> mentions person 1 (Ada).
  const char* lines[][3] = {
      {"10", "1", "Welcome to the demo server!"},
      {"10", "2", "Hi all, the new build is up."},
      {"10", "3", "Nice. <@1> did you see the release notes?"},
      {"10", "1", "Yes: https://example.com/notes"},
      {"10", "4", "Voice sounds much clearer with the strong noise filter."},
      {"10", "5", "<@all> game night on Friday in Gaming"},
      {"11", "2", "https://example.com/notes has the details"},
      {"12", "1", "Version 0.1 is out."},
  };
  for (const auto& l : lines) {
    // The ids are kept as text so that one array can hold all three columns; std::stoul throws on
    // an entry that does not start with a number. A ts_ms of 0 leaves the times to the server.
    seed.history.push_back({.channel_id = static_cast<std::uint32_t>(std::stoul(l[0])),
                            .person = static_cast<std::uint32_t>(std::stoul(l[1])),
                            .text = l[2],
                            .ts_ms = 0,
                            .pinned = false});
  }
  // Pins the welcome message, the first row of the table, so the demo has a pinned message to
  // show.
  seed.history[0].pinned = true;
  return seed;
}

}  // namespace dovrin::testserver

#pragma once
// What a test server starts with: its name, channels, people, access tokens, some chat history and the
// link previews it may attach. Read from a JSON seed file, or the built-in lively demo.
//
// Seed file layout (every member optional):
//   {"server_name": "...",
//    "channels": [ChannelInfo...],            // as on the wire: {"id":1,"name":"Lobby","echo":false,"kind":"voice"}
//    "people": [PersonInfo...],                // "online" is ignored: the server sets it
//    "tokens": ["secret", ...],                // empty or absent: any token is accepted
//    "history": [{"channel_id":2,"person":1,"text":"hi","ts_ms":1700000000000,"pinned":false}, ...],
//    "previews": [Preview...]}                 // the only link previews the server ever makes

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "proto/records.h"

namespace dovrin::testserver {

struct SeedMessage {
  std::uint32_t channel_id = 0;
  std::uint32_t person = 0;
  std::string text;
  std::uint64_t ts_ms = 0;  // 0: spread over the hour before start
  bool pinned = false;
};

struct Seed {
  std::string server_name;
  std::vector<proto::control::ChannelInfo> channels;
  std::vector<proto::control::PersonInfo> people;
  std::vector<std::string> tokens;
  std::vector<SeedMessage> history;
  std::vector<proto::control::Preview> previews;
};

// Reads a seed from JSON text. Errors name what is wrong ("seed: channels: missing field `id`").
std::expected<Seed, std::string> parse_seed(std::string_view json_text);

// Reads a seed file.
std::expected<Seed, std::string> load_seed(const std::filesystem::path& path);

// The built-in demo server: a few voice and text channels, people and a short history.
Seed demo_seed();

// A small server with one voice channel, one echo channel and one text channel; no history.
Seed minimal_seed();

}  // namespace dovrin::testserver

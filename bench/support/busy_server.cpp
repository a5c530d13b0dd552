/*
 * Fills an application state from loop counters alone, so repeated runs measure identical data.
 * The modulo tests spread optional parts over the entries at different periods, which gives a mix
 * of full and sparse ones. busy_state lays down channels, users and people, and add_chat then
 * fills channel 2 of that state. Chat, pins and search results all take their lines from
 * chat_line, so the same index yields the same message id in each.
 */
#include "bench/support/busy_server.h"

#include <string>

namespace dovrin::bench {

appcore::AppState busy_state() {
  appcore::AppState s;
  s.settings.name = "Participant 0";
  s.conn = appcore::Conn{appcore::Conn::Connected{}};
  s.me = 1;
  s.me_person = 100;
  s.server_name = "The Workshop";
  s.voice_channel = 1;
  for (std::uint32_t c = 0; c < 50; ++c) {
    proto::control::ChannelInfo ch;
    ch.id = c + 1;
    ch.name = (c % 3 == 0 ? "voice-room-" : "text-channel-") + std::to_string(c);
    ch.kind = c % 3 == 0 ? proto::control::ChannelKind::Voice : proto::control::ChannelKind::Text;
    if (c % 2 == 0) ch.topic = "Topic of channel " + std::to_string(c) + " \xe2\x80\x94 planning and notes";
    s.channels.push_back(ch);
    // Indexing creates the entry, so only text channels get one. Channel 2, from c = 1, starts
    // with one unread.
    if (c % 3 != 0) s.text_chats[ch.id].unread = c;
  }
  for (std::uint32_t u = 0; u < 200; ++u) {
    proto::control::UserInfo user;
    user.id = u + 1;
    user.name = "Participant " + std::to_string(u) + (u % 7 == 0 ? " J\xc3\xb8rgensen" : "");
    // Yields ids 1, 4, ... 49, all voice channels, with 11 or 12 users in each.
    user.channel_id = (u % 17) * 3 + 1;
    user.avatar = static_cast<std::uint8_t>(u % 5);
    if (u % 23 == 0) user.sharing = 30;
    if (u % 11 == 0) user.camera = proto::control::Quality::Hd;
    // Must match the id given to PersonInfo below. The first user, id 1, gets person 100, the pair
    // set as me and me_person above.
    user.person_id = u + 100;
    user.self_muted = u % 3 == 0;
    if (u % 2 == 0) user.avatar_photo = "3f6a9c1e5b7d2f4a8c0e6b1d3f5a7c9e";
    s.users[user.id] = user;
    if (u % 9 == 0) s.settings.user_volumes[user.name] = 0.75f;
    proto::control::PersonInfo p;
    p.id = u + 100;
    p.name = user.name;
    p.online = u % 4 != 0;
    p.avatar_photo = user.avatar_photo;
    s.people.push_back(p);
  }
  for (std::uint32_t u = 0; u < 12; ++u) s.speaking.insert(u * 3 + 1);
  return s;
}

appcore::ChatLine chat_line(std::uint64_t i) {
  appcore::ChatLine c;
  c.id = 1'000'000 + i;
  c.from = "Participant " + std::to_string(i % 200);
  c.avatar = static_cast<std::uint8_t>(i % 5);
  c.person = static_cast<std::uint32_t>(100 + i % 200);
  c.mine = i % 10 == 0;
  c.text =
      "Line " + std::to_string(i) + ": the build on main is green again \xf0\x9f\x8e\x89 see the \"release notes\"";
  c.ts_ms = 1765972800123 + i * 1000;
  c.mentions_me = i % 50 == 0;
  if (i % 10 == 3) {
    c.previews.push_back({"https://example.com/post/" + std::to_string(i), "A post", "What the post says, briefly",
                          "Example", i % 20 == 3 ? std::optional<std::uint64_t>(i) : std::nullopt});
  }
  if (i % 15 == 4) c.files.push_back({i, "build-log-" + std::to_string(i) + ".txt", 48213, "text/plain"});
  if (i % 8 == 5) {
    c.reply = proto::control::ReplyRef{1'000'000 + i - 3, static_cast<std::uint32_t>(103 + i % 150), "Participant 3",
                                       "the start of what was said", false};
  }
  if (i % 6 == 1) c.reactions.push_back({"\xf0\x9f\x91\x8d", {100, 101, 102}, true});
  c.edited = i % 40 == 7;
  // Has to agree with add_chat, which takes every 25th line, 0 to 475, as the pins.
  c.pinned = i % 25 == 0;
  return c;
}

// Lines are appended, so a second call on the same state would double them.
void add_chat(appcore::AppState& s) {
  s.text_channel = 2;
  appcore::TextChat& chat = s.text_chats[2];
  for (std::uint64_t i = 0; i < 500; ++i) chat.lines.push_back(chat_line(i));
  for (std::uint64_t i = 0; i < 20; ++i) chat.pins.lines.push_back(chat_line(i * 25));
  chat.pins.loaded = true;
  chat.more = true;
  s.searches.current = appcore::Search{"build", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  s.searches.seq = 3;
  for (std::uint64_t i = 0; i < 50; ++i) {
    s.searches.results.push_back(
        appcore::SearchResult{chat_line(i * 7), 2, static_cast<std::uint32_t>(100 + i), {{{10, 15}}}});
  }
}

}  // namespace dovrin::bench

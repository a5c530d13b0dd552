// The test server driven over real sockets on loopback: handshake, keep-alive, roster broadcasts, chat
// with history paging, transfers, the media relay and every fault knob.

#include "tools/testserver/server.h"

#include <thread>

#include <gtest/gtest.h>

#include "tests/tools/testserver/raw_peer.h"

namespace dovrin::testserver {
namespace {
namespace client = proto::control::client;
namespace server = proto::control::server;
using testing::RawControl;
using testing::RawUdp;
using namespace std::chrono_literals;

std::unique_ptr<TestServer> start(Seed seed = minimal_seed(), FaultConfig faults = {}) {
  ServerConfig config;
  config.seed = std::move(seed);
  config.faults = faults;
  config.session_seed = 7;
  auto s = TestServer::start(std::move(config));
  EXPECT_TRUE(s.has_value()) << (s ? "" : s.error());
  return std::move(*s);
}

// After one accepted Hello, the version and the token are each made wrong on their own, so each
// refusal can be traced to a single field. Both must end in an Error followed by a close.
TEST(TestServerHandshake, WelcomesVersion12AndRefusesOthers) {
  Seed seed = minimal_seed();
  seed.tokens = {"letmein"};
  auto s = start(seed);

  RawControl ok(s->port());
  auto welcome = ok.hello("Ada", "letmein");
  ASSERT_TRUE(welcome);
  EXPECT_EQ(welcome->udp_port, s->udp_port());
  EXPECT_NE(welcome->session_id, 0u);
  EXPECT_EQ(welcome->server_name, "Test Server");
  EXPECT_EQ(welcome->channels.size(), 3u);
  // A user is already listed in their own Welcome, so the first one to connect sees one entry
  // rather than none.
  ASSERT_EQ(welcome->users.size(), 1u);
  EXPECT_EQ(welcome->users[0].name, "Ada");
  EXPECT_TRUE(welcome->person_id.has_value());

  struct Case {
    std::string token;
    std::uint8_t version;
    std::string error_contains;
  };
  for (const Case& c : {Case{"letmein", 11, "protocol version mismatch"}, Case{"wrong", 12, "invalid token"}}) {
    RawControl refused(s->port());
    // The Hello is sent by hand because hello() would use up the Error reply and return only none.
    refused.send(client::Hello{.version = c.version, .token = c.token, .name = "Bob"});
    auto reply = refused.until<server::Error>();
    ASSERT_TRUE(reply) << c.error_contains;
    EXPECT_NE(reply->message.find(c.error_contains), std::string::npos) << reply->message;
    EXPECT_TRUE(refused.closed_by_server());
  }
}

// Bad input has different results before and after the handshake. Once welcomed, a client gets an
// Error and stays connected; a first line other than Hello gets an Error and a close.
TEST(TestServerHandshake, PingGarbageAndFirstLineRules) {
  auto s = start();
  RawControl c(s->port());
  ASSERT_TRUE(c.hello("Ada"));
  c.send_line("this is not json");
  auto err = c.until<server::Error>();
  ASSERT_TRUE(err);
  // A JSON value that begins with t can only be true, so parsing "this" fails at the h, which is
  // column 2.
  EXPECT_EQ(err->message, "invalid control message: expected ident at line 1 column 2");
  // The top bit of the nonce is set, so passing it through a signed 32-bit number on the way would
  // show up in the Pong.
  c.send(client::Ping{.nonce = 0x80000003});
  auto pong = c.until<server::Pong>();
  ASSERT_TRUE(pong) << "a client that sent garbage stays connected";
  EXPECT_EQ(pong->nonce, 0x80000003u);

  RawControl early(s->port());
  early.send(client::Ping{.nonce = 1});
  auto refused = early.until<server::Error>();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->message, "expected Hello first");
  EXPECT_TRUE(early.closed_by_server());
}

// until() throws away the messages it skips, so the waits on each connection must follow the order
// in which the server sends the events. Swapping two checks on the same peer could discard the
// message that the later one needs.
TEST(TestServerRoster, JoinLeaveAndDisconnectAreBroadcast) {
  auto s = start();
  RawControl a(s->port());
  auto wa = a.hello("Ada");
  RawControl b(s->port());
  auto wb = b.hello("Bruno");
  ASSERT_TRUE(wa && wb);
  auto joined = a.until<server::UserJoined>();
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->user.name, "Bruno");

  b.send(client::JoinChannel{.channel_id = 1});
  // The move is broadcast to the user who asked for it as well, so both connections are checked.
  for (RawControl* peer : {&a, &b}) {
    auto moved = peer->until<server::UserMoved>();
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->user_id, wb->user_id);
    EXPECT_EQ(moved->channel_id, 1u);
  }
  b.send(client::JoinChannel{.channel_id = 3});  // a text channel
  auto refused = b.until<server::Error>();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->message, "no such voice channel");

  b.send(client::SetVoiceState{.muted = true, .deafened = false});
  auto voice = a.until<server::UserVoiceState>();
  ASSERT_TRUE(voice);
  EXPECT_TRUE(voice->muted);

  b.send(client::LeaveChannel{});
  // Ada's copy of the earlier move to channel 1 was read in the loop above, so this UserMoved is
  // the one for leaving. An empty channel_id means the user is in no voice channel.
  auto left_channel = a.until<server::UserMoved>();
  ASSERT_TRUE(left_channel);
  EXPECT_FALSE(left_channel->channel_id.has_value());

  // This cuts the connection from the server's side. Ada must still be told that Bruno left,
  // although he sent nothing himself.
  ASSERT_TRUE(s->close_control(wb->user_id));
  EXPECT_TRUE(b.closed_by_server());
  auto left = a.until<server::UserLeft>();
  ASSERT_TRUE(left);
  EXPECT_EQ(left->user_id, wb->user_id);
}

TEST(TestServerChat, RoundTripAndHistoryPaging) {
  Seed seed = minimal_seed();
  seed.people = {{.id = 1, .name = "Ada", .avatar = 1, .online = false, .avatar_photo = ""},
                 {.id = 2, .name = "Bruno", .avatar = 2, .online = false, .avatar_photo = ""}};
  // With pages of 50, these 120 messages split into 50 on opening the channel, then 50 and 20 on
  // request: old 70 to 119, old 20 to 69, and old 0 to 19.
  for (int i = 0; i < 120; ++i) {
    seed.history.push_back(
        {.channel_id = 3, .person = 2, .text = "old " + std::to_string(i), .ts_ms = 0, .pinned = false});
  }
  auto s = start(seed);
  RawControl a(s->port());
  RawControl b(s->port());
  ASSERT_TRUE(a.hello("Ada") && b.hello("Bruno"));

  a.send(client::OpenChannel{.channel_id = 3});
  auto newest = a.until<server::ChatHistory>();
  ASSERT_TRUE(newest);
  ASSERT_EQ(newest->messages.size(), 50u);
  EXPECT_TRUE(newest->more);
  EXPECT_EQ(newest->messages.back().text, "old 119");
  // The seeded history belongs to person 2, Bruno, and it is Ada who reads it here.
  EXPECT_FALSE(newest->messages.back().mine);

  // Messages in a page run from oldest to newest, so the id of front() is the cursor for the next
  // older page. The cursor is exclusive: the newest message of the following page must have a
  // smaller id, or pages would overlap.
  std::uint64_t oldest = newest->messages.front().id;
  std::vector<std::size_t> pages;
  for (;;) {
    a.send(client::ChatHistoryRequest{.channel_id = 3, .before_id = oldest, .limit = 50});
    auto page = a.until<server::ChatHistory>();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->before, oldest);
    pages.push_back(page->messages.size());
    if (!page->messages.empty()) {
      EXPECT_LT(page->messages.back().id, oldest);
      oldest = page->messages.front().id;
    }
    if (!page->more) break;
  }
  EXPECT_EQ(pages, (std::vector<std::size_t>{50, 20}));

  // The text has blanks in front and a line break behind, and both must be gone in the broadcast.
  // The 1 in <@1> must come back as a mention, and the snippet must quote the message replied to.
  b.send(
      client::ChatSend{.channel_id = 3, .text = "  hi <@1>\r\n", .files = {}, .reply_to = newest->messages.back().id});
  for (RawControl* peer : {&a, &b}) {
    auto chat = peer->until<server::Chat>();
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->text, "hi <@1>");
    EXPECT_EQ(chat->mentions, std::vector<std::uint32_t>{1});
    ASSERT_TRUE(chat->reply);
    EXPECT_EQ(chat->reply->snippet, "old 119");
  }
  // The anchor is old 70, the oldest message of the first page. It has 70 older messages and 50
  // newer ones, counting the reply just sent. A window of 51 out of 121 therefore cannot reach
  // either end, and both flags must be true.
  a.send(client::ChatHistoryAround{.channel_id = 3, .message_id = newest->messages.front().id});
  auto around = a.until<server::ChatHistory>();
  ASSERT_TRUE(around);
  EXPECT_EQ(around->around, newest->messages.front().id);
  EXPECT_EQ(around->messages.size(), 51u);
  EXPECT_TRUE(around->more);
  EXPECT_TRUE(around->newer);
}

// Each transfer opens a connection of its own and names Ada's session id in its request line. The
// effects then appear on her control connection, as a Chat with the file attached and as an
// AvatarPhotoChanged.
TEST(TestServerTransfer, UploadDownloadAndAvatarPhoto) {
  auto s = start();
  RawControl a(s->port());
  auto w = a.hello("Ada");
  ASSERT_TRUE(w);
  std::string file(100'000, '\0');
  // The pattern runs through all 256 byte values, and already at i = 1 it gives 10, a newline. A
  // transfer that treated the content as lines or as zero-terminated text would damage it.
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 7 + 3);
  const std::string sid = std::to_string(w->session_id);

  // The size in the request is written out by hand and must stay equal to file.size().
  const std::string up =
      testing::transfer(s->port(),
                        R"({"type":"Upload","session_id":)" + sid +
                            R"(,"channel_id":3,"name":"data.bin","size":100000,"mime":"application/octet-stream"})",
                        file);
  // This is the first upload to a fresh server, so its file id is 1. The chat message and the
  // download below rely on that number.
  ASSERT_EQ(up, "{\"type\":\"Ready\"}\n{\"type\":\"Uploaded\",\"file_id\":1}\n");

  a.send(client::ChatSend{.channel_id = 3, .text = "", .files = {1}, .reply_to = std::nullopt});
  auto chat = a.until<server::Chat>();
  ASSERT_TRUE(chat);
  ASSERT_EQ(chat->files.size(), 1u);
  EXPECT_EQ(chat->files[0].size, 100'000u);

  const std::string down =
      testing::transfer(s->port(), R"({"type":"Download","session_id":)" + sid + R"(,"file_id":1})");
  const std::string header =
      "{\"type\":\"Sending\",\"name\":\"data.bin\",\"size\":100000,\"mime\":\"application/octet-stream\"}\n";
  ASSERT_EQ(down.substr(0, header.size()), header);
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing 100,000 binary bytes.
  EXPECT_TRUE(down.substr(header.size()) == file);

  struct Refusal {
    std::string request;
    std::string answer;
  };
  // The two sizes are one byte over their limits: 25 * 1024 * 1024 is 26214400, and 128 * 1024 is
  // 131072. No upload data is passed, so the request line alone must bring the refusal, with no
  // Ready before it. The "unknown session" case needs 1 to differ from Ada's session id.
  for (const auto& r : {
           Refusal{R"({"type":"Download","session_id":)" + sid + R"(,"file_id":99})", "no such file"},
           Refusal{R"({"type":"Download","session_id":1,"file_id":1})", "unknown session"},
           Refusal{R"({"type":"Upload","session_id":)" + sid +
                       R"(,"channel_id":3,"name":"x","size":26214401,"mime":"a/b"})",
                   "file too large (max 25 MB)"},
           Refusal{R"({"type":"UploadAvatar","session_id":)" + sid + R"(,"size":131073,"mime":"image/png"})",
                   "photo too large (max 128 KB)"},
       }) {
    EXPECT_EQ(testing::transfer(s->port(), r.request), "{\"type\":\"Refused\",\"message\":\"" + r.answer + "\"}\n");
  }

  // The PNG signature of 8 bytes and 200 bytes of filler make a photo of 208 bytes. It is no
  // complete image, so this test also relies on the server accepting photos that do not decode.
  std::string png = "\x89PNG\r\n\x1a\n";
  png += std::string(200, 'x');
  const std::string set = testing::transfer(s->port(),
                                            R"({"type":"UploadAvatar","session_id":)" + sid + R"(,"size":)" +
                                                std::to_string(png.size()) + R"(,"mime":"image/png"})",
                                            png);
  const auto hash_at = set.find("\"hash\":\"");
  ASSERT_NE(hash_at, std::string::npos) << set;
  // The searched text, from the quote before hash to the quote that opens the value, is 8
  // characters long. The hash is the 32 characters after it.
  const std::string hash = set.substr(hash_at + 8, 32);
  auto changed = a.until<server::AvatarPhotoChanged>();
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->hash, hash);
  const std::string photo =
      testing::transfer(s->port(), R"({"type":"AvatarPhoto","session_id":)" + sid + R"(,"person_id":)" +
                                       std::to_string(*w->person_id) + R"(,"hash":")" + hash + "\"}");
  // Only the end of the reply is compared, so the header in front of the photo bytes is not
  // checked here.
  EXPECT_TRUE(photo.ends_with(png));
}

// Puts Ada and Bruno in voice channel 1 with a UDP socket each, ready for voice once the
// constructor returns. Members are destroyed in reverse order, so the client sockets close before
// the server goes away.
struct MediaPair {
  std::unique_ptr<TestServer> server;
  std::unique_ptr<RawControl> a, b;
  std::optional<server::Welcome> wa, wb;
  std::unique_ptr<RawUdp> ua, ub;

  explicit MediaPair(FaultConfig faults = {}) {
    server = start(minimal_seed(), faults);
    a = std::make_unique<RawControl>(server->port());
    b = std::make_unique<RawControl>(server->port());
    wa = a->hello("Ada");
    wb = b->hello("Bruno");
    a->send(client::JoinChannel{.channel_id = 1});
    b->send(client::JoinChannel{.channel_id = 1});
    // Bruno's connection receives both moves, his own and Ada's, in either order. Waiting for two
    // makes sure that both users are in the channel before any datagram is sent.
    b->until<server::UserMoved>();
    b->until<server::UserMoved>();
    ua = std::make_unique<RawUdp>(server->udp_port());
    ub = std::make_unique<RawUdp>(server->udp_port());
    // These are keep-alives, kind 1 with no payload. Bruno sends no voice, so his keep-alive is
    // what shows the relay which UDP address belongs to his session.
    ua->send(1, wa->session_id, 0, 0, {});
    ub->send(1, wb->session_id, 0, 0, {});
    // The keep-alives must reach the relay before any voice does.
    for (int i = 0; i < 4000 && server->stats().relay.keep_alives < 2; ++i) std::this_thread::sleep_for(5ms);
  }
  // Sends voice from Ada, numbered from 0, and returns the sequence numbers in the order Bruno
  // receives them. Gaps show loss, and a number out of place shows reordering. Call it once per
  // pair: the relay counters are running totals, so a second call would settle on the first call's
  // datagrams.
  std::vector<std::uint16_t> send_voice_and_collect(int count, std::chrono::milliseconds spacing) {
    for (int i = 0; i < count; ++i) {
      ua->send(0, wa->session_id, static_cast<std::uint16_t>(i), static_cast<std::uint32_t>(i * 960),
               {0xf8, 0xff, 0xfe});
      if (spacing.count() > 0) std::this_thread::sleep_for(spacing);
    }
    // Every datagram is either relayed or dropped by the loss fault once the server has read it; the
    // relayed ones are then taken one by one, however late a loaded machine delivers them.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    const auto settled = [&] {
      const auto relay = server->stats().relay;
      return relay.relayed + relay.lost >= static_cast<std::uint64_t>(count);
    };
    while (!settled() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    const auto relayed = server->stats().relay.relayed;
    std::vector<std::uint16_t> seqs;
    while (seqs.size() < relayed) {
      // If a relayed datagram does not arrive within 5 seconds, collecting stops and the short
      // list makes the caller's comparison fail.
      auto d = ub->receive(5000ms);
      if (!d) break;
      // The relay keeps the header layout of RawUdp::send, so the sequence number is again at
      // bytes 6 and 7, high byte first.
      seqs.push_back(static_cast<std::uint16_t>((*d)[6] << 8 | (*d)[7]));
    }
    return seqs;
  }
};

TEST(TestServerMedia, VoiceIsRelayedWithTheSendersUserId) {
  MediaPair p;
  p.ua->send(0, p.wa->session_id, 42, 960, {1, 2, 3});
  auto got = p.ub->receive();
  ASSERT_TRUE(got);
  // That is the 12-byte header plus the 3 bytes of payload.
  ASSERT_EQ(got->size(), 15u);
  // Ada put her session id in bytes 2 to 5, and the relay must have replaced it with her user id.
  // Bruno learns who is speaking without being given her session id.
  const std::uint32_t id = (*got)[2] << 24 | (*got)[3] << 16 | (*got)[4] << 8 | (*got)[5];
  EXPECT_EQ(id, p.wa->user_id);
  EXPECT_EQ((*got)[7], 42);
  EXPECT_FALSE(p.ua->receive(200ms)) << "no echo outside an echo channel";

  // Malformed datagrams and unknown sessions are counted and dropped.
  p.ua->send({1, 0, 0});
  // This datagram has a full header, so only its session id, which neither user may hold, gets it
  // dropped. The one before it has 3 bytes and is shorter than a header.
  p.ua->send(0, 12345, 1, 1, {1});
  // The relay works on its own thread, so the count is polled for about 20 seconds at most. The
  // unknown datagram was sent last, so waiting for it covers the malformed one too.
  for (int i = 0; i < 4000 && p.server->stats().relay.unknown < 1; ++i) std::this_thread::sleep_for(5ms);
  const auto stats = p.server->stats();
  EXPECT_EQ(stats.relay.malformed, 1u);
  EXPECT_EQ(stats.relay.unknown, 1u);
}

// A local FaultPlan with the same settings predicts which sequence numbers the server will drop.
// The two agree only while the relay draws one decision per voice datagram, in order, and none for
// keep-alives. An extra draw would shift every later decision.
TEST(TestServerFaults, LossIsDeterministicBySeed) {
  FaultConfig faults{.loss = 0.3, .seed = 99};
  FaultPlan plan(faults);
  std::vector<std::uint16_t> expected;
  for (std::uint16_t i = 0; i < 60; ++i) {
    if (!plan.next().drop) expected.push_back(i);
  }
  MediaPair p(faults);
  EXPECT_EQ(p.send_voice_and_collect(60, 1ms), expected);
  EXPECT_EQ(p.server->stats().relay.lost, 60u - expected.size());
}

TEST(TestServerFaults, DelayAndReorder) {
  {
    MediaPair p(FaultConfig{.delay_ms = 150});
    // The clock starts before the send, so the measured time includes the whole delay. A slow
    // machine can only make it longer, which the lower bound of 150 ms allows.
    const auto sent = std::chrono::steady_clock::now();
    p.ua->send(0, p.wa->session_id, 1, 960, {1});
    ASSERT_TRUE(p.ub->receive(2000ms));
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 150ms);
  }
  {
    // Packets leave 5 ms apart, so one held back for 60 ms can be overtaken by about 12 others.
    // The fixed seed keeps the choice of packets the same in every run, so finding the list
    // unsorted is not left to chance.
    MediaPair p(FaultConfig{.reorder = 0.3, .reorder_ms = 60, .seed = 5});
    auto seqs = p.send_voice_and_collect(30, 5ms);
    ASSERT_EQ(seqs.size(), 30u) << "reordering loses nothing";
    EXPECT_FALSE(std::is_sorted(seqs.begin(), seqs.end()));
    EXPECT_GT(p.server->stats().relay.reordered, 0u);
  }
}

TEST(TestServerFaults, RawLinesStallsAndFloods) {
  auto s = start();
  RawControl a(s->port());
  auto w = a.hello("Ada");
  ASSERT_TRUE(w);
  ASSERT_TRUE(s->send_raw_line(w->user_id, "{\"type\":\"Bogus\"}"));
  std::optional<std::string> line;
  // The lines are read with line() because next(), and so until(), would throw on a type it cannot
  // decode. Messages queued earlier are skipped, and a timeout leaves line empty for the assertion
  // below.
  while ((line = a.line()) && line->find("Bogus") == std::string::npos) {
  }
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "{\"type\":\"Bogus\"}");

  // A stalled transfer says nothing until the stall is lifted.
  s->set_transfer_stall(0);
  std::string answer;
  // transfer() blocks until the server closes or the wait runs out, so it needs its own thread
  // while this one lifts the stall. Its 5000 ms must comfortably outlast the 300 ms pause.
  std::thread t([&] {
    answer = testing::transfer(
        s->port(), R"({"type":"RemoveAvatar","session_id":)" + std::to_string(w->session_id) + "}", {}, 5000ms);
  });
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(answer.empty());
  s->set_transfer_stall(std::nullopt);
  t.join();
  EXPECT_EQ(answer, "{\"type\":\"AvatarSet\",\"hash\":\"\"}\n");

  // A flood is throttled with one notice, and the connection survives it.
  for (int i = 0; i < 400; ++i) a.send(client::Typing{.channel_id = 3});
  // Ada reads nothing during the burst, so the notice waits on her connection until this call
  // picks it out.
  auto notice = a.until<server::Error>();
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->message, "too many messages, slow down");
  EXPECT_GT(s->stats().lines_throttled, 0u);
}

// Stopping right after starting catches the worker threads on their way into their first wait: every
// one of them must still see the stop.
TEST(TestServerLifecycle, StopsRightAfterStarting) {
  // Whether a stop meets a thread just before its first wait depends on scheduling, so one round
  // would prove little. Repeating it 500 times gives that timing many chances to occur.
  for (int i = 0; i < 500; ++i) {
    auto s = TestServer::start({});
    ASSERT_TRUE(s) << s.error();
    (*s)->stop();
  }
}

}  // namespace
}  // namespace dovrin::testserver

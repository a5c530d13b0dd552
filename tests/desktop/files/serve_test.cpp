// The image schemes' answers against the protocol test server on 127.0.0.1: fixtures are uploaded
// with the transfer client in a session of their own, then read through `serve` and `serve_avatar`.

#include "desktop/files/serve.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "client/net/control.h"
#include "runtime/log.h"
#include "tools/testserver/server.h"

namespace dovrin::desktop::files {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Builds test pictures that need only look like a PNG: the eight-byte signature, then a pattern
// that depends on the index and the seed. The same arguments give the same bytes, so a response
// can be compared with what was uploaded.
std::vector<std::uint8_t> picture(std::size_t size, std::uint8_t seed = 1) {
  std::vector<std::uint8_t> bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // At least eight bytes are kept while filling, and the second resize cuts a smaller picture down
  // to its size: picture(3) is the first three signature bytes.
  bytes.resize(std::max<std::size_t>(size, bytes.size()));
  for (std::size_t i = 8; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + seed);
  bytes.resize(size);
  return bytes;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The records of the files target.
std::vector<log::Record> file_records(const log::CaptureSink& capture) {
  // Leaves out records of other targets, so that a test can count exactly what serving logged.
  std::vector<log::Record> out;
  for (auto& record : capture.records())
    if (record.target == "dovrin_desktop::files") out.push_back(record);
  return out;
}

// Gives each test its own server, session and cache folders, so cached files and transfer counts
// start fresh. SetUp builds them in the order they depend on each other: the server's port makes
// the address, the address the session, and both the target a download needs.
class Schemes : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static, because a new fixture object is made for each test; the process id in the name keeps
    // parallel test processes apart.
    static std::atomic<int> counter{0};
    root_ = fs::temp_directory_path() /
            ("dovrin-schemes-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)));
    fs::remove_all(root_);
    auto started = testserver::TestServer::start({});
    // A failed assertion ends SetUp early and the test body is skipped, but TearDown still runs;
    // its resets do nothing on empty members.
    ASSERT_TRUE(started) << started.error();
    server_ = std::move(*started);
    addr_ = *net::SocketAddr::parse("127.0.0.1:" + std::to_string(server_->port()));
    auto connected = net::Control::connect(addr_, "any", "Ann", net::ControlOptions{});
    ASSERT_TRUE(connected) << connected.error().message();
    session_.emplace(std::move(*connected));
    target_ = TargetValue{addr_.to_string(), session_->welcome.session_id};
    cache_ =
        std::make_unique<Cache>(root_ / "files", root_ / "avatars", net::transfer::Timeouts{.connect = 5s, .io = 20s});
  }

  void TearDown() override {
    // The session goes before the server it is connected to.
    session_.reset();
    server_.reset();
    fs::remove_all(root_);
  }

  // Records a failed upload and answers 0 rather than stopping the test, as ASSERT macros cannot
  // be used in a function that returns a value.
  std::uint64_t upload(std::string_view mime, const std::vector<std::uint8_t>& bytes) {
    auto id = net::transfer::upload(addr_, target_.session, 3, "picture", mime, bytes, nullptr);
    EXPECT_TRUE(id) << id.error().message();
    return id.value_or(0);
  }

  // The difference of two readings tells whether a request went to the server or was answered from
  // disk.
  std::uint64_t transfers() const { return server_->stats().transfers; }
  fs::path entry(std::uint64_t id, std::string_view suffix = "") const {
    return root_ / "files" / (std::to_string(id) + std::string(suffix));
  }

  fs::path root_;
  std::unique_ptr<testserver::TestServer> server_;
  net::SocketAddr addr_;
  std::optional<net::Control::Connected> session_;
  TargetValue target_;
  std::unique_ptr<Cache> cache_;
};

void expect_error(const Response& r, unsigned status, const std::string& what) {
  EXPECT_EQ(r.status, status) << what;
  EXPECT_TRUE(r.headers.empty()) << what;
  EXPECT_TRUE(r.body.empty()) << what;
}

TEST_F(Schemes, PathsNameTheFileByItsDecimalIdOnly) {
  const auto bytes = picture(5000);
  const std::uint64_t id = upload("image/png", bytes);
  const std::string n = std::to_string(id);
  // Starts after the upload, so only records made while serving are captured.
  log::CaptureSink capture;

  for (const std::string& path : {"/" + n, "/+" + n, "//" + n, "/0" + n, "///00" + n}) {
    const Response r = serve(*cache_, target_, path);
    EXPECT_EQ(r.status, 200u) << path;
    EXPECT_EQ(r.headers, (Headers{{"Content-Type", "image/png"}, {"Cache-Control", "max-age=604800, immutable"}}))
        << path;
    EXPECT_EQ(r.body, bytes) << path;
  }
  std::string encoded;
  // ASCII digits are 0x30 to 0x39, so id 42 becomes "%34%32", which must stay undecoded and be
  // refused.
  for (char c : n) encoded += "%3" + std::string(1, c);
  for (const std::string& path : {"/-" + n, std::string("/"), std::string("/4a"), "/" + encoded,
                                  std::string("/18446744073709551616"), std::string("")}) {
    expect_error(serve(*cache_, target_, path), 404, path);
  }
  // One download for the five good paths, and nothing logged but that.
  const auto records = file_records(capture);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "preview cached");
  EXPECT_EQ(records[0].level, log::Level::Info);
  EXPECT_EQ(records[0].field("file_id"), n);
  EXPECT_EQ(records[0].field("size"), "5000");
  EXPECT_EQ(read_text(entry(id, ".mime")), "image/png");
  EXPECT_FALSE(fs::exists(entry(id, ".part")));
}

TEST_F(Schemes, OnlyAnUncachedFileNeedsTheConnection) {
  const auto bytes = picture(300);
  const std::uint64_t cached = upload("image/jpeg", bytes);
  const std::uint64_t later = upload("image/gif", bytes);
  ASSERT_EQ(serve(*cache_, target_, "/" + std::to_string(cached)).status, 200u);

  const Response offline = serve(*cache_, std::nullopt, "/" + std::to_string(cached));
  EXPECT_EQ(offline.status, 200u);
  EXPECT_EQ(offline.headers[0].second, "image/jpeg");
  EXPECT_EQ(offline.body, bytes);
  // Offline is 503 and not 404, as the file may exist; the connected request below then succeeds,
  // so the refusal is not remembered.
  expect_error(serve(*cache_, std::nullopt, "/" + std::to_string(later)), 503, "uncached while offline");
  EXPECT_FALSE(fs::exists(entry(later, ".part")));
  EXPECT_EQ(serve(*cache_, target_, "/" + std::to_string(later)).status, 200u);

  // Without a cache folder nothing is served, connected or not.
  Cache homeless(std::nullopt, std::nullopt);
  expect_error(serve(homeless, target_, "/" + std::to_string(cached)), 404, "no folder");
  expect_error(serve_avatar(homeless, target_, "/7_" + std::string(32, 'a')), 404, "no avatar folder");
}

TEST_F(Schemes, APreviewStopsAtEightMebibytes) {
  const auto largest = picture(8'388'608, 3);
  const std::uint64_t fits = upload("image/webp", largest);
  const std::uint64_t too_big = upload("image/webp", picture(8'388'609, 4));
  log::CaptureSink capture;

  const Response r = serve(*cache_, target_, "/" + std::to_string(fits));
  EXPECT_EQ(r.status, 200u);
  EXPECT_TRUE(r.body == largest);
  EXPECT_EQ(fs::file_size(entry(fits)), 8'388'608u);

  expect_error(serve(*cache_, target_, "/" + std::to_string(too_big)), 404, "one byte over");
  for (std::string_view suffix : {"", ".mime", ".part"}) EXPECT_FALSE(fs::exists(entry(too_big, suffix))) << suffix;
  // The last part is the text of the sink that enforces the limit, passed up as a network error.
  const auto failed = capture.with_message("preview download failed: network i/o: too large for a preview");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].level, log::Level::Warn);
  EXPECT_EQ(failed[0].target, "dovrin_desktop::files");
  EXPECT_EQ(failed[0].field("file_id"), std::to_string(too_big));
}

// Pictures cached during a session keep the folder under its cap: the oldest goes as a new one comes,
// and a request for it later downloads it again.
TEST_F(Schemes, CachingAPictureTrimsTheFolderToItsCap) {
  const auto bytes = picture(3000);
  // Each entry counts its picture and its media type: 3000 bytes plus the 9 of "image/png". The
  // cap of 6018 holds exactly two entries, so the third, at 9027, pushes the first out.
  Cache capped(root_ / "files", root_ / "avatars", cache_->timeouts(), 2 * (3000 + 9));
  std::vector<std::uint64_t> ids;
  for (int i = 0; i < 3; ++i) {
    // Serving each picture right after its upload sets the order of age the trim goes by.
    ids.push_back(upload("image/png", bytes));
    ASSERT_EQ(serve(capped, target_, "/" + std::to_string(ids.back())).status, 200u);
  }
  EXPECT_FALSE(fs::exists(entry(ids[0])));
  EXPECT_FALSE(fs::exists(entry(ids[0], ".mime")));
  EXPECT_TRUE(fs::exists(entry(ids[1])));
  EXPECT_TRUE(fs::exists(entry(ids[2])));
  const auto before = transfers();
  EXPECT_EQ(serve(capped, target_, "/" + std::to_string(ids[0])).body, bytes);
  EXPECT_EQ(transfers(), before + 1);
  // The first picture came back as the newest, which leaves the second as the oldest, and it goes
  // in turn.
  EXPECT_FALSE(fs::exists(entry(ids[1])));
}

TEST_F(Schemes, OtherMediaTypesAreStoredButNeverServed) {
  // The type has to match exactly: "image/png" in capitals or with a parameter is refused like a
  // type that is not served at all.
  for (std::string_view mime : {"image/svg+xml", "IMAGE/PNG", "image/png; charset=x"}) {
    const std::uint64_t id = upload(mime, picture(100));
    const std::uint64_t before = transfers();
    expect_error(serve(*cache_, target_, "/" + std::to_string(id)), 404, std::string(mime));
    expect_error(serve(*cache_, target_, "/" + std::to_string(id)), 404, std::string(mime) + " again");
    // One transfer for two requests: the first stores the file and its type, and the second is
    // refused from what is stored.
    EXPECT_EQ(transfers(), before + 1) << mime;
    EXPECT_EQ(read_text(entry(id, ".mime")), mime);
    EXPECT_EQ(fs::file_size(entry(id)), 100u);
  }
}

TEST_F(Schemes, APictureWithoutItsMediaTypeIsNotDownloadedAgain) {
  const std::uint64_t id = upload("image/png", picture(100));
  // An output stream does not create folders, and nothing has been served yet that would have made
  // this one.
  fs::create_directories(root_ / "files");
  std::ofstream(entry(id), std::ios::binary) << "left by an older run";
  const std::uint64_t before = transfers();
  expect_error(serve(*cache_, target_, "/" + std::to_string(id)), 404, "no .mime");
  // The file's presence alone stops a download, so an entry missing its type stays unserved and
  // its bytes stay untouched.
  EXPECT_EQ(transfers(), before);
  EXPECT_EQ(read_text(entry(id)), "left by an older run");
}

TEST_F(Schemes, AFailedDownloadIsLoggedWithTheServersTextAndLeavesNothing) {
  log::CaptureSink capture;
  expect_error(serve(*cache_, target_, "/999"), 404, "unknown file");
  const auto records = file_records(capture);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].message.starts_with("preview download failed: ")) << records[0].message;
  EXPECT_EQ(records[0].field("file_id"), "999");
  EXPECT_FALSE(fs::exists(entry(999, ".part")));
  EXPECT_FALSE(fs::exists(entry(999)));
}

// Two requests for `id`: the second starts while the first one's download is held open by the server
// and is seen waiting before the download may go on. Answers both responses in their order.
std::pair<Response, Response> two_requests(testserver::TestServer& server, Cache& cache, const TargetValue& target,
                                           std::uint64_t id) {
  const std::string path = "/" + std::to_string(id);
  const std::uint64_t before = server.stats().transfers;
  // Set before the first thread starts, or its download could finish before the second request has
  // a chance to wait for it.
  server.set_transfer_stall(100'000);
  Response first, second;
  std::thread a([&] { first = serve(cache, target, path); });
  // Both waits share this deadline, so if the awaited state does not come the loops end instead of
  // hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // A higher count shows that the first download has reached the server, so the second request
  // finds it under way.
  while (server.stats().transfers == before && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(2ms);
  std::thread b([&] { second = serve(cache, target, path); });
  while (cache.flights().waiting(id) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(2ms);
  // Only recorded, so the code goes on to lift the stall and join; leaving with a joinable
  // std::thread would end the process.
  EXPECT_EQ(cache.flights().waiting(id), 1u);
  server.set_transfer_stall(std::nullopt);
  a.join();
  b.join();
  return {std::move(first), std::move(second)};
}

TEST_F(Schemes, TwoRequestsForOneUncachedFileShareOneDownload) {
  const auto bytes = picture(600'000, 9);
  const std::uint64_t id = upload("image/png", bytes);
  const std::uint64_t before = transfers();
  const auto [first, second] = two_requests(*server_, *cache_, target_, id);
  EXPECT_EQ(transfers(), before + 1);
  EXPECT_EQ(first.status, 200u);
  EXPECT_EQ(second.status, 200u);
  EXPECT_TRUE(first.body == bytes);
  EXPECT_TRUE(second.body == bytes);
  EXPECT_EQ(fs::file_size(entry(id)), bytes.size());
  EXPECT_FALSE(fs::exists(entry(id, ".part")));
}

TEST_F(Schemes, AWaitingRequestAnswersNotFoundAfterTheDownloadFailed) {
  // Above the limit of 8,388,608 bytes, so the shared download fails once it is let go on.
  const std::uint64_t id = upload("image/png", picture(9'000'000));
  const std::uint64_t before = transfers();
  const auto [first, second] = two_requests(*server_, *cache_, target_, id);
  // Still one: the waiting request takes the failure and does not start a download of its own.
  EXPECT_EQ(transfers(), before + 1);
  expect_error(first, 404, "the download");
  expect_error(second, 404, "the waiting request");
}

TEST_F(Schemes, AvatarsComeFromTheCacheOrOverATransfer) {
  const auto photo = picture(2000, 5);
  auto key = net::transfer::upload_avatar(addr_, target_.session, "image/png", photo);
  ASSERT_TRUE(key) << key.error().message();
  // The name is the person, an underscore and the key the server gave, as in "/7_" and 32 hex
  // digits.
  const std::string path = "/" + std::to_string(*session_->welcome.person_id) + "_" + *key;
  const Headers headers{{"Content-Type", "image/png"}, {"Cache-Control", "max-age=31536000, immutable"}};

  const Response fetched = serve_avatar(*cache_, target_, path);
  EXPECT_EQ(fetched.status, 200u);
  EXPECT_EQ(fetched.headers, headers);
  EXPECT_EQ(fetched.body, photo);
  // The cached file is named by the key alone, without the person.
  EXPECT_TRUE(fs::exists(root_ / "avatars" / *key));

  const std::uint64_t before = transfers();
  const Response cached = serve_avatar(*cache_, std::nullopt, path);
  EXPECT_EQ(cached.status, 200u);
  EXPECT_EQ(cached.headers, headers);
  EXPECT_EQ(cached.body, photo);
  EXPECT_EQ(transfers(), before);
}

TEST_F(Schemes, BadAvatarNamesAreNotFoundWithoutARecord) {
  log::CaptureSink capture;
  const std::string key(32, 'b');
  for (const std::string& path :
       {"/7_" + std::string(32, 'B'), "/7_" + key.substr(1), "/7_" + key + "b", "/7" + key, std::string("/")}) {
    expect_error(serve_avatar(*cache_, target_, path), 404, path);
  }
  EXPECT_TRUE(file_records(capture).empty());

  // A good name that cannot be had is logged with its person.
  expect_error(serve_avatar(*cache_, std::nullopt, "/7_" + key), 404, "offline");
  // An offline avatar is 404, where an uncached preview is 503; the cause shows only in the log
  // record.
  const auto failed = capture.with_message("avatar photo failed: not connected");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].level, log::Level::Warn);
  EXPECT_EQ(failed[0].field("person"), "7");
}

}  // namespace
}  // namespace dovrin::desktop::files

// The updater component against a real HTTPS server on the loopback interface.

#include "desktop/updates/updater.h"

#include <gtest/gtest.h>

#include "tests/desktop/updates/release_fixture.h"

namespace dovrin::desktop::updates {
namespace {

namespace fs = std::filesystem;

using namespace std::chrono_literals;
using testing::Member;
using testing::Route;

// googletest builds a new fixture for each test, so the server, keys, certificates and folders of
// the Stage are not shared between tests.
struct Served : ::testing::Test, testing::Stage {
  Served() : Stage("updater") {}

  Settings settings() const {
    return Settings{.endpoints = {server.url("/updates/latest.json")},
                    .pubkey = keys.build_key,
                    .require_signed_version = true,
                    .ca_file = certificates.ca_file};
  }
  // Makes a new Updater at each call, from settings expected to be valid. The time-out given here
  // is for the check; a download brings its own in the Release.
  Updater updater(std::chrono::milliseconds timeout = 15s) const { return *Updater::create(settings(), timeout); }

  // Serves `text` as the manifest.
  void manifest(std::string_view text, std::vector<Route> more = {}) {
    testing::write_file(dir.path / "latest.json", text);
    // set_routes replaces the whole table, so the manifest's route is added to the caller's routes
    // and all are set together.
    more.push_back(Route{.path = "/updates/latest.json", .body = dir.path / "latest.json"});
    server.set_routes(more);
  }
  // A release archive of `size` bytes (padding in a file of its own) and its signature for `version`.
  std::string archive(const fs::path& path, std::string_view version, std::size_t size = 0) {
    testing::make_tar_gz(path, {{"bin/dovrin", Member::Kind::File, "#!/bin/sh\necho new\n", "", 0755}});
    if (size) {
      // A fixed size for progress tests: the archive padded with zeros (gzip ignores nothing after the
      // end, so such an archive is only downloaded and verified, never installed).
      std::string bytes = testing::read_file(path);
      // resize would cut an archive longer than `size`, so `size` has to exceed what the small tar
      // file needs.
      bytes.resize(size, '\0');
      testing::write_file(path, bytes);
    }
    // Signed last, because the signature has to cover the padding as well.
    return *tools::release_sign::sign_archive(keys.secret, path, version);
  }
};

TEST_F(Served, FindsANewerReleaseOnly) {
  manifest(testing::manifest_text("0.15.0", server.url("/a.tar.gz"), "sig\n"));
  // The result has two layers: the outer one holds an error when the check failed, the inner one
  // is empty when the check worked but found nothing newer.
  auto found = updater().find_newer("0.14.1");
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->version, "0.15.0");
  EXPECT_EQ((*found)->signature, "sig\n");

  // The version offered equals the running one, which counts as a success without a release.
  manifest(testing::manifest_text("0.14.1", server.url("/a.tar.gz"), "sig\n"));
  found = updater().find_newer("0.14.1");
  ASSERT_TRUE(found) << found.error();
  EXPECT_FALSE(*found);

  // Redirected to another https address on the same server.
  testing::write_file(dir.path / "moved.json", testing::manifest_text("0.15.0", server.url("/a.tar.gz"), "s"));
  server.set_routes({{.path = "/updates/latest.json", .status = 302, .location = server.url("/moved.json")},
                     {.path = "/moved.json", .body = dir.path / "moved.json"}});
  found = updater().find_newer("0.14.1");
  ASSERT_TRUE(found) << found.error();
  EXPECT_TRUE(*found);
}

TEST_F(Served, FailedChecks) {
  const std::string good = testing::manifest_text("0.15.0", server.url("/a.tar.gz"), "s");
  // The routes hold paths, not contents, so the files can be written below the table as long as
  // they exist before the requests. A 302 without a location is reported like an error status, and
  // one that leads to plain http is refused.
  struct Case {
    std::string name;
    std::vector<Route> routes;
    std::string error_part;
  } cases[] = {
      {"error status", {{.path = "/updates/latest.json", .status = 500}}, "the server answered 500"},
      {"not found", {}, "the server answered 404"},
      {"redirect without a place",
       {{.path = "/updates/latest.json", .status = 302, .body = dir.path / "mac"}},
       "the server answered 302"},
      {"unreadable", {{.path = "/updates/latest.json", .body = dir.path / "junk"}}, "manifest: "},
      {"no entry for this platform",
       {{.path = "/updates/latest.json", .body = dir.path / "mac"}},
       "manifest: no release for linux-x86_64"},
      {"version that does not parse",
       {{.path = "/updates/latest.json", .body = dir.path / "badversion"}},
       "invalid version \"v1\""},
      {"redirect to http",
       {{.path = "/updates/latest.json", .status = 302, .location = "http://127.0.0.1:9/latest.json"}},
       "latest.json"},
      {"too large", {{.path = "/updates/latest.json", .body = dir.path / "huge"}}, "the answer is too large"},
      {"stalled", {{.path = "/updates/latest.json", .stall = true}}, "timed out"},
  };
  testing::write_file(dir.path / "junk", "<html>maintenance</html>");
  testing::write_file(
      dir.path / "mac",
      R"({"version":"0.15.0","platforms":{"darwin-aarch64":{"url":"https://h/a","signature":"eA=="}}})");
  testing::write_file(dir.path / "badversion",
                      R"({"version":"v1","platforms":{"linux-x86_64":{"url":"https://h/a","signature":"eA=="}}})");
  // Spaces after a JSON document are allowed, so this manifest would be readable; it fails because
  // it is longer than the limit by the length of `good`.
  testing::write_file(dir.path / "huge", good + std::string(kMaxManifestBytes, ' '));
  for (const Case& c : cases) {
    server.set_routes(c.routes);
    // The short time-out keeps the stalled case brief: it must end after about 1.5 s with "timed
    // out".
    auto found = updater(1500ms).find_newer("0.14.1");
    ASSERT_FALSE(found) << c.name;
    EXPECT_NE(found.error().find(c.error_part), std::string::npos) << c.name << ": " << found.error();
  }

  // Without the test CA the server is not trusted; with the server gone nothing answers.
  manifest(good);
  Settings untrusted = settings();
  untrusted.ca_file = dir.path / "ca-missing.pem";
  EXPECT_FALSE(Updater::create(untrusted, 5s)->find_newer("0.14.1"));
  server.stop();
  auto down = updater(5s).find_newer("0.14.1");
  ASSERT_FALSE(down);
  // The message names the endpoint, so a log line shows which address gave no answer.
  EXPECT_NE(down.error().find(settings().endpoints[0]), std::string::npos) << down.error();
}

TEST_F(Served, SettingsThatCannotMakeAnUpdater) {
  Settings s = settings();
  s.endpoints = {};
  EXPECT_EQ(Updater::create(s, 1s).error(), "no update endpoint");
  // Plain http is refused when the updater is created, before a request is made.
  s.endpoints = {"http://127.0.0.1/updates/latest.json"};
  EXPECT_FALSE(Updater::create(s, 1s));
  // Starts again from good settings, so that the key is the one thing wrong in the next call.
  s = settings();
  s.pubkey = "AAAA";
  EXPECT_FALSE(Updater::create(s, 1s));
}

TEST_F(Served, DownloadsReportEveryPieceAndVerify) {
  const fs::path file = dir.path / "release.tar.gz";
  const std::string signature = archive(file, "0.15.0", 1000);
  Release release{
      .version = "0.15.0", .url = server.url("/release.tar.gz"), .signature = signature, .download_timeout = 10s};
  // One call of the progress callback: the length of that piece, not a running sum, and the total
  // if the server stated it.
  struct Piece {
    std::size_t length;
    std::optional<std::uint64_t> total;
    bool operator==(const Piece&) const = default;
  };
  for (bool length : {true, false}) {
    // The server sends 300, 300 and 400 bytes with pauses between them, so that each write arrives
    // as a piece of its own. In the second round it states no length, and the total must then be
    // absent in all three reports.
    server.set_routes(
        {{.path = "/release.tar.gz", .body = file, .length = length, .writes = {300, 300, 400}, .pause_ms = 150}});
    std::vector<Piece> pieces;
    auto path = updater().download(release, root, [&](std::size_t n, std::optional<std::uint64_t> total) {
      pieces.push_back({n, total});
    });
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, download_path(root, "0.15.0"));
    EXPECT_EQ(testing::read_file(*path), testing::read_file(file));
    const std::optional<std::uint64_t> total = length ? std::optional<std::uint64_t>(1000) : std::nullopt;
    EXPECT_EQ(pieces, (std::vector<Piece>{{300, total}, {300, total}, {400, total}})) << "length " << length;
  }

  // Refused releases leave no file behind.
  const std::string other_version = *tools::release_sign::sign_archive(keys.secret, file, "0.15.1");
  server.set_routes({{.path = "/release.tar.gz", .body = file}});
  struct Case {
    std::string name;
    std::string signature;
    std::string error;
  } cases[] = {
      {"other version", other_version, "the signature is for another version than 0.15.0"},
      {"not a signature", "junk", "signature: expected four lines"},
  };
  for (const Case& c : cases) {
    Release bad = release;
    bad.signature = c.signature;
    // An empty callback is allowed: progress then goes unreported.
    auto path = updater().download(bad, root, {});
    ASSERT_FALSE(path) << c.name;
    EXPECT_EQ(path.error(), c.error);
    // The rounds above downloaded to this same path, so a refused release must not leave an
    // earlier file there either.
    EXPECT_FALSE(fs::exists(download_path(root, "0.15.0")));
  }
  // A stalled download ends with the release's time-out.
  server.set_routes({{.path = "/release.tar.gz", .stall = true}});
  Release slow = release;
  // The updater itself was made with 15 s; the stalled download has to obey the one second set in
  // the release.
  slow.download_timeout = 1s;
  auto stalled = updater().download(slow, root, {});
  ASSERT_FALSE(stalled);
  EXPECT_FALSE(fs::exists(download_path(root, "0.15.0")));
}

}  // namespace
}  // namespace dovrin::desktop::updates

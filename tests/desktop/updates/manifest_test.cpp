/*
 * Feeds manifest texts to read_manifest and compares the parsed release or the exact error,
 * position included. A small helper builds one-platform manifests, so that a case can vary the
 * version, the url or an extra field and leave the rest valid. RFC 3339 dates are also tested on
 * their own through is_rfc3339.
 */
#include "desktop/updates/manifest.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "desktop/updates/signature.h"

namespace dovrin::desktop::updates {
namespace {

// Stored encoded, as a manifest carries it; read_manifest hands back the decoded text.
const std::string kSig = base64_encode(std::string_view("signature file text\n"));

// `extra` is placed between version and platforms, so it must bring its own trailing comma, as in
// "notes":7, and nothing is escaped. The text stays on one line, which lets the error cases count
// columns: that 7 is character 29.
std::string manifest(std::string_view version, std::string_view url, std::string_view extra = "") {
  return fmt::format(R"({{"version":"{}",{}"platforms":{{"linux-x86_64":{{"url":"{}","signature":"{}"}}}}}})", version,
                     extra, url, kSig);
}

TEST(ReleaseManifest, ReadsTheEntryForThisPlatform) {
  // The unknown field `future` and the entry for another platform must be passed over without an
  // error.
  auto release = read_manifest(
      R"({"version":"0.15.0","notes":"Fixes.","pub_date":"2026-12-18T02:00:00Z","future":[1,{"x":2}],
          "platforms":{"darwin-aarch64":{"url":"https://h/mac","signature":"eA=="},
                       "linux-x86_64":{"url":"https://updates.example/d-0.15.0.tar.gz","signature":")" +
      kSig + R"("}}})");
  ASSERT_TRUE(release) << release.error();
  EXPECT_EQ(release->version, "0.15.0");
  EXPECT_EQ(release->url, "https://updates.example/d-0.15.0.tar.gz");
  EXPECT_EQ(release->signature, "signature file text\n");
  EXPECT_EQ(release->notes, "Fixes.");
  EXPECT_EQ(release->pub_date, "2026-12-18T02:00:00Z");

  // A pre-release version and an upper-case scheme are accepted, and notes and pub_date may be
  // absent.
  auto bare = read_manifest(manifest("1.0.0-rc.1", "HTTPS://h/a"));
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_FALSE(bare->notes);
  EXPECT_FALSE(bare->pub_date);
}

TEST(ReleaseManifest, RefusesWhatItCannotTrust) {
  // Errors are matched whole, so changing a text or kSig moves the columns. The manifest before
  // the stray x has 114 characters, hence column 115. The last text is both over the limit and
  // malformed, with a comma before its closing brace; expecting "too large" means the size is
  // judged before the syntax.
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "manifest: EOF while parsing a value at line 1 column 0"},
      {"[]", "manifest: invalid type: sequence, expected struct Manifest at line 1 column 1"},
      {R"({"version":"0.15.0"})", "manifest: missing field `platforms` at line 1 column 20"},
      {R"({"platforms":{}})", "manifest: missing field `version` at line 1 column 16"},
      {manifest("0.15", "https://h/a"), "manifest: invalid version \"0.15\": expected MAJOR.MINOR.PATCH"},
      {manifest("0.15.0", "http://h/a"), "manifest: the archive's url is not https"},
      {manifest("0.15.0", "https://"), "manifest: the archive's url is not https"},
      {manifest("0.15.0", "https:///etc/passwd"), "manifest: the archive's url is not https"},
      {manifest("0.15.0", "file:///tmp/a"), "manifest: the archive's url is not https"},
      {manifest("0.15.0", "https://h/a b"), "manifest: the archive's url is not https"},
      {manifest("0.15.0", "https://h/a", R"("pub_date":"yesterday",)"), "manifest: pub_date is not an RFC 3339 date"},
      {manifest("0.15.0", "https://h/a", R"("notes":7,)"),
       "manifest: invalid type: integer `7`, expected a string at line 1 column 29"},
      {R"({"version":"0.15.0","platforms":{"darwin-aarch64":{"url":"https://h/a","signature":"eA=="}}})",
       "manifest: no release for linux-x86_64"},
      {R"({"version":"0.15.0","platforms":{"linux-x86_64":{"url":"https://h/a","signature":"*"}}})",
       "manifest: the signature is not Base64"},
      {R"({"version":"0.15.0","platforms":{"linux-x86_64":{"url":"https://h/a"}}})",
       "manifest: missing field `signature` at line 1 column 33"},
      {R"({"version":"0.15.0","version":"0.16.0","platforms":{}})",
       "manifest: duplicate field `version` at line 1 column 29"},
      {manifest("0.15.0", "https://h/a") + "x", "manifest: trailing characters at line 1 column 115"},
      {"{\"version\":\"0.15.0\"," + std::string(kMaxManifestBytes, ' ') + "}", "manifest: too large"},
  };
  for (const Case& c : cases) {
    auto release = read_manifest(c.text);
    ASSERT_FALSE(release) << c.text;
    // The text is cut to 200 characters because the oversized case is longer than
    // kMaxManifestBytes.
    EXPECT_EQ(release.error(), c.error) << c.text.substr(0, 200);
  }
}

TEST(ReleaseManifest, PublicationDates) {
  // Lower-case t and z, a leap second of 60 and February 29 in a leap year are all valid.
  for (const char* good :
       {"2026-12-18T02:00:00Z", "2026-12-18t02:00:00z", "2024-02-29T23:59:60.123+14:00", "2026-01-31T00:00:00-05:30"}) {
    EXPECT_TRUE(is_rfc3339(good)) << good;
  }
  // Each text breaks one rule: 2023 has no February 29, hours end at 23 in the time and in the
  // offset, a fraction needs a digit after its point, and the offset needs its colon.
  for (const char* bad :
       {"", "2026-12-18", "2026-12-18 02:00:00Z", "2026-12-18T02:00:00", "2023-02-29T00:00:00Z", "2026-13-01T00:00:00Z",
        "2026-12-32T00:00:00Z", "2026-12-18T24:00:00Z", "2026-12-18T02:00:00.Z", "2026-12-18T02:00:00+0100",
        "2026-12-18T02:00:00Zx", "2026-12-18T02:00:00+24:00", "26-12-18T02:00:00Z"}) {
    EXPECT_FALSE(is_rfc3339(bad)) << bad;
  }
}

}  // namespace
}  // namespace dovrin::desktop::updates

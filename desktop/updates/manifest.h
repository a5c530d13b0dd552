#pragma once
// The release manifest on the update server, read strictly:
//
//   {"version":"0.15.0","notes":"...","pub_date":"2026-12-18T02:00:00Z",
//    "platforms":{"linux-x86_64":{"url":"https://host/dovrin-0.15.0.tar.gz","signature":"<Base64>"}}}
//
// `version` and `platforms` are required, `notes` and `pub_date` optional; other members are skipped.

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace dovrin::desktop::updates {

// The platform name this build takes releases for.
inline constexpr std::string_view kPlatform = "linux-x86_64";
// The largest manifest read.
inline constexpr std::size_t kMaxManifestBytes = 64 * 1024;

// One release as the manifest offers it for this platform.
struct Release {
  std::string version;
  std::string url;        // https
  std::string signature;  // the signature file's text (decoded from the manifest's Base64)
  std::optional<std::string> notes{};
  std::optional<std::string> pub_date{};
  // How long the archive's download may take in all; set by the check before it stores the release.
  std::chrono::milliseconds download_timeout{0};
};

// Reads a manifest's text: valid JSON through the member tables, a version that parses, a pub_date in
// RFC 3339 form when present, an entry for `platform` with an https url and a Base64 signature. Fails
// with "manifest: {why}".
std::expected<Release, std::string> read_manifest(std::string_view text, std::string_view platform = kPlatform);

// Whether `text` is an RFC 3339 date-time ("2026-12-18T02:00:00Z", "...T02:00:00.5+01:00").
bool is_rfc3339(std::string_view text);

// Whether `url` is "https://" (any letter case) with a host, and holds no whitespace or control bytes.
bool is_https_url(std::string_view url);

}  // namespace dovrin::desktop::updates

/*
 * Turns the manifest's JSON into a Release for one platform, or into the first reason to refuse
 * it. The member tables map the JSON onto the wire structs; read_manifest then checks the values
 * that decoding leaves as plain strings and moves them out. The date and URL checks work on the
 * text by position, with each length test placed before the indexing that relies on it.
 */
#include "desktop/updates/manifest.h"

#include <map>
#include <tuple>

#include <fmt/format.h>

#include "desktop/updates/signature.h"
#include "desktop/updates/version.h"
#include "proto/kind_names.h"
#include "proto/members.h"

namespace dovrin::desktop::updates {
namespace wire {

struct PlatformEntry {
  std::string url;
  std::string signature;
};

// Mirrors the JSON before its values are checked; a Release is built from it only once they pass.
struct Manifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::map<std::string, PlatformEntry> platforms;
};

}  // namespace wire
}  // namespace dovrin::desktop::updates

namespace dovrin::proto::members {

// The specialisations stand in the template's own namespace, as C++ requires, and must come before
// the decode call that uses them.
template <>
struct Table<desktop::updates::wire::PlatformEntry> : RecordNamesOf<desktop::updates::wire::PlatformEntry> {
  using T = desktop::updates::wire::PlatformEntry;
  static constexpr auto fields = std::tuple{required("url", &T::url), required("signature", &T::signature)};
};

template <>
struct Table<desktop::updates::wire::Manifest> : RecordNamesOf<desktop::updates::wire::Manifest> {
  using T = desktop::updates::wire::Manifest;
  static constexpr auto fields = std::tuple{required("version", &T::version), optional("notes", &T::notes),
                                            optional("pub_date", &T::pub_date), required("platforms", &T::platforms)};
};

}  // namespace dovrin::proto::members

namespace dovrin::desktop::updates {
namespace {

// Reads exactly count digits starting at `at`. A range past the end fails before any character is
// read; value is meaningful only on success.
bool digits(std::string_view s, std::size_t at, std::size_t count, int& value) {
  if (at + count > s.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

// month must be 1 to 12, since it indexes the table. 2028 and 2000 are leap years, 1900 is not.
int days_in_month(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

bool is_rfc3339(std::string_view s) {
  int year, month, day, hour, minute, second;
  // The shortest form, "2026-12-18T02:00:00Z", has 20 characters. The size test precedes the first
  // direct index, so every fixed position up to 19 exists.
  if (!digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
      !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, hour) || s[13] != ':' ||
      !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second)) {
    return false;
  }
  // The month is tested before days_in_month uses it. Second 60 is allowed for leap seconds.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
      second > 60) {
    return false;
  }
  std::size_t at = 19;
  if (s[at] == '.') {
    const std::size_t start = ++at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    // A point needs at least one digit after it: "00.5Z" passes, "00.Z" does not.
    if (at == start) return false;
  }
  if (at >= s.size()) return false;
  if (s[at] == 'Z' || s[at] == 'z') return at + 1 == s.size();
  if (s[at] != '+' && s[at] != '-') return false;
  int off_hour, off_minute;
  // An offset such as "+01:00" is six characters and must end the text.
  return s.size() == at + 6 && digits(s, at + 1, 2, off_hour) && s[at + 3] == ':' && digits(s, at + 4, 2, off_minute) &&
         off_hour <= 23 && off_minute <= 59;
}

bool is_https_url(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  // Also guarantees a character after the scheme, which the host test at the end reads.
  if (url.size() <= scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != scheme[i]) return false;
  }
  for (char c : url) {
    // Where char is signed, bytes above 0x7f would be negative and count as control bytes without
    // this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) return false;
  }
  const char first = url[scheme.size()];
  return first != '/' && first != '?' && first != '#';
}

std::expected<Release, std::string> read_manifest(std::string_view text, std::string_view platform) {
  auto fail = [](std::string_view why) { return std::unexpected(fmt::format("manifest: {}", why)); };
  // Tested before parsing, so an oversized text costs no decoding.
  if (text.size() > kMaxManifestBytes) return fail("too large");
  auto manifest = proto::members::decode_document<wire::Manifest>(text);
  if (!manifest) return fail(manifest.error().text());
  if (auto version = Version::parse(manifest->version); !version) return fail(version.error());
  if (manifest->pub_date && !is_rfc3339(*manifest->pub_date)) return fail("pub_date is not an RFC 3339 date");
  // Only this platform's entry is checked further; a bad url under another platform does not fail
  // the manifest.
  auto entry = manifest->platforms.find(std::string(platform));
  if (entry == manifest->platforms.end()) return fail(fmt::format("no release for {}", platform));
  if (!is_https_url(entry->second.url)) return fail("the archive's url is not https");
  // Only decoded here: success does not mean that the signature matches the archive.
  auto signature = base64_decode(entry->second.signature);
  if (!signature) return fail("the signature is not Base64");
  // The strings are moved out of the local manifest, entry included, so neither may be read after
  // this. download_timeout keeps its zero.
  return Release{.version = std::move(manifest->version),
                 .url = std::move(entry->second.url),
                 .signature = std::move(*signature),
                 .notes = std::move(manifest->notes),
                 .pub_date = std::move(manifest->pub_date)};
}

}  // namespace dovrin::desktop::updates

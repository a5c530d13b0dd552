/*
 * Reads the updater's JSON entry in two independent ways. `updates_enabled` decodes the key alone,
 * while `read_settings` decodes the whole entry and says why it fails, so updates can be on
 * although the settings do not read. Both use `decode_document`, driven by the member tables
 * specialised here for the two wire records.
 */
#include "desktop/updates/settings.h"

#include <tuple>

#include <fmt/format.h>

#include "proto/members.h"

namespace dovrin::desktop::updates {
namespace wire {

struct KeyOnly {
  std::optional<std::string> pubkey;
};

// `require_signed_version` is optional here so that an absent member can be told from false;
// `read_settings` turns absent into true.
struct Section {
  std::vector<std::string> endpoints;
  std::string pubkey;
  std::optional<bool> require_signed_version;
};

}  // namespace wire
}  // namespace dovrin::desktop::updates

namespace dovrin::proto::members {

template <>
struct Table<desktop::updates::wire::KeyOnly> {
  using T = desktop::updates::wire::KeyOnly;
  static constexpr std::string_view name = "UpdaterKey";
  static constexpr std::string_view expecting = "struct UpdaterConfig";
  static constexpr auto fields = std::tuple{optional("pubkey", &T::pubkey)};
};

template <>
struct Table<desktop::updates::wire::Section> {
  using T = desktop::updates::wire::Section;
  static constexpr std::string_view name = "UpdaterConfig";
  static constexpr std::string_view expecting = "struct UpdaterConfig";
  static constexpr auto fields = std::tuple{required("endpoints", &T::endpoints), required("pubkey", &T::pubkey),
                                            optional("requireSignedVersion", &T::require_signed_version)};
};

}  // namespace dovrin::proto::members

namespace dovrin::desktop::updates {

bool updates_enabled(std::string_view section, bool smoke) {
  if (smoke) return false;
  // A pubkey that is not a string fails the reading; null reads as none. Both leave updates off.
  auto key = proto::members::decode_document<wire::KeyOnly>(section);
  return key && key->pubkey && !key->pubkey->empty();
}

std::expected<Settings, std::string> read_settings(std::string_view section) {
  auto read = proto::members::decode_document<wire::Section>(section);
  if (!read) return std::unexpected(fmt::format("updater settings: {}", read.error().text()));
  // The CA file has no JSON member and is none here; `start_with` copies one over when its base
  // options hold it.
  return Settings{.endpoints = std::move(read->endpoints),
                  .pubkey = std::move(read->pubkey),
                  .require_signed_version = read->require_signed_version.value_or(true),
                  .ca_file = std::nullopt};
}

}  // namespace dovrin::desktop::updates

#pragma once
// The updater's settings, fixed by the build from frontend/shell.config.json's "updater" entry:
//
//   "updater": {"endpoints": ["https://host/updates/latest.json"], "pubkey": "<152 Base64 characters>",
//               "requireSignedVersion": true}
//
// The product has no run-time override; tests build their own Settings (with a CA file).

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dovrin::desktop::updates {

struct Settings {
  std::vector<std::string> endpoints;            // manifest addresses, tried in order
  std::string pubkey;                            // the Base64 of the two-line public key file
  bool require_signed_version = true;            // the signature must name the release's version
  std::optional<std::filesystem::path> ca_file;  // none: the system's trust store (tests give a file)
};

// The "updater" entry of the build's configuration as JSON text; empty when the configuration has none.
std::string_view built_section();

// Whether updates are on: the entry holds a member "pubkey" that is a string of at least one character,
// and the run is not a smoke run. Nothing else about the key is looked at.
bool updates_enabled(std::string_view section, bool smoke);

// The settings the entry holds: "endpoints" (a list of texts) and "pubkey" required,
// "requireSignedVersion" true unless it says false. Fails with "updater settings: {why}".
std::expected<Settings, std::string> read_settings(std::string_view section);

}  // namespace dovrin::desktop::updates

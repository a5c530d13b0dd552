#pragma once
// Making release keys and signing release archives in the forms desktop/updates/signature.h reads.
//
// Secret key file (ours, unencrypted: keep it readable by its owner only):
//   "untrusted comment: dovrin release secret key" \n Base64("Ed" | key id (8) | secret key (64))

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "desktop/updates/signature.h"

namespace dovrin::tools::release_sign {

struct SecretKey {
  desktop::updates::KeyId key_id{};
  std::array<std::uint8_t, 64> key{};
};

struct KeyFiles {
  std::string public_file;  // two lines; its Base64 is the build's key setting (152 characters)
  std::string secret_file;
};

// A new random key pair with a random key id.
KeyFiles generate();

// Reads the secret key file's text. Fails with "secret key: {why}".
std::expected<SecretKey, std::string> read_secret_key(std::string_view file_text);

// The signature file for a file with BLAKE2b-512 `hash`, with `trusted_comment` signed beside it.
std::string signature_text(const SecretKey& key, const desktop::updates::Hash& hash, std::string_view trusted_comment);

// The trusted comment of a release archive: "timestamp:{unix seconds}\tfile:{name}\tversion:{version}".
std::string release_comment(std::string_view file_name, std::string_view version);

// Signs the archive at `archive` as release `version`. Fails with the reading error.
std::expected<std::string, std::string> sign_archive(const SecretKey& key, const std::filesystem::path& archive,
                                                     std::string_view version);

}  // namespace dovrin::tools::release_sign

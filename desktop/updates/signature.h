#pragma once
// Ed25519 release signatures in the two-line key / four-line signature text forms.
//
// Public key file:  "untrusted comment: ..." \n Base64("Ed" | key id (8) | public key (32))
// Signature file:   "untrusted comment: ..." \n Base64("ED" | key id (8) | signature of the file's
//                   BLAKE2b-512 hash (64)) \n "trusted comment: TEXT" \n Base64(signature of the 64
//                   signature bytes followed by TEXT (64))
// Lines end in "\n" (a "\r" before it is dropped); a final line break is optional.
//
//   auto key = read_build_key(settings.pubkey);
//   auto ok = verify_file(*key, signature_text, archive_path, "0.15.0");

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dovrin::desktop::updates {

using KeyId = std::array<std::uint8_t, 8>;
using Hash = std::array<std::uint8_t, 64>;  // BLAKE2b-512

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct SignatureFile {
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};         // over the BLAKE2b-512 hash of the file
  std::string trusted_comment;                      // without "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};  // over `signature` followed by `trusted_comment`
};

// Strict standard Base64 (with padding, no whitespace). None when `text` is not that.
std::expected<std::string, std::string> base64_decode(std::string_view text);
std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

// The key file's text. Fails with "public key: {why}".
std::expected<PublicKey, std::string> read_public_key(std::string_view file_text);

// The build's key setting: the Base64 of the whole key file.
std::expected<PublicKey, std::string> read_build_key(std::string_view base64);

// The signature file's text. Fails with "signature: {why}".
std::expected<SignatureFile, std::string> read_signature(std::string_view file_text);

// BLAKE2b-512 of a file, read in pieces. Fails with "reading {path}: {system error}".
std::expected<Hash, std::string> hash_file(const std::filesystem::path& path);
Hash hash_bytes(std::span<const std::uint8_t> bytes);

// Accepts only when the key ids match, the signature over `hash` and the signature over the trusted
// comment both verify, and (unless `version` is none) the trusted comment holds exactly one token
// "version:V" (tokens are separated by spaces or tabs) with V equal to `version`. Fails with a
// lower-case reason.
std::expected<void, std::string> verify(const PublicKey& key, const SignatureFile& signature, const Hash& hash,
                                        std::optional<std::string_view> version);

// read_signature + hash_file + verify.
std::expected<void, std::string> verify_file(const PublicKey& key, std::string_view signature_text,
                                             const std::filesystem::path& file,
                                             std::optional<std::string_view> version);

}  // namespace dovrin::desktop::updates

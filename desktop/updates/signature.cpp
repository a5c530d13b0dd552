/*
 * Parses Ed25519 key and signature texts and checks a file's BLAKE2b-512 hash against them with
 * libsodium. Texts are split into lines, decoded from Base64 and tested for length before fields
 * are copied out, so `verify` works on records of fixed shape. `verify_file` chains the steps: it
 * parses the signature first, so a malformed one fails before the archive is read, then hashes and
 * verifies. The functions that call libsodium set it up first.
 */
#include "desktop/updates/signature.h"

#include "runtime/try.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include <fmt/format.h>
#include <sodium.h>

namespace dovrin::desktop::updates {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::size_t kMaxKeyFile = 1024;
constexpr std::size_t kMaxSignatureFile = 8192;

// The static local runs `sodium_init` once, even when several threads arrive together.
void ensure_sodium() {
  static const int ready = sodium_init();
  (void)ready;  // 1 (already set up) is as good as 0; -1 leaves the functions used here working
}

// The file's lines: split at "\n", a trailing "\r" dropped from each, one final empty line dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, whose buffer must outlive them. "a\r\nb\n" gives "a" and "b":
  // after the last break `start` equals the size and the loop ends. A second final break adds an
  // empty line, which the readers' line counts refuse.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative and count as
// a control character. Tab passes because `verify` accepts it between tokens.
bool has_control(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return true;
  }
  return false;
}

// Copies N bytes without a bounds check, so callers test the length first: a key record's 42 bytes
// are 2 letters, 8 for the id from offset 2 and 32 for the key from offset 10.
template <std::size_t N>
void copy_to(std::array<std::uint8_t, N>& out, std::string_view bytes, std::size_t at) {
  std::memcpy(out.data(), bytes.data() + at, N);
}

}  // namespace

std::expected<std::string, std::string> base64_decode(std::string_view text) {
  ensure_sodium();
  // Three bytes for each four characters plus a spare group: the 56 characters of a 42-byte key
  // record reserve 45 bytes, cut to 42 at the end.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // When given `end`, libsodium can report success although it stopped at a character it does not
  // decode, so `end` must also have reached the end of the text. The null ignore list means that
  // whitespace is not skipped.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::unexpected(std::string("not valid Base64"));
  }
  out.resize(length);
  return out;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  ensure_sodium();
  // The encoded length counts a terminating zero: 42 bytes ask for 57 characters, and the resize
  // below leaves 56.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::string base64_encode(std::string_view bytes) {
  return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::expected<PublicKey, std::string> read_public_key(std::string_view file_text) {
  auto fail = [](std::string_view why) { return std::unexpected(fmt::format("public key: {}", why)); };
  if (file_text.size() > kMaxKeyFile) return fail("file too large");
  auto lines = lines_of(file_text);
  if (lines.size() != 2) return fail("expected two lines");
  if (!lines[0].starts_with(kUntrusted)) return fail("the first line is not an untrusted comment");
  auto bytes = base64_decode(lines[1]);
  if (!bytes) return fail(bytes.error());
  if (bytes->size() != 42) return fail("wrong length");
  if (bytes->substr(0, 2) != "Ed") return fail("not an Ed25519 key");
  PublicKey key;
  copy_to(key.key_id, *bytes, 2);
  copy_to(key.key, *bytes, 10);
  return key;
}

// Two layers of Base64 come off: the outer one gives the key file's text, whose second line
// `read_public_key` decodes again.
std::expected<PublicKey, std::string> read_build_key(std::string_view base64) {
  auto text = base64_decode(base64);
  if (!text) return std::unexpected(fmt::format("public key: {}", text.error()));
  return read_public_key(*text);
}

std::expected<SignatureFile, std::string> read_signature(std::string_view file_text) {
  auto fail = [](std::string_view why) { return std::unexpected(fmt::format("signature: {}", why)); };
  if (file_text.size() > kMaxSignatureFile) return fail("file too large");
  auto lines = lines_of(file_text);
  if (lines.size() != 4) return fail("expected four lines");
  if (!lines[0].starts_with(kUntrusted)) return fail("the first line is not an untrusted comment");
  if (!lines[2].starts_with(kTrusted)) return fail("the third line is not a trusted comment");
  auto bytes = base64_decode(lines[1]);
  if (!bytes) return fail(bytes.error());
  // Two letters, an 8-byte id and a 64-byte signature. "ED" marks a signature over the file's
  // hash, the form `verify` checks, whereas a key record starts with "Ed".
  if (bytes->size() != 74) return fail("wrong length");
  if (bytes->substr(0, 2) != "ED") return fail("not a hashed Ed25519 signature");
  auto global = base64_decode(lines[3]);
  if (!global) return fail(global.error());
  if (global->size() != 64) return fail("wrong length of the comment's signature");
  SignatureFile sig;
  copy_to(sig.key_id, *bytes, 2);
  copy_to(sig.signature, *bytes, 10);
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  if (has_control(sig.trusted_comment)) return fail("control character in the trusted comment");
  copy_to(sig.global_signature, *global, 0);
  return sig;
}

std::expected<Hash, std::string> hash_file(const std::filesystem::path& path) {
  ensure_sodium();
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("reading {}: {}", path.string(), std::strerror(errno)));
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<char> buffer(64 * 1024);
  // The last read usually comes up short and ends the loop, but `gcount` still tells how many
  // bytes arrived, so they are hashed first. Only `bad`, tested afterwards, tells a read error
  // from the end of the file.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = in.gcount();
    if (got > 0) {
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                                static_cast<unsigned long long>(got));
    }
  }
  if (in.bad()) return std::unexpected(fmt::format("reading {}: {}", path.string(), std::strerror(errno)));
  Hash hash{};
  crypto_generichash_final(&state, hash.data(), hash.size());
  return hash;
}

Hash hash_bytes(std::span<const std::uint8_t> bytes) {
  ensure_sodium();
  Hash hash{};
  crypto_generichash(hash.data(), hash.size(), bytes.data(), bytes.size(), nullptr, 0);
  return hash;
}

std::expected<void, std::string> verify(const PublicKey& key, const SignatureFile& signature, const Hash& hash,
                                        std::optional<std::string_view> version) {
  ensure_sodium();
  if (signature.key_id != key.key_id) return std::unexpected(std::string("signed with another key"));
  if (crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data()) != 0) {
    return std::unexpected(std::string("the signature does not match the archive"));
  }
  // The second signature covers the first one's 64 bytes followed by the comment, which ties the
  // comment to this archive: one copied from another release's signature fails. This must pass
  // before the version is taken from the comment.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(), key.key.data()) !=
      0) {
    return std::unexpected(std::string("the trusted comment's signature does not verify"));
  }
  if (!version) return {};
  // In "file:x version:0.15.0" the second token, less the 8 characters of "version:", is compared
  // as exact text with the wanted version. `matches` keeps only the last such token's result,
  // which is enough because two or more are refused whatever they name.
  int versions = 0;
  bool matches = false;
  std::string_view rest = signature.trusted_comment;
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const std::size_t end = rest.find_first_of(" \t");
    std::string_view token = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    if (token.starts_with("version:")) {
      ++versions;
      matches = token.substr(8) == *version;
    }
  }
  if (versions == 0) return std::unexpected(std::string("the signature names no version"));
  if (versions > 1) return std::unexpected(std::string("the signature names more than one version"));
  if (!matches) return std::unexpected(fmt::format("the signature is for another version than {}", *version));
  return {};
}

std::expected<void, std::string> verify_file(const PublicKey& key, std::string_view signature_text,
                                             const std::filesystem::path& file,
                                             std::optional<std::string_view> version) {
  auto signature = TRY(read_signature(signature_text));
  auto hash = TRY(hash_file(file));
  return verify(key, signature, hash, version);
}

}  // namespace dovrin::desktop::updates

/*
 * Builds and reads the text files that hold release keys and signatures. Each binary record starts
 * with a two-letter tag and the key id, is Base64 encoded, and sits under an untrusted comment
 * line. generate makes both key files, read_secret_key turns the secret one back into a SecretKey,
 * and sign_archive hashes an archive, composes its trusted comment and passes both to
 * signature_text.
 */
#include "tools/release-sign/signer.h"

#include "runtime/try.h"

#include <chrono>
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <sodium.h>

namespace dovrin::tools::release_sign {
namespace {

using desktop::updates::base64_decode;
using desktop::updates::base64_encode;

// Prints the bytes from last to first, as a little-endian number reads: the bytes 01 to 08 in
// order become "0807060504030201".
std::string key_id_hex(const desktop::updates::KeyId& id) {
  std::string out;
  for (auto it = id.rbegin(); it != id.rend(); ++it) out += fmt::format("{:02X}", *it);
  return out;
}

std::string line_of(std::string_view text, std::size_t index) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) {
    start = text.find('\n', start);
    if (start == std::string_view::npos) return {};
    ++start;
  }
  // Without a closing line feed, find gives npos and the huge count is cut to what remains, so a
  // last line lacking one is still read whole.
  std::string_view line = text.substr(start, text.find('\n', start) - start);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::string(line);
}

}  // namespace

KeyFiles generate() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  std::array<std::uint8_t, 32> pk{};
  SecretKey sk;
  crypto_sign_keypair(pk.data(), sk.key.data());
  randombytes_buf(sk.key_id.data(), sk.key_id.size());

  std::string public_bytes = "Ed";
  public_bytes.append(reinterpret_cast<const char*>(sk.key_id.data()), sk.key_id.size());
  public_bytes.append(reinterpret_cast<const char*>(pk.data()), pk.size());
  std::string secret_bytes = "Ed";
  secret_bytes.append(reinterpret_cast<const char*>(sk.key_id.data()), sk.key_id.size());
  secret_bytes.append(reinterpret_cast<const char*>(sk.key.data()), sk.key.size());
  // The key has been copied into secret_bytes, so this copy is wiped. The key id stays, as the
  // public file's comment still needs it.
  sodium_memzero(sk.key.data(), sk.key.size());

  KeyFiles files;
  files.public_file =
      fmt::format("untrusted comment: dovrin release key {}\n{}\n", key_id_hex(sk.key_id), base64_encode(public_bytes));
  files.secret_file = fmt::format("untrusted comment: dovrin release secret key\n{}\n", base64_encode(secret_bytes));
  sodium_memzero(secret_bytes.data(), secret_bytes.size());
  return files;
}

std::expected<SecretKey, std::string> read_secret_key(std::string_view file_text) {
  if (!file_text.starts_with("untrusted comment: ")) {
    return std::unexpected(std::string("secret key: the first line is not an untrusted comment"));
  }
  auto bytes = base64_decode(line_of(file_text, 1));
  if (!bytes) return std::unexpected(fmt::format("secret key: {}", bytes.error()));
  // 74 is 2 tag bytes, 8 of key id and 64 of key. The check must come before the copies below,
  // which read at offsets 2 and 10 without looking at the length.
  if (bytes->size() != 74 || bytes->substr(0, 2) != "Ed") return std::unexpected(std::string("secret key: wrong form"));
  SecretKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, key.key_id.size());
  std::memcpy(key.key.data(), bytes->data() + 10, key.key.size());
  sodium_memzero(bytes->data(), bytes->size());
  return key;
}

std::string signature_text(const SecretKey& key, const desktop::updates::Hash& hash, std::string_view trusted_comment) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  std::array<std::uint8_t, 64> sig{};
  crypto_sign_detached(sig.data(), nullptr, hash.data(), hash.size(), key.key.data());
  std::vector<std::uint8_t> global_message(sig.begin(), sig.end());
  // The second signature covers the first signature followed by the comment, so neither a changed
  // comment nor one moved from another signature verifies.
  global_message.insert(global_message.end(), trusted_comment.begin(), trusted_comment.end());
  std::array<std::uint8_t, 64> global{};
  crypto_sign_detached(global.data(), nullptr, global_message.data(), global_message.size(), key.key.data());

  std::string line = "ED";
  line.append(reinterpret_cast<const char*>(key.key_id.data()), key.key_id.size());
  line.append(reinterpret_cast<const char*>(sig.data()), sig.size());
  return fmt::format("untrusted comment: signature from dovrin release key {}\n{}\ntrusted comment: {}\n{}\n",
                     key_id_hex(key.key_id), base64_encode(line), trusted_comment, base64_encode(global));
}

std::string release_comment(std::string_view file_name, std::string_view version) {
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return fmt::format("timestamp:{}\tfile:{}\tversion:{}", now.count(), file_name, version);
}

std::expected<std::string, std::string> sign_archive(const SecretKey& key, const std::filesystem::path& archive,
                                                     std::string_view version) {
  auto hash = TRY(desktop::updates::hash_file(archive));
  std::string name = archive.filename().string();
  // Blanks and control characters become '_', so "my app.zip" is recorded as "my_app.zip". A tab
  // would otherwise split the comment's fields and a line feed its line. The cast keeps bytes from
  // 0x80 up from comparing as negative.
  for (char& c : name) {
    if (c == ' ' || c == '\t' || static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  return signature_text(key, hash, release_comment(name, version));
}

}  // namespace dovrin::tools::release_sign

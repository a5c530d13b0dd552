/*
 * Checks how public keys and signature texts are read and verified, with keys that the release
 * signer makes afresh in each test. A key text goes through read_build_key or read_public_key and
 * a signature text through read_signature; verify then brings both together with an archive hash
 * and the version asked for. Errors of form must show while reading, mismatches of key, archive or
 * version while verifying. The last test takes the same path from a file on disk.
 */
#include "desktop/updates/signature.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <vector>

#include "tools/release-sign/signer.h"

namespace dovrin::desktop::updates {
namespace {

namespace rs = tools::release_sign;

// The span borrows the string's memory, so the text must outlive its use; the callers pass named
// strings or literals.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Members are initialised in the order they are declared, and both keys are read from `files`, so
// `files` must stay first.
struct Signed {
  rs::KeyFiles files = rs::generate();
  rs::SecretKey secret = *rs::read_secret_key(files.secret_file);
  PublicKey key = *read_build_key(base64_encode(files.public_file));
};

TEST(ReleaseSignature, TheBuildKeyIsTheBase64OfTheTwoLineFile) {
  Signed s;
  const std::string build_key = base64_encode(s.files.public_file);
  // 152 characters are 38 groups of four, so the whole two-line file is 112 to 114 bytes long.
  EXPECT_EQ(build_key.size(), 152u);
  auto key = read_build_key(build_key);
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(key->key_id, s.secret.key_id);
  EXPECT_EQ(read_public_key(s.files.public_file)->key, key->key);
}

TEST(ReleaseSignature, MalformedKeysAreRefused) {
  Signed s;
  const std::string good_line = s.files.public_file.substr(s.files.public_file.find('\n') + 1);
  // good_line still ends in its line break, which is cut off here before decoding.
  std::string bytes = *base64_decode(good_line.substr(0, good_line.size() - 1));
  std::string other_algorithm = bytes;
  // Changing one byte keeps the length and the Base64 valid, so the refusal has to come from the
  // algorithm mark itself.
  other_algorithm[1] = 'D';
  const std::string cases[] = {
      "",
      good_line,                                                             // no comment line
      "comment: x\n" + good_line,                                            // not an untrusted comment
      "untrusted comment: x\n" + good_line + "extra\n",                      // three lines
      "untrusted comment: x\n" + base64_encode(bytes.substr(0, 41)) + "\n",  // short
      "untrusted comment: x\n" + base64_encode(bytes + "x") + "\n",          // long
      "untrusted comment: x\n" + base64_encode(other_algorithm) + "\n",
      "untrusted comment: x\n" + good_line.substr(1),  // not Base64
      "untrusted comment: x\n " + good_line,           // whitespace in Base64
      "untrusted comment: " + std::string(2000, 'x') + "\n" + good_line,
  };
  for (const std::string& text : cases) {
    auto key = read_public_key(text);
    EXPECT_FALSE(key) << text;
    // EXPECT_FALSE lets the test go on after a failure, and error() may not be asked of a key that
    // was read, hence the second look.
    if (!key) {
      EXPECT_TRUE(key.error().starts_with("public key: ")) << key.error();
    }
  }
  EXPECT_TRUE(read_public_key("untrusted comment: x\r\n" + good_line));
  // The build key has a Base64 layer of its own around the file; these two fail at or just behind
  // that outer layer.
  EXPECT_FALSE(read_build_key("not base64!"));
  EXPECT_FALSE(read_build_key(""));
}

TEST(ReleaseSignature, OnlyTheRightKeyAndVersionVerify) {
  Signed s;
  Signed other;
  const std::string archive = "archive bytes";
  const Hash hash = hash_bytes(bytes_of(archive));
  const Hash tampered = hash_bytes(bytes_of("archive bytez"));

  // The version is one of several tab-separated tokens in the trusted comment, so verify has to
  // find it among the others.
  const std::string good = rs::signature_text(s.secret, hash, "timestamp:1\tfile:a.tar.gz\tversion:0.15.0");
  auto read = read_signature(good);
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(verify(s.key, *read, hash, "0.15.0"));

  // Another key with the same id: the id matches, the signature does not.
  rs::SecretKey impostor = other.secret;
  impostor.key_id = s.secret.key_id;

  struct Case {
    std::string name;
    std::string signature;
    Hash hash;
    std::string version;
    std::string error;
  } cases[] = {
      {"tampered archive", good, tampered, "0.15.0", "the signature does not match the archive"},
      {"other version asked", good, hash, "0.15.1", "the signature is for another version than 0.15.1"},
      {"prefix of the version", rs::signature_text(s.secret, hash, "version:0.15.0.1"), hash, "0.15.0",
       "the signature is for another version than 0.15.0"},
      {"other key", rs::signature_text(other.secret, hash, "version:0.15.0"), hash, "0.15.0",
       "signed with another key"},
      {"same id, other key", rs::signature_text(impostor, hash, "version:0.15.0"), hash, "0.15.0",
       "the signature does not match the archive"},
      {"no version", rs::signature_text(s.secret, hash, "timestamp:1\tfile:a.tar.gz"), hash, "0.15.0",
       "the signature names no version"},
      {"version as a part of a token", rs::signature_text(s.secret, hash, "xversion:0.15.0"), hash, "0.15.0",
       "the signature names no version"},
      {"two versions", rs::signature_text(s.secret, hash, "version:0.15.0 version:0.15.0"), hash, "0.15.0",
       "the signature names more than one version"},
  };
  for (const Case& c : cases) {
    auto sig = read_signature(c.signature);
    // Each text in the table is well formed and has to be read, so that the refusal below is known
    // to come from verify.
    ASSERT_TRUE(sig) << c.name << ": " << sig.error();
    auto verified = verify(s.key, *sig, c.hash, c.version);
    ASSERT_FALSE(verified) << c.name;
    EXPECT_EQ(verified.error(), c.error) << c.name;
  }

  // A trusted comment changed after signing (the version swapped in) fails its own signature.
  std::string swapped = rs::signature_text(s.secret, hash, "version:0.15.0");
  // 14 is the length of "version:0.15.0"; the new text is just as long, so nothing else in the
  // file moves.
  swapped.replace(swapped.find("version:0.15.0"), 14, "version:0.16.0");
  auto sig = read_signature(swapped);
  ASSERT_TRUE(sig);
  // Asking for 0.16.0 makes the swapped version match, which leaves the signature over the comment
  // as the check that fails.
  auto verified = verify(s.key, *sig, hash, "0.16.0");
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error(), "the trusted comment's signature does not verify");
}

TEST(ReleaseSignature, MalformedSignatureFilesAreRefused) {
  Signed s;
  const Hash hash = hash_bytes(bytes_of("x"));
  const std::string good = rs::signature_text(s.secret, hash, "version:1.0.0");
  std::vector<std::string> lines;
  // Relies on the text ending in a line break: without one, find gives npos, npos + 1 wraps to 0
  // and the loop would begin again.
  for (std::size_t at = 0; at < good.size();) {
    std::size_t end = good.find('\n', at);
    lines.push_back(good.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 4u);
  // Puts a line break after each part, the last one too, so four parts give back the form of the
  // signer's text.
  auto join = [](std::initializer_list<std::string> parts) {
    std::string out;
    for (const auto& p : parts) out += p + "\n";
    return out;
  };
  std::string sig_bytes = *base64_decode(lines[1]);
  std::string unhashed = sig_bytes;
  unhashed[1] = 'd';
  // Each case spoils one thing. Cutting four characters from the last line removes a whole Base64
  // group, so that line still decodes but is three bytes short; the added "=" breaks the padding
  // instead.
  const std::string cases[] = {
      "",
      join({lines[0], lines[1], lines[2]}),
      join({lines[0], lines[1], lines[2], lines[3], "more"}),
      join({"x", lines[1], lines[2], lines[3]}),
      join({lines[0], lines[1], "comment: version:1.0.0", lines[3]}),
      join({lines[0], base64_encode(sig_bytes.substr(1)), lines[2], lines[3]}),
      join({lines[0], base64_encode(unhashed), lines[2], lines[3]}),
      join({lines[0], lines[1], lines[2], lines[3].substr(4)}),
      join({lines[0], lines[1] + "=", lines[2], lines[3]}),
      join({lines[0], lines[1], lines[2] + "\x01", lines[3]}),
      std::string(9000, 'a'),
  };
  for (const std::string& text : cases) {
    auto sig = read_signature(text);
    EXPECT_FALSE(sig) << text;
    if (!sig) {
      EXPECT_TRUE(sig.error().starts_with("signature: ")) << sig.error();
    }
  }
  // Without the final line break and with CRLF line ends it still reads and verifies.
  auto crlf = read_signature(lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] + "\r\n" + lines[3]);
  ASSERT_TRUE(crlf) << crlf.error();
  // The trusted comment is itself signed, so this passes only if the carriage return is taken off
  // before the comment is checked.
  EXPECT_TRUE(verify(s.key, *crlf, hash, "1.0.0"));
}

TEST(ReleaseSignature, FileHashIsStreamedBlake2b512) {
  const auto dir = std::filesystem::temp_directory_path() / ("dovrin-sig-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string content(200'000, '\0');
  // 7 is odd, so the bytes run through all 256 values before repeating, zero and line breaks
  // included. BLAKE2b works on blocks of 128 bytes; 200,000 bytes are 1,562 blocks and a half one.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  { std::ofstream(dir / "f", std::ios::binary) << content; }
  // The stream above was a temporary in its own block, so the file is closed and complete before
  // it is hashed.
  auto hashed = hash_file(dir / "f");
  ASSERT_TRUE(hashed);
  EXPECT_EQ(*hashed, hash_bytes(bytes_of(content)));
  // The BLAKE2b-512 of "abc" from the algorithm's own definition (ba80a53f981c4d0d...).
  EXPECT_EQ(base64_encode(hash_bytes(bytes_of("abc"))),
            "uoClP5gcTQ1qJ5e2nxL26UwhLxRoWsS3SxK7b9v/otF9h8U5Kqt5LcJS1d5FM8yVGNOKqNvxklq5I4bt1ACZIw==");
  // A file that cannot be opened is an error, not the hash of empty content.
  EXPECT_FALSE(hash_file(dir / "missing"));
  Signed s;
  const std::string sig = *rs::sign_archive(s.secret, dir / "f", "2.0.0");
  EXPECT_TRUE(verify_file(s.key, sig, dir / "f", "2.0.0"));
  EXPECT_FALSE(verify_file(s.key, sig, dir / "missing", "2.0.0"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace dovrin::desktop::updates

// dovrin-release-sign: release keys and archive signatures for the updater.
//
//   dovrin-release-sign keygen DIR
//       writes DIR/dovrin-release.pub and DIR/dovrin-release.key (owner-only) and prints the build's key
//       setting (the Base64 of the public key file) on standard output
//   dovrin-release-sign sign SECRET_KEY ARCHIVE VERSION
//       writes ARCHIVE.sig and prints its Base64 (the manifest's "signature") on standard output
//
// Exit status 0 on success, 1 with the reason on standard error otherwise.

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "desktop/updates/signature.h"
#include "tools/release-sign/signer.h"

namespace {

namespace fs = std::filesystem;
using namespace dovrin::tools::release_sign;

int fail(const std::string& why) {
  std::fprintf(stderr, "dovrin-release-sign: %s\n", why.c_str());
  return 1;
}

bool write_file(const fs::path& path, const std::string& text, bool owner_only) {
  const mode_t old = owner_only ? ::umask(077) : ::umask(022);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  ::umask(old);
  return static_cast<bool>(out);
}

int keygen(const fs::path& dir) {
  const fs::path pub = dir / "dovrin-release.pub";
  const fs::path key = dir / "dovrin-release.key";
  if (fs::exists(key)) return fail(key.string() + " exists already");
  KeyFiles files = generate();
  if (!write_file(key, files.secret_file, true)) return fail("cannot write " + key.string());
  if (!write_file(pub, files.public_file, false)) return fail("cannot write " + pub.string());
  std::printf("%s\n", dovrin::desktop::updates::base64_encode(files.public_file).c_str());
  return 0;
}

int sign(const fs::path& secret_path, const fs::path& archive, std::string_view version) {
  std::ifstream in(secret_path, std::ios::binary);
  if (!in) return fail("cannot read " + secret_path.string());
  std::stringstream text;
  text << in.rdbuf();
  auto key = read_secret_key(text.str());
  if (!key) return fail(key.error());
  auto signature = sign_archive(*key, archive, version);
  if (!signature) return fail(signature.error());
  fs::path out = archive;
  out += ".sig";
  if (!write_file(out, *signature, false)) return fail("cannot write " + out.string());
  std::printf("%s\n", dovrin::desktop::updates::base64_encode(*signature).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "keygen" && argc == 3) return keygen(argv[2]);
  if (command == "sign" && argc == 5) return sign(argv[2], argv[3], argv[4]);
  return fail("usage: dovrin-release-sign keygen DIR | sign SECRET_KEY ARCHIVE VERSION");
}

/*
 * Puts the updater's own checks behind commands: verifying a signed archive, comparing two
 * versions and recognising an installed copy. A wrong argument count goes through usage and ends
 * with status 2, while a refusal by the updater goes through answer_error as a normal result.
 */
#include "tools/shellprobe/update_probe.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "desktop/updates/install_root.h"
#include "desktop/updates/signature.h"
#include "desktop/updates/version.h"

namespace dovrin::shellprobe {
namespace {

int usage(const char* text) {
  std::fprintf(stderr, "usage: shellprobe %s\n", text);
  return 2;
}

// Returns 0 because a refusal is a valid answer; callers must read the output, not the status, to
// tell it from OK.
int answer_error(const std::string& why) {
  std::printf("ERR %s\n", why.c_str());
  return 0;
}

}  // namespace

int probe_update_verify(std::span<const std::string_view> args) {
  if (args.size() != 4) return usage("update-verify KEY_B64 ARCHIVE SIGFILE VERSION");
  auto key = desktop::updates::read_build_key(args[0]);
  if (!key) return answer_error(key.error());
  std::ifstream in{std::string(args[2]), std::ios::binary};
  if (!in) return answer_error("cannot read " + std::string(args[2]));
  std::stringstream signature;
  signature << in.rdbuf();
  // The key and the signature file are read first, so a fault in either is reported before the
  // archive is looked at.
  auto verified = desktop::updates::verify_file(*key, signature.str(), std::string(args[1]), args[3]);
  if (!verified) return answer_error(verified.error());
  std::printf("OK\n");
  return 0;
}

int probe_version_newer(std::span<const std::string_view> args) {
  if (args.size() != 2) return usage("version-newer A B");
  auto newer = desktop::updates::is_newer(args[0], args[1]);
  if (!newer) return answer_error(newer.error());
  std::printf("%s\n", *newer ? "true" : "false");
  return 0;
}

int probe_can_install(std::span<const std::string_view> args) {
  if (args.size() != 1) return usage("can-install EXE");
  std::printf("%s\n", desktop::updates::installed_copy(std::string(args[0])) ? "true" : "false");
  return 0;
}

}  // namespace dovrin::shellprobe

// The release-signing tool and shellprobe's updater commands, run as programs.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "desktop/updates/signature.h"
#include "tests/support/shell_command.h"

namespace {

namespace fs = std::filesystem;
using dovrin::test::quote;
using dovrin::test::run_shell;

// Without the variable the path is relative to the working directory, so the tests then have to
// run from the folder that holds "build".
fs::path binary(const char* relative) {
  const char* bin = std::getenv("DOVRIN_BINARY_DIR");
  return fs::path(bin ? bin : "build") / relative;
}

struct Dir {
  // The process id keeps test programs that run side by side apart. Tests within one process share
  // the name, which works because the destructor empties the place before the next one starts.
  fs::path path = fs::temp_directory_path() / ("dovrin-update-tools-" + std::to_string(::getpid()));
  Dir() { fs::create_directories(path); }
  ~Dir() { fs::remove_all(path); }
};

// Gives back standard output alone: error text is dropped and the exit status is lost, so a test
// that needs the status calls run_shell itself.
std::string probe(const std::string& args) {
  return run_shell(quote(binary("tools/shellprobe/shellprobe").string()) + " " + args + " 2>/dev/null").out;
}

TEST(ReleaseTools, SignedArchiveVerifiesThroughTheProbe) {
  Dir dir;
  const std::string sign = quote(binary("tools/release-sign/dovrin-release-sign").string());
  auto made = run_shell(sign + " keygen " + quote(dir.path.string()));
  ASSERT_EQ(made.status, 0);
  // The first line of keygen's output is the build key, which must be the Base64 of the public key
  // file it wrote.
  std::string key = made.out.substr(0, made.out.find('\n'));
  EXPECT_EQ(key.size(), 152u);
  EXPECT_EQ(key, dovrin::desktop::updates::base64_encode(dovrin::test::read_text(dir.path / "dovrin-release.pub")));
  // Readable and writable by the owner and by nobody else, since this file holds the secret key.
  EXPECT_EQ(fs::status(dir.path / "dovrin-release.key").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // A second keygen never overwrites a secret key.
  EXPECT_EQ(run_shell(sign + " keygen " + quote(dir.path.string()) + " 2>/dev/null").status, 1);

  // The space in the name checks that the paths survive quoting in the shell and handling by both
  // tools.
  const fs::path archive = dir.path / "dovrin 0.15.0.tar.gz";
  std::ofstream(archive, std::ios::binary) << "not really an archive, but signed bytes all the same";
  auto signed_out = run_shell(sign + " sign " + quote((dir.path / "dovrin-release.key").string()) + " " +
                              quote(archive.string()) + " 0.15.0");
  ASSERT_EQ(signed_out.status, 0);
  const fs::path sig = dir.path / "dovrin 0.15.0.tar.gz.sig";
  // The tool prints the signature file as Base64 on one line, the form in which a manifest carries
  // it.
  EXPECT_EQ(signed_out.out, dovrin::desktop::updates::base64_encode(dovrin::test::read_text(sig)) + "\n");
  EXPECT_NE(dovrin::test::read_text(sig).find("\tversion:0.15.0\n"), std::string::npos);

  const std::string files = quote(archive.string()) + " " + quote(sig.string());
  EXPECT_EQ(probe("update-verify " + key + " " + files + " 0.15.0"), "OK\n");
  EXPECT_EQ(probe("update-verify " + key + " " + files + " 0.15.1"),
            "ERR the signature is for another version than 0.15.1\n");
  // AAAA is valid Base64, so the error comes from the look for two lines in the decoded text.
  EXPECT_EQ(probe("update-verify AAAA " + files + " 0.15.0"), "ERR public key: expected two lines\n");
  // One byte added after signing is enough to change the hash; the temporary stream closes at the
  // end of the statement, before the probe reads the file.
  std::ofstream(archive, std::ios::binary | std::ios::app) << "!";
  EXPECT_EQ(probe("update-verify " + key + " " + files + " 0.15.0"), "ERR the signature does not match the archive\n");
}

TEST(ReleaseTools, ProbeComparesVersions) {
  EXPECT_EQ(probe("version-newer 0.15.0 0.14.1"), "true\n");
  EXPECT_EQ(probe("version-newer 0.14.1 0.14.1"), "false\n");
  // A pre-release ranks below the release of the same number, so it is not newer.
  EXPECT_EQ(probe("version-newer 0.14.1-rc.1 0.14.1"), "false\n");
  EXPECT_EQ(probe("version-newer 0.15 0.14.1"), "ERR invalid version \"0.15\": expected MAJOR.MINOR.PATCH\n");
  // A missing argument is a usage error with exit status 2, unlike the ERR answer on standard
  // output.
  EXPECT_EQ(
      run_shell(quote(binary("tools/shellprobe/shellprobe").string()) + " version-newer 1.0.0 2>/dev/null").status, 2);
}

TEST(ReleaseTools, ProbeTellsWhetherACopyMayInstall) {
  Dir dir;
  fs::create_directories(dir.path / "R/versions/0.14.1/bin");
  std::ofstream(dir.path / "R/versions/0.14.1/bin/dovrin") << "x";
  // The link is relative to R, so the program can be reached through current as well as through
  // its version folder.
  fs::create_directory_symlink("versions/0.14.1", dir.path / "R/current");
  EXPECT_EQ(probe("can-install " + quote((dir.path / "R/current/bin/dovrin").string())), "true\n");
  EXPECT_EQ(probe("can-install " + quote((dir.path / "R/versions/0.14.1/bin/dovrin").string())), "true\n");
  fs::remove(dir.path / "R/current");
  // current now names another version than the one the program lies in, so the same path that was
  // accepted above is refused.
  fs::create_directory_symlink("versions/0.13.0", dir.path / "R/current");
  EXPECT_EQ(probe("can-install " + quote((dir.path / "R/versions/0.14.1/bin/dovrin").string())), "false\n");
  EXPECT_EQ(probe("can-install " + quote(binary("tools/shellprobe/shellprobe").string())), "false\n");
}

}  // namespace

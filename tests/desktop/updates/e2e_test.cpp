// The program updates itself: the updater's test build, installed as 0.14.1 in a temporary install
// root, finds a signed 0.15.0 on the test's HTTPS server, installs it, leaves through its ordinary exit
// and starts the new version (a small script) with its own arguments. Under its own Xvfb and a private session
// bus; skipped while the test build is not part of this build.

#include <gtest/gtest.h>

#include <cstdlib>

#include <fmt/format.h>

#include "desktop/updates/signature.h"
#include "tests/desktop/updates/release_fixture.h"
#include "tests/support/shell_command.h"
#include "tests/support/xvfb_server.h"

namespace dovrin::desktop::updates {
namespace {

namespace fs = std::filesystem;
using dovrin::test::quote;

using ::dovrin::test::binary_dir;
fs::path source_dir() {
  const char* src = std::getenv("DOVRIN_SOURCE_DIR");
  return src ? fs::path(src) : fs::current_path();
}

TEST(UpdatesEndToEnd, TheProgramInstallsANewerReleaseAndRestartsIntoIt) {
  const fs::path program = binary_dir() / "tests/desktop/updates/dovrin-updatetest";
  if (!fs::exists(program)) GTEST_SKIP() << "dovrin-updatetest is not built in this tree";
  testing::TempDir dir("updates-e2e");
  const testing::Certificates certificates = testing::make_certificates(dir.path);
  testing::ReleaseServer server(dir.path, certificates);
  testing::Keys keys;

  // 0.14.1 laid out by the install script.
  const fs::path r = dir.path / "R";
  auto laid = dovrin::test::run_shell(quote((source_dir() / "tools/install-root/install.sh").string()) + " " +
                                      quote(program.string()) + " " + quote(r.string()) + " 0.14.1");
  ASSERT_EQ(laid.status, 0);
  EXPECT_EQ(laid.out, (r / "current/bin/dovrin").string() + "\n");

  // 0.15.0: a script that writes down the arguments it was started with.
  const fs::path out = dir.path / "new-version-ran.txt";
  const fs::path archive = dir.path / "dovrin-0.15.0-linux-x86_64.tar.gz";
  testing::make_tar_gz(
      archive,
      {testing::file("bin/dovrin", fmt::format("#!/bin/sh\nprintf '%s\\n' \"$@\" > {}\n", quote(out.string())), 0755)});
  const std::string signature = *tools::release_sign::sign_archive(keys.secret, archive, "0.15.0");
  testing::write_file(dir.path / "latest.json",
                      testing::manifest_text("0.15.0", server.url("/release.tar.gz"), signature));
  server.set_routes({{.path = "/updates/latest.json", .body = dir.path / "latest.json"},
                     {.path = "/release.tar.gz", .body = archive}});
  const fs::path section = dir.path / "updater.json";
  testing::write_file(section, fmt::format(R"({{"endpoints":["{}"],"pubkey":"{}","requireSignedVersion":true}})",
                                           server.url("/updates/latest.json"), keys.build_key));

  // A display of its own: xvfb-run's free-number search races other tests starting X servers at once.
  auto x = ::dovrin::testing::XvfbServer::start(1280, 800);
  ASSERT_TRUE(x) << x.error();

  const fs::path home = dir.path / "home";
  const fs::path config = dir.path / "config";
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  const std::string env = fmt::format(
      "export DISPLAY={3} HOME={0} XDG_CONFIG_HOME={0}/config XDG_CACHE_HOME={0}/cache XDG_DATA_HOME={0}/data "
      "XDG_RUNTIME_DIR={0}/run GTK_THEME=Adwaita DOVRIN_TEST_UPDATER_SECTION={1} DOVRIN_TEST_UPDATER_CA={2} "
      "DOVRIN_TEST_UPDATER_INSTALL=1; ",
      quote(home.string()), quote(section.string()), quote(certificates.ca_file.string()), (*x)->display());
  // The test waits for the program to leave on its own once the update is in; the bounds only end a
  // program that hangs, and leave a starved machine minutes for what takes seconds on a quiet one.
  const std::string run = env + "timeout 240 " + quote((r / "current/bin/dovrin").string()) + " --config-dir " +
                          quote(config.string()) + " --muted --motion reduced; echo status=$?";
  auto outcome = dovrin::test::run_shell("timeout -k 10 260 dbus-run-session -- bash -c " + quote(run) + " 2>" +
                                         quote((dir.path / "err.txt").string()));
  const std::string log = testing::read_file(config / "desktop.log");
  SCOPED_TRACE(outcome.out + "\n--- log ---\n" + log + "\n--- standard error ---\n" +
               testing::read_file(dir.path / "err.txt"));

  EXPECT_NE(outcome.out.find("status=0"), std::string::npos);
  EXPECT_EQ(testing::read_file(out), fmt::format("--config-dir\n{}\n--muted\n--motion\nreduced\n", config.string()));
  const auto installed = log.find("update installed, restarting");
  ASSERT_NE(installed, std::string::npos);
  EXPECT_NE(log.find("core stopped", installed), std::string::npos) << "the exit path ran before the restart";
  EXPECT_EQ(fs::read_symlink(r / "current"), "versions/0.15.0");
  EXPECT_TRUE(fs::exists(r / "versions/0.14.1/bin/dovrin")) << "removed only at the next start of an installed copy";
}

}  // namespace
}  // namespace dovrin::desktop::updates

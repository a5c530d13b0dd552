// The desktop entry passes the desktop-file checker and claims dovrin: links for `dovrin %u`; the
// manual page renders without complaint and documents every option; the AppStream metainfo validates;
// installing puts them and the icons where desktops look for them and refreshes the desktop's caches.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "desktop/main/args.h"
#include "runtime/identity.h"
#include "tests/support/shell_command.h"

namespace dovrin {
namespace {

namespace fs = std::filesystem;

test::CommandOutcome run(const std::string& command) { return test::run_shell(command + " 2>&1"); }

fs::path source_dir() { return std::getenv("DOVRIN_SOURCE_DIR"); }
using ::dovrin::test::binary_dir;

TEST(DesktopEntry, PassesTheCheckerAndHandlesDovrinLinks) {
  const fs::path entry = source_dir() / "desktop/entry/org.dovrin.desktop.desktop";
  test::CommandOutcome checked = run("desktop-file-validate '" + entry.string() + "'");
  EXPECT_EQ(checked.status, 0) << checked.out;
  EXPECT_EQ(checked.out, "");
  std::ifstream in(entry);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("\nExec=dovrin %u\n"), std::string::npos);
  EXPECT_NE(text.str().find("\nMimeType=x-scheme-handler/dovrin;\n"), std::string::npos);
}

TEST(DesktopEntry, TheManualPageRendersCleanlyAndNamesEveryOption) {
  const fs::path page = binary_dir() / "desktop/entry/dovrin.1";
  ASSERT_TRUE(fs::exists(page));
  // man's own check (groff's warnings on standard error) as Debian's package checker runs it.
  test::CommandOutcome warnings = test::run_shell("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z " +
                                                  test::quote(page.string()) + " 2>&1 >/dev/null");
  EXPECT_EQ(warnings.status, 0);
  EXPECT_EQ(warnings.out, "");
  test::CommandOutcome shown = test::run_shell("LC_ALL=C.UTF-8 MANWIDTH=200 man -l " + test::quote(page.string()));
  ASSERT_EQ(shown.status, 0);
  // Rendered, an option reads as it is typed; each one the parser knows is there.
  for (std::string_view option : desktop::option_names())
    EXPECT_NE(shown.out.find("\n       " + std::string(option)), std::string::npos) << option;
  for (const char* section : {"\nOPTIONS\n", "\nFILES\n", "\nENVIRONMENT\n", "\nEXIT STATUS\n"})
    EXPECT_NE(shown.out.find(section), std::string::npos) << section;
  EXPECT_NE(shown.out.find("Dovrin " + std::string(identity::kVersion)), std::string::npos);
}

TEST(DesktopEntry, TheMetainfoValidatesAndNamesTheEntryAndTheVersion) {
  const fs::path metainfo = binary_dir() / "desktop/entry/org.dovrin.desktop.metainfo.xml";
  test::CommandOutcome checked = run("appstreamcli validate --no-net --pedantic " + test::quote(metainfo.string()));
  EXPECT_EQ(checked.status, 0) << checked.out;
  const std::string text = test::read_text(metainfo);
  EXPECT_NE(text.find("<launchable type=\"desktop-id\">org.dovrin.desktop.desktop</launchable>"), std::string::npos);
  EXPECT_NE(text.find("<release version=\"" + std::string(identity::kVersion) + "\" date=\""), std::string::npos);
}

TEST(DesktopEntry, InstallingPlacesTheEntryAndTheIcons) {
  const fs::path prefix = fs::temp_directory_path() / ("dovrin-install-" + std::to_string(::getpid()));
  test::CommandOutcome installed =
      run("cmake --install '" + binary_dir().string() + "' --prefix '" + prefix.string() + "' --component Unspecified");
  ASSERT_EQ(installed.status, 0) << installed.out;
  // The entry is named after the application id, the name on the session bus that notifications and
  // launchers go by.
  EXPECT_TRUE(fs::exists(prefix / "share/applications/org.dovrin.desktop.desktop"));
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    const fs::path icon = prefix / "share/icons/hicolor" / folder / "apps/dovrin.png";
    // A PNG of its folder's size: the width and height in its header.
    const std::string head = test::read_text(icon).substr(0, 24);
    ASSERT_EQ(head.size(), 24u) << icon;
    auto be32 = [&](std::size_t at) {
      return (static_cast<unsigned char>(head[at]) << 24) | (static_cast<unsigned char>(head[at + 1]) << 16) |
             (static_cast<unsigned char>(head[at + 2]) << 8) | static_cast<unsigned char>(head[at + 3]);
    };
    EXPECT_EQ(head.substr(1, 3), "PNG") << icon;
    EXPECT_EQ(be32(16), size) << icon;
    EXPECT_EQ(be32(20), size) << icon;
  }
  EXPECT_TRUE(fs::exists(prefix / "share/icons/hicolor/scalable/apps/dovrin.svg"));
  EXPECT_TRUE(fs::exists(prefix / "share/metainfo/org.dovrin.desktop.metainfo.xml"));
  EXPECT_TRUE(fs::exists(prefix / "share/man/man1/dovrin.1.gz"));
  // Installed in place, the caches were refreshed: GIO finds the handler for dovrin: links, and the
  // theme's cache holds the icons.
  EXPECT_NE(test::read_text(prefix / "share/applications/mimeinfo.cache")
                .find("x-scheme-handler/dovrin=org.dovrin.desktop.desktop;"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(prefix / "share/icons/hicolor/icon-theme.cache"));
  // The page's processes load the shell's module from beside the program's folder.
  EXPECT_TRUE(fs::exists(prefix / "lib/dovrin-web/libdovrin_page_extension.so"));
  fs::remove_all(prefix);
}

}  // namespace
}  // namespace dovrin

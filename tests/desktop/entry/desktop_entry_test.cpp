// The desktop entry passes the desktop-file checker and claims dovrin: links for `dovrin %u`; installing
// puts it and the icons where desktops look for them.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/shell_command.h"

namespace dovrin {
namespace {

namespace fs = std::filesystem;

test::CommandOutcome run(const std::string& command) { return test::run_shell(command + " 2>&1"); }

fs::path source_dir() { return std::getenv("DOVRIN_SOURCE_DIR"); }
using ::dovrin::test::binary_dir;

TEST(DesktopEntry, PassesTheCheckerAndHandlesDovrinLinks) {
  const fs::path entry = source_dir() / "desktop/entry/dovrin.desktop";
  test::CommandOutcome checked = run("desktop-file-validate '" + entry.string() + "'");
  EXPECT_EQ(checked.status, 0) << checked.out;
  EXPECT_EQ(checked.out, "");
  std::ifstream in(entry);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("\nExec=dovrin %u\n"), std::string::npos);
  EXPECT_NE(text.str().find("\nMimeType=x-scheme-handler/dovrin;\n"), std::string::npos);
}

TEST(DesktopEntry, InstallingPlacesTheEntryAndTheIcons) {
  const fs::path prefix = fs::temp_directory_path() / ("dovrin-install-" + std::to_string(::getpid()));
  test::CommandOutcome installed =
      run("cmake --install '" + binary_dir().string() + "' --prefix '" + prefix.string() + "' --component Unspecified");
  ASSERT_EQ(installed.status, 0) << installed.out;
  EXPECT_TRUE(fs::exists(prefix / "share/applications/dovrin.desktop"));
  for (const char* size : {"32x32", "128x128", "256x256", "512x512"})
    EXPECT_TRUE(fs::exists(prefix / "share/icons/hicolor" / size / "apps/dovrin.png")) << size;
  // The page's processes load the shell's module from beside the program's folder.
  EXPECT_TRUE(fs::exists(prefix / "lib/dovrin-web/libdovrin_page_extension.so"));
  fs::remove_all(prefix);
}

}  // namespace
}  // namespace dovrin

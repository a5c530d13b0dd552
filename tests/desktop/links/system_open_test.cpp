// The desktop's "open" through GIO, against a desktop of the test's own: its data and configuration
// folders hold one handler for https: links and PNG pictures, a script that writes down its arguments
// and its environment.

#include "desktop/links/system_open.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace dovrin::desktop::links {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The test's desktop, made once for the process (GLib reads the XDG folders once): the handler's
// script writes its argument count, its arguments, a line "--", then its environment into `seen`.
class TestDesktop {
 public:
  static TestDesktop& get() {
    static TestDesktop desktop;
    return desktop;
  }

  // What the handler wrote for its last start (waits up to 10 s for it), and forgets it.
  std::string next_seen() {
    for (int i = 0; i < 1000 && !fs::exists(seen_); ++i) {
      // The launcher reaps its child from the main context.
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string text = read(seen_);
    fs::remove(seen_);
    return text;
  }

  const fs::path& root() const { return root_; }

 private:
  TestDesktop() {
    fs::remove_all(root_);
    fs::create_directories(root_ / "data/applications");
    fs::create_directories(root_ / "config");
    const fs::path script = root_ / "opener.sh";
    std::ofstream(script) << "#!/bin/sh\n{ printf '%s\\n' \"$#\" \"$@\" --; env; } > '" << seen_.string()
                          << ".tmp' && mv '" << seen_.string() << ".tmp' '" << seen_.string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    std::ofstream(root_ / "data/applications/dovrin-test-opener.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test opener\nExec=" << script.string()
        << " %u\nMimeType=x-scheme-handler/https;image/png;\n";
    std::ofstream(root_ / "config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=dovrin-test-opener.desktop\n"
           "image/png=dovrin-test-opener.desktop\n";
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    // The system's folders stay for the shared MIME database, by which a file's type is told; the
    // user's own associations come first.
    ::setenv("XDG_DATA_DIRS", "/usr/share", 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (root_ / "none").c_str(), 1);
    ::setenv("XDG_CURRENT_DESKTOP", "", 1);
  }
  ~TestDesktop() { fs::remove_all(root_); }

  fs::path root_ = fs::temp_directory_path() / ("dovrin-open-" + std::to_string(::getpid()));
  fs::path seen_ = root_ / "seen";
};

// The link reaches the handler as its one argument, as it was, without a shell reading it; the web
// view's variables stay behind while the user's own environment goes along.
TEST(SystemOpen, TheLinkReachesTheDefaultHandlerAloneAndWithoutTheWebViewsVariables) {
  TestDesktop& desktop = TestDesktop::get();
  ::setenv("JSC_largeHeapSize", "8000000", 1);
  ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 1);
  ::setenv("DOVRIN_OPEN_KEPT", "yes", 1);
  const std::string tricky = "https://x.org/$(touch pwned);a'\"`?q=1&r=2#f";
  ASSERT_TRUE(opener({"JSC_largeHeapSize", "WEBKIT_SKIA_ENABLE_CPU_RENDERING"})(tricky));
  const std::string seen = desktop.next_seen();
  EXPECT_TRUE(seen.starts_with("1\n" + tricky + "\n--\n")) << seen;
  EXPECT_EQ(seen.find("JSC_largeHeapSize="), std::string::npos) << seen;
  EXPECT_EQ(seen.find("WEBKIT_SKIA_ENABLE_CPU_RENDERING="), std::string::npos) << seen;
  EXPECT_NE(seen.find("\nDOVRIN_OPEN_KEPT=yes\n"), std::string::npos) << seen;
  EXPECT_FALSE(fs::exists("pwned"));
  ::unsetenv("JSC_largeHeapSize");
  ::unsetenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
}

// A picture's path goes to the application for its type, as a file.
TEST(SystemOpen, AFileGoesToTheApplicationForItsType) {
  TestDesktop& desktop = TestDesktop::get();
  const fs::path picture = desktop.root() / "7 a.png";
  // A PNG's signature and header, enough for its type to be seen.
  std::ofstream(picture, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  auto opened = system_open(picture.string());
  ASSERT_TRUE(opened) << opened.error();
  const std::string seen = desktop.next_seen();
  const std::string first = seen.substr(0, seen.find("\n--\n"));
  EXPECT_TRUE(first == "1\n" + picture.string() || first == "1\nfile://" + desktop.root().string() + "/7%20a.png")
      << seen;
}

// Nothing handles the scheme: the launch fails with GIO's text, and nothing was started.
TEST(SystemOpen, ALinkNoApplicationTakesIsGiosError) {
  TestDesktop& desktop = TestDesktop::get();
  auto failed = system_open("x-dovrin-nothing:ann@example.org");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Operation not supported");
  EXPECT_FALSE(fs::exists(desktop.root() / "seen"));
}

}  // namespace
}  // namespace dovrin::desktop::links

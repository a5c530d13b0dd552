#include "desktop/links/system_open.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace dovrin::desktop::links {
namespace {

namespace fs = std::filesystem;

// Puts a fake xdg-open first on PATH for the test's lifetime; it writes its arguments to a file.
struct FakeOpener {
  fs::path dir = fs::temp_directory_path() / ("dovrin-open-" + std::to_string(::getpid()));
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";

  explicit FakeOpener(bool present = true) {
    fs::create_directories(dir);
    if (present) {
      std::ofstream(dir / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" << (dir / "args").string()
                                      << ".tmp\" && mv \"" << (dir / "args").string() << ".tmp\" \""
                                      << (dir / "args").string() << "\"\n";
      fs::permissions(dir / "xdg-open", fs::perms::owner_all);
    }
    setenv("PATH", present ? (dir.string() + ":" + old_path).c_str() : dir.string().c_str(), 1);
  }
  ~FakeOpener() {
    setenv("PATH", old_path.c_str(), 1);
    fs::remove_all(dir);
  }
  std::string args() const {
    for (int i = 0; i < 500 && !fs::exists(dir / "args"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(dir / "args");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST(SystemOpen, OneArgumentWithoutAShell) {
  FakeOpener fake;
  const std::string tricky = "https://x.org/$(touch pwned);a b'\"`";
  ASSERT_TRUE(system_open(tricky));
  EXPECT_EQ(fake.args(), "1\n" + tricky + "\n");
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST(SystemOpen, AMissingProgramIsTheSystemsError) {
  FakeOpener fake(false);
  auto failed = system_open("https://x.org");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "No such file or directory");
}

}  // namespace
}  // namespace dovrin::desktop::links

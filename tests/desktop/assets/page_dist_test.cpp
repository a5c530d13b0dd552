// DOVRIN_PAGE_DIST: a page built beforehand is embedded as it is, and neither the configure nor the
// build runs Node.js or npm (here node and npm first on PATH only note that they ran); a folder that
// holds no built page stops the configure and says what is missing.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "tests/support/shell_command.h"

namespace dovrin {
namespace {

namespace fs = std::filesystem;
using test::quote;
using test::source_dir;

struct Fixture {
  fs::path dir = fs::temp_directory_path() / ("dovrin-page-dist-" + std::to_string(::getpid()));
  fs::path dist = dir / "dist";
  fs::path build = dir / "build";

  Fixture() {
    fs::create_directories(dir / "bin");
    fs::create_directories(dist / "assets");
    std::ofstream(dist / "index.html") << "<!doctype html><title>prepared</title>\n";
    std::ofstream(dist / "screen.html") << "<!doctype html><title>prepared screen</title>\n";
    std::ofstream(dist / ".page.json")
        << "{\"scriptHash\": \"'sha256-QWLI7tkvizkV3jnydxt+zkvOJVzD6pmsIPhordkimyQ='\"}\n";
    std::ofstream(dist / "assets/only-in-the-prepared-page.txt") << "prepared\n";
    for (const char* tool : {"node", "npm"}) {
      const fs::path p = dir / "bin" / tool;
      std::ofstream(p) << "#!/bin/sh\necho " << tool << " >> " << quote((dir / "ran").string()) << "\nexit 1\n";
      fs::permissions(p, fs::perms::owner_all);
    }
  }
  ~Fixture() { fs::remove_all(dir); }

  test::CommandOutcome in_env(const std::string& command) const {
    return test::run_shell("PATH=" + quote((dir / "bin").string()) + ":\"$PATH\" " + command + " 2>&1");
  }
  test::CommandOutcome configure() const {
    fs::remove_all(build);
    return in_env("cmake -S " + quote(source_dir().string()) + " -B " + quote(build.string()) +
                  " -G Ninja -DDOVRIN_TESTS=OFF -DDOVRIN_BENCH=OFF -DDOVRIN_PAGE_DIST=" + quote(dist.string()));
  }
};

// CMake wraps the lines of an error message; the checks read it with its spaces folded.
std::string folded(const std::string& text) { return std::regex_replace(text, std::regex("\\s+"), " "); }

TEST(PageDist, APreparedPageIsEmbeddedWithoutNodeOrNpm) {
  Fixture f;
  const auto configured = f.configure();
  ASSERT_EQ(configured.status, 0) << configured.out;
  EXPECT_NE(configured.out.find("embedding the page built beforehand in " + f.dist.string()), std::string::npos)
      << configured.out;
  const auto built = f.in_env("cmake --build " + quote(f.build.string()) + " --target dovrin_assets_embed");
  ASSERT_EQ(built.status, 0) << built.out;
  const std::string generated = test::read_text(f.build / "desktop/assets/assets_data.cpp");
  EXPECT_NE(generated.find("\"/assets/only-in-the-prepared-page.txt\""), std::string::npos);
  EXPECT_NE(generated.find("\"/index.html\""), std::string::npos);
  EXPECT_FALSE(fs::exists(f.dir / "ran")) << test::read_text(f.dir / "ran");
}

TEST(PageDist, AFolderWithoutABuiltPageStopsTheConfigure) {
  const struct {
    const char* remove;
    const char* named;
  } cases[] = {
      {"", "dist/index.html is missing"},  // the folder itself is not there
      {"index.html", "dist/index.html is missing"},
      {"screen.html", "dist/screen.html is missing"},
      {".page.json", "dist/.page.json is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    Fixture f;
    fs::remove_all(std::string(c.remove).empty() ? f.dist : f.dist / c.remove);
    const auto configured = f.configure();
    EXPECT_NE(configured.status, 0);
    const std::string out = folded(configured.out);
    EXPECT_NE(out.find(c.named + std::string(", so it is not a built page")), std::string::npos) << configured.out;
    EXPECT_NE(out.find("DOVRIN_PAGE_DIST=" + f.dist.string()), std::string::npos) << configured.out;
    EXPECT_FALSE(fs::exists(f.dir / "ran"));
  }
}

}  // namespace
}  // namespace dovrin

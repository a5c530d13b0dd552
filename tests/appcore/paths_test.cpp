/*
 * Checks how the configuration, cache and download folders are derived from HOME, the XDG
 * variables and the user-dirs.dirs file. Each test changes the real environment of the process
 * through EnvGuard, which restores it at the end of its scope, so the tests don't affect one
 * another. Mostly the paths are just computed and compared; one case writes a file in a temporary
 * folder.
 */
#include "appcore/paths.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "appcore/settings.h"

namespace dovrin::appcore {
namespace {

namespace fs = std::filesystem;

// Sets (or, with nullptr, unsets) environment variables for one test and puts them back afterwards.
class EnvGuard {
 public:
  // Only the first call for a name saves the old value. A test may set the same variable several
  // times, and saving again would make the destructor restore one of the test's own values.
  void set(const char* name, const char* value) {
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Also runs when a failed assertion leaves the test early.
  ~EnvGuard() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  // A nullopt means that the variable was not set, which is different from set but empty.
  std::map<std::string, std::optional<std::string>> saved_;
};

// Asks the account database and ignores HOME, so it stays valid while a test changes that
// variable. The user running the tests must have an entry there.
fs::path account_home() { return fs::path(::getpwuid(::getuid())->pw_dir); }

TEST(Folders, FromHomeAndXdgVariables) {
  EnvGuard env;
  env.set("HOME", "/home/ann");
  env.set("XDG_CONFIG_HOME", nullptr);
  env.set("XDG_CACHE_HOME", nullptr);
  EXPECT_EQ(settings::config_dir(), fs::path("/home/ann/.config/dovrin"));
  EXPECT_EQ(paths::cache_dir(), fs::path("/home/ann/.cache/dovrin"));
  // Downloads under the home folder is the fallback when no user-dirs.dirs names another one, so
  // this expects none in /home/ann/.config.
  EXPECT_EQ(paths::downloads_dir(), fs::path("/home/ann/Downloads"));

  env.set("XDG_CONFIG_HOME", "/xdg/config");
  env.set("XDG_CACHE_HOME", "/xdg/cache");
  EXPECT_EQ(settings::config_dir(), fs::path("/xdg/config/dovrin"));
  EXPECT_EQ(paths::cache_dir(), fs::path("/xdg/cache/dovrin"));

  // Relative values are not valid base directories and are ignored.
  env.set("XDG_CONFIG_HOME", "rel/config");
  // An empty value is treated like an unset one.
  env.set("XDG_CACHE_HOME", "");
  EXPECT_EQ(settings::config_dir(), fs::path("/home/ann/.config/dovrin"));
  EXPECT_EQ(paths::cache_dir(), fs::path("/home/ann/.cache/dovrin"));
}

TEST(Folders, MissingOrEmptyHome) {
  // The cast gives both elements the type const char*, without which the list's type could not be
  // deduced.
  for (const char* home : {static_cast<const char*>(nullptr), ""}) {
    EnvGuard env;
    env.set("HOME", home);
    env.set("XDG_CONFIG_HOME", nullptr);
    env.set("XDG_CACHE_HOME", "/xdg/cache");
    // The configuration directory falls back to the account database; the others have no fallback.
    EXPECT_EQ(settings::config_dir(), account_home() / ".config" / "dovrin");
    // XDG_CACHE_HOME is set to a valid path here, and still there is no result without a home.
    EXPECT_EQ(paths::cache_dir(), std::nullopt);
    EXPECT_EQ(paths::downloads_dir(), std::nullopt);
  }
}

TEST(Folders, DownloadsFromUserDirsFile) {
  const fs::path home = "/home/ann";
  struct Case {
    std::string text;
    std::optional<fs::path> dir;
  };
  // The last assignment wins, and a backslash escapes the quote after it. A bare $HOME/ must yield
  // the home folder without a trailing slash, since fs::path treats the two as different.
  const std::vector<Case> cases = {
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n", home / "Fetched"},
      {"XDG_DOWNLOAD_DIR=\"/srv/dl\"", fs::path("/srv/dl")},
      {"  XDG_DOWNLOAD_DIR=\"$HOME/a b/\\\"q\\\"\"\n", home / "a b/\"q\""},
      {"XDG_DOWNLOAD_DIR=\"$HOME/One\"\nXDG_DOWNLOAD_DIR=\"$HOME/Two\"\n", home / "Two"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", home},
      {"XDG_DOWNLOAD_DIR=\"relative/path\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"$HOME/unterminated\n", std::nullopt},
      {"# XDG_DOWNLOAD_DIR=\"/commented\"\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(paths::user_dirs_download(c.text, home), c.dir) << c.text;

  // Read from the file itself under $XDG_CONFIG_HOME.
  std::string pattern = (fs::temp_directory_path() / "dovrin-paths-XXXXXX").string();
  // mkdtemp writes the final name over the XXXXXX in place, so it needs a writable buffer.
  const fs::path dir = ::mkdtemp(pattern.data());
  // The temporary stream is closed at the end of this statement, so the line is on disk before
  // downloads_dir() reads it.
  std::ofstream(dir / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Incoming\"\n";
  EnvGuard env;
  env.set("HOME", "/home/ann");
  env.set("XDG_CONFIG_HOME", dir.c_str());
  EXPECT_EQ(paths::downloads_dir(), fs::path("/home/ann/Incoming"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace dovrin::appcore

/*
 * Works out the user's cache, download and configuration folders from the environment and creates
 * none of them. An XDG variable with an absolute path replaces the default below the home folder,
 * yet the cache and download folders still need HOME to be set. Only the configuration folder can
 * fall back to the account record.
 */
#include "appcore/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "appcore/settings.h"

namespace dovrin::appcore {
namespace {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// An XDG base-directory variable counts only when it holds an absolute path.
std::optional<std::filesystem::path> xdg_base(const char* name) {
  auto value = env(name);
  if (!value || (*value)[0] != '/') return std::nullopt;
  return std::filesystem::path(*value);
}

std::optional<std::filesystem::path> account_home() {
  // `sysconf` gives -1 when the system names no limit; 16384 is the starting size then.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (true) {
    int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the buffer was too small. It doubles, from 16384 to 32768 and so on, until it
    // has reached 1048576 bytes; a further ERANGE ends in no home.
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') return std::nullopt;
    // `pw_dir` points into `buffer`, so the path has to copy it before the buffer goes away.
    return std::filesystem::path(found->pw_dir);
  }
}

}  // namespace

namespace paths {

std::optional<std::filesystem::path> env_home() {
  auto home = env("HOME");
  if (!home) return std::nullopt;
  return std::filesystem::path(*home);
}

std::optional<std::filesystem::path> config_home() {
  if (auto home = env_home()) return home;
  return account_home();
}

std::optional<std::filesystem::path> cache_dir() {
  auto home = env_home();
  if (!home) return std::nullopt;
  return xdg_base("XDG_CACHE_HOME").value_or(*home / ".cache") / "dovrin";
}

std::optional<std::filesystem::path> user_dirs_download(std::string_view text, const std::filesystem::path& home) {
  std::optional<std::filesystem::path> found;
  std::size_t pos = 0;
  // After the last line `pos` is one past the size, which ends the loop; an empty text gets one
  // pass over an empty line.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    constexpr std::string_view key = "XDG_DOWNLOAD_DIR=\"";
    if (!line.starts_with(key)) continue;
    line.remove_prefix(key.size());
    // The quoted value, with the shell escapes the user-dirs tools write (\" \\ \$ \`).
    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      char c = line[i];
      // The character after a backslash is taken as it is, so \" does not close the value. A
      // backslash that ends the line is kept.
      if (c == '\\' && i + 1 < line.size()) {
        value += line[++i];
      } else if (c == '"') {
        closed = true;
        break;
      } else {
        value += c;
      }
    }
    // A value without its closing quote is skipped, and an earlier assignment stands.
    if (!closed) continue;
    // The last assignment wins, as when the file is sourced by a shell.
    if (value == "$HOME" || value.starts_with("$HOME/")) {
      // "$HOME" is five characters long. The slashes after it must go, because joining an absolute
      // path would replace `home`: "$HOME//x" has to become `home` / "x".
      std::string rest = value.substr(5);
      while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
      found = rest.empty() ? home : home / rest;
    } else if (value.starts_with('/')) {
      found = std::filesystem::path(value);
    } else {
      // An unusable assignment also cancels an earlier good one, and `downloads_dir` then uses its
      // default.
      found.reset();
    }
  }
  return found;
}

std::optional<std::filesystem::path> downloads_dir() {
  auto home = env_home();
  if (!home) return std::nullopt;
  auto config = xdg_base("XDG_CONFIG_HOME").value_or(*home / ".config");
  std::ifstream in(config / "user-dirs.dirs", std::ios::binary);
  if (in) {
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (auto dir = user_dirs_download(text, *home)) return dir;
  }
  return *home / "Downloads";
}

}  // namespace paths

namespace settings {

std::optional<std::filesystem::path> config_dir() {
  auto home = paths::config_home();
  if (!home) return std::nullopt;
  return xdg_base("XDG_CONFIG_HOME").value_or(*home / ".config") / "dovrin";
}

}  // namespace settings
}  // namespace dovrin::appcore

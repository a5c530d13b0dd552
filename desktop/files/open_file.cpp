/*
 * Hands a cached picture to an opener under a name with a file extension. The stored media type
 * picks the extension, and the extensionless cache file gets a second name beside it, which later
 * calls reuse.
 */
#include "desktop/files/open_file.h"

#include <array>
#include <fstream>
#include <sstream>
#include <string_view>
#include <utility>

#include "appcore/paths.h"

namespace dovrin::desktop::files {
namespace fs = std::filesystem;

std::optional<fs::path> cache_dir() {
  auto base = appcore::paths::cache_dir();
  if (!base) return std::nullopt;
  return *base / "files";
}

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kExtensions{{
    {"image/jpeg", "jpg"},
    {"image/png", "png"},
    {"image/gif", "gif"},
    {"image/webp", "webp"},
}};

// An empty file gives an empty string; none means that it could not be opened or read.
std::optional<std::string> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

}  // namespace

std::expected<void, std::string> open_file(const std::optional<fs::path>& dir, std::uint64_t id,
                                           const links::Opener& open) {
  const std::string not_yet = "not downloaded yet";
  if (!dir) return std::unexpected(not_yet);
  const std::string name = std::to_string(id);
  const fs::path cached = *dir / name;
  const auto mime = read_whole(*dir / (name + ".mime"));
  if (!mime) return std::unexpected(not_yet);
  // Stays empty for a type outside the table, which is then treated like a missing picture. The
  // whole text must match, so "image/png" with a line end does not.
  std::string_view extension;
  for (const auto& [type, ext] : kExtensions)
    if (*mime == type) extension = ext;
  // With an error code these checks report failure as false instead of throwing.
  std::error_code ec;
  if (extension.empty() || !fs::is_regular_file(cached, ec)) return std::unexpected(not_yet);

  const fs::path viewing = *dir / (name + "." + std::string(extension));
  if (!fs::is_regular_file(viewing, ec)) {
    // A link shares the data of the cached file, so the second name costs no second copy of the
    // bytes.
    fs::create_hard_link(cached, viewing, ec);
    if (ec) {
      fs::copy_file(cached, viewing, fs::copy_options::overwrite_existing, ec);
      if (ec) return std::unexpected(ec.message());
    }
  }
  return open(viewing.string());
}

}  // namespace dovrin::desktop::files

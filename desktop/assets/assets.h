#pragma once
// The web page compiled into the executable: every built file with its served path, content type and
// brotli-compressed bytes, for the shell to serve from memory.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dovrin::desktop::assets {

/// One embedded file.
struct Asset {
  std::string_view path;                 ///< as served: "/index.html", "/assets/index-<hash>.js"
  std::string_view content_type;         ///< the Content-Type header to send
  std::span<const std::uint8_t> brotli;  ///< the stored bytes, one brotli stream
  std::size_t size;                      ///< the file's size after decompression
};

/// The Content-Encoding of every asset's stored bytes.
inline constexpr std::string_view encoding = "br";

/// Every embedded file, sorted by path. Empty when the page was not built with the executable.
std::span<const Asset> all();

/// Whether the page was built (and so embedded) when the executable was.
bool page_built();

/// The asset for a request path or page address: "/" and "" mean "/index.html", a missing leading
/// slash is added, a query ("?window=compact") or fragment is ignored. nullptr when there is none.
const Asset* find(std::string_view request_path);

/// The script hash source of the page ("'sha256-…'", 53 characters); empty without a page.
std::string_view script_hash();

/// The content security policy of the page as configured at build time, without the script hash.
std::string_view base_policy();

/// The policy to send with "/index.html": the configured one with "script-src 'self' 'wasm-unsafe-eval'"
/// and the page's script hash added.
std::string page_policy();

/// The file's bytes. Fails with a description when the stored stream is damaged or its size differs.
std::expected<std::vector<std::uint8_t>, std::string> decompress(const Asset& asset);

namespace detail {
extern const Asset table[];
extern const std::size_t table_size;
extern const bool page_built;
extern const char script_hash[];
extern const char policy[];
}  // namespace detail

}  // namespace dovrin::desktop::assets

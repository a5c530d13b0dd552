/*
 * Looks up the embedded page files by request path, unpacks them and assembles the content
 * security policy for the page. The table and the policy texts come from the `detail` symbols,
 * which are defined elsewhere.
 */
#include "desktop/assets/assets.h"

#include <brotli/decode.h>

#include <algorithm>

namespace dovrin::desktop::assets {

std::span<const Asset> all() { return {detail::table, detail::table_size}; }

bool page_built() { return detail::page_built; }

const Asset* find(std::string_view request_path) {
  std::string_view p = request_path.substr(0, request_path.find_first_of("?#"));
  std::string path;
  // "assets/a.js" becomes "/assets/a.js", and an empty path becomes "/" and then "/index.html".
  if (!p.starts_with('/')) path = "/";
  path += p;
  if (path == "/") path = "/index.html";
  const auto table = all();
  // The binary search relies on the table being sorted by path. It yields the first path not less
  // than the key, hence the equality test below.
  const auto it = std::lower_bound(table.begin(), table.end(), path,
                                   [](const Asset& a, const std::string& key) { return a.path < key; });
  return it != table.end() && it->path == path ? &*it : nullptr;
}

std::string_view script_hash() { return detail::script_hash; }

std::string_view base_policy() { return detail::policy; }

std::string page_policy() {
  std::string policy(base_policy());
  const std::string_view hash = script_hash();
  if (hash.empty()) return policy;
  // WebAssembly compiled by the page's own scripts (its video converter); no script text is evaluated.
  const std::string directive = "script-src 'self' 'wasm-unsafe-eval' " + std::string(hash);
  // The directive goes right behind the default one: "default-src 'self'; img-src *" becomes
  // "default-src 'self'; script-src …; img-src *". Without a `;` after "default-src" it is
  // appended at the end.
  const std::size_t end = policy.find(';', policy.find("default-src"));
  if (policy.find("default-src") == std::string::npos || end == std::string::npos) {
    return policy.empty() ? directive : policy + "; " + directive;
  }
  return policy.insert(end + 1, " " + directive + ";");
}

std::expected<std::vector<std::uint8_t>, std::string> decompress(const Asset& asset) {
  std::vector<std::uint8_t> out(asset.size);
  // Holds the room in `out` before the call and the bytes written after it. A file longer than
  // `size` fails the call itself, so the check further down catches shorter ones.
  std::size_t got = out.size();
  const auto result = BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &got, out.data());
  if (result != BROTLI_DECODER_RESULT_SUCCESS) {
    return std::unexpected("asset " + std::string(asset.path) + ": damaged brotli stream");
  }
  if (got != asset.size) {
    return std::unexpected("asset " + std::string(asset.path) + ": " + std::to_string(got) + " bytes, expected " +
                           std::to_string(asset.size));
  }
  return out;
}

}  // namespace dovrin::desktop::assets

#pragma once
// HTTPS requests of the updater over libcurl: https only (redirects too), the system's trust store (a CA
// file only when a test gives one), proxies from the environment or else the desktop's proxy setting,
// a time limit on the whole transfer, and an abort flag that ends a transfer early.
//
//   auto text = fetch_text(url, {.timeout = 15s}, kMaxManifestBytes);
//   auto done = fetch_to_file(url, {.timeout = 900s}, path, [](std::size_t n, std::optional<std::uint64_t> total) {});

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace dovrin::desktop::updates {

struct FetchOptions {
  std::chrono::milliseconds timeout{15'000};     // the whole transfer, connection included
  std::optional<std::filesystem::path> ca_file;  // none: the system's trust store
  const std::atomic<bool>* abort = nullptr;      // when set and true, the transfer ends with "aborted"
};

// Called for every piece of the body as it arrives: its length, and the body's total size when the
// server stated one.
using ChunkFn = std::function<void(std::size_t length, std::optional<std::uint64_t> total)>;

// The body of a GET as text. Fails with "{url}: {why}" on a transport error, a final status other than
// 2xx ("the server answered 404"), or a body longer than `max_bytes`.
std::expected<std::string, std::string> fetch_text(std::string_view url, const FetchOptions& options,
                                                   std::size_t max_bytes);

// The body of a GET streamed into a new file at `path` (replaced when it exists), synced before this
// returns; `on_chunk` is called for every piece. Fails as fetch_text; the file is removed on failure.
std::expected<void, std::string> fetch_to_file(std::string_view url, const FetchOptions& options,
                                               const std::filesystem::path& path, std::uint64_t max_bytes,
                                               const ChunkFn& on_chunk);

// The proxy to use for `url`: empty when the environment names one (libcurl reads it itself) or when
// the desktop's setting says to go direct.
std::string desktop_proxy(std::string_view url);

}  // namespace dovrin::desktop::updates

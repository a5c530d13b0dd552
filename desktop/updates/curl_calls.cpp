/*
 * Opens libcurl at run time, looks up the functions the updater calls and runs the library's
 * global initialisation. All of this happens inside the initialiser of one static, so the table of
 * pointers, or the error text, is settled by the first caller and shared by the rest.
 */
#include "desktop/updates/curl_calls.h"

#include <chrono>
#include <optional>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

#include "runtime/log.h"
#include "runtime/shared_library.h"

namespace dovrin::desktop::updates {
namespace {

constexpr std::string_view kTarget = "dovrin_desktop::updates";

// Keeps the library handle beside the pointers looked up in it, because they are usable only while
// it stays mapped.
struct Loaded {
  std::optional<rt::SharedLibrary> curl;
  CurlCalls calls;
};

std::expected<Loaded, std::string> load() {
  const auto started = std::chrono::steady_clock::now();
  auto lib = rt::SharedLibrary::open(kCurlSoname);
  if (!lib) return std::unexpected(lib.error());
  Loaded l;
  l.curl.emplace(std::move(*lib));
  std::string missing;
  CurlCalls& c = l.calls;
  l.curl->bind(c.easy_init, "curl_easy_init", missing);
  l.curl->bind(c.easy_cleanup, "curl_easy_cleanup", missing);
  l.curl->bind(c.easy_setopt, "curl_easy_setopt", missing);
  l.curl->bind(c.easy_perform, "curl_easy_perform", missing);
  l.curl->bind(c.easy_getinfo, "curl_easy_getinfo", missing);
  l.curl->bind(c.easy_strerror, "curl_easy_strerror", missing);
  decltype(&curl_global_init) global_init = nullptr;
  l.curl->bind(global_init, "curl_global_init", missing);
  // One check covers all the lookups above, and it comes before the first call through any of the
  // pointers.
  if (!missing.empty()) return std::unexpected(missing);
  if (const CURLcode ready = global_init(CURL_GLOBAL_DEFAULT); ready != CURLE_OK)
    return std::unexpected(fmt::format("curl_global_init: {}", c.easy_strerror(ready)));
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
  log::info(kTarget, "updates: libcurl loaded", {{"ms", fmt::format("{:.1f}", took.count())}});
  return l;
}

}  // namespace

std::expected<const CurlCalls*, std::string> curl_calls() {
  // Never destroyed: threads may still be inside the library while the process exits, and closing it
  // then would unmap the code under them.
  static const auto* loaded = new std::expected<Loaded, std::string>(load());
  // Threads that arrive during the first load wait for the static's initialisation, so none sees a
  // half-filled table.
  if (!*loaded) return std::unexpected(loaded->error());
  return &(*loaded)->calls;
}

}  // namespace dovrin::desktop::updates

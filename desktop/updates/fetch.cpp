/*
 * Runs one blocking HTTPS GET per call and streams the body into a string or a new file. Both
 * fetch functions build a Sink on the stack and pass it to perform, which configures a libcurl
 * handle, runs the transfer and turns the outcome into an error text. Meanwhile libcurl calls
 * on_body with data and on_progress to poll the abort flag. A callback's return value can only say
 * that it failed, so on_body leaves the reason in the Sink for perform to read afterwards.
 */
#include "desktop/updates/fetch.h"

#include "runtime/try.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <gio/gio.h>

#include "desktop/updates/curl_calls.h"

namespace dovrin::desktop::updates {
namespace {

// A request's handle, cleaned up through the loaded library.
struct CurlDeleter {
  const CurlCalls* calls = nullptr;
  // unique_ptr skips its deleter for a null handle, so a failed easy_init never reaches
  // easy_cleanup.
  void operator()(CURL* curl) const { calls->easy_cleanup(curl); }
};
using Curl = std::unique_ptr<CURL, CurlDeleter>;

// What the write callback does with the body.
struct Sink {
  // perform fills in calls and curl before the transfer starts; on_body needs them to ask for the
  // total size.
  const CurlCalls* calls = nullptr;
  CURL* curl = nullptr;
  std::uint64_t max_bytes = 0;
  std::uint64_t received = 0;
  bool too_large = false;
  // The body goes to text when it is set, otherwise to fd.
  std::string* text = nullptr;
  int fd = -1;
  int write_errno = 0;
  const ChunkFn* on_chunk = nullptr;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& sink = *static_cast<Sink*>(user);
  const std::size_t length = size * count;
  // The limit is inclusive: with max_bytes 65536 and 60000 received, a piece of 5536 bytes fits
  // and one of 5537 is refused. Nothing of a refused piece is stored, and returning 0 makes
  // libcurl end the transfer.
  if (sink.received + length > sink.max_bytes) {
    sink.too_large = true;
    return 0;
  }
  sink.received += length;
  if (sink.text) {
    sink.text->append(data, length);
  } else {
    // write may take only part of a piece, so the loop continues from what was written; EINTR
    // repeats the call.
    for (std::size_t done = 0; done < length;) {
      const ssize_t wrote = ::write(sink.fd, data + done, length - done);
      if (wrote < 0) {
        if (errno == EINTR) continue;
        sink.write_errno = errno;
        return 0;
      }
      done += static_cast<std::size_t>(wrote);
    }
  }
  if (sink.on_chunk && *sink.on_chunk) {
    // Stays negative when the server stated no length, which the callback then sees as nullopt.
    curl_off_t total = -1;
    sink.calls->easy_getinfo(sink.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
    (*sink.on_chunk)(length,
                     total >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(total)) : std::nullopt);
  }
  return length;
}

// A nonzero result makes libcurl stop with CURLE_ABORTED_BY_CALLBACK. A null flag means the
// transfer cannot be aborted.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* abort = static_cast<const std::atomic<bool>*>(user);
  return abort && abort->load() ? 1 : 0;
}

bool environment_names_proxy() {
  // An empty value counts as unset, so the desktop's setting still applies then.
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

std::expected<void, std::string> perform(std::string_view url, const FetchOptions& options, Sink& sink) {
  auto loaded = curl_calls();
  if (!loaded) return std::unexpected(fmt::format("{}: {}", url, loaded.error()));
  const CurlCalls& api = **loaded;
  Curl curl(api.easy_init(), CurlDeleter{&api});
  if (!curl) return std::unexpected(fmt::format("{}: cannot start a request", url));
  sink.calls = &api;
  sink.curl = curl.get();
  char error[CURL_ERROR_SIZE] = {};
  // libcurl needs a terminated string, which a string_view does not promise.
  const std::string target(url);
  CURL* c = curl.get();
  api.easy_setopt(c, CURLOPT_URL, target.c_str());
  api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  api.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  api.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  api.easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  api.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  api.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps libcurl from using signals for timeouts, since signal handlers are shared by all threads
  // of the process.
  api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  api.easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  api.easy_setopt(c, CURLOPT_USERAGENT, "dovrin-updater");
  if (options.ca_file) api.easy_setopt(c, CURLOPT_CAINFO, options.ca_file->c_str());
  const std::string proxy = desktop_proxy(url);
  if (!proxy.empty()) api.easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
  api.easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  api.easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  // Progress calls are off by default; without this the abort flag would not be polled.
  api.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  api.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  api.easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(options.abort));

  const CURLcode code = api.easy_perform(c);
  // The Sink's reasons come before libcurl's code, which for both cases would only report a
  // generic write error.
  if (sink.too_large) return std::unexpected(fmt::format("{}: the answer is too large", url));
  if (sink.write_errno)
    return std::unexpected(fmt::format("{}: writing the download: {}", url, std::strerror(sink.write_errno)));
  if (code == CURLE_ABORTED_BY_CALLBACK) return std::unexpected(fmt::format("{}: aborted", url));
  if (code != CURLE_OK) {
    // The buffer stays empty when libcurl has no detail to add; the code's general text stands in.
    return std::unexpected(fmt::format("{}: {}", url, error[0] ? error : api.easy_strerror(code)));
  }
  // To libcurl a 404 is a completed transfer, so the status needs its own check. By now the error
  // page's body is already in the sink, and the callers discard it.
  long status = 0;
  api.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // Only a success counts: a redirect that was not followed (no Location) has no manifest or archive.
  if (status < 200 || status >= 300) return std::unexpected(fmt::format("{}: the server answered {}", url, status));
  return {};
}

}  // namespace

std::string desktop_proxy(std::string_view url) {
  // A proxy set on the handle would override the environment, so the desktop is not asked when a
  // variable names one.
  if (environment_names_proxy()) return {};
  GProxyResolver* resolver = g_proxy_resolver_get_default();  // owned by GIO
  if (!resolver) return {};
  const std::string target(url);
  GError* error = nullptr;
  gchar** proxies = g_proxy_resolver_lookup(resolver, target.c_str(), nullptr, &error);
  if (!proxies) {
    if (error) g_error_free(error);
    return {};
  }
  std::string chosen;
  // Only the first proxy offered is used. The text is copied before the list is freed.
  if (proxies[0] && std::strcmp(proxies[0], "direct://") != 0) chosen = proxies[0];
  g_strfreev(proxies);
  return chosen;
}

std::expected<std::string, std::string> fetch_text(std::string_view url, const FetchOptions& options,
                                                   std::size_t max_bytes) {
  std::string text;
  Sink sink{.max_bytes = max_bytes, .text = &text};
  TRY(perform(url, options, sink));
  return text;
}

std::expected<void, std::string> fetch_to_file(std::string_view url, const FetchOptions& options,
                                               const std::filesystem::path& path, std::uint64_t max_bytes,
                                               const ChunkFn& on_chunk) {
  std::error_code ignored;
  // O_EXCL below fails on an existing path, so an earlier download has to go first.
  std::filesystem::remove(path, ignored);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(fmt::format("creating {}: {}", path.string(), std::strerror(errno)));
  Sink sink{.max_bytes = max_bytes, .fd = fd, .on_chunk = &on_chunk};
  auto done = perform(url, options, sink);
  // Synced only after a complete transfer; a failed sync counts as a failed download, so the file
  // is removed below.
  if (done && ::fsync(fd) != 0)
    done = std::unexpected(fmt::format("syncing {}: {}", path.string(), std::strerror(errno)));
  ::close(fd);
  if (!done) std::filesystem::remove(path, ignored);
  return done;
}

}  // namespace dovrin::desktop::updates

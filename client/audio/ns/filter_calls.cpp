/*
 * Opens the libavfilter shared library on first use and resolves eight of its functions into a
 * table of typed pointers. The result, table or error text, is stored once in a function-local
 * static, whose initialization the language makes thread-safe, and callers get a pointer into it.
 */
#include "client/audio/ns/filter_calls.h"

#include <chrono>
#include <optional>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

#include "runtime/log.h"
#include "runtime/shared_library.h"

namespace dovrin::audio {
namespace {

constexpr std::string_view kTarget = "client::audio::ns";

// Two steps are needed because # quotes its argument unexpanded; the outer macro expands the
// version first, so a major of 8 gives "libavfilter.so.8".
#define DOVRIN_FILTER_SONAME_TEXT(x) #x
#define DOVRIN_FILTER_SONAME(major) "libavfilter.so." DOVRIN_FILTER_SONAME_TEXT(major)

// The handle stays beside the pointers because they are valid only while the library is mapped.
struct Loaded {
  std::optional<rt::SharedLibrary> avfilter;
  FilterCalls calls;
};

std::expected<Loaded, std::string> load() {
  const auto started = std::chrono::steady_clock::now();
  auto lib = rt::SharedLibrary::open(DOVRIN_FILTER_SONAME(LIBAVFILTER_VERSION_MAJOR));
  if (!lib) return std::unexpected(lib.error());
  Loaded l;
  l.avfilter.emplace(std::move(*lib));
  std::string missing;
  FilterCalls& c = l.calls;
  l.avfilter->bind(c.get_by_name, "avfilter_get_by_name", missing);
  l.avfilter->bind(c.graph_alloc, "avfilter_graph_alloc", missing);
  l.avfilter->bind(c.graph_free, "avfilter_graph_free", missing);
  l.avfilter->bind(c.create_filter, "avfilter_graph_create_filter", missing);
  l.avfilter->bind(c.link, "avfilter_link", missing);
  l.avfilter->bind(c.graph_config, "avfilter_graph_config", missing);
  l.avfilter->bind(c.add_frame, "av_buffersrc_add_frame_flags", missing);
  l.avfilter->bind(c.get_frame, "av_buffersink_get_frame", missing);
  // Every bind shares this string, so one test after the last covers them all.
  if (!missing.empty()) return std::unexpected(missing);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
  log::info(kTarget, "noise suppression: libavfilter loaded", {{"ms", fmt::format("{:.1f}", took.count())}});
  return l;
}

}  // namespace

std::expected<const FilterCalls*, std::string> filter_calls() {
  // Never destroyed: threads may still be inside the library while the process exits, and closing it
  // then would unmap the code under them.
  static const auto* loaded = new std::expected<Loaded, std::string>(load());
  if (!*loaded) return std::unexpected(loaded->error());
  return &(*loaded)->calls;
}

}  // namespace dovrin::audio

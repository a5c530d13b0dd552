/*
 * Loads libavcodec and libswscale at run time and hands out their functions as one table of
 * pointers. codec_calls runs load once; load opens both libraries, moves them into a Loaded and
 * lets bind fill the table, and a failure at any step becomes the error kept for later callers.
 */
#include "desktop/native_video/codec_calls.h"

#include <chrono>
#include <optional>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

#include "runtime/log.h"
#include "runtime/shared_library.h"

namespace dovrin::desktop::native_video {
namespace {

constexpr std::string_view kLoadTarget = "dovrin_desktop::native_video";

// Two macros are needed because # does not expand its argument: DOVRIN_SONAME expands the version
// macro first, so a major of 59 gives "libavcodec.so.59" and not the macro's name.
#define DOVRIN_SONAME_TEXT(x) #x
#define DOVRIN_SONAME(name, major) "lib" name ".so." DOVRIN_SONAME_TEXT(major)

// The libraries stand beside the pointers taken from them, as the pointers are valid only while
// the libraries stay open.
struct Loaded {
  std::optional<rt::SharedLibrary> avcodec;
  std::optional<rt::SharedLibrary> swscale;
  CodecCalls calls;
};

// Takes every call from the two libraries, or names what was missing.
std::expected<void, std::string> bind(Loaded& l) {
  // Shared by all the binds and checked once after the last, so a table lacking a call is not
  // handed out.
  std::string missing;
  CodecCalls& c = l.calls;
  l.avcodec->bind(c.find_decoder, "avcodec_find_decoder", missing);
  l.avcodec->bind(c.alloc_context, "avcodec_alloc_context3", missing);
  l.avcodec->bind(c.free_context, "avcodec_free_context", missing);
  l.avcodec->bind(c.open, "avcodec_open2", missing);
  l.avcodec->bind(c.send_packet, "avcodec_send_packet", missing);
  l.avcodec->bind(c.receive_frame, "avcodec_receive_frame", missing);
  l.avcodec->bind(c.packet_alloc, "av_packet_alloc", missing);
  l.avcodec->bind(c.packet_free, "av_packet_free", missing);
  l.avcodec->bind(c.packet_unref, "av_packet_unref", missing);
  l.avcodec->bind(c.new_packet, "av_new_packet", missing);
  l.swscale->bind(c.scaler_for, "sws_getCachedContext", missing);
  l.swscale->bind(c.scale, "sws_scale", missing);
  l.swscale->bind(c.free_scaler, "sws_freeContext", missing);
  if (!missing.empty()) return std::unexpected(missing);
  return {};
}

std::expected<Loaded, std::string> load() {
  const auto started = std::chrono::steady_clock::now();
  Loaded l;
  auto avcodec = rt::SharedLibrary::open(DOVRIN_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR));
  if (!avcodec) return std::unexpected(avcodec.error());
  auto swscale = rt::SharedLibrary::open(DOVRIN_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR));
  if (!swscale) return std::unexpected(swscale.error());
  // Both optionals must be filled before bind, which dereferences them unchecked.
  l.avcodec.emplace(std::move(*avcodec));
  l.swscale.emplace(std::move(*swscale));
  if (auto bound = bind(l); !bound) return std::unexpected(bound.error());
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
  log::info(kLoadTarget, "native video: codec libraries loaded", {{"ms", fmt::format("{:.1f}", took.count())}});
  return l;
}

}  // namespace

// The static's initialisation makes concurrent first callers wait for one load. The pointer
// returned leads into that kept object, so callers do not free it.
std::expected<const CodecCalls*, std::string> codec_calls() {
  // Never destroyed: threads may still be inside the library while the process exits, and closing it
  // then would unmap the code under them.
  static const auto* loaded = new std::expected<Loaded, std::string>(load());
  if (!*loaded) return std::unexpected(loaded->error());
  return &(*loaded)->calls;
}

}  // namespace dovrin::desktop::native_video

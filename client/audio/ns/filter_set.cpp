// The filters the light suppressor's graph is built from, and the only ones the program carries.
//
// The program links FFmpeg's filter library from its static archive, so the linker takes only the
// objects the graph needs (the graph, the buffer source and sink, arnndn, and what they call) instead
// of the shared library, whose table of every filter brings about eighty further libraries (encoders,
// OpenCL, Vulkan, speech voices) into the process: about 19 MB resident and 4.5 MB of relocated pages
// in every process that runs a call. That table lives in the archive's allfilters.o, whose two entry
// points are defined here instead; a call to anything else in that object (a filter looked up by a
// name not below) pulls it in and the link fails with a second definition of these functions.
//
// The graph never needs a converter between these filters (one channel of planar float at 48 kHz
// throughout), so a lookup of any other filter answers none and configuring such a graph fails.

#include <cstdint>
#include <cstring>
#include <iterator>

extern "C" {
#include <libavfilter/avfilter.h>
}

extern "C" {
// Defined in the archive's objects; the shared library does not export them.
extern const AVFilter ff_asrc_abuffer;
extern const AVFilter ff_af_arnndn;
extern const AVFilter ff_asink_abuffer;
}

namespace {

const AVFilter* const kFilters[] = {&ff_asrc_abuffer, &ff_af_arnndn, &ff_asink_abuffer};

}  // namespace

extern "C" {

// The filter of this set named `name` ("abuffer", "arnndn", "abuffersink"), else null.
const AVFilter* avfilter_get_by_name(const char* name) {
  if (!name) return nullptr;
  for (const AVFilter* f : kFilters) {
    if (std::strcmp(f->name, name) == 0) return f;
  }
  return nullptr;
}

// The filters of this set one by one, `*opaque` (null at the start) carrying the place; null after
// the last.
const AVFilter* av_filter_iterate(void** opaque) {
  const auto next = reinterpret_cast<std::uintptr_t>(*opaque);
  if (next >= std::size(kFilters)) return nullptr;
  *opaque = reinterpret_cast<void*>(next + 1);
  return kFilters[next];
}

}  // extern "C"

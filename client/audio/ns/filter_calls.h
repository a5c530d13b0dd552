#pragma once
// The libavfilter calls of the light suppressor's graph, loaded when the first light suppressor is made
// instead of when the program starts. FFmpeg's filter library links about eighty further libraries
// (every encoder, OpenCL, Vulkan, speech voices) for its table of every filter: about 19 MB resident
// and 4.5 MB of relocated pages in the process (libavcodec's 6.6 MB among them). A process that never
// runs the light suppressor (not in a call yet, or suppressing with another mode) never maps them.
// libavutil, which the graph's frames and options use, stays linked.
//
//   const FilterCalls* av = TRY(filter_calls());   // "libavfilter.so.8: cannot open shared object ..."
//   AVFilterGraph* graph = av->graph_alloc();
//
// The library is loaded once and kept for the process's life, so the pointers never dangle; a failed
// load is kept too and every later call answers the same error.

#include <cstdint>
#include <expected>
#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

namespace dovrin::audio {

struct FilterCalls {
  decltype(&avfilter_get_by_name) get_by_name = nullptr;
  decltype(&avfilter_graph_alloc) graph_alloc = nullptr;
  decltype(&avfilter_graph_free) graph_free = nullptr;
  decltype(&avfilter_graph_create_filter) create_filter = nullptr;
  decltype(&avfilter_link) link = nullptr;
  decltype(&avfilter_graph_config) graph_config = nullptr;
  decltype(&av_buffersrc_add_frame_flags) add_frame = nullptr;
  decltype(&av_buffersink_get_frame) get_frame = nullptr;
};

// The calls, loading libavfilter (the soname of the headers the program was built with) on the first
// call; thread-safe. The first load's time goes to the log. The error names the library that could
// not be loaded or the symbol it lacked.
std::expected<const FilterCalls*, std::string> filter_calls();

}  // namespace dovrin::audio

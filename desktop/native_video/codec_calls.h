#pragma once
// The libavcodec and libswscale calls a native tile's decoder makes, loaded when the first decoder
// opens instead of when the program starts: a window that never draws a camera tile under its page
// never maps the codec library and the forty or so libraries of encoders and hardware interfaces it
// links (about 7 MB resident in the program's process), unless the light noise suppressor's filter
// library brought them already. libavutil, which the rest of the program uses too, stays linked.
//
//   const CodecCalls* av = TRY(codec_calls());   // "libavcodec.so.59: cannot open shared object ..."
//   const AVCodec* codec = av->find_decoder(AV_CODEC_ID_H264);
//
// The libraries are loaded once and kept for the process's life, so the pointers never dangle; a
// failed load is kept too and every later call answers the same error.

#include <expected>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

namespace dovrin::desktop::native_video {

struct CodecCalls {
  decltype(&avcodec_find_decoder) find_decoder = nullptr;
  decltype(&avcodec_alloc_context3) alloc_context = nullptr;
  decltype(&avcodec_free_context) free_context = nullptr;
  decltype(&avcodec_open2) open = nullptr;
  decltype(&avcodec_send_packet) send_packet = nullptr;
  decltype(&avcodec_receive_frame) receive_frame = nullptr;
  decltype(&av_packet_alloc) packet_alloc = nullptr;
  decltype(&av_packet_free) packet_free = nullptr;
  decltype(&av_packet_unref) packet_unref = nullptr;
  decltype(&av_new_packet) new_packet = nullptr;
  decltype(&sws_getCachedContext) scaler_for = nullptr;
  decltype(&sws_scale) scale = nullptr;
  decltype(&sws_freeContext) free_scaler = nullptr;
};

// The calls, loading libavcodec and libswscale (the sonames of the headers the program was built
// with) on the first call; thread-safe. The first load's time goes to the log. The error names the
// library that could not be loaded or the symbol it lacked.
std::expected<const CodecCalls*, std::string> codec_calls();

}  // namespace dovrin::desktop::native_video

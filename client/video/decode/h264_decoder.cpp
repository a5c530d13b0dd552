/*
 * Decodes H.264 access units with libavcodec and measures how far two pictures differ in luma.
 * Opening builds one context, frame and packet, which each decode call reuses. The returned
 * picture points into that shared frame, so decoding again invalidates it.
 */
#include "client/video/decode/h264_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cstdlib>

namespace dovrin::video {

struct H264Decoder::State {
  AVCodecContext* context = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  // Also cleans up when `open` gives up halfway: the free functions accept null, and freeing the
  // context releases its extradata too.
  ~State() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
  }
};

H264Decoder::H264Decoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
H264Decoder::H264Decoder(H264Decoder&&) noexcept = default;
H264Decoder& H264Decoder::operator=(H264Decoder&&) noexcept = default;
H264Decoder::~H264Decoder() = default;

std::optional<H264Decoder> H264Decoder::open(std::span<const std::uint8_t> config, int threads) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (codec == nullptr) return std::nullopt;
  auto s = std::make_unique<State>();
  s->context = avcodec_alloc_context3(codec);
  s->frame = av_frame_alloc();
  s->packet = av_packet_alloc();
  if (!s->context || !s->frame || !s->packet) return std::nullopt;
  // libavcodec may read past the end of its input, so the buffer carries zeroed padding. It must
  // come from the av_malloc family because the context frees it.
  s->context->extradata = static_cast<std::uint8_t*>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (s->context->extradata == nullptr) return std::nullopt;
  std::copy(config.begin(), config.end(), s->context->extradata);
  s->context->extradata_size = static_cast<int>(config.size());
  // Makes the decoder report damage as an error instead of concealing it.
  s->context->err_recognition = AV_EF_EXPLODE;
  s->context->thread_count = std::max(threads, 1);
  // Frame threading would hold pictures back, while `decode` expects each one right after its
  // packet.
  s->context->thread_type = FF_THREAD_SLICE;  // no frame delay
  if (avcodec_open2(s->context, codec, nullptr) != 0) return std::nullopt;
  return H264Decoder(std::move(s));
}

std::optional<Picture> H264Decoder::decode(std::span<const std::uint8_t> access_unit) {
  State& s = *state_;
  // The copy gives the packet its own padded buffer, which the caller's span does not promise.
  if (av_new_packet(s.packet, static_cast<int>(access_unit.size())) != 0) return std::nullopt;
  std::copy(access_unit.begin(), access_unit.end(), s.packet->data);
  const int sent = avcodec_send_packet(s.context, s.packet);
  av_packet_unref(s.packet);
  if (sent < 0) return std::nullopt;
  // Releases the previous picture's buffers, which ends the life of the view returned last time.
  av_frame_unref(s.frame);
  if (avcodec_receive_frame(s.context, s.frame) < 0) return std::nullopt;
  // A frame can arrive with damage merely flagged, so success alone is not enough. The format test
  // guards the three-plane view built below.
  if (s.frame->decode_error_flags != 0 || s.frame->format != AV_PIX_FMT_YUV420P) return std::nullopt;
  const AVFrame& f = *s.frame;
  return Picture::i420(f.data[0], f.linesize[0], f.data[1], f.linesize[1], f.data[2], f.linesize[2], f.width, f.height);
}

std::optional<double> luma_difference(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height || a.width <= 0 || a.height <= 0) return std::nullopt;
  // BGRX has no separate luma plane to compare.
  if (a.layout == Picture::Layout::BGRX || b.layout == Picture::Layout::BGRX) return std::nullopt;
  double sum = 0;
  for (int y = 0; y < a.height; ++y) {
    const std::uint8_t* ra = a.planes[0] + static_cast<std::ptrdiff_t>(y) * a.strides[0];
    const std::uint8_t* rb = b.planes[0] + static_cast<std::ptrdiff_t>(y) * b.strides[0];
    for (int x = 0; x < a.width; ++x) sum += std::abs(ra[x] - rb[x]);
  }
  // Two pixels with luma 10, 20 against 13, 20 sum to 3 and give 1.5.
  return sum / (static_cast<double>(a.width) * a.height);
}

}  // namespace dovrin::video

#pragma once
// libavcodec's H.264 decoder for the video tests, given the decoder configuration record, so that frames
// go in exactly as the encoder hands them out (4-byte lengths). A damaged frame decodes to nothing.

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cstdint>
#include <vector>

namespace dovrin::video::test {

using Bytes = std::vector<std::uint8_t>;

class Decoder {
 public:
  explicit Decoder(const Bytes& config) {
    ctx_ = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264));
    ctx_->extradata = static_cast<std::uint8_t*>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::copy(config.begin(), config.end(), ctx_->extradata);
    ctx_->extradata_size = static_cast<int>(config.size());
    ctx_->err_recognition = AV_EF_EXPLODE;
    opened_ = avcodec_open2(ctx_, nullptr, nullptr) == 0;
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  ~Decoder() {
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&ctx_);
  }
  bool opened() const { return opened_; }
  // Decodes one access unit; the picture when one came out.
  const AVFrame* decode(const Bytes& data) {
    av_new_packet(packet_, static_cast<int>(data.size()));
    std::copy(data.begin(), data.end(), packet_->data);
    const int sent = avcodec_send_packet(ctx_, packet_);
    av_packet_unref(packet_);
    if (sent < 0) return nullptr;
    av_frame_unref(frame_);
    if (avcodec_receive_frame(ctx_, frame_) < 0) return nullptr;
    if (frame_->decode_error_flags != 0) return nullptr;
    return frame_;
  }

 private:
  AVCodecContext* ctx_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  bool opened_ = false;
};

}  // namespace dovrin::video::test

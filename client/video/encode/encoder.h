#pragma once
// One H.264 encoder of the screen share or the camera: the owner feeds pictures, every encoded frame
// reaches the owner's sink as an `EncodedFrame` (see encode/output.h for what is dropped on the way).
//
//   auto enc = Encoder::with_ltr(encode::openh264_backend(encode::Usage::Camera), 1280, 720, 30, 1'500'000, session_link, sink);
//   enc->encode(picture, {n, 30});          // under the owner's lock
//   enc->request_keyframe();                // a receiver lost the stream
//
// A new encoder always starts with a key frame. With a long-term-reference link (the camera), frames
// carry tokens, the tokens receivers acknowledged are passed back at the next frame, and a refresh the
// session asked for is encoded from such a reference instead of as a key frame. Destroying an encoder
// first delivers every pending frame to the sink.
//
// Not thread-safe: `encode` and `request_keyframe` run under the owner's lock. The sink runs wherever
// the backend reports output (for OpenH264 inside `encode`).

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <vector>

#include "client/video/encode/encoded_frame.h"
#include "client/video/encode/encoder_backend.h"
#include "client/video/picture/picture.h"
#include "client/video/ltr/ltr_link.h"

namespace dovrin::video {

class Encoder {
 public:
  // Resets `link` when given, makes a low-latency backend (or, when that is refused, a plain one),
  // sets the real-time, profile, reordering, bit-rate (average `bitrate`, at most 1.5 × `bitrate` in
  // any second), 4 s key-frame interval and frame-rate settings (a refused one is logged and skipped)
  // and, with a link, turns long-term references on; when the backend refuses those, the encoder works
  // without the link. `EncodeError::Create` with the plain backend's status when neither can be made.
  static std::expected<Encoder, EncodeError> with_ltr(const encode::BackendFactory& factory, int width, int height,
                                                      int fps, std::uint32_t bitrate, std::shared_ptr<LtrLink> link,
                                                      std::function<void(EncodedFrame)> sink);

  // Encodes one picture: a key frame when one was asked for (or this is the first), else a refresh
  // when the link grants one. On failure the acknowledged tokens are kept for the next frame, a
  // key-frame or refresh request stays armed as a key-frame request, and `EncodeError::Encode` carries
  // the backend's status.
  std::expected<void, EncodeError> encode(const Picture& picture, MediaTime pts);

  // The next frame is a key frame.
  void request_keyframe() { state_->want_key = true; }
  bool want_key() const { return state_->want_key; }
  // True while frames carry long-term-reference tokens.
  bool has_ltr() const { return state_->link != nullptr; }

 private:
  struct State {
    std::unique_ptr<encode::Callback> callback;  // the backend's output refers to it: freed last
    std::unique_ptr<encode::EncoderBackend> backend;
    std::shared_ptr<LtrLink> link;
    std::vector<std::int64_t> acked_tokens;
    bool want_key = true;
    ~State();
  };
  explicit Encoder(std::unique_ptr<State> state) : state_(std::move(state)) {}

  std::unique_ptr<State> state_;
};

}  // namespace dovrin::video

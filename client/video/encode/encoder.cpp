/*
 * Sets up an H.264 backend and feeds it pictures, deciding per frame whether to ask for a key
 * frame, a refresh or neither. Requests and acknowledged tokens gather in the state between calls,
 * and a frame that fails leaves them armed for the next one. Output goes from the backend through
 * the callback to the owner's sink.
 */
#include "client/video/encode/encoder.h"

#include <fmt/format.h>

#include "runtime/log.h"

namespace dovrin::video {

namespace {

constexpr std::string_view kTarget = "client::video::encode";

}  // namespace

Encoder::State::~State() {
  // Pending frames are flushed while the callback they report to still exists. The backend is null
  // when creation failed.
  if (backend) backend->complete_frames();
  backend.reset();
}

std::expected<Encoder, EncodeError> Encoder::with_ltr(const encode::BackendFactory& factory, int width, int height,
                                                      int fps, std::uint32_t bitrate, std::shared_ptr<LtrLink> link,
                                                      std::function<void(EncodedFrame)> sink) {
  if (link) link->reset();
  auto state = std::make_unique<State>();
  state->callback = std::make_unique<encode::Callback>(encode::Callback{std::move(sink), link});
  // The backend keeps this raw pointer. It stays valid when the encoder is moved, since the
  // callback lives on the heap.
  const encode::Callback* callback = state->callback.get();
  const encode::OutputFn output = [callback](const encode::OutputRecord& record) { encode::output(*callback, record); };

  auto backend = factory(width, height, true, output);
  if (backend) {
    log::info(kTarget, "H.264 encoder (low-latency rate control)",
              {{"width", width}, {"height", height}, {"fps", fps}, {"bitrate", bitrate}});
  } else {
    log::warn(kTarget,
              fmt::format("low-latency encoder unavailable ({})", EncodeError::create(backend.error()).message()));
    backend = factory(width, height, false, output);
    if (!backend) return std::unexpected(EncodeError::create(backend.error()));
  }
  state->backend = std::move(*backend);

  // The 64-bit copy keeps one and a half times the rate from overflowing 32 bits.
  const std::int64_t rate = bitrate;
  const encode::Property properties[] = {
      encode::RealTime{true},
      encode::ProfileLevel{},
      encode::AllowFrameReordering{false},
      encode::AverageBitRate{rate},
      encode::DataRateLimits{(rate + rate / 2) / 8, 1.0},
      encode::MaxKeyFrameIntervalDuration{4.0},
      encode::ExpectedFrameRate{fps},
  };
  for (const auto& property : properties) {
    if (const std::int32_t status = state->backend->set_property(property); status != 0)
      log::warn(kTarget, "encoder property not accepted",
                {{"key", encode::property_key(property)}, {"status", status}});
  }
  if (link) {
    if (const std::int32_t status = state->backend->enable_ltr(); status != 0) {
      log::warn(kTarget, "encoder has no LTR frames, repairs stay keyframes", {{"status", status}});
      // With no link, `encode` never asks for a refresh and `has_ltr` is false.
      link.reset();
    }
  }
  state->link = std::move(link);
  return Encoder(std::move(state));
}

std::expected<void, EncodeError> Encoder::encode(const Picture& picture, MediaTime pts) {
  State& s = *state_;
  encode::FrameOptions options;
  options.force_key = s.want_key;
  s.want_key = false;
  if (s.link) {
    auto taken = s.link->take();
    // Appending keeps tokens left over from a failed frame.
    s.acked_tokens.insert(s.acked_tokens.end(), taken.tokens.begin(), taken.tokens.end());
    // A key frame wins over a refresh, so the two are never forced together.
    options.force_refresh = taken.refresh && !options.force_key;
  }
  options.acked_tokens = s.acked_tokens;
  // Marks the output record as belonging to a refresh.
  const std::uintptr_t frame_ref = options.force_refresh ? encode::kRefreshFrameRef : 0;
  const std::int32_t status = s.backend->encode(picture, pts, options, frame_ref);
  if (status != 0) {
    // The flag was cleared above, so it must be set again. A failed refresh comes back as a key
    // frame.
    if (options.force_key || options.force_refresh) s.want_key = true;
    return std::unexpected(EncodeError::encode(status));
  }
  // Cleared only after success, because the backend has then been given these tokens.
  s.acked_tokens.clear();
  return {};
}

}  // namespace dovrin::video

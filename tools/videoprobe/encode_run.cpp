/*
 * Encodes synthetic pictures one by one and plays the receiver in the same loop, giving one line
 * per frame. Each encoded frame is recorded in `tokens`, then either lost, held back or decoded
 * and compared with its source picture. A clean result is acknowledged through the `LtrLink`
 * shared with the encoder, which is how a later repair can be a refresh instead of a key frame.
 */
#include "tools/videoprobe/encode_run.h"

#include <fmt/format.h>

#include "client/video/camera/synthetic_picture.h"
#include "client/video/capture/capture_size.h"
#include "client/video/decode/h264_decoder.h"
#include "client/video/encode/encoder.h"
#include "client/video/encode/openh264_backend.h"
#include "client/video/ltr/ltr_tokens.h"
#include "proto/json.h"
#include "proto/kind_names.h"
#include "proto/members.h"
#include "tools/videoprobe/line_of.h"

namespace dovrin::proto {

// `sets` and `token` are optional members because a frame may come without either.
template <>
struct members::Table<videoprobe::EncodeLine> : members::RecordNamesOf<videoprobe::EncodeLine> {
  static constexpr auto fields = std::tuple{members::required("n", &videoprobe::EncodeLine::n),
                                            members::required("key", &videoprobe::EncodeLine::key),
                                            members::required("ltr", &videoprobe::EncodeLine::ltr),
                                            members::required("bytes", &videoprobe::EncodeLine::bytes),
                                            members::optional("sets", &videoprobe::EncodeLine::sets),
                                            members::optional("token", &videoprobe::EncodeLine::token),
                                            members::required("decoded", &videoprobe::EncodeLine::decoded)};
};

}  // namespace dovrin::proto

namespace dovrin::videoprobe {

namespace {

// A clean picture stays well below this mean luma difference; one predicted from a lost reference
// comes out near 2.
constexpr double kCleanLuma = 1.0;

}  // namespace

std::expected<std::vector<EncodeLine>, std::string> run_encode(const EncodeRun& run) {
  using namespace video;
  // Without `ltr` the link stays null, and each use below tests for that.
  auto link = run.ltr ? std::make_shared<LtrLink>() : nullptr;
  std::optional<EncodedFrame> out;
  // The callback writes into `out`, which is declared before the encoder and so outlives it.
  auto encoder = Encoder::with_ltr(encode::openh264_backend(encode::Usage::Camera), run.width, run.height, run.fps,
                                   run.bitrate, link, [&](EncodedFrame f) { out = std::move(f); });
  if (!encoder) return std::unexpected(encoder.error().message());
  // -1: no repair asked for.
  const int refresh_at = run.refresh_at ? *run.refresh_at : run.drop ? run.drop->second + 1 : -1;
  LtrTokens tokens;
  std::optional<H264Decoder> decoder;
  bool broken = false;  // a frame was lost and no key frame or refresh has come since
  std::vector<EncodeLine> lines;
  for (int n = 0; n < run.frames; ++n) {
    // Asked before frame n is encoded, so that this frame can carry the repair. A drop of 10-12
    // with no `refresh_at` asks at 13. Without a link, or when it declines, a key frame is
    // requested.
    if (n == refresh_at && !(link && link->request_refresh())) encoder->request_keyframe();
    const auto source = camera::draw_synthetic_frame(static_cast<std::uint64_t>(n), run.width, run.height);
    // Cleared so that a skipped frame is not taken for the previous one.
    out.reset();
    if (auto done = encoder->encode(source.picture(), {n, run.fps}); !done)
      return std::unexpected(done.error().message());
    EncodeLine line;
    line.n = n;
    // The line keeps its defaults, 0 bytes and not decoded, and `broken` stays as it was.
    if (!out) {  // skipped by rate control
      lines.push_back(line);
      continue;
    }
    line.key = out->key;
    line.ltr = out->ltr;
    line.bytes = out->data.size();
    if (out->parameter_sets) line.sets = out->parameter_sets->size();
    line.token = out->ltr_token;
    // Wraps at 16 bits: frame 65536 gets number 0.
    const auto number = static_cast<std::uint16_t>(n);
    // Recorded before `acked(number)` below looks the frame up.
    tokens.record(number, out->ts, out->key, out->ltr, out->ltr_token);
    if (link) link->publish({}, tokens);

    // Both ends count, so 10-12 loses three frames.
    const bool lost = run.drop && n >= run.drop->first && n <= run.drop->second;
    // After a loss, frames that are neither key nor `ltr` are not decoded at all and keep
    // `decoded` false.
    if (lost) {
      broken = true;
    } else if (!broken || out->key || out->ltr) {
      // New parameter sets replace the decoder; until the first ones arrive there is none and
      // nothing decodes.
      if (out->parameter_sets) decoder = H264Decoder::open(*out->parameter_sets);
      const auto picture = decoder ? decoder->decode(out->data) : std::nullopt;
      const auto diff = picture ? luma_difference(*picture, source.picture()) : std::nullopt;
      // A missing picture or difference counts as not decoded.
      line.decoded = diff && *diff < kCleanLuma;
      // A repair frame that decodes badly leaves `broken` set and is not acknowledged, so the wait
      // goes on.
      if (line.decoded) {
        broken = false;
        if (link) link->publish(tokens.acked(number), tokens);
      }
    }
    lines.push_back(line);
  }
  return lines;
}

std::string encode_line(const EncodeLine& line) { return line_of(line); }

std::string capture_size_line(std::uint32_t width, std::uint32_t height) {
  const auto size = video::capture::capture_size(width, height);
  return fmt::format("{}x{}", size.width, size.height);
}

}  // namespace dovrin::videoprobe

/*
 * Builds and reads the fragments that carry video frames. To send, `body_with_param_sets` adds
 * parameter sets where needed, `split_frame` cuts the body, and `VideoHeader::write` puts a header
 * before each piece. To receive, `parse_fragment` checks a datagram, and `split_param_sets` takes
 * a complete body apart. No state is kept; the pieces and parsed data are views, so the underlying
 * bytes must outlive them.
 */
#include "proto/video.h"

#include <algorithm>

namespace dovrin::proto::video {

std::expected<std::size_t, VideoHeaderError> VideoHeader::write(std::span<const std::uint8_t> data,
                                                                std::span<std::uint8_t> out) const {
  // This also refuses `frags` of 0, since no index is below it.
  if (frag >= frags) return std::unexpected(VideoHeaderError{VideoHeaderError::BadFragment, 0, frag, frags, 0});
  if (flags > max_flags) return std::unexpected(VideoHeaderError{VideoHeaderError::BadFlags, 0, 0, 0, flags});
  if (data.size() > max_fragment_data) {
    return std::unexpected(VideoHeaderError{VideoHeaderError::DataTooLarge, data.size(), 0, 0, 0});
  }
  const std::size_t total = header_len + data.size();
  if (out.size() < total)
    return std::unexpected(VideoHeaderError{VideoHeaderError::BufferTooSmall, out.size(), 0, 0, 0});
  // High byte first: frame 0x1234 is written as 0x12, 0x34.
  out[0] = static_cast<std::uint8_t>(frame >> 8);
  out[1] = static_cast<std::uint8_t>(frame);
  out[2] = static_cast<std::uint8_t>(frag >> 8);
  out[3] = static_cast<std::uint8_t>(frag);
  out[4] = static_cast<std::uint8_t>(frags >> 8);
  out[5] = static_cast<std::uint8_t>(frags);
  out[6] = flags;
  out[7] = 0;
  std::copy(data.begin(), data.end(), out.begin() + header_len);
  return total;
}

std::string FragmentError::text() const {
  switch (which) {
    case NotVideo: return "not a video datagram (kind " + std::to_string(a) + ")";
    case NoData: return "video fragment without data";
    case ReservedNotZero: return "reserved byte " + std::to_string(a) + " is not 0";
    case BadFragment: return "fragment " + std::to_string(a) + " of " + std::to_string(b);
    case BadFlags: return "bad video flags " + std::to_string(a);
  }
  // Reached only when `which` holds none of the listed values.
  return {};
}

std::expected<Fragment, FragmentError> parse_fragment(const voice::Datagram& datagram) {
  const auto kind = datagram.header.kind;
  if (kind != voice::PacketKind::ScreenVideo && kind != voice::PacketKind::CameraVideo) {
    return std::unexpected(FragmentError{FragmentError::NotVideo, static_cast<std::uint32_t>(kind), 0});
  }
  const auto p = datagram.payload;
  // At least nine bytes remain after this check, so the reads of `p[0]` to `p[7]` below stay in
  // range.
  if (p.size() <= header_len) return std::unexpected(FragmentError{FragmentError::NoData});
  if (p[7] != 0) return std::unexpected(FragmentError{FragmentError::ReservedNotZero, p[7], 0});
  Fragment f;
  f.sender = datagram.header.id;
  // Only the two video kinds get this far, so whatever is not screen video is camera video.
  f.stream = kind == voice::PacketKind::ScreenVideo ? control::Stream::Screen : control::Stream::Camera;
  f.header.frame = static_cast<std::uint16_t>((p[0] << 8) | p[1]);
  f.header.frag = static_cast<std::uint16_t>((p[2] << 8) | p[3]);
  f.header.frags = static_cast<std::uint16_t>((p[4] << 8) | p[5]);
  f.header.flags = p[6];
  // An accepted fragment thus has `frags` of at least 1.
  if (f.header.frag >= f.header.frags) {
    return std::unexpected(FragmentError{FragmentError::BadFragment, f.header.frag, f.header.frags});
  }
  if (f.header.flags > max_flags) return std::unexpected(FragmentError{FragmentError::BadFlags, f.header.flags, 0});
  f.data = p.subspan(header_len);
  return f;
}

std::span<const std::uint8_t> fragment_data(std::span<const std::uint8_t> body, std::size_t k) {
  // Clamping both ends makes the last piece short and any later `k` empty. A body of 2500 bytes
  // gives 1180, 1180 and 140 bytes for `k` 0 to 2; for `k` 3 the start is clamped to 2500.
  const std::size_t start = std::min(body.size(), k * max_fragment_data);
  const std::size_t end = std::min(body.size(), start + max_fragment_data);
  return body.subspan(start, end - start);
}

std::vector<std::span<const std::uint8_t>> split_frame(std::span<const std::uint8_t> body) {
  const std::size_t count = fragment_count(body.size());
  // `frags` is a 16-bit field, so 65535 pieces, or 77,331,300 bytes, is the most it can express.
  if (count == 0 || count > 65535) return {};
  std::vector<std::span<const std::uint8_t>> out;
  out.reserve(count);
  for (std::size_t k = 0; k < count; ++k) out.push_back(fragment_data(body, k));
  return out;
}

std::optional<std::vector<std::uint8_t>> body_with_param_sets(std::span<const std::uint8_t> param_sets,
                                                              std::span<const std::uint8_t> frame) {
  if (param_sets.size() > 65535) return std::nullopt;
  std::vector<std::uint8_t> body;
  body.reserve(2 + param_sets.size() + frame.size());
  // The 16-bit length lets the reader find where the encoded frame begins: 300 bytes of parameter
  // sets give 0x01, 0x2C. Empty parameter sets still get a prefix of two zero bytes.
  body.push_back(static_cast<std::uint8_t>(param_sets.size() >> 8));
  body.push_back(static_cast<std::uint8_t>(param_sets.size()));
  body.insert(body.end(), param_sets.begin(), param_sets.end());
  body.insert(body.end(), frame.begin(), frame.end());
  return body;
}

std::optional<ParamSetsSplit> split_param_sets(std::span<const std::uint8_t> body) {
  if (body.size() < 2) return std::nullopt;
  const std::size_t n = (std::size_t{body[0]} << 8) | body[1];
  // The size check above keeps this subtraction from wrapping. In a body of 10 bytes a prefix of 8
  // is accepted and leaves an empty frame, while 9 is refused.
  if (body.size() - 2 < n) return std::nullopt;
  return ParamSetsSplit{body.subspan(2, n), body.subspan(2 + n)};
}

}  // namespace dovrin::proto::video

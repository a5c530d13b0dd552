#pragma once
// `videoprobe encode`: the synthetic camera's pictures through the real H.264 encoder (OpenH264), with
// a receiver that loses the frames of `drop`, asks for a repair at `refresh_at` (a long-term-reference
// refresh when the encoder has references the receiver acknowledged, else a key frame), acknowledges
// what it decoded, and decodes with libavcodec. One line per frame:
//   {"n","key","ltr","bytes","sets","token","decoded"}
// `decoded` is true when the frame came out of the decoder as the picture that went in.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dovrin::videoprobe {

struct EncodeRun {
  int width = 640;
  int height = 360;
  int fps = 30;
  std::uint32_t bitrate = 1'000'000;
  bool ltr = false;
  int frames = 60;
  std::optional<std::pair<int, int>> drop;  // first and last frame the receiver loses
  std::optional<int> refresh_at;            // none: the frame after the loss
};

struct EncodeLine {
  int n = 0;
  bool key = false;
  bool ltr = false;
  std::uint64_t bytes = 0;
  std::optional<std::uint64_t> sets;
  std::optional<std::int64_t> token;
  bool decoded = false;
};

// The run's lines, or why the encoder could not be made.
std::expected<std::vector<EncodeLine>, std::string> run_encode(const EncodeRun& run);

std::string encode_line(const EncodeLine& line);

// "WxH" of the capture size of a `width` × `height` screen.
std::string capture_size_line(std::uint32_t width, std::uint32_t height);

}  // namespace dovrin::videoprobe

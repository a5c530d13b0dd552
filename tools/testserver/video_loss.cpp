/*
 * Reads a loss pattern from text and applies it to one datagram at a time; drop() keeps first-send
 * counts and statistics separately for each user and stream.
 */
#include "tools/testserver/video_loss.h"

#include <charconv>

namespace dovrin::testserver {

namespace {

template <typename T>
std::optional<T> number(std::string_view text) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that does not fit, so "3x" yields 3 with end short of
  // the text and is refused here.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<VideoLoss> VideoLoss::parse(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto mode = text.substr(0, colon);
  const auto value = text.substr(colon + 1);
  VideoLoss loss;
  if (mode == "every") {
    const auto n = number<std::uint64_t>(value);
    if (!n || *n == 0) return std::nullopt;
    loss.mode = Mode::Every;
    loss.n = *n;
  } else if (mode == "rate") {
    const auto p = number<double>(value);
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!p || !(*p >= 0.0 && *p <= 1.0)) return std::nullopt;
    loss.mode = Mode::Rate;
    loss.rate = *p;
  } else if (mode == "frame") {
    const auto n = number<std::uint64_t>(value);
    if (!n || *n > 65'535) return std::nullopt;
    loss.mode = Mode::Frame;
    loss.n = *n;
  } else {
    return std::nullopt;
  }
  return loss;
}

void VideoLossPlan::reset(const VideoLoss& loss) {
  loss_ = loss;
  rng_.seed(loss.seed);
  // The pattern starts over with the new loss, while stats_ keeps adding up across resets.
  first_sends_.clear();
}

bool VideoLossPlan::drop(std::uint32_t user, proto::control::Stream stream, std::uint16_t frame, bool resend) {
  const auto key = std::pair(user, stream);
  auto& stats = stats_[key];
  bool lost = false;
  switch (loss_.mode) {
    case VideoLoss::Mode::None: break;
    case VideoLoss::Mode::Every:
      // With n at 3, sends 1 and 2 pass and send 3 is lost. n divides here, so it must not be 0.
      if (!resend) lost = ++first_sends_[key] % loss_.n == 0;
      break;
    case VideoLoss::Mode::Rate:
      if (!resend) lost = std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < loss_.rate;
      break;
    case VideoLoss::Mode::Frame: lost = frame == loss_.n; break;
  }
  if (lost) {
    ++stats.dropped;
  } else {
    ++stats.relayed;
    if (resend) ++stats.resent;
  }
  return lost;
}

}  // namespace dovrin::testserver

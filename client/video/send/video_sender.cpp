/*
 * Cuts encoded frames into fragments and releases them at a fixed byte rate. `push_frame_ltr`
 * stores a frame's body in `sent_` and puts one small entry per piece in `queue_`; `poll` takes
 * entries from the front and looks the body up by frame number, and `resend` puts entries back at
 * the front. An entry can outlive its frame, so a lookup may find nothing. `backlog_` follows the
 * queued first sends of non-key frames and decides when a push runs `drop_queue`.
 */
#include "client/video/send/video_sender.h"

#include <algorithm>
#include <cmath>

#include "proto/video.h"

namespace dovrin::video {

namespace pv = proto::video;

rt::Instant paced_deadline(std::optional<rt::Instant> deadline, rt::Instant now, std::size_t bytes, double rate) {
  // A deadline still ahead of `now` is kept too, as the difference is then negative. With a
  // deadline of 100 ms and a step of 1 ms, a send at 103 gives 101, already due, so lost time is
  // made up; at 106 the base is 106 and the gap is forgotten.
  const rt::Instant base = deadline && now - *deadline <= kCatchUp ? *deadline : now;
  const auto ns = std::llround(static_cast<double>(bytes) * 1e9 / rate);
  return base + std::chrono::duration_cast<rt::Duration>(std::chrono::nanoseconds(ns));
}

std::expected<PushedFrame, FrameError> VideoSender::push_frame_ltr(
    std::span<const std::uint8_t> data, std::optional<std::span<const std::uint8_t>> parameter_sets, bool key, bool ltr,
    std::uint32_t ts, rt::Instant now) {
  if (data.empty()) return std::unexpected(FrameError::empty());
  std::uint8_t flags = key ? pv::flag_key_frame : (ltr ? pv::flag_long_term : 0);
  std::size_t body_len = data.size();
  if (parameter_sets) {
    if (parameter_sets->size() > kMaxParameterSets)
      return std::unexpected(FrameError::too_large(parameter_sets->size()));
    flags |= pv::flag_param_sets;
    body_len += 2 + parameter_sets->size();
  }
  if (body_len > kMaxFrameBody) return std::unexpected(FrameError::too_large(body_len));
  // Fits 16 bits: 4 MiB in pieces of 1,180 bytes makes 3,555 fragments.
  const auto frags = static_cast<std::uint16_t>(pv::fragment_count(body_len));

  // Strictly more than 150 ms worth: backlog / rate > 0.150 s.
  bool dropped = false;
  // The new frame is not counted yet. At 281,250 bytes per second the limit is 42,187.5 bytes, so
  // a backlog of 42,188 triggers the rule and 42,187 does not.
  if (static_cast<double>(backlog_) * 1000.0 > static_cast<double>(kMaxBacklog.count()) * rate_) {
    // `drop_queue` stands first so that it runs for key frames too; a key frame only spares the
    // caller the request for another.
    dropped = drop_queue() && !key;
  }

  while (!sent_.empty() && now - sent_.front().sent_at > kSentHistory) sent_.pop_front();

  Sent& frame = sent_.emplace_back();
  frame.data.reserve(body_len);
  if (parameter_sets) {
    const auto len = parameter_sets->size();
    frame.data.push_back(static_cast<std::uint8_t>(len >> 8));
    frame.data.push_back(static_cast<std::uint8_t>(len));
    frame.data.insert(frame.data.end(), parameter_sets->begin(), parameter_sets->end());
  }
  frame.data.insert(frame.data.end(), data.begin(), data.end());
  frame.resends.assign(frags, 0);
  frame.sent_at = now;
  frame.ts = ts;
  frame.frame = next_frame_++;
  frame.frags = frags;
  frame.flags = flags;
  for (std::uint16_t k = 0; k < frags; ++k) queue_.push_back({frame.frame, k, false});
  // Must match what `poll` takes off piece by piece: a 3,000-byte body in 3 pieces adds 3,024.
  if (!key) backlog_ += body_len + pv::header_len * frags;
  ++stats_.frames;
  return PushedFrame{frame.frame, dropped};
}

bool VideoSender::drop_queue() {
  std::vector<std::uint16_t> keys;
  for (const Sent& s : sent_) {
    if (s.flags & pv::flag_key_frame) keys.push_back(s.frame);
  }
  std::vector<std::uint16_t> noted;
  std::erase_if(queue_, [&](const Queued& q) {
    if (q.resend || std::ranges::find(keys, q.frame) != keys.end()) return false;
    if (std::ranges::find(noted, q.frame) == noted.end()) noted.push_back(q.frame);
    return true;
  });
  if (noted.empty()) return false;
  // Every entry that counted towards the backlog has just been removed; the resends and key-frame
  // pieces left behind never did.
  backlog_ = 0;
  for (Sent& s : sent_) {
    if (!s.dropped && std::ranges::find(noted, s.frame) != noted.end()) {
      s.dropped = true;
      ++stats_.frames_dropped;
    }
  }
  return true;
}

VideoSender::Sent* VideoSender::find(std::uint16_t frame) {
  for (Sent& s : sent_) {
    if (s.frame == frame) return &s;
  }
  return nullptr;
}

std::optional<SentDatagram> VideoSender::poll(rt::Instant now, std::span<std::uint8_t> out) {
  if (next_at_ && *next_at_ > now) return std::nullopt;
  while (!queue_.empty()) {
    const Queued entry = queue_.front();
    queue_.pop_front();
    Sent* frame = find(entry.frame);
    if (!frame) continue;
    const auto piece = pv::fragment_data(frame->data, entry.frag);
    const bool key = frame->flags & pv::flag_key_frame;
    if (!entry.resend && !key) {
      const std::uint64_t cost = piece.size() + pv::header_len;
      backlog_ = backlog_ > cost ? backlog_ - cost : 0;
    }
    // Reached by resends queued before their frame was discarded, since `drop_queue` leaves them
    // in the queue.
    if (frame->dropped) continue;
    std::uint8_t flags = frame->flags;
    if (entry.resend) flags |= pv::flag_resend;
    const pv::VideoHeader header{entry.frame, entry.frag, frame->frags, flags};
    const auto written = header.write(piece, out);
    if (!written) return std::nullopt;
    if (entry.resend) {
      ++stats_.fragments_resent;
    } else {
      ++stats_.fragments_sent;
    }
    // Taken only once a datagram is written, so skipped entries leave no gap in the sequence.
    const std::uint16_t seq = next_seq_++;
    next_at_ = paced_deadline(next_at_, now, *written, rate_);
    return SentDatagram{*written, frame->ts, seq};
  }
  return std::nullopt;
}

void VideoSender::resend(std::uint16_t frame_number, std::span<const std::uint16_t> frags) {
  std::vector<std::uint16_t> wanted(frags.begin(), frags.end());
  std::ranges::sort(wanted);
  // Duplicates count once, both towards the resend limit and in `resends_refused`: 5, 2, 5 becomes
  // 2, 5.
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  Sent* frame = find(frame_number);
  if (!frame || frame->dropped) {
    stats_.resends_refused += wanted.size();
    return;
  }
  // Walks from the highest index down, because each push to the front reverses the order: 5 goes
  // in, then 2 ahead of it.
  for (auto it = wanted.rbegin(); it != wanted.rend(); ++it) {
    // The range check comes first because it guards the index into `resends`.
    if (*it >= frame->frags || frame->resends[*it] >= kMaxResends) {
      ++stats_.resends_refused;
      continue;
    }
    ++frame->resends[*it];
    queue_.push_front({frame_number, *it, true});
  }
}

}  // namespace dovrin::video

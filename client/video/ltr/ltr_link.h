#pragma once
// The long-term-reference link of one voice session, shared by the camera encoder, the video worker
// and the session loop (std::shared_ptr).
//
// The video worker publishes the tokens receivers acknowledged and whether the camera stream has
// been confirmed since its last key frame; the encoder takes the tokens at its next frame; the
// session loop asks for a refresh when a receiver lost a frame. A refresh is granted only when the
// key frame the sender knows is the encoder's latest and a token was acknowledged since: otherwise a
// forced long-term-reference frame could refer to nothing the receivers hold.
//
// Locking: the token list is under a mutex; the refresh flag, both key marks and `confirmed` are
// single atomics, each written by one thread.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace dovrin::video {

class LtrTokens;

class LtrLink {
 public:
  struct Taken {
    std::vector<std::int64_t> tokens;  // acknowledged since the last take
    bool refresh = false;              // force a long-term-reference refresh now
  };

  // Encoder side, at every frame: takes the acknowledged tokens and the pending refresh. The refresh
  // is answered only when it was asked for, the stream is confirmed and the sender's key frame is the
  // encoder's; the request is used up either way.
  Taken take();
  // Encoder side, when an encoder starts: forgets tokens, refresh, confirmation and both key marks.
  void reset();
  // Video worker: appends acknowledged tokens and copies the sender's key frame and confirmation.
  void publish(std::span<const std::int64_t> tokens, const LtrTokens& state);
  // Session loop, on a receiver's refresh request: true (and a refresh is armed) when one can serve,
  // false when a key frame is needed instead.
  bool request_refresh();
  // Encoder output: the encoder produced a key frame with this timestamp.
  void encoder_key_frame(std::uint32_t ts) { encoder_key_.store(std::uint64_t{ts} + 1); }
  // Video worker: forgets the acknowledged tokens not yet taken.
  void clear_acked();

  std::uint64_t sender_key() const { return sender_key_.load(); }
  std::uint64_t encoder_key() const { return encoder_key_.load(); }
  bool confirmed() const { return confirmed_.load(); }

 private:
  bool can_refresh() const { return confirmed_.load() && sender_key_.load() == encoder_key_.load(); }

  std::mutex mutex_;
  std::vector<std::int64_t> acked_;
  std::atomic<std::uint64_t> sender_key_{0};   // 1 + ts of the sender's last key frame; 0: none
  std::atomic<std::uint64_t> encoder_key_{0};  // 1 + ts of the encoder's last key frame; 0: none
  std::atomic<bool> confirmed_{false};
  std::atomic<bool> refresh_{false};
};

}  // namespace dovrin::video

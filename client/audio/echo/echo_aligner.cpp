/*
 * Pairs microphone (near) blocks with speaker (far) blocks through two ring buffers. add_far and
 * add_near fill the rings, and each successful next() hands out one near block with far audio or
 * silence. While anchored_ is set, both rings are consumed in step, so the pairing fixed at the
 * anchor holds; an overflow on either side drops it, and next() later makes a new one.
 */
#include "client/audio/echo/echo_aligner.h"

#include <algorithm>

namespace dovrin::audio {

EchoAligner::EchoAligner()
    : far_(kMaxFarBlocks * kBlock), near_(kMaxWaitBlocks + 1), near_taken_(kMaxWaitBlocks + 1, 0) {}

void EchoAligner::add_far(std::span<const float> samples) {
  // Blocks already due for release are subtracted first so they are not counted twice: 3 waiting
  // with 1 due is observed as 2.
  if (anchored_) release_ += backlog_.observe(near_count_ - std::min(release_, near_count_), true);
  // Speaker audio piling up means the microphone stopped: the pairing is made again when it returns.
  if (anchored_ && far_count_ + samples.size() > far_.size()) anchored_ = false;
  // Unpaired, only the newest block matters: the next microphone block is paired with it.
  const std::size_t limit = anchored_ ? far_.size() : kBlock;
  if (samples.size() > limit) samples = samples.last(limit);
  // Oldest samples go first. This also shrinks a long backlog to one block when the anchor was
  // just lost.
  if (far_count_ + samples.size() > limit) drop_far(far_count_ + samples.size() - limit);
  for (const float sample : samples) {
    far_[(far_start_ + far_count_) % far_.size()] = sample;
    ++far_count_;
  }
}

void EchoAligner::add_near(std::span<const float, kBlock> block, std::int64_t taken) {
  if (near_count_ == near_.size()) {  // next() was not called in between: the oldest block is lost
    near_start_ = (near_start_ + 1) % near_.size();
    --near_count_;
  }
  const std::size_t slot = (near_start_ + near_count_) % near_.size();
  std::ranges::copy(block, near_[slot].begin());
  near_taken_[slot] = taken;
  ++near_count_;
  // The ring has one slot beyond the wait limit; filling it ends the wait for far audio, and
  // next() then sends the block out with silence.
  if (near_count_ > kMaxWaitBlocks) anchored_ = false;
}

bool EchoAligner::next(std::span<float, kBlock> far, std::span<float, kBlock> near) {
  if (near_count_ == 0) return false;
  if (!anchored_ && far_count_ >= kBlock && near_count_ <= kMaxWaitBlocks) {
    // Keeps only the newest far block, which is paired with the oldest waiting near block.
    drop_far(far_count_ - kBlock);
    anchored_ = true;
    ++anchors_;
    backlog_.reset();
    release_ = 0;
  }
  if (anchored_ && release_ > 0) {
    // Takes a near block without using far audio, which shortens the near queue and shifts the
    // pairing by one block.
    --release_;
    ++released_;
    std::ranges::fill(far, 0.0f);
    ++unpaired_;
  } else if (anchored_) {
    if (far_count_ < kBlock) return false;
    pop_far(far);
  } else {
    std::ranges::fill(far, 0.0f);
    ++unpaired_;
  }
  pop_near(near);
  return true;
}

void EchoAligner::reset() {
  // The counts guard all reads, so old ring contents can stay.
  far_start_ = far_count_ = 0;
  near_start_ = near_count_ = 0;
  anchored_ = false;
  backlog_.reset();
  release_ = 0;
}

void EchoAligner::drop_far(std::size_t count) {
  count = std::min(count, far_count_);
  far_start_ = (far_start_ + count) % far_.size();
  far_count_ -= count;
}

void EchoAligner::pop_far(std::span<float> out) {
  // There is no check here: the caller must make sure enough samples are queued, or far_count_
  // wraps.
  for (float& sample : out) {
    sample = far_[far_start_];
    far_start_ = (far_start_ + 1) % far_.size();
  }
  far_count_ -= out.size();
}

void EchoAligner::pop_near(std::span<float, kBlock> out) {
  std::ranges::copy(near_[near_start_], out.begin());
  taken_ = near_taken_[near_start_];
  near_start_ = (near_start_ + 1) % near_.size();
  --near_count_;
}

}  // namespace dovrin::audio

#pragma once
// A lock-free single-producer single-consumer ring of fixed capacity, for moving samples between a
// real-time callback and an ordinary thread. Pushing and popping never allocate, lock or wait: a push
// into a full ring and a pop from an empty ring simply move fewer elements (or none).
//
// Make one with `spsc_ring<T>(capacity)`, which answers the two halves: `SpscProducer<T>` (push side)
// and `SpscConsumer<T>` (pop side). Each half is move-only and must be used by one thread at a time;
// the halves share the ring, which is freed when both are gone. Allocation happens only when the ring is
// made, so create it outside the real-time thread, and let the last half go outside it too.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

namespace dovrin::rt {

// The shared ring. Only the halves touch it; its methods follow the single-producer single-consumer
// contract: `push*` from one thread, `pop*` from one (other) thread, the length queries from either.
template <typename T>
class SpscRing {
  static_assert(std::is_default_constructible_v<T> && std::is_nothrow_copy_assignable_v<T>,
                "ring elements must be default-constructible and copyable without throwing");

 public:
  // A ring that holds up to `capacity` elements (at least 1).
  explicit SpscRing(std::size_t capacity)
      : capacity_(capacity == 0 ? 1 : capacity), slots_(std::make_unique<T[]>(capacity_)) {}

  SpscRing(const SpscRing&) = delete;
  SpscRing& operator=(const SpscRing&) = delete;

  // The fixed number of slots.
  std::size_t capacity() const { return capacity_; }

  // Elements waiting to be popped. Exact for the consumer; a lower bound for the producer.
  std::size_t occupied_len() const {
    // Head first: the tail read after it can only be larger, so the difference never underflows; the
    // clamp covers a third thread that saw both ends move in between.
    const std::size_t head = head_.load(std::memory_order_acquire);
    const std::size_t tail = tail_.load(std::memory_order_acquire);
    return std::min(tail - head, capacity_);
  }

  // Free slots. Exact for the producer; a lower bound for the consumer.
  std::size_t vacant_len() const { return capacity_ - occupied_len(); }

  // Copies as many leading elements of `items` as fit; answers how many were pushed.
  std::size_t push_slice(std::span<const T> items) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    const std::size_t head = head_.load(std::memory_order_acquire);
    const std::size_t n = std::min(items.size(), capacity_ - (tail - head));
    const std::size_t start = tail % capacity_;
    const std::size_t first = std::min(n, capacity_ - start);
    std::copy_n(items.begin(), first, slots_.get() + start);
    std::copy_n(items.begin() + first, n - first, slots_.get());
    tail_.store(tail + n, std::memory_order_release);
    return n;
  }

  // Copies up to `out.size()` of the oldest elements into `out`; answers how many were popped.
  std::size_t pop_slice(std::span<T> out) {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    const std::size_t tail = tail_.load(std::memory_order_acquire);
    const std::size_t n = std::min(out.size(), tail - head);
    const std::size_t start = head % capacity_;
    const std::size_t first = std::min(n, capacity_ - start);
    std::copy_n(slots_.get() + start, first, out.begin());
    std::copy_n(slots_.get(), n - first, out.begin() + first);
    head_.store(head + n, std::memory_order_release);
    return n;
  }

  // Pushes one element; false when the ring is full.
  bool push(const T& item) { return push_slice(std::span<const T>(&item, 1)) == 1; }

  // Pops the oldest element; nothing when the ring is empty.
  std::optional<T> pop() {
    T item{};
    if (pop_slice(std::span<T>(&item, 1)) == 0) return std::nullopt;
    return item;
  }

  // Drops every element currently queued (consumer side).
  void clear() { head_.store(tail_.load(std::memory_order_acquire), std::memory_order_release); }

 private:
  // Monotonic counters (64-bit, never wrap in practice); the slot is counter % capacity.
  alignas(64) std::atomic<std::size_t> head_{0};  // written by the consumer
  alignas(64) std::atomic<std::size_t> tail_{0};  // written by the producer
  alignas(64) const std::size_t capacity_;
  std::unique_ptr<T[]> slots_;
};

namespace detail {

// What both halves share: the ring they hold and the length queries.
template <typename T>
class SpscHalf {
 public:
  SpscHalf() = default;
  explicit SpscHalf(std::shared_ptr<SpscRing<T>> ring) : ring_(std::move(ring)) {}
  SpscHalf(SpscHalf&&) noexcept = default;
  SpscHalf& operator=(SpscHalf&&) noexcept = default;
  SpscHalf(const SpscHalf&) = delete;
  SpscHalf& operator=(const SpscHalf&) = delete;

  // False for a default-constructed or moved-from half.
  explicit operator bool() const { return ring_ != nullptr; }
  std::size_t occupied_len() const { return ring_->occupied_len(); }
  std::size_t vacant_len() const { return ring_->vacant_len(); }
  std::size_t capacity() const { return ring_->capacity(); }

 protected:
  std::shared_ptr<SpscRing<T>> ring_;
};

}  // namespace detail

// The push side of a ring (move-only).
template <typename T>
class SpscProducer : public detail::SpscHalf<T> {
 public:
  using detail::SpscHalf<T>::SpscHalf;

  // See SpscRing: pushes what fits and answers the count; never blocks.
  std::size_t push_slice(std::span<const T> items) { return this->ring_->push_slice(items); }
  // Pushes one element; false when full.
  bool push(const T& item) { return this->ring_->push(item); }
};

// The pop side of a ring (move-only).
template <typename T>
class SpscConsumer : public detail::SpscHalf<T> {
 public:
  using detail::SpscHalf<T>::SpscHalf;

  // See SpscRing: pops what is there (up to out.size()) and answers the count; never blocks.
  std::size_t pop_slice(std::span<T> out) { return this->ring_->pop_slice(out); }
  // Pops one element; nothing when empty.
  std::optional<T> pop() { return this->ring_->pop(); }
  // Drops everything queued.
  void clear() { this->ring_->clear(); }
};

// Makes a ring of `capacity` slots (at least 1) and answers its two halves.
template <typename T>
std::pair<SpscProducer<T>, SpscConsumer<T>> spsc_ring(std::size_t capacity) {
  auto ring = std::make_shared<SpscRing<T>>(capacity);
  return {SpscProducer<T>(ring), SpscConsumer<T>(std::move(ring))};
}

}  // namespace dovrin::rt

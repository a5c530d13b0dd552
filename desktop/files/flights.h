#pragma once
// One download at a time per chat file. Two requests for a picture that is not cached yet must not
// both write its partial file: the first one fetches, the others wait for it and then answer from
// what it left (the picture, or nothing after a failure) without downloading again.
//
//   if (auto lead = flights.lead_or_wait(id, [&] { return !cached(); })) fetch(...);
//   // here the fetch of `id` has ended, whoever ran it

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace dovrin::desktop::files {

class Flights {
 public:
  // Held by the one request that fetches a file; ending it wakes the waiting requests.
  class Lead {
   public:
    Lead(Lead&& other) noexcept : flights_(std::exchange(other.flights_, nullptr)), id_(other.id_) {}
    Lead& operator=(Lead&&) = delete;
    Lead(const Lead&) = delete;
    Lead& operator=(const Lead&) = delete;
    ~Lead() {
      if (flights_) flights_->land(id_);
    }

   private:
    friend class Flights;
    Lead(Flights* flights, std::uint64_t id) : flights_(flights), id_(id) {}
    Flights* flights_;
    std::uint64_t id_;
  };

  // Under one lock: when a fetch of `id` is running, waits until it ends and answers none; when
  // `needed` (asked under the lock, so it sees what an ended fetch left) says no fetch is needed,
  // answers none; otherwise makes the caller the fetch of `id` until its Lead ends.
  std::optional<Lead> lead_or_wait(std::uint64_t id, const std::function<bool()>& needed);

  // The requests waiting for the fetch of `id` now (for tests that line requests up).
  std::size_t waiting(std::uint64_t id) const;

 private:
  struct Flight {
    std::size_t waiting = 0;
  };
  void land(std::uint64_t id);

  mutable std::mutex mutex_;
  std::condition_variable landed_;
  std::map<std::uint64_t, Flight> running_;
};

}  // namespace dovrin::desktop::files

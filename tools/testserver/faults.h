#pragma once
// What the test server does to media datagrams on their way through it: loss, delay with jitter and
// reordering, all decided by a seeded generator so that a test sees the same pattern every run.

#include <chrono>
#include <cstdint>
#include <random>

namespace dovrin::testserver {

struct FaultConfig {
  double loss = 0.0;              // probability that a relayed datagram is dropped
  std::uint32_t delay_ms = 0;     // fixed delay added to every relayed datagram
  std::uint32_t jitter_ms = 0;    // plus a uniform 0..jitter_ms
  double reorder = 0.0;           // probability that a datagram is held back behind the next ones
  std::uint32_t reorder_ms = 30;  // how long a held-back datagram waits
  std::uint64_t seed = 1;
};

// Counters of what the relay did, for tests and the server's own report.
struct RelayStats {
  std::uint64_t received = 0;   // datagrams read from the socket
  std::uint64_t malformed = 0;  // refused by the datagram reader
  std::uint64_t unknown = 0;    // from a session id the server does not know
  std::uint64_t keep_alives = 0;
  std::uint64_t relayed = 0;    // copies sent to receivers
  std::uint64_t lost = 0;       // copies dropped by the loss fault
  std::uint64_t delayed = 0;    // copies sent later than they arrived
  std::uint64_t reordered = 0;  // copies held back behind later ones
};

// The decision for one relayed copy.
struct FaultDecision {
  bool drop = false;
  std::chrono::milliseconds delay{0};
  bool reordered = false;
};

// Draws decisions in sequence; the same config gives the same sequence.
class FaultPlan {
 public:
  explicit FaultPlan(const FaultConfig& config = {}) { reset(config); }
  void reset(const FaultConfig& config);
  const FaultConfig& config() const { return config_; }
  FaultDecision next();

 private:
  FaultConfig config_;
  std::mt19937_64 rng_;
};

}  // namespace dovrin::testserver

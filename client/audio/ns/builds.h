#pragma once
// The off-thread build state of the encoder thread.

#include <memory>
#include <optional>

#include "client/audio/ns/suppressor.h"

namespace dovrin::audio {

// The build state owned by the encoder thread: runs each build on a short-lived "ns-build" thread, one
// at a time, and keeps only the newest mode asked for while a build runs.
class Builds {
 public:
  struct Ready {
    NsMode mode;               // the mode that was built
    SuppressorBox suppressor;  // to install in place of the current one
  };

  // `wanted` is the mode the encoder starts with; no build runs until `request`.
  Builds(NsMode wanted, NsFactory factory);
  ~Builds();
  Builds(const Builds&) = delete;
  Builds& operator=(const Builds&) = delete;

  // Asks for a suppressor of this mode. While a build runs the mode is kept as the pending one
  // (replacing an older pending mode); otherwise a build thread starts. When no thread can be started
  // the failure is logged and nothing else changes.
  void request(NsMode mode);

  // Takes the result of the running build without blocking. Returns the suppressor to install when a
  // build succeeded and nothing was asked for meanwhile; a failed build is logged and keeps the current
  // suppressor; a result that arrives while a newer mode is pending is destroyed and that mode is built.
  std::optional<Ready> take();

  // The mode last asked for (what a rebuild builds again).
  NsMode wanted() const { return wanted_; }
  // The mode whose build runs, when one runs.
  std::optional<NsMode> building() const;
  // The newest mode asked for while a build ran.
  std::optional<NsMode> pending() const { return pending_; }

  struct Slot;  // the one-result channel between a build thread and this state

 private:
  NsMode building_ = NsMode::off();
  std::shared_ptr<Slot> result_rx_;  // present while a build runs
  NsMode wanted_;
  std::optional<NsMode> pending_;
  NsFactory factory_;
};

}  // namespace dovrin::audio

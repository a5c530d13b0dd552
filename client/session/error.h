#pragma once
// `SessionError`: why `VoiceSession::start` failed. Its text is shown to the user when connecting fails.

#include <string>
#include <variant>

#include "client/audio/errors.h"
#include "client/net/net_error.h"

namespace dovrin::session {

class SessionError {
 public:
  // The control connection or the media socket failed: the NetError's text.
  struct Net {
    net::NetError error;
  };
  // The audio engine or the encoder failed: the AudioError's text.
  struct Audio {
    audio::AudioError error;
  };
  // "audio worker exited during start": the worker thread ended without reporting.
  struct WorkerExited {};

  using Kind = std::variant<Net, Audio, WorkerExited>;

  template <typename K>
  requires std::is_constructible_v<Kind, K&&> SessionError(K&& kind)
      : kind_(std::forward<K>(kind)) {}  // NOLINT: implicit from each kind

  const Kind& kind() const { return kind_; }
  template <typename K>
  const K* as() const {
    return std::get_if<K>(&kind_);
  }
  // The display text.
  std::string message() const;

 private:
  Kind kind_;
};

}  // namespace dovrin::session

/*
 * Turns a failed session start into display text, taking the wrapped network or audio error's own
 * message.
 */
#include "client/session/error.h"

namespace dovrin::session {

std::string SessionError::message() const {
  if (const auto* net = as<Net>()) return net->error.message();
  if (const auto* audio = as<Audio>()) return audio->error.message();
  // Only WorkerExited, which carries no error, gets here.
  return "audio worker exited during start";
}

}  // namespace dovrin::session

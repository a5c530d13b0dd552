/*
 * Maps channel error codes to fixed texts; the results are string literals, so callers need not
 * free them, and an unlisted value gets a general text.
 */
#include "runtime/channel.h"

namespace dovrin::rt {

const char* describe(SendError error) {
  switch (error) {
    case SendError::Full: return "channel full";
    case SendError::Disconnected: return "channel disconnected";
  }
  return "channel error";
}

const char* describe(RecvError error) {
  switch (error) {
    case RecvError::Empty: return "channel empty";
    case RecvError::Timeout: return "receive timed out";
    case RecvError::Disconnected: return "channel disconnected";
  }
  return "channel error";
}

}  // namespace dovrin::rt

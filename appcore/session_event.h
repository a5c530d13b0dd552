#pragma once
// PLACEHOLDER until the voice session defines its event type (`session::SessionEvent`, 14 kinds):
// `Event::Session` carries one of these unchanged. Only the end of a session is representable here,
// because that is the one session event the backend makes itself ("voice session stopped" when the
// session's queue closes). The voice-session work replaces this header and the alias below with the
// real type.

#include <string>

namespace dovrin::appcore {

struct SessionEventPlaceholder {
  // The session ended, with this reason.
  std::string ended;

  bool operator==(const SessionEventPlaceholder&) const = default;
};

using SessionEvent = SessionEventPlaceholder;

}  // namespace dovrin::appcore

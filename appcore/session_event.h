#pragma once
// `Event::Session` carries the voice session's event unchanged.

#include "client/session/event.h"

namespace dovrin::appcore {

using SessionEvent = session::SessionEvent;

}  // namespace dovrin::appcore

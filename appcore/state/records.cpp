/*
 * Turns screens and microphone states into fixed words, and the session's number into a microphone
 * state.
 */
#include "appcore/state/records.h"

namespace dovrin::appcore {

std::string_view screen_text(Screen screen) {
  switch (screen) {
    case Screen::Connect: return "connect";
    case Screen::Main: return "main";
    case Screen::VoiceTest: return "voiceTest";
  }
  // Reached only by a value outside the enumerators; without a default case, compilers can warn
  // when a new one is left out.
  return "connect";
}

std::string_view mic_text(Mic mic) {
  switch (mic) {
    case Mic::Closed: return "closed";
    case Mic::Open: return "open";
    case Mic::Failed: return "failed";
  }
  return "closed";
}

Mic mic_from(std::uint8_t state) { return state == 0 ? Mic::Closed : state == 1 ? Mic::Open : Mic::Failed; }

}  // namespace dovrin::appcore

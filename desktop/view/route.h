#pragma once
// `view::route`: what becomes of one action of the page. Pure: it reads no state, changes nothing and
// logs nothing; the core loop handles the result (Routed::Event to the core, Routed::Test to the
// voice-test flow, the five shell kinds itself, Routed::Invalid as a warning).
//
//   Routed r = view::route(std::move(action));
//   if (auto* e = std::get_if<Routed::Event>(&r.value)) core.apply({std::move(e->event)}, now);
//
// Most actions become the Event of the same name with their fields unchanged (ids, counts and flags
// are the reducer's to judge). Checked here: the finite floats (`setSoundVolume`, `setVadThreshold`,
// `setUserVolume`, `setAtten`, which is then clamped to 6..100) refused with "non-finite number", and
// the words, compared byte for byte, refused with "transmit mode {}", "notification level {}",
// "ns {}", "camera quality {}" and "search filter has:{}" (the word in its quoted debug form).

#include <string>
#include <variant>

#include "appcore/event.h"
#include "appcore/voice_test/test_action.h"
#include "desktop/view/action.h"

namespace dovrin::view {

struct Routed {
  // A request for the reducer.
  struct Event {
    appcore::Event event;
  };
  // A request for the voice-test flow.
  struct Test {
    appcore::TestAction action;
  };
  // Turn the microphone off if it is on, on if it is off (the caller reads the state).
  struct ToggleMute {};
  // Whether the page wants audio levels.
  struct LevelsWanted {
    bool wanted = false;
  };
  // New values of the three settings only the shell uses.
  struct MenuBar {
    bool on = false;
  };
  struct MiniWindow {
    bool on = false;
  };
  struct NativeVideo {
    bool on = false;
  };
  // The action was refused; why.
  struct Invalid {
    std::string text;
  };

  std::variant<Event, Test, ToggleMute, LevelsWanted, MenuBar, MiniWindow, NativeVideo, Invalid> value;
};

// Routes one action; its texts are moved into the result. Never fails otherwise.
Routed route(Action action);

}  // namespace dovrin::view

namespace dovrin::view {

// The routed result as one JSON array, for probes and tests: ["Event", ["Join",7]] (the event's name
// and its fields in the action's order), ["Test", ["Play",2]], ["ToggleMute"], ["LevelsWanted",true],
// ["MenuBar",b], ["MiniWindow",b], ["NativeVideo",b] or ["Invalid","text"]. Words are written as the
// page and the protocol spell them ("pushToTalk", "mentions", "strong", "Hd", "link"); the
// notification pause as "off", {"until":N} or "manual".
std::string routed_text(const Routed& routed);

}  // namespace dovrin::view

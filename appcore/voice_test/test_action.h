#pragma once
// `TestAction`: the user's request on the voice-test screen. Routing builds it from the page's test
// actions; the core thread hands it to the core. A label is a clip's position in the shuffled list
// (label 0 is shown as "A").

#include <cstdint>
#include <variant>

namespace dovrin::appcore {

struct TestAction {
  struct Record {};
  struct Play {
    std::uint64_t label = 0;
  };
  struct Stop {};
  struct SetBest {
    std::uint64_t label = 0;
  };
  struct SetRobotic {
    std::uint64_t label = 0;
    bool on = false;
  };
  struct Reveal {};
  struct SaveWavs {};
  struct UseWinner {};
  // Stops playback, then closes the screen.
  struct Close {};

  std::variant<Record, Play, Stop, SetBest, SetRobotic, Reveal, SaveWavs, UseWinner, Close> value;
};

}  // namespace dovrin::appcore

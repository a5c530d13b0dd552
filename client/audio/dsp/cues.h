#pragma once
// The short interface sounds of a call, synthesised once at start-up from a table of tones.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace dovrin::audio {

enum class Cue : std::uint8_t { Join, PeerJoin, PeerLeave, Disconnect, Mute, Unmute, Deafen, Undeafen, PttOn, PttOff };

inline constexpr std::size_t kCueCount = 10;

// The variant name ("Join", "PttOff").
std::string_view cue_name(Cue cue);

// One tone of a cue: frequency in Hz, start and duration in ms from the beginning of the cue.
struct CueNote {
  float freq_hz;
  float start_ms;
  float duration_ms;
};

namespace cues {

// The notes of a cue.
std::span<const CueNote> notes(Cue cue);

// Renders notes into 48 kHz mono samples: each note is the fundamental plus 15 % of its octave with a
// 4 ms linear attack and a quadratic decay to zero at its end; overlapping notes add. No notes: empty.
std::vector<float> render(std::span<const CueNote> notes);

}  // namespace cues

// All ten cues rendered once, indexed by the cue's value.
struct CueBank {
  std::array<std::vector<float>, kCueCount> samples;

  // Renders every cue.
  static CueBank render();
  // The samples of one cue.
  std::span<const float> operator[](Cue cue) const { return samples[static_cast<std::size_t>(cue)]; }
};

}  // namespace dovrin::audio

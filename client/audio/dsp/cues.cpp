/*
 * Turns small tables of timed tones into 48 kHz mono buffers, one for each interface sound.
 * CueBank::render walks the cue values from 0 up, looks up the notes of each and synthesises them
 * into that cue's own buffer. No state is kept between calls, so the result depends only on the
 * tables.
 */
#include "client/audio/dsp/cues.h"

#include <algorithm>
#include <cmath>

namespace dovrin::audio {
namespace {

// The second note starts before the first ends: here at 55 ms against 70, a 15 ms overlap. The cue
// lasts 55 + 75 = 130 ms, or 6240 samples.
constexpr CueNote kJoin[] = {{523.25f, 0.0f, 70.0f}, {783.99f, 55.0f, 75.0f}};
constexpr CueNote kPeerJoin[] = {{659.25f, 0.0f, 60.0f}, {880.0f, 50.0f, 70.0f}};
constexpr CueNote kPeerLeave[] = {{880.0f, 0.0f, 60.0f}, {659.25f, 50.0f, 70.0f}};
constexpr CueNote kDisconnect[] = {{783.99f, 0.0f, 70.0f}, {523.25f, 55.0f, 75.0f}};
constexpr CueNote kMute[] = {{880.0f, 0.0f, 50.0f}, {587.33f, 45.0f, 60.0f}};
constexpr CueNote kUnmute[] = {{587.33f, 0.0f, 50.0f}, {880.0f, 45.0f, 60.0f}};
constexpr CueNote kDeafen[] = {{587.33f, 0.0f, 60.0f}, {392.0f, 50.0f, 70.0f}};
constexpr CueNote kUndeafen[] = {{392.0f, 0.0f, 60.0f}, {587.33f, 50.0f, 70.0f}};
constexpr CueNote kPttOn[] = {{1318.5f, 0.0f, 25.0f}};
constexpr CueNote kPttOff[] = {{987.77f, 0.0f, 25.0f}};

constexpr float kRate = 48000.0f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kFourPi = 12.566371f;

// ms × 48000 / 1000 in float, truncated to a sample count.
std::size_t samples_at(float ms) {
  const float v = ms * kRate / 1000.0f;
  // NaN and negative times fail this test and give 0; converting NaN, or -1 and below, to size_t
  // would be undefined.
  return v > 0.0f ? static_cast<std::size_t>(v) : 0;
}

}  // namespace

std::string_view cue_name(Cue cue) {
  // Indexed by the cue's value, so the order must follow the enum.
  static constexpr std::string_view kNames[kCueCount] = {"Join",   "PeerJoin", "PeerLeave", "Disconnect", "Mute",
                                                         "Unmute", "Deafen",   "Undeafen",  "PttOn",      "PttOff"};
  const auto i = static_cast<std::size_t>(cue);
  return i < kCueCount ? kNames[i] : "?";
}

std::span<const CueNote> cues::notes(Cue cue) {
  switch (cue) {
    case Cue::Join: return kJoin;
    case Cue::PeerJoin: return kPeerJoin;
    case Cue::PeerLeave: return kPeerLeave;
    case Cue::Disconnect: return kDisconnect;
    case Cue::Mute: return kMute;
    case Cue::Unmute: return kUnmute;
    case Cue::Deafen: return kDeafen;
    case Cue::Undeafen: return kUndeafen;
    case Cue::PttOn: return kPttOn;
    case Cue::PttOff: return kPttOff;
  }
  return {};
}

std::vector<float> cues::render(std::span<const CueNote> notes) {
  std::size_t length = 0;
  // The latest note end sets the length, so notes may come in any order.
  for (const auto& n : notes) length = std::max(length, samples_at(n.start_ms + n.duration_ms));
  std::vector<float> out(length, 0.0f);
  for (const auto& note : notes) {
    const std::size_t first = samples_at(note.start_ms);
    const std::size_t count = samples_at(note.duration_ms);
    const float n = static_cast<float>(count);
    const float w1 = kTwoPi * note.freq_hz;
    const float w2 = kFourPi * note.freq_hz;
    // Start and duration are truncated separately from their sum, so the second test keeps writes
    // inside the buffer whatever the rounding. A count of 0 skips the loop, so t / n never divides
    // by zero.
    for (std::size_t i = 0; i < count && first + i < length; ++i) {
      const float t = static_cast<float>(i);
      const float attack = std::min(t / 192.0f, 1.0f);
      const float fall = 1.0f - t / n;
      const float secs = t / kRate;
      const float tone = std::sin(w1 * secs) + 0.15f * std::sin(w2 * secs);
      // The tone's size is at most 1.15, so the division bounds one note by 0.25 and two
      // overlapping notes by 0.5.
      out[first + i] += attack * 0.25f * (fall * fall) * tone / 1.15f;
    }
  }
  return out;
}

CueBank CueBank::render() {
  CueBank bank;
  for (std::size_t i = 0; i < kCueCount; ++i) bank.samples[i] = cues::render(cues::notes(static_cast<Cue>(i)));
  return bank;
}

}  // namespace dovrin::audio

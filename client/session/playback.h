#pragma once
// The receive and playback half of a voice session: the "voice-rx" thread that queues voice packets, the
// state of each remote talker, the sound cue being played, and the per-frame mixing rules.
//
// The mixing steps are plain functions on 960-sample frames so that each rule is tested alone; the loop
// (client/session/loop.h) strings them together once per 20 ms pass.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "client/audio/voice/codec.h"
#include "client/audio/dsp/cues.h"
#include "client/audio/voice/speaker.h"
#include "client/session/stats.h"
#include "client/net/voice_socket.h"
#include "client/session/speaking.h"
#include "client/video/worker/channels.h"
#include "runtime/channel.h"
#include "runtime/clock.h"

namespace dovrin::session {

inline constexpr std::size_t kFrame = audio::codec::kFrameSamples;  // 960 samples, 20 ms at 48 kHz
inline constexpr std::size_t kMaxVoicePayload = 400;
inline constexpr std::size_t kPacketQueue = 256;

using Frame = std::array<float, kFrame>;

// One received voice datagram.
struct Packet {
  std::uint32_t from = 0;  // the sender's user id
  std::uint32_t ts = 0;
  std::uint16_t seq = 0;
  rt::Instant arrival;  // when the system received it, on the session's clock
  std::array<std::uint8_t, kMaxVoicePayload> payload{};
  std::size_t len = 0;  // 1..=400
};

// The body of "voice-rx": while `running`, receives datagrams (100 ms time-out), hands video to the video
// thread and queues voice packets without waiting; a full queue counts in `dropped`, a closed queue ends
// the thread. Other kinds and voice payloads over 400 bytes are dropped silently.
void receive_loop(net::VoiceSocket& socket, rt::Sender<Packet> packets, video::VideoTx video,
                  const std::atomic<bool>& running, std::atomic<std::uint64_t>& dropped,
                  const rt::Clock& clock = rt::system_clock());

// The state of one remote talker.
struct Remote {
  audio::Speaker speaker;
  Frame frame{};
  bool has_audio = false;
  float gain_now = 1.0f;  // the gain at the end of the last frame
  float gain = 1.0f;      // the target gain, the user's volume (0..2)
  SpeakingDetector detector;
  std::uint64_t lost_reported = 0;  // fec + concealed frames at the last statistics step
  std::uint64_t depth_sum = 0;      // packets waiting in the jitter buffer before each take, this window
  std::uint32_t depth_passes = 0;
  PhaseMean wait;  // each packet's arrival to the pass that took it, this window

  explicit Remote(audio::Speaker s, float user_gain) : speaker(std::move(s)), gain_now(user_gain), gain(user_gain) {}
};

// The cue being played: which, where in its samples, and how loud (0..1).
struct CuePlayer {
  std::optional<audio::Cue> cue;
  std::size_t position = 0;
  float gain = 1.0f;

  // Starts `cue` from its first sample, replacing any cue playing; the gain is clamped to 0..1.
  void start(audio::Cue c, float g);
};

namespace mix {

// Applies a remote's gain to its frame: a one-frame linear ramp from `gain_now` to `gain` when they
// differ (then `gain_now` = `gain`), else a plain scale when the gain is not 1.
void apply_gain(std::span<float, kFrame> frame, float& gain_now, float gain);

// Adds `frame` to `mix`, sample by sample.
void add(std::span<float, kFrame> mix, std::span<const float, kFrame> frame);

// Limits every sample to -1..1.
void clamp(std::span<float, kFrame> mix);

// Mixes the playing cue into `mix`, lowering the voices by a quarter of the cue gain under it, and
// moves the cue on; the cue stops once its samples are used up.
void add_cue(std::span<float, kFrame> mix, CuePlayer& player, std::span<const float> cue_samples);

}  // namespace mix

}  // namespace dovrin::session

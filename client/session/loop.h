#pragma once
// `session::run`: the body of a voice session's "audio-worker" thread. It carries the session's audio
// and also its control traffic: the commands for chat, search, pins, read marks and the like go out to
// the server from here, and the server's answers come back through its step 5. Every 20 ms it
//   1. acts on every queued command, 2. updates the video thread's camera reception,
//   3. keeps the microphone open while needed (and 10 s after), the echo pause and the device watch,
//   4. moves captured frames to the encoder in this pass's transmit mode and reports own speaking,
//   5. applies the server's messages to its roster and passes them on as events, while the event queue
//      has room for them (the rest wait in the connection, which holds the server back),
//   6. decodes, mixes and plays one frame per remote talker with cue and monitor,
//   7. once a second logs and emits statistics,
//   8. sleeps to the next deadline, feeding the encoder every 4 ms while it transmits.
// It never waits on a queue. The pass logic is `Loop`, driven with explicit instants so that tests can
// run it on a manual clock; `run` adds the threads, the sleeping and the end.

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <system_error>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "client/audio/dsp/cues.h"
#include "client/audio/voice/encoder.h"
#include "client/audio/engine/engine.h"
#include "client/audio/dsp/levels.h"
#include "client/net/control.h"
#include "client/session/cameras.h"
#include "client/session/command.h"
#include "client/session/emitter.h"
#include "client/session/outlet.h"
#include "client/session/passed_on.h"
#include "client/session/playback.h"
#include "client/session/speaking.h"
#include "client/session/stats.h"
#include "client/video/ltr/ltr_link.h"
#include "client/video/worker/channels.h"
#include "runtime/channel.h"
#include "runtime/clock.h"
#include "runtime/thread.h"

namespace dovrin::session {

// The video hand-over slot: the video thread's sending end while it runs. Shared by the loop, the
// session handle and every `SessionSender`; held only to read or replace the value.
struct VideoSlot {
  std::mutex mutex;
  std::optional<video::VideoTx> tx;

  // A copy of the value, taken under the lock.
  std::optional<video::VideoTx> get() {
    std::lock_guard lock(mutex);
    return tx;
  }
  void set(std::optional<video::VideoTx> value) {
    std::optional<video::VideoTx> old;
    {
      std::lock_guard lock(mutex);
      old = std::exchange(tx, std::move(value));
    }
  }
};

// The settings the loop starts with.
struct Initial {
  std::optional<std::uint32_t> channel;  // the channel the start already joined
  bool muted = false;
  bool ptt_open = false;
  std::optional<float> vad_threshold;  // kept only when finite
};

// Everything the loop runs on, handed over by the thread body.
struct LoopParts {
  audio::AudioEngine* engine = nullptr;
  audio::EncodeThread* encoder = nullptr;
  net::Control* control = nullptr;
  std::shared_ptr<net::VoiceSocket> socket;
  rt::Receiver<SessionCmd> commands;
  std::optional<Emitter> emitter;
  net::control::Welcome welcome;
  std::shared_ptr<audio::InputLevels> input_levels;
  std::shared_ptr<audio::SpeakerLevels> speaker_levels;
  std::shared_ptr<video::LtrLink> ltr;
  std::shared_ptr<VideoSlot> video_slot;
  FrameSink frame_sink;
  Initial initial;
  const rt::Clock* clock = &rt::system_clock();
  // Starts the loop's named threads ("video", "voice-rx"); tests make it fail.
  std::function<std::expected<rt::NamedThread, std::error_code>(std::string_view, std::move_only_function<void()>)>
      spawn = rt::try_spawn_named;
};

// The members of `channel`: every user whose entry is that channel, plus the own user; none: empty.
std::set<std::uint32_t> members_of(const std::map<std::uint32_t, std::optional<std::uint32_t>>& user_channels,
                                   std::optional<std::uint32_t> channel, std::uint32_t own_id);

using audio::encode::FrameMode;

// The state and rules of the loop's passes.
class Loop {
 public:
  enum class Next { Go, End };

  // `video` is the loop's own sending end of the video thread; `packets` the voice queue of "voice-rx".
  Loop(LoopParts& parts, std::optional<video::VideoTx> video, rt::Receiver<Packet> packets,
       std::shared_ptr<std::atomic<std::uint64_t>> rx_dropped, rt::Instant now);

  // One pass at `now` (steps 1 to 7). End when the session must end.
  Next pass(rt::Instant now);
  // The transmit mode the last pass decided.
  FrameMode mode() const { return mode_; }
  // Moves every captured frame to the encoder in the current mode, but what a stall held back (and a
  // silent frame for each frame the capture ring lost) as silent.
  void mic_to_encoder();
  // Plays out a cue still playing at the end, frame by frame, sleeping 20 ms between frames.
  void play_out_cue();
  // Drops the loop's own sending end of the video thread.
  void close_video() { video_.reset(); }

  // Single steps, for tests.
  Next command(SessionCmd cmd, rt::Instant now);
  Next server_message(proto::control::ServerMsg msg);
  void cameras_step();

  // The roster and settings as they stand.
  struct State {
    std::optional<std::uint32_t> target_channel;
    std::optional<std::uint32_t> confirmed_channel;
    std::uint32_t joins_in_flight = 0;
    std::map<std::uint32_t, std::optional<std::uint32_t>> user_channels;
    std::set<std::uint32_t> members;
    std::map<std::uint32_t, std::unique_ptr<Remote>> remotes;
    std::map<std::uint32_t, float> user_gains;
    std::set<std::uint32_t> locally_muted;
    Cameras cameras;
    bool muted = false;
    bool deafened = false;
    bool ptt_open = false;
    bool mic_test = false;
    bool mic_test_hear = false;
    std::optional<float> vad_threshold;
    std::optional<std::uint32_t> watching;
    bool sharing = false;
    std::optional<rt::Instant> capture_needed_at;
    std::optional<rt::Instant> last_remote_audio;
    std::optional<std::uint8_t> reported_audio_state;
    SpeakingDetector own;
    audio::LevelMeter mic_meter;
    CuePlayer cue;
  };
  const State& state() const { return s_; }
  State& state() { return s_; }

 private:
  std::uint32_t own_id() const { return parts_.welcome.user_id; }
  Emitter& emitter() { return *parts_.emitter; }
  void send(const proto::control::ClientMsg& msg, std::string_view what);
  void send_chat(std::expected<void, net::NetError> result);
  void to_video(video::VideoMsg msg);
  void encoder_rebuild();
  void drop_remotes_outside_members();
  void reset_detectors();
  void leave_video();
  bool emit_from_server(SessionEvent event);

  void microphone(rt::Instant now);
  void engine_state();
  FrameMode transmit_mode(rt::Instant now) const;
  void own_speaking();
  // Step 5: takes the server's messages while the event queue has room for them. Leaving them in the
  // connection's queue stops its reader, so a burst holds the server back instead of losing events.
  Next server_messages(rt::Instant now);
  // While server messages wait for room: End once they have waited 30 s (the core takes no events).
  Next held_back(rt::Instant now);

  // One overload per command; `command` visits them, so a kind without one fails to compile. The
  // commands passed on to the server as they are (client/session/passed_on.h) share one.
  template <PassedOnCommand C>
  void on(const C& c);
  void on(const SessionCmd::Join& c);
  void on(const SessionCmd::Leave&);
  void on(const SessionCmd::SetMuted& c);
  void on(const SessionCmd::SetDeafened& c);
  void on(const SessionCmd::PlayCue& c);
  void on(const SessionCmd::SetPtt& c);
  void on(const SessionCmd::SetNs& c);
  void on(const SessionCmd::SetMicTest& c);
  void on(const SessionCmd::SetDevices& c);
  void on(const SessionCmd::SetVoiceActivity& c);
  void on(const SessionCmd::SetUserVolume& c);
  void on(const SessionCmd::SetUserMuted& c);
  void on(const SessionCmd::SendChat& c);
  void on(const SessionCmd::SendChatWithFiles& c);
  void on(const SessionCmd::SendTextChat& c);
  void on(const SessionCmd::LoadOlderChat& c);
  void on(const SessionCmd::StopShare&);
  void on(const SessionCmd::Watch& c);
  void on(const SessionCmd::RequestKeyframe&);
  void on(const SessionCmd::Unwatch&);
  void on(const SessionCmd::CameraOff&);
  void on(const SessionCmd::HideCamera& c);
  void on(const SessionCmd::ShowCamera& c);
  void on(const SessionCmd::RequestCameraKeyframe& c);
  void on(const SessionCmd::Shutdown&) {}  // `command` ends the loop before it visits

  // What a server message becomes for the core: the message itself as a Control event, an event of
  // its own, or nothing when the loop alone acts on it.
  struct Onward {
    std::optional<SessionEvent> event;
    bool nothing = false;
    static Onward forward() { return {}; }
    static Onward as(SessionEvent e) { return {std::move(e), false}; }
    static Onward none() { return {std::nullopt, true}; }
  };
  // One overload per server message; `server_message` visits them, so a kind without one fails to
  // compile. The kinds the loop leaves to the core go on untouched.
  Onward on(proto::control::server::UserJoined& m);
  Onward on(proto::control::server::UserLeft& m);
  Onward on(proto::control::server::UserMoved& m);
  Onward on(proto::control::server::Error& m);
  Onward on(proto::control::server::Chat& m);
  Onward on(proto::control::server::ChatRejected& m);
  Onward on(proto::control::server::ChatHistory& m);
  Onward on(proto::control::server::LinkPreview& m);
  Onward on(proto::control::server::ShareStarted& m);
  Onward on(proto::control::server::ShareStopped& m);
  Onward on(proto::control::server::WatchRejected& m);
  Onward on(proto::control::server::KeyframeNeeded& m);
  Onward on(proto::control::server::ResendFragments& m);
  Onward on(proto::control::server::CameraRejected& m);
  Onward on(proto::control::server::FramesAcked& m);
  Onward on(proto::control::server::LtrRefreshNeeded& m);
  Onward on(proto::control::server::Welcome&) { return Onward::forward(); }
  Onward on(proto::control::server::Pong&) { return Onward::forward(); }
  Onward on(proto::control::server::AvatarChanged&) { return Onward::forward(); }
  Onward on(proto::control::server::ShareRejected&) { return Onward::forward(); }
  Onward on(proto::control::server::ChannelsChanged&) { return Onward::forward(); }
  Onward on(proto::control::server::CameraStarted&) { return Onward::forward(); }
  Onward on(proto::control::server::CameraStopped&) { return Onward::forward(); }
  Onward on(proto::control::server::CameraPaused&) { return Onward::forward(); }
  Onward on(proto::control::server::CameraResumed&) { return Onward::forward(); }
  Onward on(proto::control::server::People&) { return Onward::forward(); }
  Onward on(proto::control::server::ReadStates&) { return Onward::forward(); }
  Onward on(proto::control::server::ReadState&) { return Onward::forward(); }
  Onward on(proto::control::server::NotifyPrefs&) { return Onward::forward(); }
  Onward on(proto::control::server::ChatEdited&) { return Onward::forward(); }
  Onward on(proto::control::server::ChatDeleted&) { return Onward::forward(); }
  Onward on(proto::control::server::ReactionChanged&) { return Onward::forward(); }
  Onward on(proto::control::server::SearchResults&) { return Onward::forward(); }
  Onward on(proto::control::server::TypingStarted&) { return Onward::forward(); }
  Onward on(proto::control::server::ServerRenamed&) { return Onward::forward(); }
  Onward on(proto::control::server::UserVoiceState&) { return Onward::forward(); }
  Onward on(proto::control::server::AvatarPhotoChanged&) { return Onward::forward(); }
  Onward on(proto::control::server::MessagePinned&) { return Onward::forward(); }
  Onward on(proto::control::server::Pins&) { return Onward::forward(); }
  // Meters the frame in `capture_` and pushes it to the encoder in `mode`.
  void frame_to_encoder(FrameMode mode);
  void own_move(std::optional<std::uint32_t> reported);
  void refused_join(const std::string& message);
  void packets(rt::Instant now);
  void remotes(rt::Instant now);
  void mix_and_play(rt::Instant now);
  void statistics(rt::Instant now);
  // Steps of `statistics`: each remote's delay and losses (the remotes' part of the log line); the
  // devices', encoder's and window's figures.
  std::string remote_figures(DelayFigures& delay);
  void audio_figures(const audio::EncodeStats& enc, bool both, StatsFigures& f);

  LoopParts& parts_;
  std::optional<video::VideoTx> video_;
  rt::Receiver<Packet> packets_;
  std::shared_ptr<std::atomic<std::uint64_t>> rx_dropped_;
  State s_;
  FrameMode mode_ = FrameMode::Silent;
  bool first_pass_ = true;
  std::optional<rt::Instant> held_since_;  // since when server messages wait for room in the event queue
  audio::CueBank cues_;
  Frame capture_{};
  Frame mix_{};
  Frame monitor_{};
  StatsWindow window_;
};

// The longest lateness the loop makes up for by running passes without sleeping.
inline constexpr auto kMaxLate = std::chrono::milliseconds(200);

// While the loop transmits, the captured frames reach the encoder between passes, each soon after the
// microphone completes it: the loop sleeps until the next frame is due (`AudioEngine::capture_due_in`)
// and a little more, so that a frame waits well under 4 ms and no wake-up finds nothing to take. When
// the engine cannot tell (no delivery seen yet, or the device is late), it looks every 4 ms.
inline constexpr auto kFeedStep = std::chrono::milliseconds(4);
inline constexpr auto kFeedSlack = std::chrono::microseconds(500);
inline constexpr auto kFeedMin = std::chrono::milliseconds(1);
inline constexpr auto kFeedMax = std::chrono::milliseconds(20);

// The sleep before the next feeding step, from the time until the next frame is due.
std::chrono::nanoseconds feed_step(std::optional<std::chrono::nanoseconds> due);

// The deadline after a late pass: `now` when it lies more than 200 ms past `deadline` (the schedule
// restarts there), else `deadline` (the following passes run without sleeping until it is met).
rt::Instant catch_up(rt::Instant deadline, rt::Instant now);

// The thread body's loop: starts "video" and "voice-rx", runs passes until the session ends, then plays
// out a cue, lets queued playback drain (at most 60 ms), stops and joins both threads.
void run(LoopParts parts);

}  // namespace dovrin::session

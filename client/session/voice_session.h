#pragma once
// `VoiceSession`: the core's handle of one live connection to a server.
//
//   auto session = VoiceSession::start(config);          // blocking: connect, handshake, audio up
//   session->send(SessionCmd::Join{7});                    // never waits; false when dropped
//   while (auto event = session->try_recv()) handle(*event);
//   VoiceSession::shutdown(std::move(*session));           // on a thread of its own: it blocks
//
// `start` connects and completes the handshake on the caller's thread, opens the media socket, then
// starts "audio-worker", which opens the audio devices and the encoder and runs the session loop; it
// returns once that thread reported its audio start. Afterwards the core talks to the session only
// through the command queue (32), the event queue (256) and the shared level meters.
//
// `SessionSender` is the cloneable side handle through which the camera and the screen share hand
// encoded frames to the video thread; each clone keeps the command queue open, so a session whose stop
// request could not be queued ends only once the handle and every sender are gone.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "client/audio/dsp/levels.h"
#include "client/net/control.h"
#include "client/session/command.h"
#include "client/session/config.h"
#include "client/session/error.h"
#include "client/session/event.h"
#include "client/session/loop.h"
#include "client/video/ltr/ltr_link.h"
#include "client/video/worker/video_msg.h"
#include "runtime/channel.h"
#include "runtime/thread.h"

namespace dovrin::session {

inline constexpr std::size_t kCommandQueue = 32;

class SessionSender {
 public:
  SessionSender(rt::Sender<SessionCmd> keep_open, std::shared_ptr<VideoSlot> slot, std::shared_ptr<video::LtrLink> ltr)
      : keep_open_(std::move(keep_open)), slot_(std::move(slot)), ltr_(std::move(ltr)) {}

  // Hands an encoded screen frame to the video thread; false when none runs or its queue is full.
  bool send_frame(video::OutFrame frame) { return to_video(video::VideoMsg::ScreenFrame{std::move(frame)}); }
  // The same for a camera frame.
  bool send_camera_frame(video::OutFrame frame) { return to_video(video::VideoMsg::CameraFrame{std::move(frame)}); }
  // Sends a message to the video thread after releasing the slot's lock; false when none runs.
  bool to_video(video::VideoMsg message) {
    auto tx = slot_->get();
    return tx && tx->cmd(std::move(message));
  }
  // The long-term-reference link the camera encoder shares with the video thread.
  const std::shared_ptr<video::LtrLink>& ltr() const { return ltr_; }

 private:
  rt::Sender<SessionCmd> keep_open_;  // never used to send
  std::shared_ptr<VideoSlot> slot_;
  std::shared_ptr<video::LtrLink> ltr_;
};

class VoiceSession {
 public:
  // Connects, joins when asked, opens the media socket and starts the audio side. Blocking.
  static std::expected<VoiceSession, SessionError> start(SessionConfig config);

  VoiceSession(VoiceSession&&) noexcept;
  VoiceSession& operator=(VoiceSession&&) noexcept;
  VoiceSession(const VoiceSession&) = delete;
  VoiceSession& operator=(const VoiceSession&) = delete;
  // Stops the session and waits for its worker.
  ~VoiceSession();

  // Queues a command without waiting: false, with the command dropped, once stopped or when the queue
  // is full or closed. A cue (PlayCue) is only a sound and takes the queue only while at least half of
  // it is free: however many come at once (a burst of joins), the user's own commands find room.
  bool send(SessionCmd command);
  // The next event without waiting: `Empty`, or `Disconnected` once every producer is gone.
  std::expected<SessionEvent, rt::RecvError> try_recv();
  // A side handle for the video capture; none once stopped.
  std::optional<SessionSender> sender() const;
  // A copy of the microphone levels.
  audio::InputLevelValues input_level() const;
  // The per-talker levels (user, dB).
  std::vector<std::pair<std::uint32_t, float>> speaker_levels() const;
  // Stops the session (a stop request is offered without waiting) and waits for the worker to end.
  void stop_and_join();
  // stop_and_join, then drops everything. Blocks: the core calls it on a thread of its own.
  static void shutdown(VoiceSession session);

  // The handshake's result and the control connection's peer (the file transfers connect there).
  const net::control::Welcome& welcome() const;
  const net::SocketAddr& server() const;

  struct State;

 private:
  explicit VoiceSession(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace dovrin::session

#pragma once
// The video thread's queues and the two ends that use them.
//
//   auto [tx, thread] = worker::video_channels(socket, control.writer());
//   thread.link = session_link;                         // before the thread starts
//   auto video = rt::spawn_named("video", [t = std::move(thread), &outlet]() mutable { t.run(outlet); });
//   tx.cmd(VideoMsg::Watch{7});                         // from the session loop
//   tx.datagram(header, payload);                       // from the receiving thread
//
// Three bounded queues: 128 commands, 64 outgoing frames, 2,048 received datagrams (an empty entry
// only wakes the thread). Producers never wait; a full queue drops and counts. `VideoTx` is copyable;
// the thread ends once every copy is gone and the datagram queue has been emptied.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "client/net/control.h"
#include "client/net/voice_socket.h"
#include "client/video/ltr/ltr_link.h"
#include "client/video/ltr/ltr_tokens.h"
#include "client/video/reassemble/video_packet.h"
#include "client/video/send/outgoing.h"
#include "client/video/worker/receiving.h"
#include "client/video/worker/stream_tally.h"
#include "client/video/worker/video_msg.h"
#include "client/video/worker/video_outlet.h"
#include "runtime/channel.h"
#include "runtime/clock.h"

namespace dovrin::video {

struct VideoCounters {
  std::atomic<std::uint64_t> datagrams_dropped{0};  // the datagram queue was full
  std::atomic<std::uint64_t> malformed{0};          // video datagrams that are no fragment
  std::atomic<std::uint64_t> messages_dropped{0};   // the command or frame queue was full
};

class VideoTx {
 public:
  VideoTx(rt::Sender<VideoMsg> commands, rt::Sender<VideoMsg> frames,
          rt::Sender<std::unique_ptr<VideoPacket>> datagrams, std::shared_ptr<VideoCounters> counters)
      : commands_(std::move(commands)),
        frames_(std::move(frames)),
        datagrams_(std::move(datagrams)),
        counters_(std::move(counters)) {}

  // Queues a message (frames on the frames queue) without waiting and wakes the thread. False when
  // the queue is full (counted in `messages_dropped`) or the thread is gone.
  bool cmd(VideoMsg message);

  // False for datagrams that are not video, which the caller handles itself; otherwise true, with the
  // fragment queued, or counted as malformed or as dropped on a full queue.
  bool datagram(const proto::voice::Header& header, std::span<const std::uint8_t> payload);

  const std::shared_ptr<VideoCounters>& counters() const { return counters_; }

 private:
  rt::Sender<VideoMsg> commands_;
  rt::Sender<VideoMsg> frames_;
  rt::Sender<std::unique_ptr<VideoPacket>> datagrams_;  // null entries only wake the thread
  std::shared_ptr<VideoCounters> counters_;
};

namespace worker {

// Everything the video thread owns.
struct State {
  LtrTokens tokens;
  Outgoing outgoing;
  Receiving receiving;
  std::uint64_t unwanted = 0;
  std::uint64_t undelivered = 0;
  // One per reassembler that has been given a fragment, logged and dropped with it.
  std::map<std::pair<std::uint32_t, Stream>, StreamTally> tallies;

  // Logs what became of `user`'s `stream` and forgets its tally; its reassembler is about to go or
  // start over.
  void stopped(std::uint32_t user, Stream stream);
};

// Pacing rates in bytes per second: 1.5 times the encoders' bit rates over 8.
inline constexpr double kScreenRate = 1'125'000.0;      // below 60 fps (6 Mbit/s)
inline constexpr double kScreenRateFast = 1'875'000.0;  // 60 fps and more (10 Mbit/s)
inline constexpr double kCameraRateSd = 112'500.0;      // 600 kbit/s
inline constexpr double kCameraRateHd = 281'250.0;      // 1.5 Mbit/s
// The wait between the first and the second request for a missing fragment.
inline constexpr auto kNackInterval = std::chrono::milliseconds(150);

}  // namespace worker

struct VideoThread {
  rt::Receiver<VideoMsg> commands;
  rt::Receiver<VideoMsg> frames;
  rt::Receiver<std::unique_ptr<VideoPacket>> datagrams;  // null entries only wake the thread
  std::shared_ptr<VideoCounters> counters;
  std::shared_ptr<net::VoiceSocket> socket;
  net::control::SharedWriter control;
  std::shared_ptr<LtrLink> link = std::make_shared<LtrLink>();
  const rt::Clock* clock = &rt::system_clock();

  // The thread body: sends, receives, repairs and reports until every `VideoTx` is gone.
  void run(VideoOutlet& outlet);

  // Applies one message to the thread's state.
  void command(worker::State& state, VideoMsg message, VideoOutlet& outlet);

  // The report of the moment.
  VideoReport report(const worker::State& state) const;
};

namespace worker {

// Builds the three queues, the counters and an empty link.
std::pair<VideoTx, VideoThread> video_channels(std::shared_ptr<net::VoiceSocket> socket,
                                               net::control::SharedWriter control);

// Hands an own encoded frame to the sender of `stream`; dropped without one. A refused frame is logged
// with its stream. For the camera (`tokens` and `link` given) an accepted frame is recorded for
// long-term references. When the sender discarded queued frames, the outlet is asked for a key frame.
void push_frame(Outgoing& outgoing, Stream stream, OutFrame frame, rt::Instant now, VideoOutlet& outlet,
                LtrTokens* tokens, LtrLink* link);

}  // namespace worker

}  // namespace dovrin::video

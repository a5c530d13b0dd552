#pragma once
// `SessionEvent`: everything a running voice session tells the application core. Events travel on the
// session's event queue (bounded, 256) through an `Emitter` (client/session/emitter.h); the core takes
// them with `VoiceSession::try_recv` and hands each one unchanged to the reducer as `Event::Session`.
// Producers: the session loop ("audio-worker") and the video thread ("video").
//
// The variants keep a fixed order (the tag is `SessionEvent::index()`); each one owns its payload and is
// moved, never copied, from producer to consumer. The chat variants are the server message itself, so
// their fields carry the message's names (`SessionEvent::Chat{std::move(chat)}.text`).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "client/audio/ns/suppressor.h"
#include "proto/control.h"

namespace dovrin::video {
struct VideoReport;  // the video thread's once-a-second report (client/video)
namespace reassemble {
struct Frame;  // a received, reassembled video frame (client/video)
}
}  // namespace dovrin::video

namespace dovrin::session {

// The once-a-second statistics of the session loop.
struct Stats {
  std::optional<std::uint32_t> input_rate;   // the input device's rate, only while input and output are open
  std::optional<std::uint32_t> output_rate;  // the output device's rate while any stream is open
  std::optional<audio::NsMode> ns;           // the suppressor the encoder runs; none until the first is installed
  std::uint64_t rx_dropped = 0;              // voice packets "voice-rx" dropped since the session began
  std::uint64_t lost_events = 0;             // events the loop's emitter found the queue full for
  float mic_level_db = -100.0f;              // the raw-microphone meter's shown level
  std::uint8_t audio_state = 0;              // the engine's stream state (as `AudioState`)
  std::uint8_t echo_status = 0;              // 0 not wanted, 1 a device is named, 2 on, 3 unavailable

  bool operator==(const Stats&) const = default;
};

struct SessionEvent {
  // A server message passed on unchanged.
  struct Control {
    proto::control::ServerMsg msg;
  };
  // A user's speaking decision changed (the own user's included).
  struct Speaking {
    std::uint32_t user_id = 0;
    bool speaking = false;
  };
  using Stats = session::Stats;
  // The engine's stream state: 0 microphone not wanted, 1 microphone and speaker open, 2 microphone failed.
  struct AudioState {
    std::uint8_t state = 0;
  };
  // The server refused a join; the session fell back to `channel`.
  struct JoinRefused {
    std::optional<std::uint32_t> channel;
    std::string message;
  };
  struct Chat : proto::control::server::Chat {};
  struct History : proto::control::server::ChatHistory {};
  struct LinkPreview : proto::control::server::LinkPreview {};
  struct ChatRejected : proto::control::server::ChatRejected {};
  // A reassembled frame, when no frame sink is installed.
  struct VideoFrame {
    std::uint32_t user_id = 0;
    proto::control::Stream stream = proto::control::Stream::Screen;
    std::shared_ptr<video::reassemble::Frame> data;
  };
  // The own screen encoder must send a key frame.
  struct ScreenKeyframe {};
  // The own camera encoder must send a key frame.
  struct CameraKeyframe {};
  // The video thread's report (boxed).
  struct VideoReport {
    std::shared_ptr<video::VideoReport> report;
  };
  // The session ended by itself, with this reason.
  struct Ended {
    std::string reason;
  };

  using Variant = std::variant<Control, Speaking, Stats, AudioState, JoinRefused, Chat, History, LinkPreview,
                               ChatRejected, VideoFrame, ScreenKeyframe, CameraKeyframe, VideoReport, Ended>;
  static constexpr std::size_t kCount = std::variant_size_v<Variant>;

  Variant value;

  SessionEvent() = default;
  template <typename T>
  requires std::is_constructible_v<Variant, T&&> &&
      (!std::is_same_v<std::remove_cvref_t<T>, SessionEvent>)SessionEvent(T&& variant)
      : value(std::forward<T>(variant)) {}  // NOLINT: implicit on purpose

  // The tag, 0..13.
  std::size_t index() const { return value.index(); }
  // The variant's name ("Control", "Ended", ...); empty for an index out of range.
  static std::string_view name_of(std::size_t index) {
    static constexpr std::array<std::string_view, kCount> names = {
        "Control",     "Speaking",     "Stats",      "AudioState",     "JoinRefused",    "Chat",        "History",
        "LinkPreview", "ChatRejected", "VideoFrame", "ScreenKeyframe", "CameraKeyframe", "VideoReport", "Ended"};
    return index < kCount ? names[index] : std::string_view{};
  }
  std::string_view name() const { return name_of(index()); }

  template <typename T>
  T* get_if() {
    return std::get_if<T>(&value);
  }
  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
};

}  // namespace dovrin::session

#pragma once
// The small records and enumerations of the application state.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "appcore/event.h"
#include "appcore/chat/chat_line.h"
#include "appcore/chat/text_chat.h"
#include "proto/enums.h"
#include "proto/records.h"
#include "runtime/clock.h"

namespace dovrin::appcore {

// Which screen the front end shows.
enum class Screen : std::uint8_t { Connect, Main, VoiceTest };
// "connect", "main" or "voiceTest".
std::string_view screen_text(Screen screen);

// The microphone as the voice session last reported it (0, 1, 2).
enum class Mic : std::uint8_t { Closed, Open, Failed };
// "closed", "open" or "failed".
std::string_view mic_text(Mic mic);
// The session's number; anything above 2 reads as failed.
Mic mic_from(std::uint8_t state);

// The camera permission of the last listing, in the system's order.
enum class CameraPermission : std::uint8_t { NotDetermined, Restricted, Denied, Authorized };

// Our screen share; every state but off carries the requested frame rate.
struct ShareState {
  enum class Phase : std::uint8_t { Off, Picking, Asking, Starting, On };
  Phase phase = Phase::Off;
  std::uint8_t fps = 0;

  bool off() const { return phase == Phase::Off; }
  bool operator==(const ShareState&) const = default;
};

// Our camera: off, or asking for permission, starting or on, with the chosen camera and quality.
struct CameraState {
  enum class Phase : std::uint8_t { Off, Asking, Starting, On };
  Phase phase = Phase::Off;
  std::string device;  // the camera id the front end chose; empty for the default
  proto::control::Quality quality = proto::control::Quality::Sd;

  bool off() const { return phase == Phase::Off; }
  bool operator==(const CameraState&) const = default;
};

// A read or unread mark waiting to be sent.
struct PendingMark {
  enum class Kind : std::uint8_t { Read, Unread };
  Kind kind = Kind::Read;
  std::uint64_t message_id = 0;

  bool operator==(const PendingMark&) const = default;
};

// A file attached to the next message.
struct Upload {
  std::uint64_t key = 0;
  std::string name;
  std::string mime;
  Bytes bytes;
  std::uint64_t size = 0;
  std::uint64_t hash = 0;  // `content_hash` of the bytes: the same file is not attached twice
  std::uint64_t sent = 0;
  std::optional<std::uint64_t> file_id;
  std::optional<std::string> error;
};

// A chat file being saved.
struct Download {
  std::uint64_t size = 0;
  std::uint64_t received = 0;
  std::optional<std::string> path;
  std::optional<std::string> error;

  bool operator==(const Download&) const = default;
};

// A desktop notification waiting for the shell.
struct Notification {
  std::string title;
  std::string body;
  std::uint32_t channel = 0;

  bool operator==(const Notification&) const = default;
};

}  // namespace dovrin::appcore

#pragma once
// The reducer's output: what the backend is asked to do, in the order decided. The variants keep a
// fixed order (the number is `Command::index()`).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "appcore/event.h"
#include "appcore/state/connect_params.h"
#include "client/session/command.h"

namespace dovrin::appcore {

using session::SessionCmd;

struct Command {
  // Start a voice session with these values.
  struct Connect {
    ConnectParams params;
  };
  struct StopSession {};
  struct Session {
    SessionCmd cmd;
  };
  struct SaveSettings {};
  struct ListDevices {};
  struct Upload {
    std::string name;
    std::string mime;
    Bytes bytes;
    std::uint64_t key = 0;
    std::uint32_t channel_id = 0;
  };
  struct Download {
    std::uint64_t file_id = 0;
  };
  struct SetAvatarPhoto {
    std::string mime;
    Bytes bytes;
  };
  struct RemoveAvatarPhoto {};
  struct Reveal {
    std::string path;
  };
  struct PickShare {};
  struct StartShare {
    std::uint8_t fps = 0;
  };
  struct StopShare {};
  struct ShareKeyframe {};
  struct StartCamera {
    std::optional<std::string> device;
    proto::control::Quality quality = proto::control::Quality::Sd;
    std::uint32_t user_id = 0;  // our own user
  };
  struct StopCamera {};
  struct CameraKeyframe {};
  struct ListCameras {};
  struct RequestCameraPermission {};

  using Variant =
      std::variant<Connect, StopSession, Session, SaveSettings, ListDevices, Upload, Download, SetAvatarPhoto,
                   RemoveAvatarPhoto, Reveal, PickShare, StartShare, StopShare, ShareKeyframe, StartCamera, StopCamera,
                   CameraKeyframe, ListCameras, RequestCameraPermission>;
  static constexpr std::size_t kCount = std::variant_size_v<Variant>;

  Variant value;

  template <typename T>
  requires(!std::is_same_v<std::remove_cvref_t<T>, Command> && std::is_constructible_v<Variant, T&&>)
      Command(T&& variant)
      : value(std::forward<T>(variant)) {}  // NOLINT: implicit on purpose

  // The variant number, 0..18.
  std::size_t index() const { return value.index(); }
  // The variant's name ("Connect", "Session", ...); empty past the last one.
  static std::string_view name_of(std::size_t index);
  std::string_view name() const { return name_of(index()); }

  // The log form: `StopSession`, `Session(SetMuted { muted: true })`, `Download { file_id: 7 }`. Byte
  // buffers show only their length, and the token of `Connect` only its length, so that a log never
  // holds a secret or a file's content.
  std::string text() const;

  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
};

}  // namespace dovrin::appcore

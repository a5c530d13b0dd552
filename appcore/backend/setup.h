#pragma once
// What the backend reaches the outside world with. The defaults are the real system; tests hand in a
// fake device layer, short transfer time-outs, a thread starter that fails, or capture starters of
// their own behind the same interfaces.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "appcore/camera/capture.h"
#include "appcore/screen/share.h"
#include "client/net/transfer.h"
#include "client/session/config.h"
#include "runtime/clock.h"
#include "runtime/thread.h"

namespace dovrin::appcore {

// Starts a named thread; the backend detaches it at once.
using Spawn = std::function<std::expected<rt::NamedThread, std::error_code>(std::string_view name,
                                                                            std::move_only_function<void()> body)>;

struct BackendSetup {
  // Where voice sessions and the voice test open their audio devices.
  session::AudioSetup audio;
  net::transfer::Timeouts transfer;
  Spawn spawn = rt::try_spawn_named;
  // The Downloads folder and the avatar cache's parent; none: the system's (XDG) folders.
  std::optional<std::optional<std::filesystem::path>> downloads_dir;
  std::optional<std::optional<std::filesystem::path>> cache_dir;
  // The program that opens a folder in the file manager when the D-Bus call is not answered.
  std::string opener = "xdg-open";
  // Screen share and camera; empty: this system cannot share (the start fails with its text).
  screen::Picker pick;
  screen::ShareStarter start_share;
  camera::CaptureStarter start_camera;
  camera::Lister list_cameras;
  const rt::Clock* clock = &rt::system_clock();
};

}  // namespace dovrin::appcore

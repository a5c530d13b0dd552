#pragma once
// The one handler for every page command. It reads each command's arguments by name, does the work of
// link and file opening and of uploads itself, and hands the rest to the hooks the start-up code gives
// it (the doorbell, the intent channel). A command whose hook is not given, and every name it does not
// know, answers "unknown command {name}".
//
//   commands::CommandSet set({.latest = ..., .offer_event = ...});
//   shell.set_command_handler(std::ref(set));

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appcore/event.h"
#include "desktop/files/open_file.h"
#include "desktop/links/system_open.h"
#include "desktop/meters/records/place.h"
#include "desktop/native_video/records/layout.h"
#include "desktop/shell/command.h"
#include "proto/json.h"

namespace dovrin::desktop::commands {

struct Hooks {
  // hello: the page has attached; the reply is null whatever comes of it.
  std::function<void()> hello;
  // latest: the slot's reply text, sent to the page as it is.
  std::function<std::string(std::string_view kind, std::uint64_t seen)> latest;
  // dispatch: reads the action from the call's arguments and offers it to the core as the calling
  // window's; a failure's text is the call's error as it stands. `args` is the parsed argument value
  // (null JSON when the body is empty or not JSON), or nullptr when the call carried raw bytes.
  std::function<std::expected<void, std::string>(const std::string& window, proto::json::Value* args)> dispatch;
  // Offers an event to the core without waiting; false when the intent channel is full or closed.
  std::function<bool(appcore::Event event)> offer_event;
  // What opens links and pictures.
  links::Opener open = links::opener();
  // The chat-file cache folder.
  std::function<std::optional<std::filesystem::path>()> files_dir = files::cache_dir;
  // The updater: update_check and update_install start their flow without waiting (the reply is null);
  // update_status answers the status's JSON text.
  std::function<void()> update_check{};
  std::function<std::string()> update_status{};
  std::function<void()> update_install{};
  // video_frames: the calling window's page hands over its channel for video frames (the channel id of
  // the `onFrame` argument); fails with the shell's text when the channel cannot be found.
  std::function<std::expected<void, std::string>(const std::string& window, std::uint32_t channel)> video_frames =
      nullptr;
  // video_cameras: the users whose cameras the calling window's page shows.
  std::function<void(const std::string& window, std::vector<std::uint32_t> users)> video_cameras = nullptr;
  // compact_mode and pop_out_screen: window tasks that answer the call when they are done (null, or the
  // window shell's error text).
  std::function<void(bool on, shell::Responder reply)> compact_mode = nullptr;
  std::function<void(shell::Responder reply)> pop_out_screen = nullptr;
  // native_video_layout: hands the calling window's layout to its main-thread work (the reply is null
  // once it is handed over); fails with the window shell's text when it cannot be. A layout that does
  // not read fails the command before the hook is called, so nothing of it is applied.
  std::function<std::expected<void, std::string>(const std::string& window, native_video::Layout layout)>
      native_video_layout = nullptr;
  // native_meters: the calling window's whole set of meters for the shell to draw (the reply is null
  // once they are placed); fails with the layer's text. A set that does not read fails the command
  // before the hook is called, so nothing of it is applied.
  std::function<std::expected<void, std::string>(const std::string& window, std::vector<meters::Place> meters)>
      native_meters = nullptr;
};

// The name of every command a set answers when its hook is given (BRIDGE.md's table of commands).
std::vector<std::string_view> command_names();

class CommandSet {
 public:
  explicit CommandSet(Hooks hooks) : hooks_(std::move(hooks)) {}

  // Answers one call (main thread).
  void operator()(shell::Call call, shell::Responder reply);

 private:
  Hooks hooks_;
};

}  // namespace dovrin::desktop::commands

#include "appcore/state/command.h"

#include <array>

#include <fmt/format.h>

#include "proto/debug_text.h"

namespace dovrin::appcore {
namespace {

constexpr std::array<std::string_view, Command::kCount> kNames = {
    "Connect",    "StopSession",    "Session",        "SaveSettings",           "ListDevices",
    "Upload",     "Download",       "SetAvatarPhoto", "RemoveAvatarPhoto",      "Reveal",
    "PickShare",  "StartShare",     "StopShare",      "ShareKeyframe",          "StartCamera",
    "StopCamera", "CameraKeyframe", "ListCameras",    "RequestCameraPermission"};

std::string bytes_text(const Bytes& bytes) { return fmt::format("<{} bytes>", bytes ? bytes->size() : 0); }

std::string optional_u32(const std::optional<std::uint32_t>& v) {
  return v ? fmt::format("Some({})", *v) : std::string("None");
}

}  // namespace

std::string_view Command::name_of(std::size_t index) { return index < kCount ? kNames[index] : std::string_view{}; }

std::string Command::text() const {
  using proto::debug_text;
  const std::string_view head = name();
  return std::visit(
      [&](const auto& c) -> std::string {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, Connect>) {
          const ConnectParams& p = c.params;
          return fmt::format(
              "{} {{ server: {}, name: {}, token: <{} bytes>, devices: {}, channel: {}, vad_threshold_db: {}, "
              "ns: {}, muted: {}, open: {} }}",
              head, debug_text(p.server), debug_text(p.name), p.token.size(), audio::debug_string(p.devices),
              optional_u32(p.channel),
              p.vad_threshold_db ? fmt::format("Some({})", *p.vad_threshold_db) : std::string("None"), p.ns.debug(),
              p.muted, p.open);
        } else if constexpr (std::is_same_v<T, Session>) {
          return fmt::format("{}({})", head, c.cmd.text());
        } else if constexpr (std::is_same_v<T, Upload>) {
          return fmt::format("{} {{ name: {}, mime: {}, bytes: {}, key: {}, channel_id: {} }}", head,
                             debug_text(c.name), debug_text(c.mime), bytes_text(c.bytes), c.key, c.channel_id);
        } else if constexpr (std::is_same_v<T, Download>) {
          return fmt::format("{} {{ file_id: {} }}", head, c.file_id);
        } else if constexpr (std::is_same_v<T, SetAvatarPhoto>) {
          return fmt::format("{} {{ mime: {}, bytes: {} }}", head, debug_text(c.mime), bytes_text(c.bytes));
        } else if constexpr (std::is_same_v<T, Reveal>) {
          return fmt::format("{} {{ path: {} }}", head, debug_text(c.path));
        } else if constexpr (std::is_same_v<T, StartShare>) {
          return fmt::format("{} {{ fps: {} }}", head, c.fps);
        } else if constexpr (std::is_same_v<T, StartCamera>) {
          return fmt::format("{} {{ device: {}, quality: {}, user_id: {} }}", head,
                             c.device ? "Some(" + debug_text(*c.device) + ")" : std::string("None"),
                             proto::control::debug_name(c.quality), c.user_id);
        } else {
          return std::string(head);
        }
      },
      value);
}

}  // namespace dovrin::appcore

/*
 * Chooses the audio device layer: one that is already set is returned whatever the role, otherwise
 * each call opens a PulseAudio connection carrying that role.
 */
#include "client/audio/devices/pulse_layer.h"
#include "client/session/config.h"

namespace dovrin::session {

std::expected<std::shared_ptr<audio::DeviceLayer>, std::string> AudioSetup::open_layer(std::string_view role) const {
  if (layer) return layer;
  auto pulse = audio::PulseLayer::connect(pulse_server, {.media_role = std::string(role)});
  if (!pulse) return std::unexpected(std::move(pulse.error()));
  return std::shared_ptr<audio::DeviceLayer>(std::move(*pulse));
}

}  // namespace dovrin::session

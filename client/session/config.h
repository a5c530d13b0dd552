#pragma once
// `SessionConfig`: everything `VoiceSession::start` needs, filled by the core's connect job.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/audio/devices/devices.h"
#include "client/audio/devices/layer.h"
#include "client/audio/ns/suppressor.h"
#include "client/net/socket.h"
#include "client/session/hooks.h"
#include "runtime/clock.h"

namespace dovrin::audio {
class AudioBackend;
}

namespace dovrin::session {

// How the session reaches the audio devices. The default opens this platform's sound server; tests and
// the probe hand in a device layer of their own (for example the fake one).
struct AudioSetup {
  // The layer the plain streams and the echo-cancelling unit open on; none: connect to the sound server.
  std::shared_ptr<audio::DeviceLayer> layer;
  // The sound server to connect to when no layer is given; none: the environment's default.
  std::optional<std::string> pulse_server;
  // Makes the echo-cancelling backend over the layer; none: this platform's voice-processing unit.
  std::function<std::unique_ptr<audio::AudioBackend>(std::shared_ptr<audio::DeviceLayer>)> echo;

  // The layer to open streams on: `layer` when given, else a new connection to the sound server
  // (`pulse_server`) whose streams have the media role `role` (the call's "phone", the voice test's
  // "test"). Fails with the sound server's text; each caller says what it was doing.
  std::expected<std::shared_ptr<audio::DeviceLayer>, std::string> open_layer(std::string_view role) const;
};

struct SessionConfig {
  net::SocketAddr server;                        // the control server's resolved address
  std::string token;                             // access token sent in Hello
  std::string name;                              // display name sent in Hello
  audio::DeviceChoice devices;                   // wanted devices and whether echo cancellation is wanted
  std::optional<std::uint32_t> join;             // channel to join right after the handshake
  std::optional<float> voice_activity;           // threshold in dB; none (or not finite): voice activity off
  audio::NsMode ns = audio::NsMode::off();       // initial noise suppression
  bool muted = false;                            // start muted (the core passes muted or deafened)
  bool ptt_open = false;                         // the transmit gate starts open
  WakeFn wake;                                   // rung after every queued event
  FrameSink frame_sink;                          // receives every reassembled video frame
  AudioSetup audio;                              // where the devices come from
  const rt::Clock* clock = &rt::system_clock();  // the loop's clock; must outlive the session
};

}  // namespace dovrin::session

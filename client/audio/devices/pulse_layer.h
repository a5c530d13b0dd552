#pragma once
// The audio device layer on the PulseAudio client API: a threaded main loop and the asynchronous API.
//
// Devices are the server's sinks (outputs) and sources (inputs, monitors left out); a device's stable id
// is its server name and its name is its description. Streams are f32, pinned to the device they were
// opened on (the server never moves them, so a change of the default is seen by the device watch rather
// than hidden), and call their data callbacks on the main loop's thread "pulse-io" in pieces of at most
// `kMaxCallbackFrames` frames.
//
// Every call waits for the server at most `kTimeout`. Calls must not be made from a stream callback.
// What the server said about its devices and defaults is kept until it reports a change (it is
// subscribed to its device and server events), so asking again costs no round trip.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "client/audio/devices/layer.h"
#include "runtime/identity.h"

namespace dovrin::audio {

// What the sound server is told about the program (the client's application properties, which its
// streams carry too) and about what its streams are for: the role drives the server's policies (another
// program's music held during a call, a call routed to a headset) and mixers show the icon by the name.
struct PulseClient {
  std::string app_name{"Dovrin"};
  std::string app_id{identity::kApplicationId};
  std::string icon_name{identity::kIconName};
  // Every stream's media.role ("phone", "test", ...); empty: none.
  std::string media_role;
};

class PulseLayer final : public DeviceLayer {
 public:
  // The largest piece handed to one data callback, in frames.
  static constexpr std::uint32_t kMaxCallbackFrames = 1024;
  // The longest wait for one answer of the server.
  static constexpr std::chrono::seconds kTimeout{5};

  // Connects to the server at `server` (PULSE_SERVER syntax; absent: the environment's default) as
  // `client` and starts the main loop. An error text when the server cannot be reached.
  static std::expected<std::shared_ptr<PulseLayer>, std::string> connect(std::optional<std::string> server = {},
                                                                         PulseClient client = {});
  ~PulseLayer() override;
  PulseLayer(const PulseLayer&) = delete;
  PulseLayer& operator=(const PulseLayer&) = delete;

  std::string_view name() const override { return "PulseAudio"; }
  std::expected<std::vector<DeviceRef>, std::string> devices() override;
  std::optional<DeviceRef> default_device(Side side) override;
  std::expected<std::string, std::string> description(const DeviceRef& device) override;
  std::optional<std::string> stable_id(const DeviceRef& device) override;
  std::expected<StreamConfig, std::string> default_config(const DeviceRef& device, Side side) override;
  std::expected<std::vector<StreamConfigRange>, std::string> supported_configs(const DeviceRef& device,
                                                                               Side side) override;
  std::expected<std::unique_ptr<DeviceStream>, std::string> build_input(const DeviceRef& device, StreamConfig config,
                                                                        InputCallback data,
                                                                        ErrorCallback error) override;
  std::expected<std::unique_ptr<DeviceStream>, std::string> build_output(const DeviceRef& device, StreamConfig config,
                                                                         OutputCallback data,
                                                                         ErrorCallback error) override;

  // Server events seen so far: a device added, changed or removed, the server's defaults changed, or
  // the connection made anew. Answers about devices and defaults are kept until the next one.
  std::uint64_t change_events() const;
  // Questions put to the server so far (each a round trip to its main thread).
  std::uint64_t round_trips() const;

  struct Core;  // the main loop and the context; shared with the streams

 private:
  explicit PulseLayer(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  std::shared_ptr<Core> core_;
};

}  // namespace dovrin::audio

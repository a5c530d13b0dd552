#pragma once
// The devices the user can choose, their stable identities, and the pick of a device and a stream
// configuration for each direction. Everything goes through a `DeviceLayer`.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/audio/devices/layer.h"
#include "client/audio/errors.h"

namespace dovrin::audio {

// The user's device choice: absent names mean the system defaults; `aec` asks for echo cancellation.
struct DeviceChoice {
  std::optional<std::string> input;
  std::optional<std::string> output;
  bool aec = false;

  bool operator==(const DeviceChoice&) const = default;
};

// Identities and rates of a pair of devices; absent where there is none or it is not known.
struct DeviceIds {
  std::optional<std::string> input;
  std::optional<std::string> output;
  std::optional<std::uint32_t> input_rate;
  std::optional<std::uint32_t> output_rate;

  bool operator==(const DeviceIds&) const = default;
};

// Debug forms used in logs, e.g. `DeviceIds { input: Some("mic"), output: None, input_rate: Some(48000),
// output_rate: None }`.
std::string debug_string(const DeviceChoice& choice);
std::string debug_string(const DeviceIds& ids);
// `Some("text")` / `Some(12)` / `None`.
std::string debug_string(const std::optional<std::string>& value);
std::string debug_string(const std::optional<std::uint32_t>& value);

namespace device {

// The device and stream configuration picked for one direction.
struct Side {
  std::optional<std::uint32_t> max_callback;  // largest callback of the chosen range, in frames
  std::string name;
  std::optional<std::string> id;
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  DeviceRef device;
  std::size_t ring = 0;  // ring capacity in samples
  std::uint32_t native_rate = 0;
  bool input = false;
};

// The input and output device names, in enumeration order, duplicates kept.
struct DeviceLists {
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
};

// The device names for the settings view; an enumeration failure gives empty lists and a warning.
DeviceLists list_devices(DeviceLayer& layer);

// Logs one "audio device present" record per device (with ids, rates and default flags).
void log_devices(DeviceLayer& layer);

// The device's name; empty when the layer cannot describe it.
std::string device_name(DeviceLayer& layer, const DeviceRef& device);

// The device's stable identity: the layer's id, else its name; absent when neither is available.
std::optional<std::string> identity(DeviceLayer& layer, const DeviceRef& device);

// A picked device, and whether a named device was missing so that the default was taken.
struct Picked {
  std::optional<DeviceRef> device;
  bool fell_back = false;
};

// The device named `name` (exact match among those supporting the direction), else the default.
Picked pick_device(DeviceLayer& layer, bool input, const std::optional<std::string>& name);

// Capacity of a direction's ring: max(⌈rate/5⌉, 4·⌈rate/50⌉ + 2·min(rate, max_callback)).
std::size_t ring_capacity(std::uint32_t rate, std::optional<std::uint32_t> max_callback);

// Picks the device and stream configuration of a direction; see the errors in `AudioError`.
std::expected<Side, AudioError> pick_side(DeviceLayer& layer, bool input, const std::optional<std::string>& name);

// The rate of the picked device's default configuration now; absent when the layer cannot say.
std::optional<std::uint32_t> rate_now(DeviceLayer& layer, const Side& side);

// Identities and current rates of the system default devices.
DeviceIds default_ids(DeviceLayer& layer);

// What an open with `choice` would open now, and whether a named device was not found.
std::pair<DeviceIds, bool> target_ids(DeviceLayer& layer, const DeviceChoice& choice);

}  // namespace device
}  // namespace dovrin::audio

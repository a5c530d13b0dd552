/*
 * Turns a user's choice of device names into concrete devices, rates and ring sizes by asking a
 * DeviceLayer. pick_device settles which device a name means, and both pick_side, for opening, and
 * target_ids, for a look without opening, build on it, so the two agree on the device while the
 * layer's answers stay the same. Nothing is cached here: each call asks the layer again. Layer
 * errors become an AudioError in pick_side, and elsewhere an absent value, an empty name or list,
 * or a warning.
 */
#include "client/audio/devices/devices.h"

#include <algorithm>

#include <fmt/format.h>

#include "proto/debug_text.h"
#include "runtime/log.h"

namespace dovrin::audio {

namespace {

constexpr const char* kTarget = "client::audio::device";

std::string optional_text(const std::optional<std::uint32_t>& value) {
  return value ? fmt::format("{}", *value) : std::string("none");
}

// Out here `Side` is the same type as Direction; inside namespace device the struct of that name
// hides it, which is why the code there writes Direction.
Side direction(bool input) { return input ? Side::Input : Side::Output; }

// A direction the device lacks and a configuration the layer cannot give both answer none; the
// error text is dropped.
std::optional<std::uint32_t> default_rate(DeviceLayer& layer, const DeviceRef& device, Side side) {
  if (!device.supports(side)) return std::nullopt;
  auto config = layer.default_config(device, side);
  if (!config) return std::nullopt;
  return config->rate;
}

// Rounds up: 44101 / 50 gives 883, where plain division gives 882. `b` must not be 0; in 64 bits a
// 32-bit rate cannot overflow the sum.
std::uint64_t div_ceil(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

}  // namespace

std::string debug_string(const std::optional<std::string>& value) {
  return value ? fmt::format("Some({})", proto::debug_text(*value)) : std::string("None");
}

std::string debug_string(const std::optional<std::uint32_t>& value) {
  return value ? fmt::format("Some({})", *value) : std::string("None");
}

std::string debug_string(const DeviceChoice& choice) {
  return fmt::format("DeviceChoice {{ input: {}, output: {}, aec: {} }}", debug_string(choice.input),
                     debug_string(choice.output), choice.aec);
}

std::string debug_string(const DeviceIds& ids) {
  return fmt::format("DeviceIds {{ input: {}, output: {}, input_rate: {}, output_rate: {} }}", debug_string(ids.input),
                     debug_string(ids.output), debug_string(ids.input_rate), debug_string(ids.output_rate));
}

namespace device {

DeviceLists list_devices(DeviceLayer& layer) {
  DeviceLists lists;
  auto all = layer.devices();
  if (!all) {
    // One enumeration feeds both lists, so its failure is reported for each of them.
    log::warn(kTarget, fmt::format("can't list input devices: {}", all.error()));
    log::warn(kTarget, fmt::format("can't list output devices: {}", all.error()));
    return lists;
  }
  for (const auto& device : *all) {
    if (device.input) lists.inputs.push_back(device_name(layer, device));
    if (device.output) lists.outputs.push_back(device_name(layer, device));
  }
  return lists;
}

void log_devices(DeviceLayer& layer) {
  auto default_input = layer.default_device(Direction::Input);
  auto default_output = layer.default_device(Direction::Output);
  const auto input_id = default_input ? identity(layer, *default_input) : std::nullopt;
  const auto output_id = default_output ? identity(layer, *default_output) : std::nullopt;
  auto all = layer.devices();
  if (!all) {
    log::warn(kTarget, fmt::format("can't list audio devices: {}", all.error()));
    return;
  }
  for (const auto& device : *all) {
    // Devices are matched by identity, and one without an identity is never flagged as the
    // default.
    const auto id = identity(layer, device);
    log::info(kTarget, "audio device present",
              {{"name", device_name(layer, device)},
               {"id", id.value_or("")},
               {"input_rate", optional_text(default_rate(layer, device, Direction::Input))},
               {"output_rate", optional_text(default_rate(layer, device, Direction::Output))},
               {"default_input", id && input_id && *id == *input_id},
               {"default_output", id && output_id && *id == *output_id}});
  }
}

std::string device_name(DeviceLayer& layer, const DeviceRef& device) {
  auto name = layer.description(device);
  return name ? *name : std::string();
}

// Devices that have no stable id and share a name also share an identity, so comparing identities
// cannot tell them apart.
std::optional<std::string> identity(DeviceLayer& layer, const DeviceRef& device) {
  if (auto id = layer.stable_id(device)) return id;
  auto name = layer.description(device);
  if (name) return *name;
  return std::nullopt;
}

// With several devices of one name, the first in enumeration order that supports the direction
// wins. A failed enumeration is treated like a name not found: the default is taken and fell_back
// is true. The device can be absent in either case, when there is no default, so callers must
// check it.
Picked pick_device(DeviceLayer& layer, bool input, const std::optional<std::string>& name) {
  const Direction side = direction(input);
  if (!name) return {layer.default_device(side), false};
  if (auto all = layer.devices()) {
    for (const auto& device : *all) {
      if (!device.supports(side)) continue;
      auto description = layer.description(device);
      if (description && *description == *name) return {device, false};
    }
  }
  return {layer.default_device(side), true};
}

// At 48000 a fifth of a second is 9600 and the base slack 4 * 960 = 3840, so without a callback
// limit 9600 wins. A largest callback of 4096 raises the slack to 3840 + 8192 = 12032, which then
// wins. Capping the callback at one second of frames keeps a huge reported limit from asking for a
// huge ring.
std::size_t ring_capacity(std::uint32_t rate, std::optional<std::uint32_t> max_callback) {
  const std::uint64_t fifth = div_ceil(rate, 5);
  std::uint64_t slack = 4 * div_ceil(rate, 50);
  if (max_callback) slack += 2 * std::uint64_t{std::min(rate, *max_callback)};
  return static_cast<std::size_t>(std::max(fifth, slack));
}

std::expected<Side, AudioError> pick_side(DeviceLayer& layer, bool input, const std::optional<std::string>& name) {
  const Direction side = direction(input);
  const std::string side_name(side_text(side));
  auto picked = pick_device(layer, input, name);
  if (picked.fell_back) {
    log::warn(kTarget, "chosen audio device not present, using the default",
              {{"side", side_name}, {"device", name.value_or("")}});
  }
  if (!picked.device) return std::unexpected(AudioError::NoDefault{side});
  const DeviceRef& device = *picked.device;

  auto config = layer.default_config(device, side);
  if (!config) return std::unexpected(AudioError::Device{side, config.error()});
  const std::uint32_t native_rate = config->rate;

  auto ranges = layer.supported_configs(device, side);
  if (!ranges) return std::unexpected(AudioError::Device{side, ranges.error()});
  std::vector<StreamConfigRange> f32;
  for (const auto& range : *ranges) {
    if (range.format == SampleFormat::F32) f32.push_back(range);
  }
  auto contains = [](const StreamConfigRange& range, std::uint32_t rate) {
    return range.min_rate <= rate && rate <= range.max_rate;
  };
  auto any_contains = [&](std::uint32_t rate) {
    return std::any_of(f32.begin(), f32.end(), [&](const auto& range) { return contains(range, rate); });
  };
  std::uint32_t rate = 0;
  // The device's own rate comes first and 48000 is the second choice. With a native rate of 44100
  // and a single F32 range of 48000 to 96000, the pick is 48000; if that range began at 88200, the
  // answer would be NoF32.
  if (any_contains(native_rate)) {
    rate = native_rate;
  } else if (any_contains(48000)) {
    rate = 48000;
  } else {
    return std::unexpected(AudioError::NoF32{side});
  }

  // Fewest channels win, and the earlier range wins a tie because the comparison is strict: of 2,
  // 1 and 1 channels the second range is taken. `best` cannot stay null, since the rate was chosen
  // from these same ranges.
  const StreamConfigRange* best = nullptr;
  for (const auto& range : f32) {
    if (contains(range, rate) && (best == nullptr || range.channels < best->channels)) best = &range;
  }

  Side picked_side;
  picked_side.max_callback = best->max_buffer;
  picked_side.name = device_name(layer, device);
  picked_side.id = identity(layer, device);
  picked_side.rate = rate;
  picked_side.channels = best->channels;
  picked_side.device = device;
  picked_side.ring = ring_capacity(rate, best->max_buffer);
  picked_side.native_rate = native_rate;
  picked_side.input = input;
  return picked_side;
}

// Asks the layer anew, so the answer can differ from the native_rate stored in `side` when it was
// picked.
std::optional<std::uint32_t> rate_now(DeviceLayer& layer, const Side& side) {
  auto config = layer.default_config(side.device, direction(side.input));
  if (!config) return std::nullopt;
  return config->rate;
}

DeviceIds default_ids(DeviceLayer& layer) {
  DeviceIds ids;
  if (auto input = layer.default_device(Direction::Input)) {
    ids.input = identity(layer, *input);
    ids.input_rate = default_rate(layer, *input, Direction::Input);
  }
  if (auto output = layer.default_device(Direction::Output)) {
    ids.output = identity(layer, *output);
    ids.output_rate = default_rate(layer, *output, Direction::Output);
  }
  return ids;
}

// The directions are picked apart from each other. A direction without a name takes its default
// and does not count as a fallback; with a missing input name and no output name the flag is true
// because of the input alone.
std::pair<DeviceIds, bool> target_ids(DeviceLayer& layer, const DeviceChoice& choice) {
  if (!choice.input && !choice.output) return {default_ids(layer), false};
  DeviceIds ids;
  const auto input = pick_device(layer, true, choice.input);
  const auto output = pick_device(layer, false, choice.output);
  if (input.device) {
    ids.input = identity(layer, *input.device);
    ids.input_rate = default_rate(layer, *input.device, Direction::Input);
  }
  if (output.device) {
    ids.output = identity(layer, *output.device);
    ids.output_rate = default_rate(layer, *output.device, Direction::Output);
  }
  return {ids, input.fell_back || output.fell_back};
}

}  // namespace device
}  // namespace dovrin::audio

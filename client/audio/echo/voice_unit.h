#pragma once
// The protocol of a voice-processing I/O unit: a component that captures the default microphone and
// plays to the default speaker while removing the speaker's sound from the microphone signal.
//
// The unit is found by a component description, instantiated, configured through numbered properties
// (scope and element select the bus: element 1 is the microphone bus, element 0 the speaker bus),
// initialized and started. It then calls two callbacks on its own real-time I/O thread: the input
// callback when microphone data is ready (the callback fetches it with `VoiceUnit::render` on the
// microphone bus) and the render callback when it wants speaker data. Every call answers a status
// code (0 for success), so that the code driving the unit is the same over any implementation: the
// Linux unit (`linux_voice_unit.h`) or the scripted fake (`fake_voice_unit.h`).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>

namespace dovrin::audio {

// A unit's status code: 0 is success, anything else a failure.
using OsStatus = std::int32_t;

namespace unit_status {
inline constexpr OsStatus kOk = 0;
inline constexpr OsStatus kParamError = -50;                  // a malformed argument
inline constexpr OsStatus kNotFound = -1;                     // no component matched the description
inline constexpr OsStatus kInvalidProperty = -10879;          // the unit has no such property
inline constexpr OsStatus kInvalidPropertyValue = -10851;     // the value has the wrong size or content
inline constexpr OsStatus kInvalidElement = -10877;           // no such bus
inline constexpr OsStatus kInvalidScope = -10866;             // no such scope for the property
inline constexpr OsStatus kUninitialized = -10867;            // the call needs an initialized unit
inline constexpr OsStatus kFormatNotSupported = -10868;       // the stream format cannot be served
inline constexpr OsStatus kTooManyFrames = -10874;            // more frames than the unit holds
inline constexpr OsStatus kNoConnection = -10876;             // a bus with no data (not enabled)
inline constexpr OsStatus kCannotDoInCurrentContext = -10863; // the device is gone or the call is refused now
}  // namespace unit_status

// Four-character codes as the unit's descriptions use them ('auou', 'lpcm', ...).
constexpr std::uint32_t four_cc(const char (&text)[5]) {
  return (std::uint32_t(std::uint8_t(text[0])) << 24) | (std::uint32_t(std::uint8_t(text[1])) << 16) |
         (std::uint32_t(std::uint8_t(text[2])) << 8) | std::uint32_t(std::uint8_t(text[3]));
}

// What identifies a component: type, subtype and manufacturer, with flags and a flag mask.
struct ComponentDescription {
  std::uint32_t type = 0;
  std::uint32_t subtype = 0;
  std::uint32_t manufacturer = 0;
  std::uint32_t flags = 0;
  std::uint32_t flags_mask = 0;

  bool operator==(const ComponentDescription&) const = default;
};

// The voice-processing I/O unit's description: output unit, voice processing, the platform's maker.
inline constexpr ComponentDescription kVoiceProcessingComponent{four_cc("auou"), four_cc("vpio"), four_cc("appl"), 0,
                                                                0};

// Property ids.
enum class UnitProperty : std::uint32_t {
  StreamFormat = 8,
  MaximumFramesPerSlice = 14,
  RenderCallback = 23,
  EnableIO = 2003,
  InputCallback = 2005,
  BypassVoiceProcessing = 2100,
  VoiceProcessingEnableAgc = 2101,
  OtherAudioDuckingConfiguration = 2108,
};

// Property scopes.
enum class UnitScope : std::uint32_t { Global = 0, Input = 1, Output = 2 };

// Bus numbers (elements).
inline constexpr std::uint32_t kSpeakerBus = 0;
inline constexpr std::uint32_t kMicBus = 1;

// A linear PCM stream description (40 bytes, the unit's own layout).
struct StreamDescription {
  double sample_rate = 0.0;
  std::uint32_t format_id = 0;
  std::uint32_t format_flags = 0;
  std::uint32_t bytes_per_packet = 0;
  std::uint32_t frames_per_packet = 0;
  std::uint32_t bytes_per_frame = 0;
  std::uint32_t channels_per_frame = 0;
  std::uint32_t bits_per_channel = 0;
  std::uint32_t reserved = 0;

  bool operator==(const StreamDescription&) const = default;
};
static_assert(sizeof(StreamDescription) == 40);

inline constexpr std::uint32_t kFormatLinearPcm = four_cc("lpcm");
// Format flags: float samples, packed, non-interleaved.
inline constexpr std::uint32_t kFormatFlagIsFloat = 0x1;
inline constexpr std::uint32_t kFormatFlagIsPacked = 0x8;
inline constexpr std::uint32_t kFormatFlagIsNonInterleaved = 0x20;

// The client side of both buses: mono 32-bit float at `rate`, flags 0x29.
constexpr StreamDescription client_format(double rate) {
  return StreamDescription{rate, kFormatLinearPcm,
                           kFormatFlagIsFloat | kFormatFlagIsPacked | kFormatFlagIsNonInterleaved, 4, 1, 4, 1, 32, 0};
}

// The ducking of other audio while the unit runs (8 bytes: a one-byte flag, padding, the level).
struct DuckingConfiguration {
  std::uint8_t enable_advanced_ducking = 0;
  std::uint32_t ducking_level = 0;

  bool operator==(const DuckingConfiguration&) const = default;
};
static_assert(sizeof(DuckingConfiguration) == 8);
inline constexpr std::uint32_t kDuckingLevelMin = 10;

// One buffer of samples: channel count, size in bytes, and the memory (may be null).
struct AudioBuffer {
  std::uint32_t channels = 1;
  std::uint32_t byte_size = 0;
  void* data = nullptr;
};

// The buffers a callback fills or a render writes into.
struct AudioBufferList {
  std::uint32_t count = 0;
  AudioBuffer* buffers = nullptr;
};

// The time stamp handed to callbacks. The program's own callbacks ignore it.
struct UnitTimeStamp {
  double sample_time = 0.0;
  std::uint64_t host_time = 0;
  std::uint32_t flags = 0;
};

// The signature of both callbacks: reference constant, action flags, time stamp, bus number, frame
// count and buffer list (null for the input callback). Runs on the unit's I/O thread.
using RenderProc = OsStatus (*)(void* ref, std::uint32_t* action_flags, const UnitTimeStamp* time_stamp,
                                std::uint32_t bus, std::uint32_t frames, AudioBufferList* data);

// The value of the input and render callback properties.
struct CallbackStruct {
  RenderProc proc = nullptr;
  void* ref = nullptr;
};

// A property value as bytes, and back.
template <typename T>
  requires std::is_trivially_copyable_v<T>
std::span<const std::byte> value_bytes(const T& value) {
  return std::as_bytes(std::span<const T, 1>(&value, 1));
}
// The value in `bytes` when it has exactly the size of T.
template <typename T>
  requires std::is_trivially_copyable_v<T>
std::optional<T> value_from(std::span<const std::byte> bytes) {
  if (bytes.size() != sizeof(T)) return std::nullopt;
  T value;
  std::memcpy(&value, bytes.data(), sizeof(T));
  return value;
}

// One unit instance. Destroying it disposes of it (after stop and uninitialize, the caller's order).
// Property calls, initialize, start, stop and uninitialize come from ordinary threads and may block;
// `render` is called from within the input callback on the unit's I/O thread.
class VoiceUnit {
 public:
  virtual ~VoiceUnit() = default;

  // Sets a property; `value` holds the property's bytes.
  virtual OsStatus set_property(UnitProperty id, UnitScope scope, std::uint32_t element,
                                std::span<const std::byte> value) = 0;
  // Reads a property into `out`; `size` receives the bytes written (at most out.size()).
  virtual OsStatus get_property(UnitProperty id, UnitScope scope, std::uint32_t element, std::span<std::byte> out,
                                std::uint32_t& size) = 0;
  // Allocates what the configured unit needs.
  virtual OsStatus initialize() = 0;
  // Releases what initialize made.
  virtual OsStatus uninitialize() = 0;
  // Starts the I/O: the callbacks begin.
  virtual OsStatus start() = 0;
  // Stops the I/O: once this returns, no callback runs any more.
  virtual OsStatus stop() = 0;
  // Renders `frames` frames of a bus into `data` (from the input callback, for the microphone bus).
  virtual OsStatus render(std::uint32_t* action_flags, const UnitTimeStamp* time_stamp, std::uint32_t bus,
                          std::uint32_t frames, AudioBufferList* data) = 0;
};

// A handle of a found component.
struct ComponentRef {
  std::uint32_t index = 0;
};

// The components a platform offers: lookup and instance creation.
class VoiceComponents {
 public:
  virtual ~VoiceComponents() = default;
  // The first component matching the description; absent when there is none.
  virtual std::optional<ComponentRef> find_next(const ComponentDescription& description) = 0;
  // A new instance of a found component; the status of a failure.
  virtual OsStatus instance_new(ComponentRef component, std::unique_ptr<VoiceUnit>& out) = 0;
};

}  // namespace dovrin::audio

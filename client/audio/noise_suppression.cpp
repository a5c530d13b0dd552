/*
 * Writes noise-suppression modes as text, derives a model's delay and history from its geometry,
 * builds suppressors and runs such builds off the calling thread. request() starts a detached
 * thread that calls the factory and leaves the result in a Slot; take() polls that slot and hands
 * the suppressor over. The two threads meet in the slot, under its mutex; the members of Builds
 * itself have no lock, so one thread must make all calls on it.
 */
#include "client/audio/noise_suppression.h"

#include <pthread.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "client/audio/deep_filter.h"
#include "client/audio/rnnoise.h"
#include "runtime/log.h"

namespace dovrin::audio {

namespace {
constexpr std::string_view kTarget = "client::audio::ns";
}

std::string NsMode::text() const {
  switch (kind) {
    case Kind::Off: return "off";
    case Kind::Light: return "light";
    case Kind::Strong: return fmt::format("strong:{}", atten_lim_db);
  }
  return "off";
}

std::string NsMode::debug() const {
  switch (kind) {
    case Kind::Off: return "Off";
    case Kind::Light: return "Light";
    case Kind::Strong: {
      std::string v = fmt::format("{}", atten_lim_db);
      // A limit that prints as a whole number gets a decimal part, so 100 becomes 100.0. Searching
      // for n leaves inf and nan as they are, and e does the same for exponent forms.
      if (v.find_first_of(".eEn") == std::string::npos) v += ".0";
      return fmt::format("Strong {{ atten_lim_db: {} }}", v);
    }
  }
  return "Off";
}

void Passthrough::process_hop(std::span<const float, kNsHop> in, std::span<float, kNsHop> out) {
  if (in.data() != out.data()) std::copy(in.begin(), in.end(), out.begin());
}

std::uint32_t NsGeometry::delay_samples() const {
  const std::uint32_t l = std::max(df_lookahead, conv_lookahead);
  // With a window of 960, a hop of 480 and a larger lookahead of 2 this gives 960 + 480 × 1 = 1440
  // samples. The test for zero keeps the unsigned subtraction from wrapping when there is no
  // lookahead.
  return window + hop * (l > 0 ? l - 1 : 0);
}

std::uint32_t NsGeometry::history_samples() const {
  const std::uint32_t l = std::max(df_lookahead, conv_lookahead);
  const std::uint32_t taps = df_order + l;
  return window + hop * (taps > 0 ? taps - 1 : 0);
}

namespace ns {

BuildResult build(NsMode mode) {
  switch (mode.kind) {
    case NsMode::Kind::Off: return std::make_unique<Passthrough>();
    case NsMode::Kind::Light: return Rnnoise::create();
    case NsMode::Kind::Strong: return DeepFilter::create(mode.atten_lim_db);
  }
  return std::make_unique<Passthrough>();
}

NsFactory default_factory() {
  return std::make_shared<const std::function<BuildResult(NsMode)>>(&build);
}

void process_frame(NoiseSuppressor& suppressor, std::span<const float, kNsFrame> in,
                   std::span<float, kNsFrame> out) {
  // The halves go in time order, since a suppressor may carry state from hop to hop. They cover
  // the frame without gap or overlap as long as kNsFrame is twice kNsHop.
  suppressor.process_hop(in.first<kNsHop>(), out.first<kNsHop>());
  suppressor.process_hop(in.last<kNsHop>(), out.last<kNsHop>());
}

std::vector<NsMode> available_modes() { return {NsMode::off(), NsMode::light(), NsMode::strong(100.0f)}; }

std::expected<void, AudioError> check_geometry(NsMode mode, const NsGeometry& g) {
  if (g.sample_rate != kNsRate || g.hop != kNsHop || g.channels != 1) {
    return std::unexpected(AudioError(AudioError::Ns{
        mode.text(), fmt::format("model wants {} Hz, hop {}, {} ch", g.sample_rate, g.hop, g.channels)}));
  }
  return {};
}

}  // namespace ns

// One result travels from the build thread to the encoder thread. Whichever side lets go last
// destroys what is left in it.
struct Builds::Slot {
  std::mutex mutex;
  std::optional<BuildResult> result;
  bool closed = false;  // the build thread has ended
};

Builds::Builds(NsMode wanted, NsFactory factory) : wanted_(wanted), factory_(std::move(factory)) {}

Builds::~Builds() = default;

std::optional<NsMode> Builds::building() const {
  if (!result_rx_) return std::nullopt;
  return building_;
}

void Builds::request(NsMode mode) {
  wanted_ = mode;
  if (result_rx_) {
    pending_ = mode;
    return;
  }
  auto slot = std::make_shared<Slot>();
  try {
    // The thread holds its own references to the slot and the factory and a copy of the mode,
    // never `this`, because once detached it can outlive the Builds object.
    std::thread thread([slot, factory = factory_, mode] {
      pthread_setname_np(pthread_self(), "ns-build");
      std::optional<BuildResult> result;
      try {
        result.emplace((*factory)(mode));
      } catch (...) {
        result.reset();  // reported as an abnormal end
      }
      std::lock_guard lock(slot->mutex);
      if (result) slot->result = std::move(*result);
      slot->closed = true;
    });
    thread.detach();
  } catch (const std::system_error& e) {
    log::warn(kTarget, fmt::format("noise suppression {}: cannot start the build thread: {}", mode.text(),
                                   e.code().message()));
    return;
  }
  building_ = mode;
  result_rx_ = std::move(slot);
}

std::optional<Builds::Ready> Builds::take() {
  if (!result_rx_) return std::nullopt;
  BuildResult result = std::unexpected(AudioError(AudioError::Ns{building_.text(), "build thread panicked"}));
  {
    std::lock_guard lock(result_rx_->mutex);
    if (!result_rx_->result && !result_rx_->closed) return std::nullopt;
    if (result_rx_->result) {
      result = std::move(*result_rx_->result);
      result_rx_->result.reset();
    }
  }
  // The slot goes after the lock's scope has ended, since this may destroy the mutex, and before
  // request() below, which would otherwise see a running build and just store the mode as pending
  // again.
  result_rx_.reset();
  std::optional<NsMode> pending = std::exchange(pending_, std::nullopt);
  if (pending) {
    request(*pending);
    return std::nullopt;  // the superseded result is destroyed here
  }
  if (!result) {
    log::warn(kTarget, fmt::format("noise suppression {} unavailable, keeping the current mode: {}",
                                   building_.text(), result.error().message()));
    return std::nullopt;
  }
  return Ready{building_, std::move(*result)};
}

}  // namespace dovrin::audio

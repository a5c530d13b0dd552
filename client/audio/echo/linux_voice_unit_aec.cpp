// WebRTC audio processing behind the echo canceller's narrow interface.

#include "client/audio/echo/linux_voice_unit_aec.h"

#include <optional>

#include <webrtc/modules/audio_processing/include/audio_processing.h>

namespace dovrin::audio {

namespace {

const webrtc::StreamConfig& mono() {
  static const webrtc::StreamConfig config(EchoCanceller::kRate, 1);
  return config;
}

}  // namespace

std::expected<EchoCanceller, std::string> EchoCanceller::create(bool agc) {
  webrtc::Config config;
  config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
  config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
  std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create(config));
  if (!apm) return std::unexpected(std::string("audio processing could not be created"));
  webrtc::ProcessingConfig processing;
  for (auto& stream : processing.streams) stream = mono();
  if (apm->Initialize(processing) != webrtc::AudioProcessing::kNoError) {
    return std::unexpected(std::string("audio processing refused 48 kHz mono"));
  }
  auto* aec = apm->echo_cancellation();
  if (aec->enable_drift_compensation(false) != 0 ||
      aec->set_suppression_level(webrtc::EchoCancellation::kHighSuppression) != 0 || aec->enable_metrics(true) != 0 ||
      aec->enable_delay_logging(true) != 0 || aec->Enable(true) != 0) {
    return std::unexpected(std::string("echo cancellation could not be configured"));
  }
  if (apm->gain_control()->set_mode(webrtc::GainControl::kAdaptiveDigital) != 0) {
    return std::unexpected(std::string("gain control could not be configured"));
  }
  EchoCanceller canceller(std::move(apm));
  if (!canceller.set_agc(agc)) return std::unexpected(std::string("gain control could not be switched"));
  return canceller;
}

EchoCanceller::EchoCanceller(std::unique_ptr<webrtc::AudioProcessing> apm) : apm_(std::move(apm)) {}
EchoCanceller::EchoCanceller(EchoCanceller&&) noexcept = default;
EchoCanceller& EchoCanceller::operator=(EchoCanceller&&) noexcept = default;
EchoCanceller::~EchoCanceller() = default;

bool EchoCanceller::set_agc(bool on) { return apm_->gain_control()->Enable(on) == 0; }

void EchoCanceller::analyze_far(std::span<const float> block) {
  if (block.size() != kBlock) return;
  const float* channels[1] = {block.data()};
  float scratch[kBlock];
  float* out[1] = {scratch};
  apm_->ProcessReverseStream(channels, mono(), mono(), out);
}

void EchoCanceller::process_near(std::span<float> block) {
  if (block.size() != kBlock) return;
  apm_->set_stream_delay_ms(kReportedDelayMs);
  const float* in[1] = {block.data()};
  float* out[1] = {block.data()};
  apm_->ProcessStream(in, mono(), mono(), out);
}

std::optional<double> EchoCanceller::erle_estimate() const {
  webrtc::EchoCancellation::Metrics metrics;
  if (apm_->echo_cancellation()->GetMetrics(&metrics) != 0) return std::nullopt;
  return metrics.echo_return_loss_enhancement.average;
}

}  // namespace dovrin::audio

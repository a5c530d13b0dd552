// WebRTC audio processing behind the echo canceller's narrow interface.

#include "client/audio/echo/linux_voice_unit_aec.h"

#include <initializer_list>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include "runtime/try.h"

namespace dovrin::audio {

namespace {

// Wraps one WebRTC audio processing instance so that both directions run as 480-sample blocks of
// 48 kHz mono float. create() configures the instance step by step and hands out a canceller only
// when each step succeeded; a refusal becomes error text with the library's code in it. From then
// on analyze_far() teaches the instance what the speaker plays, and process_near() uses that to
// clean the microphone block. That instance is the state the two directions share, and both
// describe their samples with the static format built here.
const webrtc::StreamConfig& mono() {
  static const webrtc::StreamConfig config(EchoCanceller::kRate, 1);
  return config;
}

// The library's name for one of its error codes.
std::string_view error_name(int code) {
  using Apm = webrtc::AudioProcessing;
  switch (code) {
    case Apm::kNoError: return "no error";
    case Apm::kUnspecifiedError: return "unspecified error";
    case Apm::kCreationFailedError: return "creation failed";
    case Apm::kUnsupportedComponentError: return "unsupported component";
    case Apm::kUnsupportedFunctionError: return "unsupported function";
    case Apm::kNullPointerError: return "null pointer";
    case Apm::kBadParameterError: return "bad parameter";
    case Apm::kBadSampleRateError: return "bad sample rate";
    case Apm::kBadDataLengthError: return "bad data length";
    case Apm::kBadNumberChannelsError: return "bad number of channels";
    case Apm::kFileError: return "file error";
    case Apm::kStreamParameterNotSetError: return "stream parameter not set";
    case Apm::kNotEnabledError: return "not enabled";
    // A code missing from this list can still be identified, because library_error() prints the
    // number next to the name.
    default: return "unknown error";
  }
}

// "WebRTC audio processing: {what} ({the code's name} {code})".
std::string library_error(std::string_view what, int code) {
  return fmt::format("WebRTC audio processing: {} ({} {})", what, error_name(code), code);
}

// The first failing code of a sequence of library calls, or kNoError.
int first_error(std::initializer_list<int> codes) {
  // The calls in the braced list have all run, left to right, before this loop starts; a failure
  // does not stop the later ones. For {kNoError, kBadParameterError, kNotEnabledError} the answer
  // is kBadParameterError.
  for (const int code : codes) {
    if (code != webrtc::AudioProcessing::kNoError) return code;
  }
  return webrtc::AudioProcessing::kNoError;
}

}  // namespace

std::expected<EchoCanceller, std::string> EchoCanceller::create(bool agc) {
  webrtc::Config config;
  // Set() takes ownership of the raw pointer. Both options must be in the config before Create()
  // receives it.
  config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
  config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
  std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create(config));
  if (!apm) return std::unexpected(std::string("WebRTC audio processing: could not be created"));
  webrtc::ProcessingConfig processing;
  // Input, output and both reverse streams get the format the process calls pass later, so those
  // calls bring no format change.
  for (auto& stream : processing.streams) stream = mono();
  if (const int code = apm->Initialize(processing); code != webrtc::AudioProcessing::kNoError) {
    return std::unexpected(library_error("48 kHz mono refused", code));
  }
  auto* aec = apm->echo_cancellation();
  // Metrics must be on for erle_estimate() to get an answer. Enable() comes last, after the
  // options are set.
  if (const int code = first_error({aec->enable_drift_compensation(false),
                                    aec->set_suppression_level(webrtc::EchoCancellation::kHighSuppression),
                                    aec->enable_metrics(true), aec->enable_delay_logging(true), aec->Enable(true)});
      code != webrtc::AudioProcessing::kNoError) {
    return std::unexpected(library_error("echo cancellation could not be configured", code));
  }
  // Chooses the mode only; set_agc() decides whether it runs. The digital mode needs no analog
  // microphone level reported with each block.
  if (const int code = apm->gain_control()->set_mode(webrtc::GainControl::kAdaptiveDigital);
      code != webrtc::AudioProcessing::kNoError) {
    return std::unexpected(library_error("gain control could not be configured", code));
  }
  EchoCanceller canceller(std::move(apm));
  TRY(canceller.set_agc(agc));
  return canceller;
}

EchoCanceller::EchoCanceller(std::unique_ptr<webrtc::AudioProcessing> apm) : apm_(std::move(apm)) {}
// Defaulted here because the header only forward-declares AudioProcessing, and destroying the
// unique_ptr needs the full type. A moved-from canceller holds null, so it may only be destroyed
// or assigned to.
EchoCanceller::EchoCanceller(EchoCanceller&&) noexcept = default;
EchoCanceller& EchoCanceller::operator=(EchoCanceller&&) noexcept = default;
EchoCanceller::~EchoCanceller() = default;

std::expected<void, std::string> EchoCanceller::set_agc(bool on) {
  if (const int code = apm_->gain_control()->Enable(on); code != webrtc::AudioProcessing::kNoError) {
    return std::unexpected(library_error("gain control could not be switched", code));
  }
  return {};
}

void EchoCanceller::analyze_far(std::span<const float> block) {
  // The library reads a full 10 ms through a bare pointer, so a block of 479 samples is skipped
  // rather than read past its end.
  if (block.size() != kBlock) return;
  const float* channels[1] = {block.data()};
  // The library also writes a reverse output; it lands here and is dropped, since the far block is
  // read-only.
  float scratch[kBlock];
  float* out[1] = {scratch};
  apm_->ProcessReverseStream(channels, mono(), mono(), out);
}

void EchoCanceller::process_near(std::span<float> block) {
  if (block.size() != kBlock) return;
  // Needed before each ProcessStream() call: with echo cancellation on, the library expects a
  // fresh delay for every block.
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

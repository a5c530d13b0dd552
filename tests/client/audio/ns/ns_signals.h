#pragma once
// Test signals and measures for the noise suppressors: speech from espeak-ng at 48 kHz, seeded noises
// (white, pink, hum, babble-like), mixing at a given SNR, and the quality measures (output SNR,
// segmental SNR, speech loss). Shared by the tests and the benchmark.

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "client/audio/ns/suppressor.h"

namespace dovrin::audio::ns_signals {

// Speech from espeak-ng at 48 kHz, scaled to an RMS of -26 dBFS over the whole clip; empty when
// espeak-ng cannot be run.
inline std::vector<float> speech(const std::string& text =
                                     "The quick brown fox jumps over the lazy dog. "
                                     "Please call me back when you hear this message.") {
  const std::string cmd = "espeak-ng -s 150 --stdout \"" + text + "\" 2>/dev/null";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (!pipe) return {};
  std::vector<std::uint8_t> wav;
  std::uint8_t buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) wav.insert(wav.end(), buf, buf + n);
  ::pclose(pipe);
  // Find the "fmt " and "data" chunks (espeak-ng writes 16-bit mono; its data size may be unset).
  auto u32 = [&](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, &wav[at], 4);
    return v;
  };
  if (wav.size() < 44 || std::memcmp(wav.data(), "RIFF", 4) != 0) return {};
  std::uint32_t rate = 22050;
  std::size_t at = 12, data = 0;
  while (at + 8 <= wav.size()) {
    const std::uint32_t size = u32(at + 4);
    if (std::memcmp(&wav[at], "fmt ", 4) == 0) rate = u32(at + 12);
    if (std::memcmp(&wav[at], "data", 4) == 0) {
      data = at + 8;
      break;
    }
    at += 8 + size;
  }
  if (data == 0) return {};
  std::vector<float> in((wav.size() - data) / 2);
  for (std::size_t k = 0; k < in.size(); ++k) {
    std::int16_t s;
    std::memcpy(&s, &wav[data + 2 * k], 2);
    in[k] = static_cast<float>(s) / 32768.0f;
  }
  std::vector<float> out(static_cast<std::size_t>(static_cast<double>(in.size()) * 48000.0 / rate) + 16);
  std::size_t done = 0;
  const soxr_error_t err = soxr_oneshot(rate, 48000, 1, in.data(), in.size(), nullptr, out.data(), out.size(), &done,
                                        nullptr, nullptr, nullptr);
  if (err) return {};
  out.resize(done);
  double power = 0;
  for (float v : out) power += double(v) * v;
  const double rms = std::sqrt(power / std::max<std::size_t>(out.size(), 1));
  const float gain = rms > 0 ? static_cast<float>(std::pow(10.0, -26.0 / 20.0) / rms) : 0.0f;
  for (float& v : out) v *= gain;
  // Whole hops, with half a second of silence before the speech.
  out.insert(out.begin(), 24000, 0.0f);
  out.resize((out.size() + kNsFrame - 1) / kNsFrame * kNsFrame, 0.0f);
  return out;
}

enum class Noise { White, Pink, Hum, Babble };

inline const char* noise_name(Noise n) {
  switch (n) {
    case Noise::White: return "white";
    case Noise::Pink: return "pink";
    case Noise::Hum: return "hum";
    case Noise::Babble: return "babble";
  }
  return "?";
}

// `count` samples of seeded noise with unit RMS.
inline std::vector<float> noise(Noise kind, std::size_t count, std::uint32_t seed = 7) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> g(0.0f, 1.0f);
  std::vector<float> out(count);
  switch (kind) {
    case Noise::White:
      for (float& v : out) v = g(rng);
      break;
    case Noise::Pink: {  // white noise through a -3 dB/octave filter bank
      float b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
      for (float& v : out) {
        const float w = g(rng);
        b0 = 0.99886f * b0 + w * 0.0555179f;
        b1 = 0.99332f * b1 + w * 0.0750759f;
        b2 = 0.96900f * b2 + w * 0.1538520f;
        b3 = 0.86650f * b3 + w * 0.3104856f;
        b4 = 0.55000f * b4 + w * 0.5329522f;
        b5 = -0.7616f * b5 - w * 0.0168980f;
        v = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362f;
        b6 = w * 0.115926f;
      }
      break;
    }
    case Noise::Hum: {  // mains hum: 50 Hz and its harmonics with a little noise
      std::uniform_real_distribution<float> phase(0.0f, 2.0f * std::numbers::pi_v<float>);
      float ph[8];
      for (float& p : ph) p = phase(rng);
      for (std::size_t k = 0; k < count; ++k) {
        const float t = static_cast<float>(k) / 48000.0f;
        float v = 0.0f;
        for (int h = 1; h <= 8; ++h) {
          v += std::sin(2.0f * std::numbers::pi_v<float> * 50.0f * h * t + ph[h - 1]) / static_cast<float>(h);
        }
        out[k] = v + 0.02f * g(rng);
      }
      break;
    }
    case Noise::Babble: {  // several speech-shaped, syllable-rate modulated noise talkers
      for (int talker = 0; talker < 6; ++talker) {
        const float f0 = 300.0f + 250.0f * static_cast<float>(talker);  // band centre
        const float r = 0.97f, w = 2.0f * std::numbers::pi_v<float> * f0 / 48000.0f;
        const float a1 = 2.0f * r * std::cos(w), a2 = -r * r;
        float y1 = 0, y2 = 0, env = 0, target = 0;
        for (std::size_t k = 0; k < count; ++k) {
          if (k % 2400 == 0) target = std::uniform_real_distribution<float>(0.0f, 1.0f)(rng) < 0.6f ? 1.0f : 0.1f;
          env += (target - env) * 0.002f;
          const float y = g(rng) + a1 * y1 + a2 * y2;
          y2 = y1;
          y1 = y;
          out[k] += env * y;
        }
      }
      break;
    }
  }
  double p = 0;
  for (float v : out) p += double(v) * v;
  const float scale = p > 0 ? static_cast<float>(1.0 / std::sqrt(p / count)) : 0.0f;
  for (float& v : out) v *= scale;
  return out;
}

inline double energy(const float* x, std::size_t n) {
  double e = 0;
  for (std::size_t k = 0; k < n; ++k) e += double(x[k]) * x[k];
  return e;
}

// clean + noise scaled so that the clean-to-noise power ratio is `snr_db`.
inline std::vector<float> mix(const std::vector<float>& clean, const std::vector<float>& unit_noise, double snr_db) {
  const double ps = energy(clean.data(), clean.size()) / clean.size();
  const float gain = static_cast<float>(std::sqrt(ps / std::pow(10.0, snr_db / 10.0)));
  std::vector<float> out(clean.size());
  for (std::size_t k = 0; k < out.size(); ++k) out[k] = clean[k] + gain * unit_noise[k];
  return out;
}

// Runs a whole signal through a suppressor frame by frame and removes its delay, so that out[k]
// lines up with in[k] (the tail is zero-filled).
inline std::vector<float> run(NoiseSuppressor& s, const std::vector<float>& in, std::vector<double>* hop_ns = nullptr) {
  const std::size_t delay = s.delay_samples();
  std::vector<float> padded = in;
  padded.resize((in.size() + delay + kNsFrame - 1) / kNsFrame * kNsFrame, 0.0f);
  std::vector<float> out(padded.size());
  for (std::size_t at = 0; at < padded.size(); at += kNsHop) {
    timespec a{}, b{};
    if (hop_ns) clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    s.process_hop(std::span<const float, kNsHop>(padded.data() + at, kNsHop),
                  std::span<float, kNsHop>(out.data() + at, kNsHop));
    if (hop_ns) {
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
      hop_ns->push_back(double(b.tv_sec - a.tv_sec) * 1e9 + double(b.tv_nsec - a.tv_nsec));
    }
  }
  return std::vector<float>(out.begin() + static_cast<std::ptrdiff_t>(delay),
                            out.begin() + static_cast<std::ptrdiff_t>(delay + in.size()));
}

// 10·log10(clean energy / error energy) over the whole signal.
inline double snr_db(const std::vector<float>& clean, const std::vector<float>& x) {
  double e = 0;
  for (std::size_t k = 0; k < clean.size(); ++k) e += double(clean[k] - x[k]) * (clean[k] - x[k]);
  return 10.0 * std::log10(energy(clean.data(), clean.size()) / std::max(e, 1e-20));
}

// Whether a 20 ms frame of the clean signal holds speech (within 40 dB of the loudest frame).
inline std::vector<bool> speech_frames(const std::vector<float>& clean) {
  const std::size_t frames = clean.size() / kNsFrame;
  std::vector<double> e(frames);
  double peak = 0;
  for (std::size_t f = 0; f < frames; ++f) peak = std::max(peak, e[f] = energy(clean.data() + f * kNsFrame, kNsFrame));
  std::vector<bool> active(frames);
  for (std::size_t f = 0; f < frames; ++f) active[f] = e[f] > peak * 1e-4;
  return active;
}

// Mean per-frame SNR over the speech frames, each clamped to [-10, 35] dB.
inline double segmental_snr_db(const std::vector<float>& clean, const std::vector<float>& x) {
  const auto active = speech_frames(clean);
  double sum = 0;
  int n = 0;
  for (std::size_t f = 0; f < active.size(); ++f) {
    if (!active[f]) continue;
    double s = 0, e = 0;
    for (std::size_t k = f * kNsFrame; k < (f + 1) * kNsFrame; ++k) {
      s += double(clean[k]) * clean[k];
      e += double(clean[k] - x[k]) * (clean[k] - x[k]);
    }
    sum += std::clamp(10.0 * std::log10(s / std::max(e, 1e-20)), -10.0, 35.0);
    ++n;
  }
  return n ? sum / n : 0.0;
}

// Energy lost in the speech frames when the clean speech alone goes through, in dB (0: nothing lost).
inline double speech_loss_db(const std::vector<float>& clean, const std::vector<float>& processed) {
  const auto active = speech_frames(clean);
  double a = 0, b = 0;
  for (std::size_t f = 0; f < active.size(); ++f) {
    if (!active[f]) continue;
    a += energy(clean.data() + f * kNsFrame, kNsFrame);
    b += energy(processed.data() + f * kNsFrame, kNsFrame);
  }
  return 10.0 * std::log10(a / std::max(b, 1e-20));
}

}  // namespace dovrin::audio::ns_signals

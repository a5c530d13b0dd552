#pragma once
// Mono WAV files for the probe: written as 48 kHz 32-bit float, read as mono float or 16-bit PCM.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace dovrin::voiceprobe {

// Writes `samples` as a mono 32-bit float WAV at `rate`.
std::expected<void, std::string> write_wav(const std::filesystem::path& path, const std::vector<float>& samples,
                                           std::uint32_t rate);

// Reads a mono WAV (32-bit float or 16-bit PCM); the samples and the rate.
struct Wav {
  std::vector<float> samples;
  std::uint32_t rate = 0;
};
std::expected<Wav, std::string> read_wav(const std::filesystem::path& path);

}  // namespace dovrin::voiceprobe

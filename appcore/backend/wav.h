#pragma once
// Writing a mono 48 kHz clip as a WAV file of 32-bit IEEE float samples (the plain 16-byte format
// chunk, then a "fact" chunk as float files carry, then the data).

#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace dovrin::appcore::backend {

inline constexpr std::uint32_t kWavRate = 48'000;

// Creates or replaces `path` with `samples`, private to the user (0600); the system's error text on
// failure.
std::expected<void, std::string> write_wav(const std::filesystem::path& path, std::span<const float> samples);

}  // namespace dovrin::appcore::backend

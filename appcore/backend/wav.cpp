/*
 * Builds the whole header in memory with `tag`, `put16` and `put32`, then writes it and the
 * samples to a private file. The length is checked before the file is created, so a clip that is
 * too long leaves an existing file untouched.
 */
#include "appcore/backend/wav.h"

#include "appcore/backend/private_file.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

namespace dovrin::appcore::backend {

namespace {

// The samples are written straight from memory, so the machine's byte order ends up in the file.
static_assert(std::endian::native == std::endian::little, "WAV files are little-endian");

// Lowest byte first: 48000 is 0xBB80 and becomes 80 BB 00 00.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
// The array holds four letters and the closing zero, which is left out; a tag of another length
// does not compile.
void tag(std::vector<std::uint8_t>& out, const char (&t)[5]) { out.insert(out.end(), t, t + 4); }

std::string last_error() { return std::error_code(errno, std::system_category()).message(); }

}  // namespace

std::expected<void, std::string> write_wav(const std::filesystem::path& path, std::span<const float> samples) {
  const std::uint64_t data_bytes = samples.size() * sizeof(float);
  // The header adds 48 bytes to the RIFF size below, so the margin of 64 keeps that sum within 32
  // bits.
  if (data_bytes > 0xFFFF'FFFFull - 64) return std::unexpected(std::string("clip too long for a WAV file"));
  const auto data = static_cast<std::uint32_t>(data_bytes);

  std::vector<std::uint8_t> header;
  tag(header, "RIFF");
  // Counts everything after this field: 4 for "WAVE", 24 for the format chunk, 12 for "fact", and
  // 8 plus the data. One second of sound has 192000 data bytes and gives 192048.
  put32(header, 4 + (8 + 16) + (8 + 4) + (8 + data));
  tag(header, "WAVE");
  tag(header, "fmt ");
  put32(header, 16);
  put16(header, 3);  // IEEE float
  put16(header, 1);  // mono
  put32(header, kWavRate);
  put32(header, kWavRate * sizeof(float));
  put16(header, sizeof(float));
  put16(header, 32);
  tag(header, "fact");
  put32(header, 4);
  put32(header, static_cast<std::uint32_t>(samples.size()));
  tag(header, "data");
  put32(header, data);

  auto opened = create_private_file(path);
  if (!opened) return std::unexpected(opened.error().message());
  FilePtr file = std::move(*opened);
  if (std::fwrite(header.data(), 1, header.size(), file.get()) != header.size() ||
      std::fwrite(samples.data(), sizeof(float), samples.size(), file.get()) != samples.size()) {
    return std::unexpected(last_error());
  }
  // The last buffered bytes may be written only here, so the result of the close counts as part of
  // the write.
  if (std::fclose(file.release()) != 0) return std::unexpected(last_error());
  return {};
}

}  // namespace dovrin::appcore::backend

/*
 * Converts between mono float samples and WAV files held whole in memory. Writing builds the
 * header and samples in one string and saves it in one go; reading loads the file, then walks its
 * chunks until the data chunk, using the format chunk met on the way. Small helpers handle the
 * little-endian integers, and failures come back as text rather than exceptions.
 */
#include "tools/voiceprobe/wav.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace dovrin::voiceprobe {
namespace {

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void put_u16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8));
}
// Callers must make sure four bytes exist at `at`. The cast to an unsigned byte stops a char such
// as 0x80 from sign-extending over the higher bits.
std::uint32_t get_u32(const std::string& in, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(in[at + i]);
  return v;
}
std::uint16_t get_u16(const std::string& in, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(in[at]) | (static_cast<std::uint8_t>(in[at + 1]) << 8));
}

}  // namespace

std::expected<void, std::string> write_wav(const std::filesystem::path& path, const std::vector<float>& samples,
                                           std::uint32_t rate) {
  const auto data_len = static_cast<std::uint32_t>(samples.size() * 4);
  std::string out = "RIFF";
  // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the format chunk and 8
  // for the data header make 36. For 48,000 samples that is 192,000 + 36 = 192,036.
  put_u32(out, 36 + data_len);
  out += "WAVEfmt ";
  put_u32(out, 16);
  put_u16(out, 3);  // IEEE float
  put_u16(out, 1);
  put_u32(out, rate);
  put_u32(out, rate * 4);
  put_u16(out, 4);
  put_u16(out, 32);
  out += "data";
  put_u32(out, data_len);
  const auto header = out.size();
  out.resize(header + data_len);
  std::memcpy(out.data() + header, samples.data(), data_len);
  std::ofstream file(path, std::ios::binary);
  if (!file.write(out.data(), static_cast<std::streamsize>(out.size()))) {
    return std::unexpected("cannot write " + path.string());
  }
  return {};
}

std::expected<Wav, std::string> read_wav(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::unexpected("cannot open " + path.string());
  const std::string in((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (in.size() < 12 || in.compare(0, 4, "RIFF") != 0 || in.compare(8, 4, "WAVE") != 0) {
    return std::unexpected(path.string() + ": not a WAV file");
  }
  std::uint16_t format = 0, channels = 0, bits = 0;
  Wav wav;
  for (std::size_t at = 12; at + 8 <= in.size();) {
    const std::string id = in.substr(at, 4);
    const std::uint32_t len = get_u32(in, at + 4);
    const std::size_t body = at + 8;
    // This check keeps the reads below inside the buffer.
    if (body + len > in.size()) return std::unexpected(path.string() + ": truncated chunk " + id);
    if (id == "fmt " && len >= 16) {
      format = get_u16(in, body);
      channels = get_u16(in, body + 2);
      wav.rate = get_u32(in, body + 4);
      bits = get_u16(in, body + 14);
    } else if (id == "data") {
      // Channels are still 0 if no format chunk came first, so such a file is also refused here.
      if (channels != 1) return std::unexpected(path.string() + ": not mono");
      if (format == 3 && bits == 32) {
        // Rounding down drops a trailing partial sample.
        wav.samples.resize(len / 4);
        std::memcpy(wav.samples.data(), in.data() + body, wav.samples.size() * 4);
      } else if (format == 1 && bits == 16) {
        wav.samples.resize(len / 2);
        for (std::size_t i = 0; i < wav.samples.size(); ++i) {
          // Maps -32768 to -1.0 and 32767 to just under 1.0.
          wav.samples[i] = static_cast<float>(static_cast<std::int16_t>(get_u16(in, body + 2 * i))) / 32768.0f;
        }
      } else {
        return std::unexpected(path.string() + ": expected 32-bit float or 16-bit samples");
      }
      return wav;
    }
    // Chunks are padded to even length: a 5-byte body starting at 20 puts the next chunk at 26.
    at = body + len + (len & 1);
  }
  return std::unexpected(path.string() + ": no data chunk");
}

}  // namespace dovrin::voiceprobe

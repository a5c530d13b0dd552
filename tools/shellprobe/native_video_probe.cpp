/*
 * Shows how the native video readers take layout messages from standard input and an avcC record
 * from the command line. What a reader refuses is printed as ERR with status 0; status 2 is kept
 * for an argument that is not hexadecimal.
 */
#include "tools/shellprobe/native_video_probe.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "desktop/native_video/records/avcc.h"
#include "desktop/native_video/records/layout.h"
#include "proto/percent.h"

namespace dovrin::shellprobe {
namespace {

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

}  // namespace

int probe_layout() {
  std::string line;
  while (std::getline(std::cin, line)) {
    auto layout = desktop::native_video::decode_layout(line);
    if (layout)
      std::printf("OK %s\n", desktop::native_video::layout_json(*layout).c_str());
    else
      std::printf("ERR %s\n", layout.error().text().c_str());
  }
  return 0;
}

int probe_avcc(std::span<const std::string_view> args) {
  // The even length is what lets the loop below read digit i + 1 without passing the end. An empty
  // argument passes and reaches the reader as zero bytes.
  if (args.size() != 1 || args[0].size() % 2 != 0) {
    std::fputs("usage: shellprobe avcc HEX\n", stderr);
    return 2;
  }
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < args[0].size(); i += 2) {
    const int hi = proto::hex_digit_value(args[0][i]), lo = proto::hex_digit_value(args[0][i + 1]);
    if (hi < 0 || lo < 0) {
      std::fputs("usage: shellprobe avcc HEX\n", stderr);
      return 2;
    }
    // The first digit is the high half: "af" gives 10 * 16 + 15 = 175.
    bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  auto sets = desktop::native_video::read_avcc(bytes);
  if (sets)
    std::printf("OK sps=%s pps=%s\n", hex(sets->sps).c_str(), hex(sets->pps).c_str());
  else
    std::printf("ERR %s\n", sets.error().c_str());
  return 0;
}

}  // namespace dovrin::shellprobe

// videoprobe: the video transport from the command line.
//
//   videoprobe sender --rate B/S    JSON lines: push, poll, resend, stats
//   videoprobe reassembler          JSON lines: push, datagram, poll, stats
//   videoprobe ltr                  JSON lines: accepted, acked, encoder_key, request_refresh, take
//   videoprobe avcc SPS_HEX PPS_HEX the decoder configuration record in hex, or "ERR refused"
//
// One answer line per line read; a line that cannot be read is answered {"error":"<why>"}.

#include <charconv>
#include <iostream>
#include <string>
#include <string_view>

#include "tools/videoprobe/probe_lines.h"

namespace {

int usage() {
  std::cerr << "usage: videoprobe sender --rate B/S\n"
               "       videoprobe reassembler\n"
               "       videoprobe ltr\n"
               "       videoprobe avcc SPS_HEX PPS_HEX\n";
  return 2;
}

template <typename Probe>
int serve(Probe& probe) {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    std::cout << probe.answer(line) << "\n" << std::flush;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace dovrin::videoprobe;
  if (argc < 2) return usage();
  const std::string_view mode = argv[1];
  if (mode == "sender") {
    if (argc != 4 || std::string_view(argv[2]) != "--rate") return usage();
    const std::string_view text = argv[3];
    double rate = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), rate);
    if (ec != std::errc() || end != text.data() + text.size() || !(rate > 0)) return usage();
    SenderProbe probe(rate);
    return serve(probe);
  }
  if (mode == "reassembler" && argc == 2) {
    ReassemblerProbe probe;
    return serve(probe);
  }
  if (mode == "ltr" && argc == 2) {
    LtrProbe probe;
    return serve(probe);
  }
  if (mode == "avcc" && argc == 4) {
    const auto line = avcc_line(argv[2], argv[3]);
    if (!line) return usage();
    std::cout << *line << "\n";
    return 0;
  }
  return usage();
}

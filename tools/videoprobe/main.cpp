// videoprobe: the video transport from the command line.
//
//   videoprobe sender --rate B/S    JSON lines: push, poll, resend, stats
//   videoprobe reassembler          JSON lines: push, datagram, poll, stats
//   videoprobe ltr                  JSON lines: accepted, acked, encoder_key, request_refresh, take
//   videoprobe avcc SPS_HEX PPS_HEX the decoder configuration record in hex, or "ERR refused"
//   videoprobe capture-size W H     the capture size of a W × H screen, "WxH"
//   videoprobe encode --size WxH --fps F --bitrate B [--ltr] [--frames N] [--drop A-B] [--refresh-at N]
//                                   the synthetic camera through the H.264 encoder, one line a frame
//   videoprobe cameras [--synthetic] one line per camera with its formats (V4L2, or the synthetic cameras)
//   videoprobe choose-format --quality sd|hd   format lines in, the choice (or "none") out
//
// One answer line per line read; a line that cannot be read is answered {"error":"<why>"}.

#include <charconv>
#include <iostream>
#include <string>
#include <string_view>

#include "client/video/camera/synthetic_cameras.h"
#include "client/video/camera/v4l2/v4l2_cameras.h"
#include "tools/args/number.h"
#include "tools/videoprobe/camera_lines.h"
#include "tools/videoprobe/encode_run.h"
#include "tools/videoprobe/probe_lines.h"

namespace {

int usage() {
  std::cerr << "usage: videoprobe sender --rate B/S\n"
               "       videoprobe reassembler\n"
               "       videoprobe ltr\n"
               "       videoprobe avcc SPS_HEX PPS_HEX\n"
               "       videoprobe capture-size W H\n"
               "       videoprobe encode --size WxH --fps F --bitrate B [--ltr] [--frames N] [--drop A-B] "
               "[--refresh-at N]\n"
               "       videoprobe cameras [--synthetic]\n"
               "       videoprobe choose-format --quality sd|hd\n";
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

// Reads "A<sep>B" as two numbers.
template <typename T>
bool parse_pair(std::string_view text, char sep, T& a, T& b) {
  const auto at = text.find(sep);
  return at != std::string_view::npos && dovrin::tools::parse_number(text.substr(0, at), a) &&
         dovrin::tools::parse_number(text.substr(at + 1), b);
}

int encode(int argc, char** argv) {
  using dovrin::tools::parse_number;
  dovrin::videoprobe::EncodeRun run;
  bool size = false, fps = false, bitrate = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--ltr") {
      run.ltr = true;
      continue;
    }
    if (i + 1 >= argc) return usage();
    const std::string_view value = argv[++i];
    bool ok = false;
    if (arg == "--size") {
      ok = size = parse_pair(value, 'x', run.width, run.height) && run.width >= 2 && run.height >= 2 &&
                  run.width % 2 == 0 && run.height % 2 == 0;
    } else if (arg == "--fps") {
      ok = fps = parse_number(value, run.fps) && run.fps > 0 && run.fps <= 240;
    } else if (arg == "--bitrate") {
      ok = bitrate = parse_number(value, run.bitrate) && run.bitrate > 0;
    } else if (arg == "--frames") {
      ok = parse_number(value, run.frames) && run.frames > 0;
    } else if (arg == "--drop") {
      int a = 0, b = 0;
      ok = parse_pair(value, '-', a, b) && a >= 0 && b >= a;
      run.drop = {a, b};
    } else if (arg == "--refresh-at") {
      int n = 0;
      ok = parse_number(value, n) && n >= 0;
      run.refresh_at = n;
    }
    if (!ok) return usage();
  }
  if (!size || !fps || !bitrate) return usage();
  const auto lines = dovrin::videoprobe::run_encode(run);
  if (!lines) {
    std::cerr << "videoprobe: " << lines.error() << "\n";
    return 1;
  }
  for (const auto& line : *lines) std::cout << dovrin::videoprobe::encode_line(line) << "\n";
  return 0;
}

// `sender --rate BYTES_PER_S`: the paced sender, driven line by line.
int sender(int argc, char** argv) {
  if (argc != 4 || std::string_view(argv[2]) != "--rate") return usage();
  const std::string_view text = argv[3];
  double rate = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), rate);
  if (ec != std::errc() || end != text.data() + text.size() || !(rate > 0)) return usage();
  dovrin::videoprobe::SenderProbe probe(rate);
  return serve(probe);
}

int capture_size(std::string_view width, std::string_view height) {
  std::uint32_t w = 0, h = 0;
  if (!dovrin::tools::parse_number(width, w) || !dovrin::tools::parse_number(height, h)) return usage();
  std::cout << dovrin::videoprobe::capture_size_line(w, h) << "\n";
  return 0;
}

// The cameras of this machine, or of the synthetic backend.
int cameras(bool synthetic) {
  std::shared_ptr<dovrin::video::camera::CameraBackend> backend;
  if (synthetic) {
    backend = std::make_shared<dovrin::video::camera::SyntheticCameras>(
        std::make_shared<dovrin::video::camera::SyntheticControl>());
  } else {
    backend = dovrin::video::camera::v4l2_cameras();
  }
  for (const auto& line : dovrin::videoprobe::camera_lines(*backend)) std::cout << line << "\n";
  return 0;
}

// The format a camera of the given quality chooses among the format lines on standard input.
int choose_format(std::string_view quality) {
  if (quality != "sd" && quality != "hd") return usage();
  std::vector<dovrin::video::FormatInfo> formats;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    auto format = dovrin::videoprobe::read_format_line(line);
    if (!format) {
      std::cerr << "videoprobe: " << format.error() << "\n";
      return 1;
    }
    formats.push_back(std::move(*format));
  }
  std::cout << dovrin::videoprobe::choose_format_line(
                   formats, quality == "hd" ? dovrin::proto::control::Quality::Hd : dovrin::proto::control::Quality::Sd)
            << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace dovrin::videoprobe;
  if (argc < 2) return usage();
  const std::string_view mode = argv[1];
  if (mode == "sender") return sender(argc, argv);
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
  if (mode == "capture-size" && argc == 4) return capture_size(argv[2], argv[3]);
  if (mode == "encode") return encode(argc, argv);
  if (mode == "cameras" && (argc == 2 || (argc == 3 && std::string_view(argv[2]) == "--synthetic"))) {
    return cameras(argc == 3);
  }
  if (mode == "choose-format" && argc == 4 && std::string_view(argv[2]) == "--quality") return choose_format(argv[3]);
  return usage();
}

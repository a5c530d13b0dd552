// shellprobe: answers what the desktop shell would make of its inputs, one JSON line each.
//
//   shellprobe args ARG...                          the parsed command line (the ignored options named on
//                                                   standard error, as the program names them)
//   shellprobe levels PRE POST FRAME TX [USER:DB]...
//                                                   the Levels JSON the core loop would ring for these
//                                                   readings (decimals, nan, inf or -inf; TX true or false)
//   shellprobe link                                 each line (with protocheck text's escapes) through the
//                                                   link check: OK or ERR and the failure; opens nothing
//   shellprobe upload-header                        each line, the header value's bytes in hexadecimal, as
//   shellprobe photo-header                         the upload's name or type, or the photo's type: the
//                                                   value as a JSON string
//   shellprobe update-verify KEY_B64 ARCHIVE SIGFILE VERSION
//                                                   OK, or ERR and why the release would be refused
//   shellprobe version-newer A B                    true, false, or ERR and why a version is not one
//   shellprobe can-install EXE                      true when EXE is an installed copy the updater may
//                                                   replace (R/versions/<V>/bin/dovrin, R/current -> V)
//   shellprobe frame-message USER TS KEY STREAM AVCC DATA
//                                                   the video frame message a page would receive, in
//                                                   lower-case hexadecimal (KEY and STREAM 0 or 1, STREAM 1
//                                                   a camera; AVCC and DATA hexadecimal, "-" for none)
//   shellprobe tray-icon idle|call|muted            the menu-bar icon's alpha values (36 lines of 36), then
//                                                   "sum N"
//   shellprobe ptt-key                              each line as a push-to-talk key combination: OK, or ERR
//                                                   and the text the settings would show
//   shellprobe file-path                            each line as a raw chat-file scheme path: ID N or 404
//   shellprobe avatar-path                          each line as a raw avatar scheme path: PERSON N KEY K
//                                                   or 404
//   shellprobe layout                               each line as a native video layout: OK and the layout
//                                                   written compactly, or ERR and the reader's complaint
//   shellprobe avcc HEX                             OK sps=<hex> pps=<hex>, or ERR bad avcC
//
// Usage errors exit with status 2.

#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/files/upload_header.h"
#include "desktop/links/links.h"
#include "desktop/main/args.h"
#include "desktop/main/core_loop.h"
#include "desktop/video/frame_message.h"
#include "desktop/view/levels.h"
#include "proto/json.h"
#include "proto/percent.h"
#include "tools/protocheck/text_commands.h"
#include "tools/shellprobe/files_probe.h"
#include "tools/shellprobe/menu_probe.h"
#include "tools/shellprobe/native_video_probe.h"
#include "tools/shellprobe/update_probe.h"

namespace {

int usage() {
  std::fputs(
      "usage: shellprobe args ARG... | levels PRE POST FRAME TX [USER:DB]... | link | upload-header | photo-header |\n"
      "       update-verify KEY_B64 ARCHIVE SIGFILE VERSION | version-newer A B | can-install EXE |\n"
      "       frame-message USER TS KEY STREAM AVCC DATA | tray-icon idle|call|muted | ptt-key |\n"
      "       file-path | avatar-path | layout | avcc HEX\n",
      stderr);
  return 2;
}

// Each line through the link check, with a stand-in opener that opens nothing.
int probe_links() {
  std::string line;
  int status = 0;
  while (std::getline(std::cin, line)) {
    auto url = dovrin::tools::protocheck::unescape_line(line);
    if (!url) {
      std::printf("BAD %s\n", url.error().c_str());
      status = 1;
      continue;
    }
    auto opened =
        dovrin::desktop::links::open(*url, [](const std::string&) -> std::expected<void, std::string> { return {}; });
    if (opened)
      std::printf("OK\n");
    else
      std::printf("ERR %s\n", opened.error().c_str());
  }
  return status;
}

// Hexadecimal text as bytes; none when it is not an even number of hexadecimal digits.
std::optional<std::string> from_hex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = dovrin::proto::hex_digit_value(text[i]), lo = dovrin::proto::hex_digit_value(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(hi * 16 + lo));
  }
  return bytes;
}

// Each line's hexadecimal bytes as a header value, read as the upload or the photo reads it.
int probe_headers(bool photo) {
  std::string line;
  int status = 0;
  while (std::getline(std::cin, line)) {
    const auto bytes = from_hex(line);
    if (!bytes) {
      std::printf("BAD not hexadecimal\n");
      status = 1;
      continue;
    }
    const std::string value =
        photo ? dovrin::desktop::files::photo_header(*bytes) : dovrin::desktop::files::upload_header(*bytes);
    std::string out;
    dovrin::proto::json::write_string(out, value);
    std::printf("%s\n", out.c_str());
  }
  return status;
}

int probe_args(std::vector<std::string_view> args) {
  const dovrin::desktop::Args parsed = dovrin::desktop::parse_args(args);
  std::fputs(dovrin::desktop::unknown_options_notice(args).c_str(), stderr);
  std::printf("%s\n", dovrin::desktop::args_json(parsed).c_str());
  return 0;
}

// A level: a decimal, "nan", "inf" or "-inf", the whole text.
std::optional<float> read_level(std::string_view text) {
  float value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

int probe_levels(const std::vector<std::string_view>& args) {
  if (args.size() < 4) return usage();
  const auto pre = read_level(args[0]), post = read_level(args[1]), frame = read_level(args[2]);
  if (!pre || !post || !frame || (args[3] != "true" && args[3] != "false")) return usage();
  std::vector<std::pair<std::uint32_t, float>> speakers;
  for (std::size_t i = 4; i < args.size(); ++i) {
    const std::size_t colon = args[i].find(':');
    if (colon == std::string_view::npos) return usage();
    const auto id = dovrin::desktop::parse_u32(args[i].substr(0, colon));
    const auto db = read_level(args[i].substr(colon + 1));
    if (!id || !db) return usage();
    speakers.emplace_back(*id, *db);
  }
  const dovrin::desktop::InputLevels input{*pre, *post, *frame, args[3] == "true"};
  std::string out;
  dovrin::desktop::rounded_levels<dovrin::view::Levels>(input, speakers).serialize(out);
  std::printf("%s\n", out.c_str());
  return 0;
}

// The frame message for USER TS KEY STREAM AVCC DATA.
int probe_frame_message(const std::vector<std::string_view>& args) {
  if (args.size() != 6) return usage();
  const auto user = dovrin::desktop::parse_u32(args[0]);
  const auto ts = dovrin::desktop::parse_u32(args[1]);
  const auto bit = [](std::string_view text) -> std::optional<bool> {
    if (text == "0" || text == "1") return text == "1";
    return std::nullopt;
  };
  const auto key = bit(args[2]), camera = bit(args[3]);
  const auto avcc = args[4] == "-" ? std::optional<std::string>() : from_hex(args[4]);
  const auto data = args[5] == "-" ? std::optional<std::string>(std::string()) : from_hex(args[5]);
  if (!user || !ts || !key || !camera || (args[4] != "-" && !avcc) || !data) return usage();
  namespace video = dovrin::desktop::video;
  const auto as_bytes = [](const std::string& s) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  video::FrameFields fields{
      .user = *user,
      .timestamp = *ts,
      .key = *key,
      .stream = *camera ? dovrin::proto::control::Stream::Camera : dovrin::proto::control::Stream::Screen,
      .description = std::nullopt,
      .data = as_bytes(*data)};
  if (avcc) fields.description = as_bytes(*avcc);
  std::string out;
  for (std::uint8_t b : video::frame_message(fields)) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  std::printf("%s\n", out.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string_view command = argv[1];
  std::vector<std::string_view> rest(argv + 2, argv + argc);
  if (command == "args") return probe_args(std::move(rest));
  if (command == "levels") return probe_levels(rest);
  if (command == "link" && rest.empty()) return probe_links();
  if (command == "upload-header" && rest.empty()) return probe_headers(false);
  if (command == "photo-header" && rest.empty()) return probe_headers(true);
  if (command == "update-verify") return dovrin::shellprobe::probe_update_verify(rest);
  if (command == "version-newer") return dovrin::shellprobe::probe_version_newer(rest);
  if (command == "can-install") return dovrin::shellprobe::probe_can_install(rest);
  if (command == "frame-message") return probe_frame_message(rest);
  if (command == "tray-icon") return dovrin::shellprobe::probe_tray_icon(rest);
  if (command == "ptt-key" && rest.empty()) return dovrin::shellprobe::probe_ptt_key();
  if (command == "file-path" && rest.empty()) return dovrin::shellprobe::probe_file_path();
  if (command == "avatar-path" && rest.empty()) return dovrin::shellprobe::probe_avatar_path();
  if (command == "layout" && rest.empty()) return dovrin::shellprobe::probe_layout();
  if (command == "avcc") return dovrin::shellprobe::probe_avcc(rest);
  return usage();
}

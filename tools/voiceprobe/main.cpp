// voiceprobe: one voice session from the command line, for checks from outside and benchmarks.
//
//   voiceprobe --server HOST:PORT --name N [--token T] [--channel ID] [--audio pulse|fake] [--input DEV]
//              [--output DEV] [--aec] [--ns off|light|strong|strong:DB] [--vad DB] [--muted] [--ptt-closed]
//              [--fake-input tone:HZ|silence|F.wav] [--fake-output F.wav] [--levels MS] [--duration S]
//              [--synthetic-video camera:sd|camera:hd|screen:FPS] [--video-frames N] [--share main|pick]
//              [--fps N] [--decode] [--camera ID|synthetic] [--quality sd|hd]
//
// Standard output: one JSON object a line, {"t_ms":N,"event":E,...}: "started" or "start_failed" (exit 1),
// every session event by its variant name, "levels" every MS, "video_sent" for every synthetic video frame
// handed to the session, "share_started", "share_failed" or "share_ended" for a real screen share (see
// share_probe.h), "camera_started", "camera_failed" or "camera_ended" for a real camera (see
// camera_probe.h), "disconnected", and "stopped" last. With --decode, "VideoFrame" lines add "decoded",
// "width" and "height". "VideoReport" lines carry the own camera sender's frames and frames_dropped and
// each watched camera's delivered and discarded frames. --video-frames stops the synthetic video after N
// frames while the session stays up.
// Standard input: {"cmd":"<command>",...} lines, answered with "sent", "not_sent" or "bad_command".
// Bad arguments: usage on standard error, exit 2.

#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "client/audio/voice/encoder.h"
#include "client/session/voice_session.h"
#include "runtime/channel.h"
#include "runtime/log.h"
#include "runtime/thread.h"
#include "tools/args/number.h"
#include "tools/voiceprobe/camera_probe.h"
#include "tools/voiceprobe/fake_audio.h"
#include "tools/voiceprobe/frame_check.h"
#include "tools/voiceprobe/probe_json.h"
#include "tools/voiceprobe/share_probe.h"
#include "tools/voiceprobe/synthetic_video.h"
#include "tools/voiceprobe/wav.h"

namespace {

using namespace dovrin;
using namespace std::chrono_literals;

constexpr std::string_view kUsage =
    "usage: voiceprobe --server HOST:PORT --name N [--token T] [--channel ID] [--audio pulse|fake]\n"
    "                  [--input DEV] [--output DEV] [--aec] [--ns off|light|strong|strong:DB] [--vad DB]\n"
    "                  [--muted] [--ptt-closed] [--fake-input tone:HZ|silence|F.wav] [--fake-output F.wav]\n"
    "                  [--levels MS] [--duration S] [--synthetic-video camera:sd|camera:hd|screen:FPS]\n"
    "                  [--video-frames N] [--share main|pick] [--fps N] [--decode] [--camera ID|synthetic] [--quality "
    "sd|hd]\n";

int usage() {
  std::cerr << kUsage;
  return 2;
}

using tools::parse_number;

struct Options {
  std::string server;
  std::string name;
  std::string token;
  std::optional<std::uint32_t> channel;
  bool fake = false;
  std::optional<std::string> input, output;
  bool aec = false;
  audio::NsMode ns = audio::NsMode::off();
  std::optional<float> vad;
  bool muted = false;
  bool ptt_closed = false;
  std::string fake_input = "silence";
  std::optional<std::string> fake_output;
  std::optional<std::uint32_t> levels_ms;
  std::optional<double> duration_s;
  std::optional<voiceprobe::SyntheticVideo> video;
  std::optional<std::uint32_t> video_frames;
  std::optional<std::string> share;
  std::uint32_t fps = 30;
  bool decode = false;
  std::optional<std::string> camera;
  std::string quality = "sd";
};

// The flags: each sets one member.
constexpr std::array<std::pair<std::string_view, bool Options::*>, 4> kFlags{{
    {"--aec", &Options::aec},
    {"--muted", &Options::muted},
    {"--ptt-closed", &Options::ptt_closed},
    {"--decode", &Options::decode},
}};

// Sets the flag `a` names; false when `a` names no flag.
bool set_flag(std::string_view a, Options& o) {
  for (const auto& [name, member] : kFlags) {
    if (a == name) {
      o.*member = true;
      return true;
    }
  }
  return false;
}

// Sets the option `a` to `v`; false for an unknown option or a value it refuses.
bool set_option(std::string_view a, std::string_view v, Options& o) {
  if (a == "--server") {
    o.server = v;
  } else if (a == "--name") {
    o.name = v;
  } else if (a == "--token") {
    o.token = v;
  } else if (a == "--channel") {
    std::uint32_t c = 0;
    if (!parse_number(v, c)) return false;
    o.channel = c;
  } else if (a == "--audio") {
    if (v != "pulse" && v != "fake") return false;
    o.fake = v == "fake";
  } else if (a == "--input") {
    o.input = std::string(v);
  } else if (a == "--output") {
    o.output = std::string(v);
  } else if (a == "--ns") {
    auto mode = audio::NsMode::parse(v);
    if (!mode) return false;
    o.ns = *mode;
  } else if (a == "--vad") {
    float db = 0.0f;
    if (!parse_number(v, db)) return false;
    o.vad = db;
  } else if (a == "--fake-input") {
    o.fake_input = v;
  } else if (a == "--fake-output") {
    o.fake_output = std::string(v);
  } else if (a == "--levels") {
    std::uint32_t ms = 0;
    if (!parse_number(v, ms) || ms == 0) return false;
    o.levels_ms = ms;
  } else if (a == "--synthetic-video") {
    o.video = voiceprobe::SyntheticVideo::parse(v);
    if (!o.video) return false;
  } else if (a == "--video-frames") {
    std::uint32_t n = 0;
    if (!parse_number(v, n) || n == 0) return false;
    o.video_frames = n;
  } else if (a == "--share") {
    if (v != "main" && v != "pick") return false;
    o.share = std::string(v);
  } else if (a == "--camera") {
    o.camera = std::string(v);
  } else if (a == "--quality") {
    if (v != "sd" && v != "hd") return false;
    o.quality = std::string(v);
  } else if (a == "--fps") {
    if (!parse_number(v, o.fps) || o.fps == 0 || o.fps > 240) return false;
  } else if (a == "--duration") {
    double s = 0.0;
    if (!parse_number(v, s) || s < 0.0) return false;
    o.duration_s = s;
  } else {
    return false;
  }
  return true;
}

std::optional<Options> parse_args(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (set_flag(a, o)) continue;
    if (i + 1 >= argc || !set_option(a, argv[++i], o)) return std::nullopt;
  }
  if (o.server.empty() || o.name.empty() || (o.video_frames && !o.video)) return std::nullopt;
  if (o.video_frames) o.video->limit(*o.video_frames);
  return o;
}

// HOST:PORT to an address (numeric, or a name looked up once).
std::optional<net::SocketAddr> resolve(const std::string& text) {
  if (auto addr = net::SocketAddr::parse(text)) return addr;
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(text.substr(0, colon).c_str(), text.substr(colon + 1).c_str(), &hints, &found) != 0) {
    return std::nullopt;
  }
  auto addr = net::SocketAddr::from_sockaddr(found->ai_addr, found->ai_addrlen);
  ::freeaddrinfo(found);
  return addr;
}

std::optional<std::vector<float>> fake_input(const std::string& spec) {
  if (spec == "silence") return std::vector<float>{};
  if (spec.starts_with("tone:")) {
    double hz = 0.0;
    if (!parse_number(std::string_view(spec).substr(5), hz) || hz <= 0.0) return std::nullopt;
    return voiceprobe::FakeAudio::tone(hz, 48000);
  }
  auto wav = voiceprobe::read_wav(spec);
  if (!wav || wav->rate != 48000) return std::nullopt;
  return wav->samples;
}

// A float in its shortest decimal form (the writer prints doubles).
double shortest(float f) { return std::stod(fmt::format("{}", f)); }

void print(const std::string& line) {
  std::cout << line << '\n';
  std::cout.flush();
}

// The probe's output: one line each, stamped with the milliseconds since the probe started.
class Lines {
 public:
  explicit Lines(std::chrono::steady_clock::time_point start) : start_(start) {}

  std::chrono::steady_clock::time_point start() const { return start_; }
  std::uint64_t t_ms() const {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count());
  }

  // Prints {"t_ms":N,"event":event, ...members}.
  void line(std::string_view event, const std::function<void(proto::json::Writer&)>& members = {}) const {
    std::string out;
    proto::json::Writer w(out);
    voiceprobe::begin_line(w, t_ms(), event);
    if (members) members(w);
    w.end_object();
    print(out);
  }

  voiceprobe::LineFn line_fn() const {
    return [this](std::string_view event, const std::function<void(proto::json::Writer&)>& members) {
      line(event, members);
    };
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

// The session the options ask for; `wake` is rung after every queued event.
session::SessionConfig session_config(const Options& options, const net::SocketAddr& server,
                                      std::shared_ptr<const std::function<void()>> wake) {
  session::SessionConfig config;
  config.server = server;
  config.token = options.token;
  config.name = options.name;
  config.devices = audio::DeviceChoice{options.input, options.output, options.aec};
  config.join = options.channel;
  config.voice_activity = options.vad;
  config.ns = options.ns;
  config.muted = options.muted;
  config.ptt_open = !options.ptt_closed;
  config.wake = std::move(wake);
  return config;
}

void print_started(const Lines& lines, const net::control::Welcome& welcome) {
  lines.line("started", [&](proto::json::Writer& w) {
    w.key("user_id");
    w.unsigned_number(welcome.user_id);
    w.key("session_id");
    w.unsigned_number(welcome.session_id);
    w.key("server_name");
    w.string(welcome.server_name);
  });
}

void print_video_sent(const Lines& lines, const video::EncodedFrame& frame, proto::control::Stream stream) {
  lines.line("video_sent", [&](proto::json::Writer& w) {
    w.key("stream");
    w.string(proto::control::wire_name(stream));
    w.key("ts");
    w.unsigned_number(frame.ts);
    w.key("key");
    w.boolean(frame.key);
    w.key("ltr");
    w.boolean(frame.ltr);
    w.key("bytes");
    w.unsigned_number(frame.data.size());
    w.key("fnv");
    w.string(voiceprobe::fnv_hex(frame.data));
  });
}

void print_levels(const Lines& lines, const session::VoiceSession& session) {
  const auto in = session.input_level();
  lines.line("levels", [&](proto::json::Writer& w) {
    w.key("pre_db");
    w.float_number(shortest(in.pre_db));
    w.key("post_db");
    w.float_number(shortest(in.post_db));
    w.key("post_frame_db");
    w.float_number(shortest(in.post_frame_db));
    w.key("transmitting");
    w.boolean(in.transmitting);
    w.key("speakers");
    w.begin_array();
    for (const auto& [id, db] : session.speaker_levels()) {
      w.begin_array();
      w.unsigned_number(id);
      w.float_number(shortest(db));
      w.end_array();
    }
    w.end_array();
  });
}

// Standard input's lines, read on a thread of its own so that the main loop never blocks on it; `bell`
// is rung after every line.
rt::Receiver<std::string> read_standard_input(std::shared_ptr<audio::encode::Parker> bell) {
  auto [line_tx, line_rx] = rt::unbounded<std::string>();
  auto reader = rt::spawn_named("probe-stdin", [tx = std::move(line_tx), bell = std::move(bell)]() mutable {
    std::string pending;
    char buffer[4096];
    while (!tx.is_disconnected()) {
      pollfd p{STDIN_FILENO, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) return;
      pending.append(buffer, static_cast<std::size_t>(n));
      for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        if (!line.empty() && !tx.try_send(std::move(line))) return;
        bell->unpark();
      }
    }
  });
  reader.detach();
  return std::move(line_rx);
}

// A started session's run: the video it sends besides voice, the commands it answers, the events and
// levels it prints, until the deadline or the session's end.
class Run {
 public:
  Run(Options& options, session::VoiceSession& session, const Lines& lines)
      : options_(options), session_(session), lines_(lines), line_(lines.line_fn()), video_sender_(session.sender()) {
    if (options_.video && (!video_sender_ || !session_.send(options_.video->start_command()))) options_.video.reset();
    if (options_.share) share_ = voiceprobe::ShareProbe::parse(*options_.share, options_.fps);
    if (share_ && (!video_sender_ || !session_.send(share_->start_command()))) share_.reset();
    if (options_.camera) camera_ = voiceprobe::CameraProbe::parse(*options_.camera, options_.quality);
    if (camera_ && (!video_sender_ || !session_.send(camera_->start_command()))) camera_.reset();
  }

  void loop(rt::Receiver<std::string>& commands, audio::encode::Parker& bell,
            std::chrono::steady_clock::time_point deadline) {
    auto next_levels = lines_.start();
    while (std::chrono::steady_clock::now() < deadline) {
      answer(commands);
      const bool disconnected = !print_events();
      tick_video();
      if (disconnected) {
        lines_.line("disconnected");
        break;
      }
      if (options_.levels_ms && std::chrono::steady_clock::now() >= next_levels) {
        next_levels += std::chrono::milliseconds(*options_.levels_ms);
        print_levels(lines_, session_);
      }
      // Video probes tick every 10 ms; otherwise the loop waits for the bell, the next levels line or
      // the end, and looks at least every 100 ms (a session that ends closes its queue without a wake).
      auto now = std::chrono::steady_clock::now();
      auto until = now + (options_.video || share_ || camera_ ? 10ms : 100ms);
      if (options_.levels_ms) until = std::min(until, next_levels);
      until = std::min(until, deadline);
      if (until > now) bell.park(std::chrono::ceil<std::chrono::milliseconds>(until - now));
    }
  }

  // The captures go before the session they send to.
  void stop_captures() {
    if (share_) share_->stop();
    if (camera_) camera_->stop();
  }

 private:
  void answer(rt::Receiver<std::string>& commands) {
    while (auto line = commands.try_recv()) {
      auto cmd = voiceprobe::parse_command(*line);
      if (!cmd) {
        voiceprobe::text_line(line_, "bad_command", "error", cmd.error());
        continue;
      }
      const std::string name(cmd->name());
      const bool sent = session_.send(std::move(*cmd));
      voiceprobe::text_line(line_, sent ? "sent" : "not_sent", "cmd", name);
    }
  }

  // Prints the queued events; false once the session has gone.
  bool print_events() {
    for (;;) {
      auto event = session_.try_recv();
      if (!event) return event.error() != rt::RecvError::Disconnected;
      if (options_.video) options_.video->on_event(*event);
      if (share_) share_->on_event(*event, *video_sender_, line_);
      if (camera_) camera_->on_event(*event, *video_sender_, line_);
      const auto decoded = options_.decode ? frame_check_.check(*event) : std::nullopt;
      print(voiceprobe::event_line(lines_.t_ms(), *event, [&](proto::json::Writer& w) {
        if (!decoded) return;
        w.key("decoded");
        w.boolean(decoded->decoded);
        if (!decoded->decoded) return;
        w.key("width");
        w.unsigned_number(static_cast<std::uint64_t>(decoded->width));
        w.key("height");
        w.unsigned_number(static_cast<std::uint64_t>(decoded->height));
      }));
    }
  }

  void tick_video() {
    if (options_.video) {
      options_.video->tick(std::chrono::steady_clock::now(), *video_sender_,
                           [this](const video::EncodedFrame& frame, proto::control::Stream stream) {
                             print_video_sent(lines_, frame, stream);
                           });
    }
    if (share_) share_->tick(line_);
    if (camera_) camera_->tick(line_);
  }

  Options& options_;
  session::VoiceSession& session_;
  const Lines& lines_;
  const voiceprobe::LineFn line_;
  std::optional<session::SessionSender> video_sender_;
  std::optional<voiceprobe::ShareProbe> share_;
  std::optional<voiceprobe::CameraProbe> camera_;
  voiceprobe::FrameCheck frame_check_;
};

// Without a duration the probe runs until its session ends.
std::chrono::steady_clock::time_point deadline_of(const Options& options, std::chrono::steady_clock::time_point start) {
  if (!options.duration_s) return std::chrono::steady_clock::time_point::max();
  return start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                     std::chrono::duration<double>(*options.duration_s));
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_args(argc, argv);
  if (!options) return usage();
  auto server = resolve(options->server);
  if (!server) return usage();
  std::optional<std::vector<float>> input;
  if (options->fake) {
    input = fake_input(options->fake_input);
    if (!input) return usage();
  }
  std::signal(SIGPIPE, SIG_IGN);
  const Lines lines(std::chrono::steady_clock::now());

  // Rung by the session after every queued event and by the standard-input reader after every line, so
  // that the main loop sleeps until there is something to do.
  auto bell = std::make_shared<audio::encode::Parker>();
  auto config =
      session_config(*options, *server, std::make_shared<const std::function<void()>>([bell] { bell->unpark(); }));
  std::optional<voiceprobe::FakeAudio> fake;
  if (input) {
    fake.emplace(std::move(*input), options->fake_output.has_value());
    config.audio.layer = fake->layer();
  }

  auto session = session::VoiceSession::start(std::move(config));
  if (!session) {
    voiceprobe::text_line(lines.line_fn(), "start_failed", "error", session.error().message());
    return 1;
  }
  print_started(lines, session->welcome());

  Run run(*options, *session, lines);
  auto commands = read_standard_input(bell);
  run.loop(commands, *bell, deadline_of(*options, lines.start()));

  run.stop_captures();
  session::VoiceSession::shutdown(std::move(*session));
  commands.close();
  int rc = 0;
  if (fake) {
    auto played = fake->stop();
    if (options->fake_output) {
      if (auto written = voiceprobe::write_wav(*options->fake_output, played, 48000); !written) {
        std::cerr << written.error() << '\n';
        rc = 1;
      }
    }
  }
  lines.line("stopped");
  return rc;
}

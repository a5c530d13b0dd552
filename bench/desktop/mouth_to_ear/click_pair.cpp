// Mouth to ear between two sound servers: plays the click train into a sink of the talker's server
// (whose monitor the talker's window takes as its microphone) and records, at the same time, that
// monitor and the monitor of the listener's speaker on the other server. The two recordings share no
// clock of their own, so each is placed on this process's monotonic clock: after every read, the time
// now less the stream's reported latency less what was read so far is when its first sample was
// taken. Each onset is placed by the median of the estimates of the reads within half a second of it:
// a sound server that was stopped may never hand over part of what it should have recorded, and the
// samples after such a gap then lie that much later than their count says.
// Usage: click_pair TALKER_SERVER TALKER_SINK TALKER_MONITOR LISTENER_SERVER LISTENER_MONITOR CLICKS [GO_FILE]
// With GO_FILE, the three streams open at once and the player plays silence until that file exists,
// then the train: a sound server re-times a sink (and its monitor, the talker's microphone) when a
// stream joins it, so streams that join as the clicks begin would move the talker's frames against
// its clock at that moment. The clicks' times are then counted from the first click.
// Prints one line per click heard ("click AT_S DELAY_MS") and a summary line with the median, the 95th
// percentile and the largest delay. Given the talker's server and monitor twice, it measures itself:
// the delays are then the error of the anchoring.

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/click_train.h"

namespace {

using dovrin::bench::kClickRate;

constexpr std::size_t kChunk = kClickRate / 100;  // 10 ms reads
constexpr std::size_t kEarly = kClickRate / 20;   // 50 ms

double seconds_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Recording {
  std::vector<float> samples;
  // After each read: the samples read so far, and when the first sample was taken by that read's
  // estimate (on this process's monotonic clock).
  std::vector<std::pair<std::size_t, double>> anchors;
  std::string error;
};

constexpr std::size_t kAnchorSpan = kClickRate / 2;

// When the sample at `index` was taken, in seconds on this process's monotonic clock.
double taken_at(const Recording& r, std::size_t index) {
  std::vector<double> near;
  for (const auto& [at, first_s] : r.anchors) {
    if (at + kAnchorSpan >= index && at <= index + kAnchorSpan) near.push_back(first_s);
  }
  if (near.empty()) {
    for (const auto& anchor : r.anchors) near.push_back(anchor.second);
  }
  std::ranges::nth_element(near, near.begin() + static_cast<std::ptrdiff_t>(near.size() / 2));
  return near[near.size() / 2] + static_cast<double>(index) / static_cast<double>(kClickRate);
}

pa_simple* open_stream(const std::string& server, const std::string& device, pa_stream_direction_t direction,
                       std::string& error) {
  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kClickRate, 1};
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(2 * kChunk * sizeof(float));
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(kChunk * sizeof(float));
  attr.fragsize = static_cast<std::uint32_t>(kChunk * sizeof(float));
  int code = 0;
  pa_simple* s =
      pa_simple_new(server.c_str(), "click_pair", direction, device.c_str(), "clicks", &spec, nullptr, &attr, &code);
  if (s == nullptr) error = device + ": " + pa_strerror(code);
  return s;
}

// Records `frames` from `source`, or until `done` is raised when that comes first; `started` is raised
// after the first read.
Recording record(const std::string& server, const std::string& source, std::size_t frames, std::atomic<int>& started,
                 const std::atomic<bool>& done) {
  Recording r;
  pa_simple* s = open_stream(server, source, PA_STREAM_RECORD, r.error);
  if (s == nullptr) {
    started.fetch_add(1);
    return r;
  }
  int code = 0;
  for (std::size_t at = 0; at + kChunk <= frames && !done.load(); at += kChunk) {
    r.samples.resize(at + kChunk);
    if (pa_simple_read(s, r.samples.data() + at, kChunk * sizeof(float), &code) < 0) {
      r.error = source + ": " + pa_strerror(code);
      break;
    }
    const double now = seconds_now();
    const pa_usec_t latency = pa_simple_get_latency(s, &code);
    if (latency != static_cast<pa_usec_t>(-1)) {
      r.anchors.emplace_back(at + kChunk, now - static_cast<double>(latency) / 1e6 -
                                              static_cast<double>(at + kChunk) / static_cast<double>(kClickRate));
    }
    if (at == 0) started.fetch_add(1);
  }
  pa_simple_free(s);
  if (r.anchors.empty() && r.error.empty()) r.error = source + ": no latency reported";
  return r;
}

// Plays silence until `go` exists (when named), then `train`.
std::optional<std::string> play(const std::string& server, const std::string& sink, const std::vector<float>& train,
                                const std::optional<std::filesystem::path>& go) {
  std::string error;
  pa_simple* s = open_stream(server, sink, PA_STREAM_PLAYBACK, error);
  if (s == nullptr) return error;
  int code = 0;
  const std::vector<float> silence(kChunk, 0.0f);
  while (go && !std::filesystem::exists(*go)) {
    if (pa_simple_write(s, silence.data(), silence.size() * sizeof(float), &code) < 0) {
      pa_simple_free(s);
      return sink + ": " + pa_strerror(code);
    }
  }
  if (pa_simple_write(s, train.data(), train.size() * sizeof(float), &code) < 0 || pa_simple_drain(s, &code) < 0) {
    error = sink + ": " + pa_strerror(code);
  }
  pa_simple_free(s);
  return error.empty() ? std::nullopt : std::optional(error);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7 && argc != 8) {
    std::fprintf(stderr,
                 "usage: click_pair TALKER_SERVER TALKER_SINK TALKER_MONITOR LISTENER_SERVER LISTENER_MONITOR "
                 "CLICKS [GO_FILE]\n");
    return 2;
  }
  std::optional<std::filesystem::path> go;
  if (argc == 8) go = argv[7];
  const std::string talker_server = argv[1], talker_sink = argv[2], talker_monitor = argv[3];
  const std::string listener_server = argv[4], listener_monitor = argv[5];
  const auto count = static_cast<std::size_t>(std::strtoul(argv[6], nullptr, 10));
  const auto train = dovrin::bench::click_train(count);
  // Without a go file the recordings end a second after the train would; with one, a second after it
  // was played.
  const std::size_t frames = go ? SIZE_MAX : train.size() + kClickRate;

  std::atomic<int> started{0};
  std::atomic<bool> done{false};
  Recording sent, heard;
  std::thread a([&] { sent = record(talker_server, talker_monitor, frames, started, done); });
  std::thread b([&] { heard = record(listener_server, listener_monitor, frames, started, done); });
  while (started.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto played = play(talker_server, talker_sink, train, go);
  if (go) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    done = true;
  }
  a.join();
  b.join();
  for (const auto* error : {&sent.error, &heard.error}) {
    if (!error->empty()) {
      std::fprintf(stderr, "click_pair: %s\n", error->c_str());
      return 1;
    }
  }
  if (played) {
    std::fprintf(stderr, "click_pair: %s\n", played->c_str());
    return 1;
  }

  // Both recordings' onsets on one sample clock: this process's, from the talker recording's start.
  const double origin = taken_at(sent, 0);
  const auto on_clock = [&](const Recording& r, std::size_t index) {
    return (taken_at(r, index) - origin) * static_cast<double>(kClickRate);
  };
  std::vector<std::size_t> heard_at;
  for (const std::size_t onset : dovrin::bench::onsets(heard.samples, 1, 0, 0.05f)) {
    const double at = on_clock(heard, onset);
    if (at >= 0.0) heard_at.push_back(static_cast<std::size_t>(at + 0.5));
  }
  // A click may seem heard up to the placing's error before it was sent (the self check): the heard
  // onsets are paired as if they came kEarly later.
  for (auto& at : heard_at) at += kEarly;
  std::vector<std::size_t> sent_at;
  for (const std::size_t onset : dovrin::bench::onsets(sent.samples, 1, 0, 0.3f)) {
    const double at = on_clock(sent, onset);
    if (at >= 0.0) sent_at.push_back(static_cast<std::size_t>(at + 0.5));
  }
  // The train's first click lies 500 ms in; the recording starts with the train unless it waited.
  const double first_s = go && !sent_at.empty() ? static_cast<double>(sent_at.front()) / kClickRate : 0.5;
  std::vector<double> delays;
  for (const auto& [lead, delay] : dovrin::bench::pair_onsets(sent_at, heard_at)) {
    const double ms =
        (static_cast<double>(delay) - static_cast<double>(kEarly)) * 1000.0 / static_cast<double>(kClickRate);
    std::printf("click %.2f %.1f\n", static_cast<double>(lead) / static_cast<double>(kClickRate) - first_s, ms);
    delays.push_back(ms);
  }
  std::printf("sent %zu heard %zu\n", sent_at.size(), delays.size());
  if (delays.empty()) return 1;
  std::ranges::sort(delays);
  std::printf("clicks %zu median_ms %.1f p95_ms %.1f max_ms %.1f\n", delays.size(), delays[delays.size() / 2],
              delays[std::min(delays.size() - 1, delays.size() * 95 / 100)], delays.back());
  return 0;
}

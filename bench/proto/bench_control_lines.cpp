// Control lines: our decoder (scan, dispatch and typed members with every check) and writer next to
// nlohmann-json parsing the same text into its DOM and writing the same object. Prints the ratio
// nlohmann time / our time for each case; ours must be at least as fast (ratio >= 1).

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <string>

#include "proto/control.h"

namespace control = dovrin::proto::control;

namespace {

// The contents come from the loop counters alone, so each run encodes the same text. The modulo
// tests leave optional members set on some entries and unset on others, so one line exercises both
// cases.
std::string welcome_line() {
  control::server::Welcome w;
  w.user_id = 17;
  w.session_id = 0x5eed1234;
  w.udp_port = 40000;
  w.person_id = 117;
  w.server_name = "The Workshop";
  for (std::uint32_t c = 0; c < 50; ++c) {
    control::ChannelInfo ch;
    ch.id = c + 1;
    ch.name = (c % 3 == 0 ? "voice-room-" : "text-channel-") + std::to_string(c);
    ch.echo = c == 0;
    ch.kind = c % 3 == 0 ? control::ChannelKind::Voice : control::ChannelKind::Text;
    if (c % 2 == 0) ch.topic = "Topic of channel " + std::to_string(c) + " \xe2\x80\x94 planning and notes";
    w.channels.push_back(ch);
  }
  for (std::uint32_t u = 0; u < 200; ++u) {
    control::UserInfo user;
    user.id = u + 1;
    user.name = "Participant " + std::to_string(u) + (u % 7 == 0 ? " J\xc3\xb8rgensen" : "");
    // Every fourth user stays outside any channel. For the others the formula gives ids 1, 4, ...
    // 49, which are the voice channels: u = 18 gives 1 * 3 + 1 = 4, the channel built with c = 3.
    if (u % 4 != 0) user.channel_id = (u % 17) * 3 + 1;
    user.avatar = static_cast<std::uint8_t>(u % 5);
    if (u % 23 == 0) user.sharing = 30;
    if (u % 11 == 0) user.camera = control::Quality::Hd;
    user.person_id = u + 100;
    user.self_muted = u % 3 == 0;
    user.deafened = u % 13 == 0;
    if (u % 2 == 0) user.avatar_photo = "3f6a9c1e5b7d2f4a8c0e6b1d3f5a7c9e2b4d6f8a0c1e3b5d7f9a2c4e6b8d0f1a";
    w.users.push_back(user);
  }
  return *control::encode_line(control::ServerMsg{w});
}

// The quotes inside the text must be escaped in JSON, so a parser has to unescape the string and
// can't take it over as it stands. The emoji and the dash add multi-byte UTF-8.
std::string chat_line() {
  control::server::Chat chat;
  chat.id = 1234567;
  chat.from = 42;
  chat.channel_id = 7;
  chat.text =
      "Hey <@117>, the build on main is green again \xf0\x9f\x8e\x89 \xe2\x80\x94 see the log and the \"release "
      "notes\" before Friday";
  chat.ts_ms = 1765972800123;
  chat.files = {control::FileInfo{98765, "build-log.txt", 48213, "text/plain"}};
  chat.mentions = {117};
  chat.reply = control::ReplyRef{1234500, 117, "Ann", "is the build still red?", false};
  return *control::encode_line(control::ServerMsg{chat});
}

// Built on the first call and kept, so the timed loops read a finished line and encoding costs
// them nothing. main asks for both lengths before the benchmarks run, which builds both lines
// there.
const std::string& welcome() {
  static const std::string line = welcome_line();
  return line;
}
const std::string& chat() {
  static const std::string line = chat_line();
  return line;
}

// The values are positional: channel, text, files, then the line replied to. The text holds quotes
// and a tab, which a JSON writer must escape.
control::ClientMsg chat_send() {
  return control::client::ChatSend{
      7,
      "Thanks! I'll look at \"build-log.txt\" after lunch \xe2\x80\x94 ping me\twhen it's red again",
      {98765, 98766},
      1234567};
}

// DoNotOptimize keeps the unused result from being optimised away. The byte count, iterations
// times line length, lets the library report throughput beside the time.
void BM_Welcome_Ours(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(control::decode_line(welcome()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * welcome().size()));
}
void BM_Welcome_Nlohmann(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(welcome()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * welcome().size()));
}
void BM_Chat_Ours(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(control::decode_line(chat()));
}
void BM_Chat_Nlohmann(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(chat()));
}
void BM_ChatSend_Ours(benchmark::State& state) {
  const auto msg = chat_send();
  for (auto _ : state) benchmark::DoNotOptimize(control::encode_line(msg));
}
void BM_ChatSend_Nlohmann(benchmark::State& state) {
  // This named variant must outlive the loop, because msg is a reference into it. Taking std::get
  // from the temporary directly would leave msg dangling.
  const control::ClientMsg held = chat_send();
  const auto& msg = std::get<control::client::ChatSend>(held);
  for (auto _ : state) {
    // ordered_json writes members in the order they are inserted, where plain nlohmann::json would
    // sort them by key. The object is built inside the loop, so its cost counts as part of
    // writing.
    nlohmann::ordered_json j;
    j["type"] = "ChatSend";
    // channel_id and reply_to are dereferenced unchecked, which holds because chat_send sets both.
    j["channel_id"] = *msg.channel_id;
    j["text"] = msg.text;
    j["files"] = msg.files;
    j["reply_to"] = *msg.reply_to;
    std::string line = j.dump();
    // dump() adds no line ending, so the newline is appended here as part of the timed work.
    line.push_back('\n');
    benchmark::DoNotOptimize(line);
  }
}

BENCHMARK(BM_Welcome_Ours);
BENCHMARK(BM_Welcome_Nlohmann);
BENCHMARK(BM_Chat_Ours);
BENCHMARK(BM_Chat_Nlohmann);
BENCHMARK(BM_ChatSend_Ours);
BENCHMARK(BM_ChatSend_Nlohmann);

// Keeps each run's time per iteration to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Only plain iteration runs are stored; the mean, median and deviation rows of a repeated
  // benchmark are skipped. A later run of the same name replaces the earlier one. The base class
  // call keeps the usual console table.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.run_type == Run::RT_Iteration) times[r.benchmark_name()] = r.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Keyed by full benchmark name, such as BM_Chat_Ours, which main rebuilds for its lookups. Times
  // are in each run's own unit, so both sides of a pair must use the same one for the ratio to
  // hold.
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("Welcome line: %zu bytes (50 channels, 200 users); Chat line: %zu bytes\n", welcome().size(),
              chat().size());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const char* name : {"Welcome", "Chat", "ChatSend"}) {
    const auto ours = reporter.times.find(std::string("BM_") + name + "_Ours");
    const auto theirs = reporter.times.find(std::string("BM_") + name + "_Nlohmann");
    // A benchmark filter can leave out either half of a pair, and a zero time can't be divided by;
    // such pairs print no ratio. Otherwise 900 against 300 gives 3.00.
    if (ours == reporter.times.end() || theirs == reporter.times.end() || ours->second <= 0) continue;
    const double ratio = theirs->second / ours->second;
    std::printf("ratio %-8s nlohmann/ours = %.2f (%s)\n", name, ratio,
                ratio >= 1.0 ? "ours at least as fast" : "OURS SLOWER");
  }
  return 0;
}

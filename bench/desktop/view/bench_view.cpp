// One view pass on a busy server: 200 users in 50 channels, 200 people, a shown chat of 500 lines with
// previews, reactions, replies and files, 20 pins and 50 search results. Measures the build, the
// comparison, the JSON writing, the unchanged pass (build + compare) and the changed pass (build +
// compare + write); the goal is 1 ms per pass on one core. nlohmann-json builds and dumps the same
// document in the same run; the ratio nlohmann / ours is printed (ours must be at least as fast).

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "desktop/view/builder.h"

namespace {

using namespace dovrin;
namespace members = proto::members;

const rt::Instant kNow = rt::Instant{} + std::chrono::hours(1);

appcore::AppState busy_state() {
  appcore::AppState s;
  s.settings.name = "Participant 0";
  s.conn = appcore::Conn{appcore::Conn::Connected{}};
  s.me = 1;
  s.me_person = 100;
  s.server_name = "The Workshop";
  s.voice_channel = 1;
  for (std::uint32_t c = 0; c < 50; ++c) {
    proto::control::ChannelInfo ch;
    ch.id = c + 1;
    ch.name = (c % 3 == 0 ? "voice-room-" : "text-channel-") + std::to_string(c);
    ch.kind = c % 3 == 0 ? proto::control::ChannelKind::Voice : proto::control::ChannelKind::Text;
    if (c % 2 == 0) ch.topic = "Topic of channel " + std::to_string(c) + " \xe2\x80\x94 planning and notes";
    s.channels.push_back(ch);
    if (c % 3 != 0) s.text_chats[ch.id].unread = c;
  }
  for (std::uint32_t u = 0; u < 200; ++u) {
    proto::control::UserInfo user;
    user.id = u + 1;
    user.name = "Participant " + std::to_string(u) + (u % 7 == 0 ? " J\xc3\xb8rgensen" : "");
    user.channel_id = (u % 17) * 3 + 1;
    user.avatar = static_cast<std::uint8_t>(u % 5);
    if (u % 23 == 0) user.sharing = 30;
    if (u % 11 == 0) user.camera = proto::control::Quality::Hd;
    user.person_id = u + 100;
    user.self_muted = u % 3 == 0;
    if (u % 2 == 0) user.avatar_photo = "3f6a9c1e5b7d2f4a8c0e6b1d3f5a7c9e";
    s.users[user.id] = user;
    if (u % 9 == 0) s.settings.user_volumes[user.name] = 0.75f;
    proto::control::PersonInfo p;
    p.id = u + 100;
    p.name = user.name;
    p.online = u % 4 != 0;
    p.avatar_photo = user.avatar_photo;
    s.people.push_back(p);
  }
  for (std::uint32_t u = 0; u < 12; ++u) s.speaking.insert(u * 3 + 1);
  return s;
}

appcore::ChatLine chat_line(std::uint64_t i) {
  appcore::ChatLine c;
  c.id = 1'000'000 + i;
  c.from = "Participant " + std::to_string(i % 200);
  c.avatar = static_cast<std::uint8_t>(i % 5);
  c.person = static_cast<std::uint32_t>(100 + i % 200);
  c.mine = i % 10 == 0;
  c.text =
      "Line " + std::to_string(i) + ": the build on main is green again \xf0\x9f\x8e\x89 see the \"release notes\"";
  c.ts_ms = 1765972800123 + i * 1000;
  c.mentions_me = i % 50 == 0;
  if (i % 10 == 3) {
    c.previews.push_back({"https://example.com/post/" + std::to_string(i), "A post", "What the post says, briefly",
                          "Example", i % 20 == 3 ? std::optional<std::uint64_t>(i) : std::nullopt});
  }
  if (i % 15 == 4) c.files.push_back({i, "build-log-" + std::to_string(i) + ".txt", 48213, "text/plain"});
  if (i % 8 == 5) {
    c.reply = proto::control::ReplyRef{1'000'000 + i - 3, static_cast<std::uint32_t>(103 + i % 150), "Participant 3",
                                       "the start of what was said", false};
  }
  if (i % 6 == 1) c.reactions.push_back({"\xf0\x9f\x91\x8d", {100, 101, 102}, true});
  c.edited = i % 40 == 7;
  c.pinned = i % 25 == 0;
  return c;
}

// The shown text channel (500 lines, 20 pins) and a search with 50 results, in the chat state.
void add_chat(appcore::AppState& s) {
  s.text_channel = 2;
  appcore::TextChat& chat = s.text_chats[2];
  for (std::uint64_t i = 0; i < 500; ++i) chat.lines.push_back(chat_line(i));
  for (std::uint64_t i = 0; i < 20; ++i) chat.pins.lines.push_back(chat_line(i * 25));
  chat.pins.loaded = true;
  chat.more = true;
  s.searches.current = appcore::Search{"build", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  s.searches.seq = 3;
  for (std::uint64_t i = 0; i < 50; ++i) {
    s.searches.results.push_back(
        appcore::SearchResult{chat_line(i * 7), 2, static_cast<std::uint32_t>(100 + i), {{{10, 15}}}});
  }
}

const appcore::AppState& state() {
  static const appcore::AppState s = [] {
    appcore::AppState state = busy_state();
    add_chat(state);
    return state;
  }();
  return s;
}

view::View build() { return view::view_of(state(), view::TestView{}, kNow); }

// ---- the same document through nlohmann-json, driven by the same member tables ----

template <typename M>
nlohmann::ordered_json to_json(const M& v);

template <typename T>
nlohmann::ordered_json record_json(const T& record) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  std::apply(
      [&](const auto&... f) {
        ((members::left_out(f, record.*(f.member)) ? void()
                                                   : void(j[std::string(f.name)] = to_json(record.*(f.member)))),
         ...);
      },
      members::Table<T>::fields);
  return j;
}

template <typename M>
nlohmann::ordered_json to_json(const M& v) {
  if constexpr (std::is_same_v<M, bool> || std::is_integral_v<M> || std::is_same_v<M, std::string>) {
    return v;
  } else if constexpr (std::is_floating_point_v<M>) {
    return std::isfinite(v) ? nlohmann::ordered_json(proto::json::widen_f32(v)) : nlohmann::ordered_json();
  } else if constexpr (members::IsOptional<M>::value) {
    return v ? to_json(*v) : nlohmann::ordered_json();
  } else if constexpr (members::IsVector<M>::value) {
    nlohmann::ordered_json a = nlohmann::ordered_json::array();
    for (const auto& item : v) a.push_back(to_json(static_cast<typename M::value_type>(item)));
    return a;
  } else if constexpr (std::is_same_v<M, members::Pair>) {
    return nlohmann::ordered_json::array({v[0], v[1]});
  } else if constexpr (members::IsStdPair<M>::value) {
    return nlohmann::ordered_json::array({to_json(v.first), to_json(v.second)});
  } else if constexpr (members::NamedEnum<M>) {
    return std::string(proto::control::wire_name(v));
  } else if constexpr (members::StringEnumeration<M>) {
    return std::string(view::text(v));
  } else {
    return record_json(v);
  }
}

void BM_Build(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(build());
}

void BM_Compare(benchmark::State& s) {
  const view::View a = build();
  const view::View b = build();
  for (auto _ : s) benchmark::DoNotOptimize(a == b);
}

// A fresh text per pass, with room for the last one and an eighth more, as the core loop's doorbell
// gives its writer.
std::string text_after(std::size_t last) {
  std::string out;
  out.reserve(last + last / 8);
  return out;
}

void BM_Write(benchmark::State& s) {
  const view::View v = build();
  std::size_t size = 0;
  for (auto _ : s) {
    std::string out = text_after(size);
    v.serialize(out);
    size = out.size();
    benchmark::DoNotOptimize(out);
  }
  s.counters["bytes"] = static_cast<double>(size);
}

void BM_Write_Nlohmann(benchmark::State& s) {
  const view::View v = build();
  std::size_t size = 0;
  for (auto _ : s) {
    std::string out = to_json(v).dump();
    size = out.size();
    benchmark::DoNotOptimize(out);
  }
  s.counters["bytes"] = static_cast<double>(size);
}

void BM_UnchangedPass(benchmark::State& s) {
  const view::View last = build();
  for (auto _ : s) {
    view::View v = build();
    benchmark::DoNotOptimize(v == last);
  }
}

void BM_ChangedPass(benchmark::State& s) {
  view::View last = build();
  last.chat_seq = 99;
  std::size_t size = 0;
  for (auto _ : s) {
    view::View v = build();
    if (v != last) {
      std::string out = text_after(size);
      v.serialize(out);
      size = out.size();
      benchmark::DoNotOptimize(out);
    }
  }
}

BENCHMARK(BM_Build)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Compare)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Write)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Write_Nlohmann)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnchangedPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChangedPass)->Unit(benchmark::kMicrosecond);

// Keeps each run's time per iteration to print the ratio and the goal at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.run_type == Run::RT_Iteration) times[r.benchmark_name()] = r.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;  // in the run's unit (microseconds)
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::string json;
  build().serialize(json);
  std::string theirs = to_json(build()).dump();
  std::printf("View JSON: %zu bytes (nlohmann: %zu bytes, %s)\n", json.size(), theirs.size(),
              nlohmann::ordered_json::parse(json) == nlohmann::ordered_json::parse(theirs) ? "same document"
                                                                                           : "DOCUMENTS DIFFER");
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto& t = reporter.times;
  if (t.contains("BM_Write") && t.contains("BM_Write_Nlohmann") && t.at("BM_Write") > 0) {
    const double ratio = t.at("BM_Write_Nlohmann") / t.at("BM_Write");
    std::printf("ratio write nlohmann/ours = %.2f (%s)\n", ratio,
                ratio >= 1.0 ? "ours at least as fast" : "OURS SLOWER");
  }
  for (const char* pass : {"BM_UnchangedPass", "BM_ChangedPass"}) {
    if (!t.contains(pass)) continue;
    std::printf("%s: %.0f us (goal 1000 us: %s)\n", pass, t.at(pass), t.at(pass) <= 1000.0 ? "met" : "MISSED");
  }
  return 0;
}

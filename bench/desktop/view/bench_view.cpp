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

#include "bench/support/busy_server.h"
#include "desktop/view/builder.h"

namespace {

using namespace dovrin;
namespace members = proto::members;

const rt::Instant kNow = rt::Instant{} + std::chrono::hours(1);

const appcore::AppState& state() {
  static const appcore::AppState s = [] {
    appcore::AppState state = bench::busy_state();
    bench::add_chat(state);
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

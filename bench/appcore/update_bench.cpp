// One `AppState::update` with its last step on a connected state of 200 users in 50 channels: the core
// thread runs one for every tick (33 ms), every drained session event and every server message, and
// also builds the view every 33 ms, so each must stay well under 0.05 ms.

#include <chrono>
#include <string>

#include <benchmark/benchmark.h>

#include "appcore/state/app_state.h"
#include "proto/control.h"

namespace {

using namespace dovrin;
using namespace dovrin::appcore;

constexpr std::uint32_t kChannels = 50;
constexpr std::uint32_t kUsers = 200;

// Connected as user 1 in channel 1, with every user placed in a channel and a stored volume and mute for
// some of them, so that the last step and the roster handlers see a realistic state.
AppState connected_state(rt::Instant now) {
  AppState s;
  s.settings.server = "h.example:47000";
  s.settings.name = "user1";
  s.settings.token = "tok";
  for (std::uint32_t i = 1; i <= kUsers; i += 7) s.settings.user_volumes["user" + std::to_string(i)] = 0.5f;
  for (std::uint32_t i = 1; i <= kUsers; i += 11) s.settings.muted_users.insert("user" + std::to_string(i));
  s.update(Event::Connect{s.settings.server, s.settings.name, s.settings.token}, now);
  Joined j;
  j.user_id = 1;
  j.person_id = 1;
  j.server_name = "Home";
  j.channel = 1;
  for (std::uint32_t c = 1; c <= kChannels; ++c) {
    proto::control::ChannelInfo info;
    info.id = c;
    info.name = "channel " + std::to_string(c);
    j.channels.push_back(std::move(info));
  }
  for (std::uint32_t u = 1; u <= kUsers; ++u) {
    proto::control::UserInfo info;
    info.id = u;
    info.name = "user" + std::to_string(u);
    info.channel_id = 1 + (u % kChannels);
    info.person_id = u;
    j.users.push_back(std::move(info));
  }
  s.update(Event::Connected{std::move(j)}, now);
  return s;
}

void BM_Tick(benchmark::State& bench) {
  rt::Instant now = rt::Instant{} + std::chrono::hours(1);
  AppState s = connected_state(now);
  for (auto _ : bench) {
    now += std::chrono::milliseconds(33);
    auto commands = s.update(Event::Tick{}, now);
    benchmark::DoNotOptimize(commands);
  }
}
BENCHMARK(BM_Tick);

// A speaking decision of another user, alternately on and off.
void BM_Speaking(benchmark::State& bench) {
  rt::Instant now = rt::Instant{} + std::chrono::hours(1);
  AppState s = connected_state(now);
  bool on = true;
  for (auto _ : bench) {
    now += std::chrono::milliseconds(1);
    auto commands = s.update(Event::Session{SessionEvent{SessionEvent::Speaking{51, on}}}, now);
    on = !on;
    benchmark::DoNotOptimize(commands);
  }
}
BENCHMARK(BM_Speaking);

// A roster line from the server: another user moving between two channels and back. The message is
// decoded once; each iteration copies it, as the session hands over each message once.
void BM_ControlRosterLine(benchmark::State& bench) {
  rt::Instant now = rt::Instant{} + std::chrono::hours(1);
  AppState s = connected_state(now);
  auto there = proto::control::decode_line(R"({"type":"UserMoved","user_id":77,"channel_id":2})");
  auto back = proto::control::decode_line(R"({"type":"UserMoved","user_id":77,"channel_id":28})");
  if (!there || !back) {
    bench.SkipWithError("the roster line does not decode");
    return;
  }
  bool flip = false;
  for (auto _ : bench) {
    now += std::chrono::milliseconds(1);
    SessionEvent event{SessionEvent::Control{flip ? *back : *there}};
    auto commands = s.update(Event::Session{std::move(event)}, now);
    flip = !flip;
    benchmark::DoNotOptimize(commands);
  }
}
BENCHMARK(BM_ControlRosterLine);

}  // namespace

BENCHMARK_MAIN();

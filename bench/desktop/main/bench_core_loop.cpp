// The core loop on the real core with a busy server's state: 200 users in 50 channels, 200 people and a
// shown chat of 500 lines. Measures one intent pass whose View comes out equal (built and compared,
// nothing rung), one whose View changed (built, compared, written and rung), and the bare build of the
// same View in the same run; then the CPU the "core" thread uses over 10 s of idle ticks (every 33 ms)
// on the system clock.

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "desktop/doorbell/doorbell.h"
#include "desktop/main/app_model.h"
#include "desktop/main/core_loop.h"
#include "desktop/shell/headless_shell.h"
#include "appcore/chat/chat_line.h"
#include "desktop/view/builder.h"
#include "runtime/channel.h"
#include "runtime/clock.h"
#include "runtime/thread.h"

namespace {

using namespace dovrin;
using namespace dovrin::desktop;
using Clock = std::chrono::steady_clock;

void fill_busy_state(appcore::AppState& s) {
  s.settings.name = "Participant 0";
  s.conn = appcore::Conn{appcore::Conn::Connected{}};
  s.me = 1;
  s.server_name = "The Workshop";
  s.voice_channel = 1;
  for (std::uint32_t c = 0; c < 50; ++c) {
    proto::control::ChannelInfo ch;
    ch.id = c + 1;
    ch.name = "channel-" + std::to_string(c);
    ch.kind = c % 3 == 0 ? proto::control::ChannelKind::Voice : proto::control::ChannelKind::Text;
    s.channels.push_back(ch);
  }
  for (std::uint32_t u = 0; u < 200; ++u) {
    proto::control::UserInfo user;
    user.id = u + 1;
    user.name = "Participant " + std::to_string(u);
    user.channel_id = (u % 17) * 3 + 1;
    user.person_id = u + 100;
    s.users[user.id] = user;
    proto::control::PersonInfo p;
    p.id = u + 100;
    p.name = user.name;
    p.online = u % 4 != 0;
    s.people.push_back(p);
  }
}

// The call chat's 500 lines.
void fill_busy_chat(appcore::AppState& s) {
  for (std::uint64_t i = 0; i < 500; ++i) {
    appcore::ChatLine c;
    c.id = 1'000'000 + i;
    c.from = "Participant " + std::to_string(i % 200);
    c.person = static_cast<std::uint32_t>(100 + i % 200);
    c.text = "Line " + std::to_string(i) + ": the build on main is green again, see the \"release notes\"";
    c.ts_ms = 1765972800123 + i * 1000;
    s.call_chat.push_back(std::move(c));
  }
}

// The application model on the busy state.
class BusyModel : public AppModel {
 public:
  BusyModel() : AppModel(std::nullopt) {
    fill_busy_state(core.state);
    fill_busy_chat(core.state);
  }
};

struct Rig {
  HeadlessShell shell;
  doorbell::Doorbell bell;
  DoneSignal done;
  files::Target target;
  CallMenu menu;
  Hotkey hotkey;
};

// A smoke run: no automatic connection and no notifications.
Args smoke_args() {
  Args args;
  args.smoke = true;
  return args;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

int main() {
  using Intent = BasicIntent<view::Action>;
  constexpr int kRounds = 400;
  std::vector<double> idle, changed, bare;
  {
    Rig rig;
    rt::ManualClock clock;
    BusyModel model;
    auto [tx, rx] = rt::bounded<Intent>(kIntentCapacity);
    CoreLoop<BusyModel> loop(model, LoopContext{rig.shell, rig.bell, rig.done, rig.target, rig.menu, rig.hotkey, clock},
                             std::move(rx), smoke_args(), {});
    loop.pass();  // the first pass: a tick that publishes
    for (int i = 0; i < kRounds; ++i) {
      // An intent that changes nothing the View shows: the View is built and found equal.
      (void)tx.try_send(Intent{Intent::Action{view::Action{view::action::LevelsWanted{true}}}});
      auto start = Clock::now();
      loop.pass();
      idle.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());

      // Toggling the microphone changes the View: it is written and rung.
      const std::uint64_t seq = rig.bell.state.seq();
      (void)tx.try_send(Intent{Intent::Action{view::Action{view::action::ToggleMute{}}}});
      start = Clock::now();
      loop.pass();
      changed.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      if (rig.bell.state.seq() == seq) {
        std::fprintf(stderr, "the changed pass rang nothing\n");
        return 1;
      }

      start = Clock::now();
      view::View v = view::view(model.core, clock.now());
      bare.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      if (v.users.size() != 200) return 1;
    }
    std::string json;
    model.build_view(clock.now()).serialize(json);
    std::printf("core loop pass, 200 users, 50 channels, 500 chat lines (View %zu bytes), %d rounds\n", json.size(),
                kRounds);
    std::printf("  idle pass (View equal)        median %8.1f us\n", median(idle));
    std::printf("  changed pass (written, rung)  median %8.1f us\n", median(changed));
    std::printf("  bare view::view build         median %8.1f us\n", median(bare));
    std::printf("  idle / bare %.2f, changed / bare %.2f\n", median(idle) / median(bare),
                median(changed) / median(bare));
  }

  // 10 s of idle ticks on the system clock, CPU of the "core" thread.
  {
    Rig rig;
    auto [tx, rx] = rt::bounded<Intent>(kIntentCapacity);
    double cpu = 0;
    auto core = rt::spawn_named("core", [&, rx = std::move(rx)]() mutable {
      BusyModel model;
      CoreLoop<BusyModel> loop(
          model, LoopContext{rig.shell, rig.bell, rig.done, rig.target, rig.menu, rig.hotkey, rt::system_clock()},
          std::move(rx), smoke_args(), {});
      const double start = thread_cpu_seconds();
      loop.run();
      cpu = thread_cpu_seconds() - start;
    });
    std::this_thread::sleep_for(std::chrono::seconds(10));
    (void)tx.try_send(Intent{Intent::Shutdown{}});
    core.join();
    std::printf("idle ticks over 10 s: core thread %.3f s CPU (%.2f%% of one core)\n", cpu, cpu * 10.0);
  }
  return 0;
}

// The core loop on a manual clock, over a fake core and view model, with a headless window shell.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "client/video/reassemble/reassembler.h"
#include "desktop/main/core_loop.h"
#include "desktop/main/exit_handler.h"
#include "desktop/shell/headless_shell.h"
#include "runtime/log.h"
#include "tests/desktop/main/fake_model.h"

namespace dovrin::desktop {
namespace {

using testing::FakeModel;
using testing::Routed;
using Intent = BasicIntent<Routed>;
using namespace std::chrono_literals;

// Holds a loop with what it works on, so that a test can act from both sides: it sends through the
// bridge, runs one pass on its own thread, then reads the model, the bell or the shell. There are
// no threads or real waits.
struct Rig {
  explicit Rig(Args args = {}, std::vector<std::string> links = {}, session::FrameSink sink = nullptr) {
    // The bridge takes the sending end and the loop the receiving end, so the bridge holds the
    // channel's sender here. Resetting it closes the channel from the loop's point of view.
    auto [tx, rx] = rt::bounded<Intent>(kIntentCapacity);
    bridge.emplace(std::move(tx));
    loop.emplace(model,
                 LoopContext{.shell = shell,
                             .bell = bell,
                             .done = done,
                             .file_target = target,
                             .menu = menu,
                             .hotkey = hotkey,
                             .clock = clock,
                             .video_sink = std::move(sink),
                             .mini = &mini},
                 std::move(rx), std::move(args), std::move(links));
  }
  // The window name travels with the action because the wish for levels is kept for each window.
  void send(Routed action, std::string window = "main") {
    ASSERT_TRUE(dispatch(std::move(action), *bridge, std::move(window)));
  }
  // Goes in as a bare event, not as a page's action, and so lands in a different group of the
  // batch than an event sent through event_action.
  void event(appcore::Event e) { bridge->offer_event(std::move(e)); }
  // One pass that is a tick: the clock is moved to the deadline first.
  void tick() {
    // The larger of the two keeps the clock from going backwards: after a slow tick it already
    // stands past the deadline.
    clock.set(std::max(clock.now(), loop->deadline()));
    ASSERT_TRUE(loop->pass());
  }
  // Compares whole entries, so a numbered one must be asked for in full: "apply Join 5" is found,
  // "apply Join" is not.
  std::size_t count(std::string_view entry) const { return std::ranges::count(model.log, entry); }

  HeadlessShell shell{{"main", "compact"}};
  doorbell::Doorbell bell;
  DoneSignal done;
  files::Target target;
  CallMenu menu;
  // The mini window's flags as the loop hands them on, through the real shared flags.
  struct RecordedMini final : MiniWindow {
    mini::Mini flags;
    std::vector<mini::CallVideo> published;
    int closes = 0;
    // Records what the loop handed on before passing it to the real flags, whose true result means
    // that an open mini window is to be closed.
    void publish(const mini::CallVideo& f) override {
      published.push_back(f);
      if (flags.publish(f)) ++closes;
    }
  } mini;
  Hotkey hotkey;
  rt::ManualClock clock;
  FakeModel model;
  std::optional<BasicBridge<Routed>> bridge;
  // Declared last so that it is destroyed first: the loop works on the model and the other members
  // above, which must outlive it. They are also all built before the constructor's body creates
  // it.
  std::optional<CoreLoop<FakeModel>> loop;
};

// Wraps an event the way a page's action carries it. In a batch it is therefore handled with the
// actions, after the bare events and the call commands.
Routed event_action(appcore::Event e) { return Routed{Routed::Event{std::move(e)}}; }

TEST(CoreLoopTest, StartsWithTheDeepLinksThenTheConnectionAndTheFirstPassIsATick) {
  Args args;
  Rig plain(args, {"dovrin://a", "dovrin://b"});
  // The entries are there before any pass: the constructor of the loop applies them.
  EXPECT_EQ(plain.model.log, (std::vector<std::string>{"apply OpenInvite", "apply OpenInvite", "apply AutoConnect"}));
  ASSERT_TRUE(plain.loop->pass());  // the deadline is the start instant: no wait
  EXPECT_EQ(plain.model.log.back(), "tick");

  // Explicit connection details take the place of the automatic connection, so one Connect is
  // applied and no AutoConnect.
  args.connect = ConnectArgs{"s", "n", "t"};
  EXPECT_EQ(Rig(args).model.log, (std::vector<std::string>{"apply Connect"}));
  args.connect.reset();
  // With the details cleared again, a smoke run applies nothing at the start, not even the
  // automatic connection.
  args.smoke = true;
  EXPECT_TRUE(Rig(args).model.log.empty());
}

TEST(CoreLoopTest, TheVideoSinkIsInstalledBeforeAnythingElse) {
  auto sink =
      std::make_shared<const std::function<bool(std::uint32_t, proto::control::Stream, video::reassemble::Frame &&)>>(
          [](std::uint32_t, proto::control::Stream, video::reassemble::Frame&&) { return true; });
  Rig rig({}, {"dovrin://a"}, sink);
  EXPECT_EQ(rig.model.log, (std::vector<std::string>{"video sink", "apply OpenInvite", "apply AutoConnect"}));
  EXPECT_EQ(rig.model.video_sink, sink);
  // Without a sink the model is not told at all, rather than being handed an empty one.
  EXPECT_EQ(std::ranges::count(Rig().model.log, "video sink"), 0);
}

TEST(CoreLoopTest, TheMiniFlagsAreHandedOnWhenTheyChangeAndLeavingTheCallClosesAMiniWindow) {
  Rig rig;
  rig.tick();
  rig.tick();
  ASSERT_EQ(rig.mini.published.size(), 1u);  // the first pass hands them on, unchanged ones are not
  rig.model.call_flags = {true, true, true};
  rig.tick();
  EXPECT_TRUE(rig.mini.flags.armed());
  // Set by hand in place of a window being opened, so that the next change of flags has something
  // to close.
  rig.mini.flags.opened = true;
  rig.model.call_flags = {true, false, false};
  rig.tick();
  rig.tick();
  // One for the first pass, one for the flags all true, one for the call's end. The fourth tick
  // carries the same flags as the third and adds none.
  EXPECT_EQ(rig.mini.published.size(), 3u);
  EXPECT_EQ(rig.mini.closes, 1);
  EXPECT_FALSE(rig.mini.flags.opened);
}

// The kinds are interleaved on purpose: sorting by kind and keeping the order within a kind would
// otherwise look the same as plain arrival order.
TEST(CoreLoopTest, ABatchKeepsArrivalOrderAndAShutdownInItPublishesNothing) {
  Rig rig;
  rig.tick();
  const auto state_seq = rig.bell.state.seq();
  // Drops the entries of the start and the first tick, so that the comparison below covers the
  // batch alone.
  rig.model.log.clear();
  rig.send(event_action(appcore::Event::Leave{}));
  rig.event(appcore::Event::PttDown{});
  rig.send(Routed{Routed::Test{}});
  (void)rig.bridge->offer(Intent{Intent::Call{CallCmd::Deafen}});
  rig.event(appcore::Event::PttUp{});
  rig.send(event_action(appcore::Event::ToggleDeafen{}));
  (void)rig.bridge->offer(Intent{Intent::Shutdown{}});
  rig.model.view.revision = 5;  // a changed View that must not be published

  // Room for one message lets the loop report its end while this thread is still inside the pass;
  // the report is read afterwards.
  auto [done_tx, done_rx] = rt::bounded<Done>(1);
  rig.done.set(std::move(done_tx));
  log::CaptureSink capture;
  // The deadline has passed as well, yet the expected log holds no tick: a shutdown in the batch
  // ends the pass before one.
  rig.clock.advance(1s);
  EXPECT_FALSE(rig.loop->pass());
  // Events first, then the calls, then the actions, each kind in arrival order; then the shutdown.
  EXPECT_EQ(rig.model.log, (std::vector<std::string>{"apply PttDown", "apply PttUp", "call 1", "apply Leave", "test",
                                                     "apply ToggleDeafen", "shutdown save"}));
  EXPECT_EQ(rig.bell.state.seq(), state_seq);
  EXPECT_TRUE(done_rx.try_recv().has_value());
  EXPECT_EQ(capture.with_message("core stopped").size(), 1u);
}

// A closed channel stops the loop as a shutdown intent does. The entry is the bare "shutdown"
// because a smoke run must not save; the tests of ordinary runs expect "shutdown save".
TEST(CoreLoopTest, ASmokeRunShutsDownWithoutSavingAndAClosedChannelStops) {
  Args args;
  args.smoke = true;
  Rig rig(args);
  rig.bridge.reset();  // the last sender gone: the channel reads as closed
  EXPECT_FALSE(rig.loop->pass());
  EXPECT_EQ(rig.model.log.back(), "shutdown");
}

TEST(CoreLoopTest, HelloRingsAnUnchangedViewAndOnlyAChangedViewRingsOtherwise) {
  Rig rig;
  rig.tick();
  EXPECT_EQ(rig.bell.state.seq(), 1u);
  rig.tick();
  EXPECT_EQ(rig.bell.state.seq(), 1u);  // unchanged

  log::CaptureSink capture;
  // The clock stays where it is, so the pass below is no tick and the ring can come only from the
  // hello.
  hello(*rig.bridge);
  ASSERT_TRUE(rig.loop->pass());
  EXPECT_EQ(rig.bell.state.seq(), 2u);
  EXPECT_EQ(capture.with_message("ui attached").size(), 1u);

  rig.model.view.revision = 1;
  rig.tick();
  // Sequence 3 is the sum of three rings: the first tick, the hello and the changed revision. The
  // unchanged tick left no gap.
  EXPECT_EQ(latest("state", 2, rig.bell), R"({"seq":3,"value":{"rev":1}})");
}

// Busy input must not push ticks away, and a slow tick must not be followed by a burst of them.
TEST(CoreLoopTest, IntentsDoNotMoveTheDeadlineAndALongPassIsFollowedAtOnceByOneTick) {
  Rig rig;
  rig.tick();
  const rt::Instant deadline = rig.loop->deadline();
  // No time passed during the tick, so the next deadline is a full interval from now.
  EXPECT_EQ(deadline, rig.clock.now() + kTickInterval);
  for (int i = 0; i < 20; ++i) {
    rig.clock.advance(1ms);
    rig.send(event_action(appcore::Event::Typing{}));
    ASSERT_TRUE(rig.loop->pass());
    EXPECT_EQ(rig.loop->deadline(), deadline);
  }
  // Twenty passes 1 ms apart moved the clock by 20 ms, which is short of the interval, so the one
  // tick is still the first.
  EXPECT_EQ(rig.count("tick"), 1u);

  // A tick that takes 100 ms: the next pass is a tick without waiting, and the three missed ticks are
  // not made up.
  rig.model.busy_clock = &rig.clock;
  rig.model.busy_for = 100ms;
  rig.tick();
  rig.model.busy_clock = nullptr;
  const rt::Instant after_busy = rig.clock.now();
  // The clock is left alone: the slow tick moved it past the next deadline, so this pass is due at
  // once.
  ASSERT_TRUE(rig.loop->pass());
  // The first tick, the slow one and the single one after it.
  EXPECT_EQ(rig.count("tick"), 3u);
  // The schedule restarts from the time of the late tick. Counting on from the old deadline would
  // leave it in the past and bring the missed ticks after all.
  EXPECT_EQ(rig.loop->deadline(), after_busy + kTickInterval);
}

TEST(CoreLoopTest, TheJoinFromTheCommandLineIsAppliedOnceOnTheFirstConnectedTickWithTheMute) {
  Args args;
  args.join = 5;
  args.muted = true;
  Rig rig(args);
  rig.tick();
  rig.tick();
  EXPECT_EQ(rig.count("apply Join 5"), 0u);
  rig.model.is_connected = true;
  // Cleared so that the next comparison shows the order within one tick: the model's tick first,
  // then the join, then the mute.
  rig.model.log.clear();
  rig.tick();
  EXPECT_EQ(rig.model.log, (std::vector<std::string>{"tick", "apply Join 5", "apply SetMuted"}));
  rig.tick();
  rig.tick();
  EXPECT_EQ(rig.count("apply Join 5"), 1u);

  // The mute belongs to the join: given alone, it is not applied even on a connected tick.
  Args only_muted;
  only_muted.muted = true;
  Rig alone(only_muted);
  alone.model.is_connected = true;
  alone.tick();
  EXPECT_EQ(alone.count("apply SetMuted"), 0u);
}

TEST(CoreLoopTest, ASettingIsSavedOnlyWhenItChangesAndToggleMuteReadsTheState) {
  Rig rig;
  rig.send(Routed{Routed::Setting{ShellSetting::MenuBar, true}});  // already on
  rig.send(Routed{Routed::Setting{ShellSetting::MenuBar, false}});
  rig.send(Routed{Routed::Setting{ShellSetting::MenuBar, false}});
  // Both toggles are in one batch, so the first must be applied before the second reads the state.
  // If both read the state from before the batch, they would mute twice and the model would end up
  // muted.
  rig.send(Routed{Routed::ToggleMute{}});
  rig.send(Routed{Routed::ToggleMute{}});
  log::CaptureSink capture;
  rig.send(Routed{Routed::Invalid{"ns \"loud\""}});
  ASSERT_TRUE(rig.loop->pass());
  // Of the three settings sent, only the second differs from what the model holds: on to on, on to
  // off, off to off.
  EXPECT_EQ(rig.count("save"), 1u);
  EXPECT_FALSE(rig.model.muted);  // muted, then unmuted
  EXPECT_EQ(rig.count("apply SetMuted"), 2u);
  const auto ignored = capture.with_message("ignored UI intent: ns \"loud\"");
  ASSERT_EQ(ignored.size(), 1u);
  EXPECT_EQ(ignored[0].level, log::Level::Warn);
}

// A ring needs a visible change, so a small movement that rounds to the same number stays quiet.
// While no window wants levels, changes are held back, and the current values are rung when one
// wants them again.
TEST(CoreLoopTest, LevelsAreRoundedAndRungOnlyWhenTheyChangeOrArWantedAgain) {
  Rig rig;
  rig.tick();
  // With no input level in the model the meter reads -100, and this first value is rung as well.
  EXPECT_EQ(latest("levels", 0, rig.bell), R"({"seq":1,"value":{"pre":-100,"speakers":0}})");
  rig.model.input = InputLevels{-40.0f, -50.0f, -60.0f, true};
  rig.tick();
  EXPECT_EQ(rig.bell.levels.seq(), 2u);
  rig.model.input->pre_db = -38.0f;  // rounds to -39 either way: no ring
  rig.tick();
  EXPECT_EQ(rig.bell.levels.seq(), 2u);

  rig.send(Routed{Routed::LevelsWanted{false}});
  rig.tick();
  // A new speaker would be a visible change, so the unmoved sequence below shows that the unwanted
  // levels are what keeps it quiet.
  rig.model.speakers = {{3, -20.0f}};
  rig.tick();
  EXPECT_EQ(rig.bell.levels.seq(), 2u);
  rig.send(Routed{Routed::LevelsWanted{true}});
  rig.tick();
  EXPECT_EQ(latest("levels", 2, rig.bell), R"({"seq":3,"value":{"pre":-39,"speakers":1}})");
  rig.tick();
  EXPECT_EQ(rig.bell.levels.seq(), 3u);
}

// Each window's page speaks for itself: the compact page, whose meters the shell draws, wanting none
// must not stop the main page's own meters, and the wish of a window that closed no longer counts.
TEST(CoreLoopTest, LevelsAreRungWhileAnyWindowWantsThem) {
  Rig rig;
  // Feeds new levels, ticks once and tells whether that rang. Each call but the last uses a value
  // not used before, since equal levels would stay quiet whoever wants them.
  const auto rings_after = [&](float db) {
    const auto before = rig.bell.levels.seq();
    rig.model.input = InputLevels{db, db, db, false};
    rig.tick();
    return rig.bell.levels.seq() > before;
  };
  rig.send(Routed{Routed::LevelsWanted{true}}, "main");
  rig.send(Routed{Routed::LevelsWanted{false}}, "compact");
  EXPECT_TRUE(rings_after(-40.0f));
  rig.send(Routed{Routed::LevelsWanted{false}}, "main");
  EXPECT_FALSE(rings_after(-30.0f));
  rig.send(Routed{Routed::LevelsWanted{true}}, "compact");
  EXPECT_TRUE(rings_after(-20.0f));
  // At this point the compact window alone wants levels, so closing it must leave no one who does.
  rig.shell.destroy_window("compact");
  EXPECT_FALSE(rings_after(-10.0f));
  rig.send(Routed{Routed::LevelsWanted{true}}, "main");
  EXPECT_TRUE(rings_after(-10.0f));  // the levels held back are rung at once
}

TEST(CoreLoopTest, TicksKeepTheTitleTheFileTargetAndTheSharerWatchInStep) {
  Args args;
  args.watch_sharer = true;
  Rig rig(args);
  rig.model.watch = WatchInfo{
      .watching = false, .me = 9, .channel = 2, .users = {{1, 3, true}, {4, 2, true}, {9, 2, true}, {12, 2, true}}};
  rig.model.view.server_name = "Home";
  rig.model.is_connected = true;
  rig.tick();
  // User 1 shares in another channel and 9 is the user, which leaves 4 and 12; the lower one is
  // watched.
  EXPECT_EQ(rig.count("apply Watch 4"), 1u);
  EXPECT_EQ(rig.target.get(), (files::TargetValue{"10.0.0.1:4000", 9}));
  rig.shell.run([&] { rig.shell.quit(0); }, nullptr);
  EXPECT_EQ(rig.shell.title("main"), "Dovrin — Home");

  // The fake marks itself as watching when the Watch is applied, so the flag is cleared here to
  // play the user's stop.
  rig.model.watch.watching = false;  // the user stopped watching: watched again at the next tick
  rig.model.is_connected = false;
  rig.tick();
  EXPECT_EQ(rig.count("apply Watch 4"), 2u);
  // Losing the connection must also take the file target away, not leave the last one standing.
  EXPECT_EQ(rig.target.get(), std::nullopt);
}

TEST(CoreLoopTest, SharerToWatchPicksTheLowestOtherSharerInTheUsersChannel) {
  const std::vector<WatchInfo::User> users = {{9, 2, true}, {4, 2, true}};
  EXPECT_EQ(sharer_to_watch({.watching = false, .me = 9, .channel = 2, .users = {{4, 2, true}, {9, 2, true}}}), 4u);
  EXPECT_EQ(sharer_to_watch({.watching = false, .me = 4, .channel = 2, .users = {{4, 2, true}}}), std::nullopt);
  // With the own id unknown no one is left out as oneself, so the sharer is still picked.
  EXPECT_EQ(sharer_to_watch({.watching = false, .me = std::nullopt, .channel = 2, .users = {{4, 2, true}}}), 4u);
  // Two absent channels must not count as the same channel, although the two empty optionals
  // compare equal.
  EXPECT_EQ(sharer_to_watch({.watching = false, .me = 1, .channel = std::nullopt, .users = {{4, std::nullopt, true}}}),
            std::nullopt);
  EXPECT_EQ(sharer_to_watch({.watching = true, .me = 1, .channel = 2, .users = {{4, 2, true}}}), std::nullopt);
  EXPECT_EQ(sharer_to_watch({.watching = false, .me = 1, .channel = 2, .users = {{4, 2, false}, {5, 3, true}}}),
            std::nullopt);
}

// There is no loop here to drain the channel, so it stays full after kIntentCapacity sends and
// each further one meets a full queue.
TEST(CoreLoopTest, DispatchFailsWhenTheChannelIsFullOrTheCoreIsGone) {
  auto [tx, rx] = rt::bounded<Intent>(kIntentCapacity);
  BasicBridge<Routed> bridge(std::move(tx));
  for (std::size_t i = 0; i < kIntentCapacity; ++i) ASSERT_TRUE(dispatch(Routed{Routed::ToggleMute{}}, bridge));
  EXPECT_EQ(dispatch(Routed{Routed::ToggleMute{}}, bridge), std::unexpected(std::string("busy, try again")));
  bridge.offer_event(appcore::Event::PttDown{});  // dropped silently
  hello(bridge);
  // Neither the event nor the hello got in, and neither pushed out an intent that was already
  // waiting.
  EXPECT_EQ(rx.len(), kIntentCapacity);
  rx.close();
  // The queue was full before the close, but the closed end decides the message: trying again
  // would not help.
  EXPECT_EQ(dispatch(Routed{Routed::ToggleMute{}}, bridge), std::unexpected(std::string("core stopped")));
}

TEST(CoreLoopTest, TheExitHandlerWaitsForTheCoreToShutDownAndRunsOnce) {
  Rig rig;
  auto [first, rx] = rt::bounded<Intent>(kIntentCapacity);
  // A core thread on the real receiving end.
  std::optional<CoreLoop<FakeModel>> loop;
  FakeModel model;
  // This loop borrows the rig's shell, bell and signals but has its own model and channel. It runs
  // on the system clock, since no one would move a manual one while the thread waits.
  loop.emplace(model, LoopContext{rig.shell, rig.bell, rig.done, rig.target, rig.menu, rig.hotkey, rt::system_clock()},
               std::move(rx), Args{}, std::vector<std::string>{});
  std::thread core([&] { loop->run(); });
  ExitHandler<Routed> handler(std::move(first));
  handler.on_exit(rig.done);
  core.join();  // the handler returned only after the loop had ended, or 2 s passed
  // The log is read only after the join, so the core thread can no longer be writing to it.
  EXPECT_EQ(model.log.back(), "shutdown save");
  handler.on_exit(rig.done);  // a second exit event does nothing
}

}  // namespace
}  // namespace dovrin::desktop

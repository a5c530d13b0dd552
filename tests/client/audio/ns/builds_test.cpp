// The mode's texts, the passthrough, the geometry check and the off-thread build state.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "client/audio/ns/builds.h"
#include "client/audio/ns/factory.h"
#include "runtime/log.h"

namespace dovrin::audio {
namespace {

// Checks the mode's texts, the passthrough and the geometry check directly, then drives the
// background build state through a factory the test controls. A request reaches GatedFactory on
// another thread, which notes the mode and blocks until release_one lets that build go on, so the
// test fixes the order of events instead of racing them. `poll` then calls take until a result
// appears or building() changes, and Tagged shows which mode a delivered suppressor was made for.
TEST(NsMode, DisplayAndDebugForms) {
  EXPECT_EQ(NsMode::off().text(), "off");
  EXPECT_EQ(NsMode::light().text(), "light");
  EXPECT_EQ(NsMode::strong(100.0f).text(), "strong:100");
  EXPECT_EQ(NsMode::strong(12.5f).text(), "strong:12.5");
  EXPECT_EQ(NsMode::strong(6.1f).text(), "strong:6.1");  // shortest form that reads back
  EXPECT_EQ(fmt::format("{}", NsMode::strong(40.0f)), "strong:40");
  EXPECT_EQ(NsMode::off().debug(), "Off");
  EXPECT_EQ(NsMode::light().debug(), "Light");
  EXPECT_EQ(NsMode::strong(100.0f).debug(), "Strong { atten_lim_db: 100.0 }");
  EXPECT_EQ(NsMode::strong(12.5f).debug(), "Strong { atten_lim_db: 12.5 }");
  EXPECT_EQ(sizeof(NsMode), 8u);

  std::string listed;
  for (const NsMode& m : ns::available_modes()) listed += m.text() + " ";
  EXPECT_EQ(listed, "off light strong:100 ");
  // The limit takes part in equality; the build tests below rely on this to tell strong:40 from
  // strong:60.
  EXPECT_NE(NsMode::strong(40.0f), NsMode::strong(60.0f));
  EXPECT_EQ(NsMode::strong(40.0f), NsMode::strong(40.0f));
}

TEST(Passthrough, FrameComesBackUnchanged) {
  Passthrough p;
  std::array<float, kNsFrame> in{}, out{};
  // A ramp gives each position its own value, so swapped or shifted hops would show as well as a
  // changed level.
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i) * 0.001f - 0.4f;
  ns::process_frame(p, in, out);
  EXPECT_EQ(in, out);
  EXPECT_EQ(p.delay_samples(), 0u);
  EXPECT_EQ(p.history_samples(), 0u);
  auto built = ns::build(NsMode::off());
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ((*built)->delay_samples(), 0u);
}

TEST(NsGeometry, RefusesOtherRatesHopsAndChannels) {
  NsGeometry g{48000, 480, 1, 960, 5, 2, 2};
  EXPECT_TRUE(ns::check_geometry(NsMode::strong(100), g).has_value());
  EXPECT_EQ(g.delay_samples(), 1440u);
  EXPECT_EQ(g.history_samples(), 3840u);

  // Only the rate differs from the geometry accepted above, so it alone can cause this refusal.
  g.sample_rate = 44100;
  auto refused = ns::check_geometry(NsMode::strong(100), g);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "noise suppression strong:100: model wants 44100 Hz, hop 480, 1 ch");

  // Here the rate is right, and the hop and channel count are what must be refused.
  g = NsGeometry{48000, 256, 2, 512, 5, 2, 2};
  refused = ns::check_geometry(NsMode::strong(12.5f), g);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "noise suppression strong:12.5: model wants 48000 Hz, hop 256, 2 ch");
}

// A suppressor that remembers which mode it was built for.
class Tagged final : public NoiseSuppressor {
 public:
  explicit Tagged(NsMode m) : mode(m) {}
  void process_hop(std::span<const float, kNsHop>, std::span<float, kNsHop> out) override {
    std::fill(out.begin(), out.end(), 0.5f);
  }
  std::uint32_t delay_samples() const override { return 7; }
  std::uint32_t history_samples() const override { return 0; }
  void reset() override {}
  NsMode mode;
};

// A factory whose builds wait until the test releases them, and which records what it was asked.
struct GatedFactory {
  std::mutex mutex;
  std::condition_variable cv;
  // A running total, not a flag: a release given before its build has started still counts when
  // the build gets there.
  int released = 0;
  std::vector<NsMode> asked;
  // The test writes these two switches without the lock, so they must be set before the first
  // request.
  bool fail_strong = false;
  bool throw_light = false;

  NsFactory factory() {
    // The function holds a plain pointer to this object, so the gate must outlive the builds it
    // serves; the tests declare it before Builds.
    return std::make_shared<const std::function<BuildResult(NsMode)>>([this](NsMode m) -> BuildResult {
      std::unique_lock lock(mutex);
      asked.push_back(m);
      // The turn counts from 1 in order of arrival. After one release the first build passes (1 >=
      // 1) and the second keeps waiting (1 >= 2 is false).
      const std::size_t my_turn = asked.size();
      // One condition variable serves both the waiting builds and wait_asked, so all waiters are
      // woken and each rechecks its own condition.
      cv.notify_all();
      cv.wait(lock, [&] { return released >= static_cast<int>(my_turn); });
      if (throw_light && m.kind == NsMode::Kind::Light) throw std::runtime_error("boom");
      if (fail_strong && m.kind == NsMode::Kind::Strong) {
        return std::unexpected(AudioError(AudioError::Ns{m.text(), "no model"}));
      }
      return std::make_unique<Tagged>(m);
    });
  }
  void release_one() {
    std::lock_guard lock(mutex);
    ++released;
    cv.notify_all();
  }
  void wait_asked(std::size_t n) {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return asked.size() >= n; });
  }
};

// Polls `take` the way the encoder loop does, until something changes.
std::optional<Builds::Ready> poll(Builds& builds, std::optional<NsMode> building_before) {
  for (int i = 0; i < 5000; ++i) {
    auto ready = builds.take();
    // A failed or superseded build hands out nothing, so a change of building() is the only sign
    // that it ended. Callers pass the mode they expect to be running.
    if (ready || builds.building() != building_before) return ready;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A fatal assertion cannot be used in a function that returns a value, so a timeout, after at
  // least five seconds, is recorded here and the caller goes on with nullopt.
  ADD_FAILURE() << "the build never finished";
  return std::nullopt;
}

TEST(Builds, OnlyTheNewestModeAskedDuringABuildIsBuilt) {
  GatedFactory gate;
  Builds builds(NsMode::off(), gate.factory());
  EXPECT_FALSE(builds.take().has_value());  // idle: nothing to take

  // The first request starts at once, the second waits as pending, and the third replaces it.
  builds.request(NsMode::light());
  builds.request(NsMode::strong(40));
  builds.request(NsMode::strong(60));
  EXPECT_EQ(builds.building(), NsMode::light());
  EXPECT_EQ(builds.pending(), NsMode::strong(60));
  EXPECT_EQ(builds.wanted(), NsMode::strong(60));
  // Without this wait the check below could run before the build thread had even entered the
  // factory.
  gate.wait_asked(1);
  EXPECT_FALSE(builds.take().has_value());  // not finished yet

  gate.release_one();
  auto ready = poll(builds, NsMode::light());
  EXPECT_FALSE(ready.has_value());  // the light result is thrown away
  EXPECT_EQ(builds.building(), NsMode::strong(60));
  EXPECT_FALSE(builds.pending().has_value());

  gate.release_one();
  ready = poll(builds, NsMode::strong(60));
  ASSERT_TRUE(ready.has_value());
  EXPECT_EQ(ready->mode, NsMode::strong(60));
  // The cast holds because the gated factory makes no other type.
  EXPECT_EQ(static_cast<Tagged&>(*ready->suppressor).mode, NsMode::strong(60));
  EXPECT_FALSE(builds.building().has_value());

  std::lock_guard lock(gate.mutex);
  ASSERT_EQ(gate.asked.size(), 2u);  // strong:40 was never built
  EXPECT_EQ(gate.asked[0], NsMode::light());
  EXPECT_EQ(gate.asked[1], NsMode::strong(60));
}

TEST(Builds, FailedOrAbnormalBuildsAreLoggedAndInstallNothing) {
  log::CaptureSink capture;
  GatedFactory gate;
  gate.fail_strong = true;
  gate.throw_light = true;
  Builds builds(NsMode::off(), gate.factory());

  builds.request(NsMode::strong(100));
  // The release may come before the build thread asks; the count keeps it.
  gate.release_one();
  EXPECT_FALSE(poll(builds, NsMode::strong(100)).has_value());
  EXPECT_FALSE(builds.building().has_value());

  builds.request(NsMode::light());
  gate.release_one();
  EXPECT_FALSE(poll(builds, NsMode::light()).has_value());
  // A failed build leaves the wanted mode as it was asked.
  EXPECT_EQ(builds.wanted(), NsMode::light());

  std::vector<std::string> warnings;
  for (const auto& r : capture.records()) {
    if (r.target == "client::audio::ns") warnings.push_back(r.message);
  }
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(
      warnings[0],
      "noise suppression strong:100 unavailable, keeping the current mode: noise suppression strong:100: no model");
  // The exception's own text, "boom", does not reach the message; a throwing build is reported in
  // these fixed words.
  EXPECT_EQ(warnings[1],
            "noise suppression light unavailable, keeping the current mode: noise suppression light: build thread "
            "panicked");
}

TEST(Builds, AResultOutlivingTheStateIsDestroyedByTheBuildThread) {
  // Declared outside the block because the build thread still uses it after Builds is gone.
  GatedFactory gate;
  {
    Builds builds(NsMode::off(), gate.factory());
    builds.request(NsMode::light());
    gate.wait_asked(1);
  }  // the encoder thread ends while the build runs
  // The release comes only after Builds was destroyed, so a destructor that waited for the build
  // would hang this test.
  gate.release_one();
  // The thread finishes on its own; nothing to join. Give it time so leak checkers see it end.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::lock_guard lock(gate.mutex);
  EXPECT_EQ(gate.asked.size(), 1u);
}

}  // namespace
}  // namespace dovrin::audio

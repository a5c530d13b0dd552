/*
 * Gives each test its own server, device layer and folder, but no backend: a test builds that with
 * `make` or `connected`. Commands then go in through `run` together with the shared `state_`, and
 * the answers are gathered by `poll_until` and picked out by type with `all` and `has`. Polling
 * drains the backend, so an event is seen by one call only. The end goes in reverse: backend
 * first, then its remaining jobs, then the server and the files they may be using.
 */
#pragma once
// A backend against the in-process test server, with sessions on the fake device layer and every
// folder inside a temporary directory.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "appcore/backend/backend.h"
#include "client/audio/devices/fake_backend.h"
#include "runtime/thread.h"
#include "tools/testserver/server.h"

namespace dovrin::appcore::testing {

using namespace std::chrono_literals;

// One mono input and one stereo output, both at 48 kHz. The defaults are chosen by name, so the
// names must match those added above them.
inline std::shared_ptr<audio::FakeDeviceLayer> fake_layer() {
  auto layer = std::make_shared<audio::FakeDeviceLayer>();
  layer->add({"Mic", "mic", audio::StreamConfig{48000, 1}, std::nullopt, {}, {}});
  layer->add({"Spk", "spk", std::nullopt, audio::StreamConfig{48000, 2}, {}, {}});
  layer->set_default(audio::Direction::Input, "Mic");
  layer->set_default(audio::Direction::Output, "Spk");
  return layer;
}

inline session::AudioSetup fake_audio(std::shared_ptr<audio::FakeDeviceLayer> layer) {
  session::AudioSetup audio;
  audio.layer = std::move(layer);
  // Hands back null for any layer, so no separate echo backend is built.
  audio.echo = [](std::shared_ptr<audio::DeviceLayer>) -> std::unique_ptr<audio::AudioBackend> { return nullptr; };
  return audio;
}

class BackendFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() / ("dovrin-backend-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    auto server = testserver::TestServer::start({});
    // A failure here skips the test body, but `TearDown` still runs, with `backend_` and `server_`
    // empty.
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    layer_ = fake_layer();
  }
  void TearDown() override {
    backend_.reset();
    // The backend's threads are detached: let them finish before the next test or the process ends.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until && backend::jobs_running()) std::this_thread::sleep_for(5ms);
    server_.reset();
    std::filesystem::remove_all(root_);
  }

  BackendSetup setup() {
    BackendSetup s;
    s.audio = fake_audio(layer_);
    // Short limits, so that a transfer that hangs fails well within the 10 s for which the tests
    // poll.
    s.transfer.connect = 2s;
    s.transfer.io = 2s;
    s.downloads_dir = std::optional(root_ / "Downloads");
    s.cache_dir = std::optional(root_ / "cache");
    return s;
  }
  Backend& make(BackendSetup s) {
    // The wake function is empty because tests poll instead. A second call replaces the backend,
    // and references handed out earlier are then no longer valid.
    backend_ = std::make_unique<Backend>(session::WakeFn{}, root_ / "config", std::move(s));
    return *backend_;
  }
  Backend& make() { return make(setup()); }

  std::string address() const { return "127.0.0.1:" + std::to_string(server_->port()); }
  Command connect_command(std::optional<std::uint32_t> channel = std::nullopt) const {
    ConnectParams p;
    p.server = address();
    p.name = "ann";
    p.token = "t";
    p.channel = channel;
    return Command::Connect{p};
  }

  // Polls every 5 ms until `done` holds for what was gathered, at most 10 s.
  std::vector<Event> poll_until(const std::function<bool(const std::vector<Event>&)>& done) {
    std::vector<Event> seen;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
      auto polled = backend_->poll();
      for (auto& e : polled.events) seen.push_back(std::move(e));
      // Kept in a member and not returned, so these messages add up over several calls.
      for (auto& t : polled.tests) tests_.push_back(std::move(t));
      if (done(seen)) return seen;
      std::this_thread::sleep_for(5ms);
    }
    // A time-out is recorded, but the test goes on with whatever was gathered, which may lack the
    // awaited event.
    ADD_FAILURE() << "timed out polling";
    return seen;
  }
  template <typename T>
  static std::vector<T> all(const std::vector<Event>& events) {
    std::vector<T> out;
    for (const auto& e : events) {
      if (const auto* t = e.get_if<T>()) out.push_back(*t);
    }
    return out;
  }
  template <typename T>
  static bool has(const std::vector<Event>& events) {
    return !all<T>(events).empty();
  }

  // Uses the backend a test has already made, or builds a default one. Events up to the connection
  // are dropped.
  Backend& connected() {
    auto& b = backend_ ? *backend_ : make();
    b.run({connect_command(1)}, state_);
    // Waiting for the failure as well ends the wait at once when connecting goes wrong, instead of
    // after 10 s.
    poll_until([](const auto& e) { return has<Event::Connected>(e) || has<Event::ConnectFailed>(e); });
    EXPECT_TRUE(b.has_session());
    return b;
  }

  std::filesystem::path root_;
  std::unique_ptr<testserver::TestServer> server_;
  std::shared_ptr<audio::FakeDeviceLayer> layer_;
  std::unique_ptr<Backend> backend_;
  AppState state_;
  std::vector<voice_test::TestMsg> tests_;
};

inline Bytes bytes_of(std::size_t n, std::uint8_t seed = 1) {
  auto v = std::make_shared<std::vector<std::uint8_t>>(n);
  // Steps by 31 and wraps at 256, so seed 1 gives 1, 32, 63 and, at index 9, 280 - 256 = 24. As 31
  // is odd, the pattern repeats only after 256 bytes, and lost or shifted data shows up in a
  // comparison.
  for (std::size_t i = 0; i < n; ++i) (*v)[i] = static_cast<std::uint8_t>(seed + i * 31);
  return v;
}

}  // namespace dovrin::appcore::testing

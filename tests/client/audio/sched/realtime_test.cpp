// The real-time request through the desktop's service: a stand-in service on a private bus records
// what it was asked; the scheduler call is left out so that the service path runs even as root.

#include "client/audio/sched/realtime.h"

#include <sys/resource.h>
#include <unistd.h>

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "runtime/log.h"
#include "tests/support/x_session.h"

namespace dovrin::audio::sched {
namespace {

using namespace std::chrono_literals;

class RealtimeService : public ::testing::Test {
 protected:
  // Starts a private bus and the stand-in service on it with `args`.
  void start(const std::vector<std::string>& args) {
    dir_ = std::filesystem::temp_directory_path() / ("dovrin-rt-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "bus.conf") << "<busconfig><type>session</type><listen>unix:dir=" << dir_.string()
                                     << "</listen><policy context=\"default\"><allow send_destination=\"*\" "
                                        "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                                        "<allow user=\"*\"/></policy></busconfig>";
    auto bus = testing::Driven::start(
        {"dbus-daemon", "--config-file=" + (dir_ / "bus.conf").string(), "--nofork", "--print-address"}, {});
    ASSERT_TRUE(bus) << bus.error();
    bus_ = std::move(*bus);
    auto address = bus_->wait_for("unix:", 10s);
    ASSERT_TRUE(address) << "the bus did not start";
    address_ = *address;
    std::vector<std::string> argv = {"/usr/bin/python3", DOVRIN_FAKE_REALTIME_SERVICE};
    argv.insert(argv.end(), args.begin(), args.end());
    auto service = testing::Driven::start(argv, {{"DBUS_SESSION_BUS_ADDRESS", address_}});
    ASSERT_TRUE(service) << service.error();
    service_ = std::move(*service);
    ASSERT_TRUE(service_->wait_for("ready", 10s)) << "the service did not start";
  }
  void TearDown() override {
    service_.reset();
    bus_.reset();
    std::filesystem::remove_all(dir_);
  }

  // make_realtime on a fresh thread through the service only; its answer and the thread's id.
  std::pair<Way, pid_t> ask(std::uint32_t priority) {
    Way way = Way::Direct;
    pid_t tid = 0;
    std::thread([&] {
      tid = gettid();
      way = make_realtime(priority, {.direct = false, .service_bus = address_});
    }).join();
    return {way, tid};
  }

  std::filesystem::path dir_;
  std::string address_;
  std::unique_ptr<testing::Driven> bus_;
  std::unique_ptr<testing::Driven> service_;
};

TEST_F(RealtimeService, AsksForTheCallingThreadWithinTheServicesLimits) {
  start({"--max-priority", "5", "--rttime-max", "150000"});
  const auto [way, tid] = ask(kLoopPriority);
  EXPECT_EQ(way, Way::Service);
  // The priority comes down to the service's maximum; the process accepts its CPU-time limit first.
  EXPECT_TRUE(service_->wait_for(fmt::format("call {} {} 5", getpid(), tid), 5s)) << service_->transcript();
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_RTTIME, &limit), 0);
  EXPECT_EQ(limit.rlim_max, 150000u);
  EXPECT_LE(limit.rlim_cur, 150000u);
}

TEST_F(RealtimeService, ARefusalOrNoServiceLeavesTheThreadAsItWasAndIsToldOnce) {
  start({"--refuse"});
  log::CaptureSink logs;
  EXPECT_EQ(ask(kWorkerPriority).first, Way::None);
  EXPECT_EQ(ask(kWorkerPriority).first, Way::None);
  const auto told = logs.with_message("audio threads run at normal priority");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told.front().field("reason").find("Operation not permitted"), std::string::npos)
      << told.front().field("reason");
  sched_param param{};
  int policy = -1;
  std::thread([&] { pthread_getschedparam(pthread_self(), &policy, &param); }).join();
  EXPECT_EQ(policy, SCHED_OTHER);
  // Nothing listening at all: the request fails at once, and nothing more is logged.
  Way way = Way::Direct;
  std::thread([&] {
    way = make_realtime(kWorkerPriority, {.direct = false, .service_bus = "unix:path=/nonexistent"});
  }).join();
  EXPECT_EQ(way, Way::None);
  EXPECT_EQ(logs.with_message("audio threads run at normal priority").size(), 1u);
}

}  // namespace
}  // namespace dovrin::audio::sched

#include "runtime/task_gate.h"

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

#include <gtest/gtest.h>

namespace dovrin::rt {
namespace {

using namespace std::chrono_literals;

TEST(TaskGate, ClosingWakesAWaitingPassAndReturnsOnlyAfterEveryPassLeft) {
  TaskGate gate;
  auto waiting = gate.enter();
  auto held = gate.enter();
  ASSERT_TRUE(waiting && held);
  std::latch entered(1);
  bool woke_open = true;
  std::thread worker([&, pass = std::move(*waiting)] {
    entered.count_down();
    woke_open = pass.wait_for(24h);  // only closing can end this wait
  });
  entered.wait();
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    gate.close_and_wait();
    closed = true;
  });
  worker.join();  // woken by the close
  EXPECT_FALSE(woke_open);
  EXPECT_TRUE(held->closed());
  EXPECT_FALSE(closed.load());  // the pass this thread holds keeps the closer waiting
  held.reset();
  closer.join();
  EXPECT_TRUE(closed.load());
}

TEST(TaskGate, AClosedGateGivesNoPassAndAnOpenOneWaitsTheFullDelay) {
  TaskGate gate;
  {
    auto pass = gate.enter();
    ASSERT_TRUE(pass);
    EXPECT_TRUE(pass->wait_for(0ns));
    EXPECT_FALSE(pass->closed());
    TaskGate::Pass moved = std::move(*pass);
    EXPECT_TRUE(moved.wait_for(1ms));
  }  // both the moved-from and the moved pass are gone: closing does not wait
  gate.close_and_wait();
  EXPECT_FALSE(gate.enter());
  TaskGate copy = gate;
  EXPECT_TRUE(copy.closed());
  EXPECT_FALSE(copy.enter());
}

}  // namespace
}  // namespace dovrin::rt

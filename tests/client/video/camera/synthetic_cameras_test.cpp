/*
 * Drives the synthetic cameras directly, without a share or an encoder. Tests script the device
 * through the shared control: faults are set before opening or starting, allow_frames lets a
 * number of frames out and wait_delivered blocks until they have come. The callbacks run on the
 * camera thread and record into Seen under its mutex. Each picture carries its frame number, which
 * reads back to prove which frame arrived.
 */
#include "client/video/camera/synthetic_cameras.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "client/video/camera/choose_format.h"
#include "client/video/camera/quality_target.h"
#include "client/video/camera/synthetic_picture.h"
#include "runtime/thread.h"

namespace dovrin::video::camera {
namespace {

// All four frame vectors grow under one lock, so the same index in each belongs to the same frame.
struct Seen {
  std::mutex mutex;
  std::vector<std::uint64_t> numbers;
  std::vector<std::pair<int, int>> sizes;
  std::vector<MediaTime> pts;
  std::vector<std::string> threads;
  std::vector<CameraEnded> ended;
  std::condition_variable ended_changed;

  // The predicate also covers an end that came before the wait began. After 10 s without one the
  // result is false, and the test fails instead of hanging.
  bool wait_ended() {
    std::unique_lock lock(mutex);
    return ended_changed.wait_for(lock, std::chrono::seconds(10), [&] { return !ended.empty(); });
  }

  FrameFn frames() {
    return [this](const Picture& p, MediaTime t) {
      std::lock_guard lock(mutex);
      // A picture whose number cannot be read is recorded as the largest 64-bit value: it keeps
      // its place in the list and fails the comparison.
      numbers.push_back(read_synthetic_frame_number(p).value_or(~0ull));
      sizes.emplace_back(p.width, p.height);
      pts.push_back(t);
      threads.push_back(rt::current_thread_name());
    };
  }
  EndedFn ends() {
    return [this](CameraEnded e) {
      std::lock_guard lock(mutex);
      ended.push_back(std::move(e));
      ended_changed.notify_all();
    };
  }
};

// Seen must outlive the device, whose callbacks point into it. Tests get this order by declaring
// the device after the rig.
struct Rig {
  std::shared_ptr<SyntheticControl> control = std::make_shared<SyntheticControl>();
  SyntheticCameras cameras{control};
  Seen seen;

  // Skips configure, so the device runs in the format it already has. A failed open gives null; a
  // failed start is recorded as a test failure, but the device is still returned.
  std::unique_ptr<CameraDevice> started(std::string_view id = kSyntheticExternal) {
    auto device = cameras.open(std::string(id));
    EXPECT_TRUE(device);
    if (!device) return nullptr;
    EXPECT_TRUE((*device)->start(seen.frames(), seen.ends()));
    return std::move(*device);
  }
};

TEST(SyntheticCameras, ListsTheBuiltInCameraFirstWithFormatsEveryQualityCanUse) {
  Rig rig;
  const auto list = rig.cameras.cameras();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], (CameraInfo{std::string(kSyntheticBuiltIn), "Synthetic Built-in Camera", true}));
  EXPECT_EQ(list[1], (CameraInfo{std::string(kSyntheticExternal), "Synthetic External Camera", false}));
  // The chosen output must equal the target exactly, so each camera needs a format that is large
  // enough and of the right shape for both Sd and Hd.
  for (const auto& camera : list) {
    const auto formats = rig.cameras.formats(camera.id);
    ASSERT_TRUE(formats);
    for (const auto quality : {proto::control::Quality::Sd, proto::control::Quality::Hd}) {
      const auto t = quality_target(quality);
      const auto chosen = choose_format(*formats, t.width, t.height, t.fps);
      ASSERT_TRUE(chosen) << camera.id;
      EXPECT_EQ(chosen->width, t.width) << camera.id;
      EXPECT_EQ(chosen->height, t.height) << camera.id;
    }
  }
  EXPECT_FALSE(rig.cameras.formats("nope"));
  EXPECT_FALSE(rig.cameras.open("nope"));
}

TEST(SyntheticCameras, DeliversNumberedFramesAtTheConfiguredSizeAndRateOnTheCameraThread) {
  Rig rig;
  auto device = rig.cameras.open(std::string(kSyntheticBuiltIn));
  ASSERT_TRUE(device);
  // Format 0 at 1/24 s per frame; the timescale 24 appears again in the timestamps below.
  EXPECT_EQ((*device)->configure(0, {1, 24}, 640, 360), Configured::Done);
  EXPECT_FALSE((*device)->running());
  ASSERT_TRUE((*device)->start(rig.seen.frames(), rig.seen.ends()));
  EXPECT_TRUE((*device)->running());
  rig.control->allow_frames(3);
  ASSERT_TRUE(rig.control->wait_delivered(3));
  // Three frames are out and the fourth is not yet allowed, so the new size falls on exactly the
  // fourth.
  rig.control->resize(320, 240);
  rig.control->allow_frames(1);
  ASSERT_TRUE(rig.control->wait_delivered(4));
  // Joins the camera thread before the records are read. It comes before the lock, since a
  // callback waiting for that mutex would keep the join from ending.
  device->reset();

  std::lock_guard lock(rig.seen.mutex);
  EXPECT_EQ(rig.seen.numbers, (std::vector<std::uint64_t>{0, 1, 2, 3}));
  EXPECT_EQ(rig.seen.sizes, (std::vector<std::pair<int, int>>{{640, 360}, {640, 360}, {640, 360}, {320, 240}}));
  ASSERT_EQ(rig.seen.pts.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    // The timestamp is the frame number over the rate: frame 3 is at 3/24 s, and the change of
    // size does not restart the count.
    EXPECT_EQ(rig.seen.pts[i].value, static_cast<std::int64_t>(i));
    EXPECT_EQ(rig.seen.pts[i].timescale, 24);
    EXPECT_EQ(rig.seen.threads[i], "dovrin.camera");
  }
  EXPECT_TRUE(rig.seen.ended.empty());
}

// Only an unplug clears connected(); after an error or a stop the device is still there, merely
// not running.
TEST(SyntheticCameras, AnInjectedEndIsReportedOnceAndNoFrameFollows) {
  struct Case {
    std::function<void(SyntheticControl&)> inject;
    CameraEnded want;
    bool connected;
  };
  const Case cases[] = {
      {[](SyntheticControl& c) { c.disconnect(); }, CameraEnded::disconnected(), false},
      {[](SyntheticControl& c) { c.fail("Input/output error"); }, CameraEnded::error("Input/output error"), true},
      {[](SyntheticControl& c) { c.stop(); }, CameraEnded::stopped(), true},
  };
  for (const auto& c : cases) {
    Rig rig;
    auto device = rig.started();
    rig.control->allow_frames(1);
    ASSERT_TRUE(rig.control->wait_delivered(1));
    c.inject(*rig.control);
    // These five are offered after the end was injected; the counts below must stay at 1.
    rig.control->allow_frames(5);
    ASSERT_TRUE(rig.seen.wait_ended());
    EXPECT_FALSE(device->running());
    EXPECT_EQ(device->connected(), c.connected);
    device.reset();  // joins the camera thread: everything it would do has happened
    std::lock_guard lock(rig.seen.mutex);
    EXPECT_EQ(rig.seen.ended, std::vector<CameraEnded>{c.want});
    EXPECT_EQ(rig.seen.numbers.size(), 1u);
    EXPECT_EQ(rig.control->delivered(), 1u);
  }
}

// Each block has its own rig, so the faults do not mix.
TEST(SyntheticCameras, InjectedStartFaults) {
  {
    Rig rig;
    rig.control->open_error = "Permission denied";
    EXPECT_EQ(rig.cameras.open(std::string(kSyntheticExternal)).error(), "Permission denied");
  }
  {
    Rig rig;
    rig.control->busy = true;
    auto device = rig.cameras.open(std::string(kSyntheticExternal));
    ASSERT_TRUE(device);
    // The requested 1280x720 is turned down, yet the device still starts, and its frame arrives at
    // 1920x1080.
    EXPECT_EQ((*device)->configure(1, {1001, 30000}, 1280, 720), Configured::Busy);
    ASSERT_TRUE((*device)->start(rig.seen.frames(), rig.seen.ends()));
    rig.control->allow_frames(1);
    ASSERT_TRUE(rig.control->wait_delivered(1));
    // Declared after the device, so the lock is released before the device's destructor joins the
    // camera thread.
    std::lock_guard lock(rig.seen.mutex);
    EXPECT_EQ(rig.seen.sizes[0], (std::pair<int, int>{1920, 1080}));  // its current format
  }
  {
    Rig rig;
    rig.control->start_error = "Device or resource busy";
    auto device = rig.cameras.open(std::string(kSyntheticExternal));
    ASSERT_TRUE(device);
    EXPECT_EQ((*device)->start(rig.seen.frames(), rig.seen.ends()).error(), "Device or resource busy");
    EXPECT_FALSE((*device)->running());
  }
  {
    Rig rig;
    // Here start() itself succeeds, which started() checks, and only running() shows the fault. A
    // caller has to ask for both.
    rig.control->not_running = true;
    auto device = rig.started();
    EXPECT_FALSE(device->running());
  }
  {
    Rig rig;
    rig.control->permission = 2;
    rig.control->available = false;
    EXPECT_EQ(rig.cameras.permission(), 2);
    EXPECT_FALSE(rig.cameras.available());
    bool answered = false;
    // The flag is read straight after the call, so the synthetic cameras must answer before
    // request_permission returns.
    rig.cameras.request_permission([&] { answered = true; });
    EXPECT_TRUE(answered);
  }
}

TEST(SyntheticCameras, DestroyingTheDeviceWaitsForASlowFrameInProgress) {
  Rig rig;
  // Declared before the device because its callback writes to them through references; they must
  // still exist when the destructor waits for that callback.
  std::atomic<bool> entered = false, finished = false;
  auto device = *rig.cameras.open(std::string(kSyntheticExternal));
  rig.control->slow_frames(std::chrono::milliseconds(5));
  ASSERT_TRUE(device->start(
      [&](const Picture&, MediaTime) {
        entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));  // a slow encode
        finished = true;
      },
      [](CameraEnded) {}));
  rig.control->allow_frames(1);
  while (!entered) std::this_thread::yield();
  // The callback has been entered and is in its 30 ms sleep. If the destructor returned without
  // waiting, finished would still be false here.
  device.reset();
  EXPECT_TRUE(finished);
}

TEST(SyntheticPicture, TheFrameNumberReadsBackAndTheFramesMove) {
  // The sizes include a very small picture and one with odd sides. Two consecutive numbers must
  // each read back and give different luma, so that the frames really move.
  for (const auto& [w, h] : {std::pair{640, 360}, {1280, 720}, {66, 14}, {333, 201}}) {
    const auto a = draw_synthetic_frame(12345, w, h);
    const auto b = draw_synthetic_frame(12346, w, h);
    EXPECT_EQ(read_synthetic_frame_number(a.picture()), 12345u) << w << "x" << h;
    EXPECT_EQ(read_synthetic_frame_number(b.picture()), 12346u) << w << "x" << h;
    EXPECT_NE(a.y, b.y);
  }
  // A 2x2 picture has no room for the number, and the reader must say so instead of returning a
  // wrong one.
  EXPECT_EQ(read_synthetic_frame_number(draw_synthetic_frame(7, 2, 2).picture()), std::nullopt);
}

}  // namespace
}  // namespace dovrin::video::camera

// The V4L2 cameras on recorded answers of a typical USB webcam (YUYV and MJPEG, discrete intervals),
// its metadata node, and a built-in camera with stepwise sizes and a continuous interval, through the
// real mapping and capture loop; and a live run where a vivid device exists.

#include "client/video/camera/v4l2/v4l2_cameras.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "client/video/camera/camera_share.h"
#include "client/video/camera/choose_format.h"
#include "client/video/camera/quality_target.h"
#include "client/video/camera/synthetic_picture.h"
#include "tests/support/jpeg_frame.h"

namespace dovrin::video::camera {
namespace {

using namespace std::chrono_literals;

// One discrete size of one pixel format. The same width and height can occur under another fourcc
// with other intervals, as 1280x720 does for the webcam, so a lookup has to match all three
// fields.
struct RecordedSize {
  std::uint32_t fourcc, width, height;
  std::vector<v4l2_frmivalenum> intervals;
};

// The interval is a duration of n/d seconds, so discrete(1, 30) means 30 fps. The index stays 0
// here and is filled in when ioctl hands the entry out.
v4l2_frmivalenum discrete(std::uint32_t n, std::uint32_t d) {
  v4l2_frmivalenum i{};
  i.type = V4L2_FRMIVAL_TYPE_DISCRETE;
  i.discrete = {n, d};
  return i;
}
// Both bounds are durations, so the shortest one, which is the highest rate, comes first: {1, 30}
// to {1, 1} covers 30 down to 1 fps.
v4l2_frmivalenum continuous(v4l2_fract min, v4l2_fract max) {
  v4l2_frmivalenum i{};
  i.type = V4L2_FRMIVAL_TYPE_CONTINUOUS;
  i.stepwise = {min, max, {1, 1}};
  return i;
}

// All that RecordedIo answers about one device path. The stepwise size is used only while
// discrete_sizes is empty, and stepwise_intervals serves any size that matches no discrete entry.
struct RecordedNode {
  std::string card, bus;
  std::uint32_t caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
  std::optional<std::string> by_id;
  std::optional<bool> removable;
  std::vector<std::uint32_t> fourccs;
  std::vector<RecordedSize> discrete_sizes;       // for fourccs with discrete sizes
  std::optional<v4l2_frmsize_stepwise> stepwise;  // for the others
  std::vector<v4l2_frmivalenum> stepwise_intervals;
};

// Answers as the recorded devices did; buffers live in memory and are made ready by the test.
class RecordedIo final : public V4l2Io {
 public:
  // Being sorted by path, the map makes nodes() list /dev/video0 before /dev/video2, an order the
  // camera list is expected to change.
  std::map<std::string, RecordedNode> nodes_by_path;
  // Looked up before nodes_by_path, so a path listed here refuses to open with that errno even
  // though its node exists.
  std::map<std::string, int> open_errno;
  bool interface = true;
  // While nonzero, VIDIOC_S_FMT fails with this errno and leaves set_formats and current as they
  // were.
  int s_fmt_errno = 0;
  int dqbuf_errno = 0;
  std::vector<v4l2_format> set_formats;
  std::vector<v4l2_fract> set_rates;
  // The format in force since the last successful VIDIOC_S_FMT. Every buffer size is computed from
  // it, so buffers must be requested after the format is set and the format must not change while
  // they are in use.
  v4l2_format current{};
  // Owns the memory that mmap hands out. Assigning it again in VIDIOC_REQBUFS invalidates every
  // pointer given before.
  std::vector<std::vector<std::uint8_t>> buffers;

  int open(const std::string& path, int) override {
    if (auto e = open_errno.find(path); e != open_errno.end()) {
      errno = e->second;
      return -1;
    }
    const auto it = nodes_by_path.find(path);
    if (it == nodes_by_path.end()) {
      errno = ENOENT;
      return -1;
    }
    // Descriptors count upwards and are not reused, so a call on a closed one finds no entry in
    // fds_ and at() throws instead of reaching another node.
    const int fd = next_fd_++;
    fds_[fd] = path;
    return fd;
  }
  int close(int fd) override { return fds_.erase(fd) ? 0 : -1; }

  int ioctl(int fd, unsigned long request, void* arg) override {
    // The capture loop calls in from its own thread while the test queues frames or failures, so
    // ready_, bytes_used_ and dqbuf_errno are read under the same mutex that guards their changes.
    std::lock_guard lock(mutex_);
    const RecordedNode& n = nodes_by_path.at(fds_.at(fd));
    switch (request) {
      case VIDIOC_QUERYCAP: {
        auto* cap = static_cast<v4l2_capability*>(arg);
        // At most one byte less than the field is copied and no terminator is written, so the text
        // ends properly only in a structure the caller has zeroed.
        std::memcpy(cap->card, n.card.c_str(), std::min(n.card.size(), sizeof cap->card - 1));
        std::memcpy(cap->bus_info, n.bus.c_str(), std::min(n.bus.size(), sizeof cap->bus_info - 1));
        // V4L2_CAP_DEVICE_CAPS declares device_caps valid. Both fields carry the node's own flags,
        // so a reader of either one sees the same abilities.
        cap->capabilities = n.caps | V4L2_CAP_DEVICE_CAPS;
        cap->device_caps = n.caps;
        return 0;
      }
      case VIDIOC_ENUM_FMT: {
        auto* f = static_cast<v4l2_fmtdesc*>(arg);
        // V4L2 enumerations count up from index 0 until EINVAL. The metadata node has no fourccs,
        // so its enumeration ends at once.
        if (f->index >= n.fourccs.size()) return fail(EINVAL);
        f->pixelformat = n.fourccs[f->index];
        return 0;
      }
      case VIDIOC_ENUM_FRAMESIZES: {
        auto* s = static_cast<v4l2_frmsizeenum*>(arg);
        // A stepwise node gives a single answer, at index 0, and gives it for whatever pixel
        // format is asked about.
        if (n.stepwise && n.discrete_sizes.empty()) {
          if (s->index > 0) return fail(EINVAL);
          s->type = V4L2_FRMSIZE_TYPE_STEPWISE;
          s->stepwise = *n.stepwise;
          return 0;
        }
        // Counts only sizes of the requested format, because the index is relative to that format.
        // For MJPEG at index 1 the two YUYV entries are skipped, 1280x720 uses up count 0, and
        // 1920x1080 is returned.
        std::uint32_t seen = 0;
        for (const auto& d : n.discrete_sizes) {
          if (d.fourcc != s->pixel_format) continue;
          if (seen++ == s->index) {
            s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
            s->discrete = {d.width, d.height};
            return 0;
          }
        }
        return fail(EINVAL);
      }
      case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto* i = static_cast<v4l2_frmivalenum*>(arg);
        // The stepwise list is the fallback, replaced when format, width and height all match a
        // discrete entry. On the webcam the fallback is empty, so an unknown size ends with EINVAL
        // at index 0.
        const std::vector<v4l2_frmivalenum>* list = &n.stepwise_intervals;
        for (const auto& d : n.discrete_sizes)
          if (d.fourcc == i->pixel_format && d.width == i->width && d.height == i->height) list = &d.intervals;
        if (i->index >= list->size()) return fail(EINVAL);
        // Copying the recorded entry overwrites the whole request, and recorded entries hold index
        // 0. Saving the index and putting it back keeps the caller's count going.
        const auto index = i->index;
        *i = (*list)[index];
        i->index = index;
        return 0;
      }
      case VIDIOC_S_FMT: {
        if (s_fmt_errno) return fail(s_fmt_errno);
        auto* f = static_cast<v4l2_format*>(arg);
        set_formats.push_back(*f);
        current = *f;
        // YUYV takes two bytes per pixel, so a 640-pixel row reports 1280 bytes; other formats
        // report 0. Only current gets this value, while set_formats keeps the request exactly as
        // it was made.
        current.fmt.pix.bytesperline = current.fmt.pix.pixelformat == V4L2_PIX_FMT_YUYV ? current.fmt.pix.width * 2 : 0;
        return 0;
      }
      case VIDIOC_G_FMT: *static_cast<v4l2_format*>(arg) = current; return 0;
      // Records the requested frame time without adjusting it, so the caller reads back the rate
      // it asked for.
      case VIDIOC_S_PARM: set_rates.push_back(static_cast<v4l2_streamparm*>(arg)->parm.capture.timeperframe); return 0;
      case VIDIOC_REQBUFS: {
        auto* r = static_cast<v4l2_requestbuffers*>(arg);
        // Grants exactly the requested count, and a count of 0 drops all the memory. The size
        // comes from current, hence the need for VIDIOC_S_FMT first.
        buffers.assign(r->count, std::vector<std::uint8_t>(buffer_bytes()));
        return 0;
      }
      case VIDIOC_QUERYBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        b->length = static_cast<std::uint32_t>(buffer_bytes());
        // Offsets are multiples of the buffer length so that mmap can recover the index by
        // division. At 640x480 a buffer has 640 * 480 * 2 + 16 = 614416 bytes, which is also the
        // offset of buffer 1.
        b->m.offset = b->index * b->length;
        return 0;
      }
      // Queueing is accepted without being tracked: a returned buffer becomes ready again only
      // through ready or ready_bytes.
      case VIDIOC_QBUF: return 0;
      case VIDIOC_STREAMON:
      case VIDIOC_STREAMOFF: return 0;
      case VIDIOC_DQBUF: {
        // Checked before ready_, so a set failure wins over frames that are still waiting.
        if (dqbuf_errno) return fail(dqbuf_errno);
        // EAGAIN is the answer of a non-blocking dequeue with nothing left, and so the point where
        // a loop that drains to the newest frame can stop.
        if (ready_.empty()) return fail(EAGAIN);
        auto* b = static_cast<v4l2_buffer*>(arg);
        b->index = ready_.front();
        // A buffer filled by ready_bytes reports its compressed length; one without an entry
        // reports its full length, the 16 spare bytes included.
        const auto used = bytes_used_.find(b->index);
        b->bytesused = static_cast<std::uint32_t>(used != bytes_used_.end() ? used->second : buffer_bytes());
        ready_.pop_front();
        return 0;
      }
    }
    return fail(ENOTTY);
  }
  // Turns the offset from VIDIOC_QUERYBUF back into an index and returns memory still owned by
  // buffers, which is why munmap has nothing to release. An offset past the last buffer makes at()
  // throw.
  void* mmap(std::size_t, int, int, int, off_t offset) override {
    return buffers.at(static_cast<std::size_t>(offset) / buffer_bytes()).data();
  }
  int munmap(void*, std::size_t) override { return 0; }
  // Returns 1 for a frame and for a set failure alike, so the loop goes on to dequeue and learns
  // the errno there; 0 means the time ran out. Waiting releases the mutex, which lets the test add
  // frames meanwhile.
  int wait_readable(int, int timeout_ms) override {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return !ready_.empty() || dqbuf_errno; });
    return ready_.empty() && !dqbuf_errno ? 0 : 1;
  }

  std::vector<std::string> nodes() override {
    std::vector<std::string> out;
    for (const auto& [path, n] : nodes_by_path) out.push_back(path);
    return out;
  }
  std::optional<std::string> by_id(const std::string& node) override { return nodes_by_path.at(node).by_id; }
  std::optional<bool> removable(const std::string& node) override { return nodes_by_path.at(node).removable; }
  bool has_interface() override { return interface; }

  // Fills each buffer (index, luma) with a flat YUYV picture of that luma and marks them ready together.
  void ready(std::initializer_list<std::pair<std::uint32_t, std::uint8_t>> frames) {
    // Held across the whole list and released only at the end, so a loop cannot wake between two
    // frames and show the older one by itself.
    std::lock_guard lock(mutex_);
    for (const auto& [index, y] : frames) {
      auto& b = buffers.at(index);
      // Every even byte is luma and every odd byte is U or V in turn. The value 128 is neutral
      // chroma, so the picture is a plain grey whose luma a test can compare.
      for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
        b[i] = y;
        b[i + 1] = 128;
      }
      ready_.push_back(index);
    }
    changed_.notify_all();
  }
  // Puts `bytes` (a compressed frame) in buffer `index` and marks it ready.
  void ready_bytes(std::uint32_t index, const std::vector<std::uint8_t>& bytes) {
    std::lock_guard lock(mutex_);
    // The buffer must already be requested and large enough, since the copy is not bounded. At
    // 1280x720 it holds 1843216 bytes, far more than a compressed test frame needs.
    std::copy(bytes.begin(), bytes.end(), buffers.at(index).begin());
    bytes_used_[index] = bytes.size();
    ready_.push_back(index);
    changed_.notify_all();
  }
  // The failure stays set, so each later dequeue on this object fails as well. Waking the waiter
  // spares the test the loop's full timeout.
  void fail_dequeue(int err) {
    std::lock_guard lock(mutex_);
    dqbuf_errno = err;
    changed_.notify_all();
  }

 private:
  std::size_t buffer_bytes() const {
    return static_cast<std::size_t>(current.fmt.pix.width) * current.fmt.pix.height * 2 + 16;
  }
  // Mirrors a system call: the result is -1 and the cause is in errno, which belongs to the
  // calling thread.
  static int fail(int err) {
    errno = err;
    return -1;
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::uint32_t> ready_;
  std::map<std::uint32_t, std::size_t> bytes_used_;
  std::map<int, std::string> fds_;
  int next_fd_ = 3;
};

constexpr char kWebcamId[] = "usb-Vendor_HD_Webcam_C0FFEE-video-index0";

// Builds a new object on each call, so a test may change its fields freely. The first two nodes
// share card and bus, and only their capabilities and stable names tell them apart.
std::shared_ptr<RecordedIo> recorded() {
  auto io = std::make_shared<RecordedIo>();
  // The order of the four sizes fixes the format indices used by the tests: 0 is YUYV 640x480, 1
  // is YUYV 1280x720, 2 is MJPEG 1280x720 and 3 is MJPEG 1920x1080. An entry added in between
  // shifts them.
  io->nodes_by_path["/dev/video0"] = RecordedNode{"HD Webcam C0FFEE",
                                                  "usb-0000:00:14.0-2",
                                                  V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING,
                                                  kWebcamId,
                                                  true,
                                                  {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG},
                                                  {{V4L2_PIX_FMT_YUYV, 640, 480, {discrete(1, 30), discrete(1, 15)}},
                                                   {V4L2_PIX_FMT_YUYV, 1280, 720, {discrete(1, 10)}},
                                                   {V4L2_PIX_FMT_MJPEG, 1280, 720, {discrete(1, 30)}},
                                                   {V4L2_PIX_FMT_MJPEG, 1920, 1080, {discrete(1, 30)}}},
                                                  std::nullopt,
                                                  {}};
  io->nodes_by_path["/dev/video1"] = RecordedNode{"HD Webcam C0FFEE",
                                                  "usb-0000:00:14.0-2",
                                                  V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING,
                                                  "usb-Vendor_HD_Webcam_C0FFEE-video-index1",
                                                  true,
                                                  {},
                                                  {},
                                                  std::nullopt,
                                                  {}};
  // Has no stable name, so the expected id is its bus. The size runs from 320 to 1280 columns and
  // from 240 to 720 rows, both in steps of 16.
  io->nodes_by_path["/dev/video2"] = RecordedNode{"Integrated Camera",
                                                  "usb-0000:00:14.0-5",
                                                  V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING,
                                                  std::nullopt,
                                                  false,
                                                  {V4L2_PIX_FMT_NV12, V4L2_PIX_FMT_H264},
                                                  {},
                                                  v4l2_frmsize_stepwise{320, 1280, 16, 240, 720, 16},
                                                  {continuous({1, 30}, {1, 1})}};
  return io;
}

TEST(V4l2Cameras, CaptureNodesAreCamerasBuiltInFirstKnownByTheirStableName) {
  auto cameras = v4l2_cameras(recorded());
  EXPECT_EQ(cameras->cameras(), (std::vector<CameraInfo>{{"usb-0000:00:14.0-5", "Integrated Camera", true},
                                                         {kWebcamId, "HD Webcam C0FFEE", false}}));
}

TEST(V4l2Cameras, FormatsMapSizesAndIntervalsInTheDevicesOrder) {
  auto cameras = v4l2_cameras(recorded());
  const auto webcam = cameras->formats(kWebcamId);
  ASSERT_TRUE(webcam);
  ASSERT_EQ(webcam->size(), 4u);
  // Each pair is the value and timescale of a duration, so {1, 15} stands for 1/15 second.
  const struct {
    std::uint32_t w, h;
    std::vector<std::pair<std::int64_t, std::int32_t>> durations;  // each range's min (= max) duration
  } want[] = {{640, 480, {{1, 30}, {1, 15}}}, {1280, 720, {{1, 10}}}, {1280, 720, {{1, 30}}}, {1920, 1080, {{1, 30}}}};
  for (std::size_t i = 0; i < 4; ++i) {
    const FormatInfo& f = (*webcam)[i];
    EXPECT_EQ(f.width, want[i].w) << i;
    EXPECT_EQ(f.height, want[i].h) << i;
    ASSERT_EQ(f.ranges.size(), want[i].durations.size()) << i;
    for (std::size_t r = 0; r < f.ranges.size(); ++r) {
      EXPECT_EQ(f.ranges[r].min_duration.value, want[i].durations[r].first);
      EXPECT_EQ(f.ranges[r].min_duration.timescale, want[i].durations[r].second);
      EXPECT_EQ(f.ranges[r].max_duration.value, want[i].durations[r].first);
    }
  }
  // Hd picks the 30 fps 720p MJPEG size over the 10 fps YUYV one.
  const auto hd = quality_target(proto::control::Quality::Hd);
  const auto chosen = choose_format(*webcam, hd.width, hd.height, hd.fps);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->index, 2u);

  // Stepwise sizes give their largest and smallest; a continuous interval is one range; H.264 is unused.
  const auto built_in = cameras->formats("usb-0000:00:14.0-5");
  ASSERT_TRUE(built_in);
  // Two formats with two sizes each: 0 and 1 are NV12, largest first, and 2 and 3 are H.264. The
  // unusable format keeps its entries, so an index still follows the device's order.
  ASSERT_EQ(built_in->size(), 4u);
  EXPECT_EQ((*built_in)[0].width, 1280u);
  EXPECT_EQ((*built_in)[1].width, 320u);
  ASSERT_EQ((*built_in)[0].ranges.size(), 1u);
  EXPECT_EQ((*built_in)[0].ranges[0].min_duration.timescale, 30);
  EXPECT_EQ((*built_in)[0].ranges[0].max_duration.timescale, 1);
  EXPECT_TRUE((*built_in)[2].ranges.empty()) << "H.264 from the camera is not converted";
  EXPECT_EQ(cameras->formats("usb-nothing"), std::nullopt);
}

TEST(V4l2Cameras, AccessAndTheInterface) {
  struct Case {
    std::map<std::string, int> refused;
    std::uint8_t permission;
  };
  // One readable node is enough for 3: with only the webcam refused, the built-in camera still
  // opens. The value 2 is expected when every node answers EACCES.
  const Case cases[] = {{{}, 3},
                        {{{"/dev/video0", EACCES}, {"/dev/video1", EACCES}, {"/dev/video2", EACCES}}, 2},
                        {{{"/dev/video0", EACCES}}, 3}};
  for (const auto& c : cases) {
    auto io = recorded();
    io->open_errno = c.refused;
    EXPECT_EQ(v4l2_cameras(io)->permission(), c.permission) << c.refused.size();
  }
  auto io = recorded();
  io->interface = false;
  EXPECT_FALSE(v4l2_cameras(io)->available());
  bool answered = false;
  // The flag is checked without waiting, so the answer has to come before request_permission
  // returns.
  v4l2_cameras(io)->request_permission([&] { answered = true; });
  EXPECT_TRUE(answered);
}

TEST(V4l2Cameras, ConfiguringSetsTheFormatAndRateOrReportsABusyDevice) {
  auto io = recorded();
  auto device = v4l2_cameras(io)->open(kWebcamId);
  ASSERT_TRUE(device) << device.error();
  EXPECT_EQ((*device)->configure(2, {1, 30}, 1280, 720), Configured::Done);
  ASSERT_EQ(io->set_formats.size(), 1u);
  EXPECT_EQ(io->set_formats[0].fmt.pix.pixelformat, V4L2_PIX_FMT_MJPEG);
  EXPECT_EQ(io->set_formats[0].fmt.pix.width, 1280u);
  ASSERT_EQ(io->set_rates.size(), 1u);
  EXPECT_EQ(io->set_rates[0].numerator, 1u);
  EXPECT_EQ(io->set_rates[0].denominator, 30u);

  io->s_fmt_errno = EBUSY;
  // The same open device is configured a second time; EBUSY from VIDIOC_S_FMT must come back as
  // Busy, not as a general failure.
  EXPECT_EQ((*device)->configure(0, {1, 30}, 640, 480), Configured::Busy);
  EXPECT_EQ(v4l2_cameras(io)->open("usb-nothing").error(), "No such device");
}

TEST(V4l2Cameras, TheNewestReadyFrameWinsIsScaledAndAnUnplugEndsTheCapture) {
  auto io = recorded();
  auto device = v4l2_cameras(io)->open(kWebcamId);
  ASSERT_TRUE(device);
  // Format 0 delivers 640x480 while the requested picture is 320x240, so each frame has to be
  // halved on both sides.
  ASSERT_EQ((*device)->configure(0, {1, 30}, 320, 240), Configured::Done);
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<int, int>> sizes;
  std::vector<int> lumas;
  std::vector<CameraEnded> ended;
  const auto started = (*device)->start(
      [&](const Picture& p, MediaTime) {
        std::lock_guard lock(mutex);
        sizes.emplace_back(p.width, p.height);
        // Row 120, column 160 is the centre of a 320x240 picture, away from any edge effect of the
        // scaling.
        lumas.push_back(p.planes[0][120 * p.strides[0] + 160]);
        changed.notify_all();
      },
      [&](CameraEnded why) {
        std::lock_guard lock(mutex);
        ended.push_back(std::move(why));
        changed.notify_all();
      });
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE((*device)->running());
  // Needs buffers 0 and 1 to exist, so start must have requested them before it returned. Buffer 1
  // is queued last and counts as the newest.
  io->ready({{0, 60}, {1, 180}});
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return !lumas.empty(); }));
    std::this_thread::sleep_for(50ms);
    lock.unlock();
    lock.lock();
    EXPECT_EQ(lumas, std::vector<int>{180}) << "only the newest of two ready frames is shown";
    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{320, 240}}));
  }
  io->fail_dequeue(ENODEV);
  std::unique_lock lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return !ended.empty(); }));
  EXPECT_EQ(ended, std::vector<CameraEnded>{CameraEnded::disconnected()});
  // No wait separates the end callback from these checks, so the device must be marked as
  // disconnected and stopped before the callback runs.
  EXPECT_FALSE((*device)->connected());
  EXPECT_FALSE((*device)->running());
}

TEST(V4l2Cameras, AnMjpegFrameIsDecodedToThePictureSent) {
  auto io = recorded();
  auto device = v4l2_cameras(io)->open(kWebcamId);
  ASSERT_TRUE(device);
  ASSERT_EQ((*device)->configure(2, {1, 30}, 1280, 720), Configured::Done);
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<std::pair<int, int>> size;
  std::optional<std::uint64_t> number;
  ASSERT_TRUE((*device)->start(
      [&](const Picture& p, MediaTime) {
        std::lock_guard lock(mutex);
        size = {p.width, p.height};
        number = read_synthetic_frame_number(p);
        changed.notify_all();
      },
      [](CameraEnded) {}));
  // The number 5 is drawn into the picture itself, so reading it back shows that this frame was
  // decoded and not just one of the right size.
  io->ready_bytes(0, testing::jpeg_of(draw_synthetic_frame(5, 1280, 720).picture()));
  std::unique_lock lock(mutex);
  // Size and number are written under one lock, so once the size is seen the number is there too.
  ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return size.has_value(); }));
  EXPECT_EQ(*size, (std::pair<int, int>{1280, 720}));
  EXPECT_EQ(number, 5u) << "the decoded picture is not the one sent";
}

TEST(V4l2Cameras, OtherStreamingFailuresNameTheirCause) {
  for (const auto& [err, want] :
       {std::pair{EPIPE, CameraEnded::stopped()}, {EIO, CameraEnded::error("Input/output error")}}) {
    // Each errno needs an object of its own, because a dequeue failure stays set.
    auto io = recorded();
    auto device = v4l2_cameras(io)->open(kWebcamId);
    ASSERT_TRUE(device);
    (*device)->configure(0, {1, 30}, 640, 480);
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<CameraEnded> ended;
    ASSERT_TRUE((*device)->start([](const Picture&, MediaTime) {},
                                 [&](CameraEnded why) {
                                   std::lock_guard lock(mutex);
                                   ended = std::move(why);
                                   changed.notify_all();
                                 }));
    io->fail_dequeue(err);
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return ended.has_value(); }));
    EXPECT_EQ(*ended, want) << err;
  }
}

TEST(V4l2Cameras, ALiveVividDeviceCaptures) {
  auto cameras = v4l2_cameras();
  std::optional<CameraInfo> vivid;
  for (const auto& c : cameras->cameras())
    if (c.name.find("vivid") != std::string::npos || c.name.find("Virtual") != std::string::npos) vivid = c;
  if (!vivid) GTEST_SKIP() << "no vivid device here (modprobe vivid is not available on this machine)";
  // Counted on the share's thread and read here, hence atomic. It is declared before share, so it
  // outlives the callback that refers to it.
  std::atomic<int> frames{0};
  auto share =
      CameraShare::start(*cameras, vivid->id, proto::control::Quality::Sd, nullptr, [&](EncodedFrame) { ++frames; });
  ASSERT_TRUE(share) << share.error().message();
  // Waits for at most 2000 * 10 ms = 20 s and stops early at the fifth frame.
  for (int i = 0; i < 2000 && frames < 5; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_GE(frames.load(), 5);
}

}  // namespace
}  // namespace dovrin::video::camera

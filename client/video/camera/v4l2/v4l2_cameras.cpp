/*
 * Finds V4L2 cameras and captures from them, converting their pictures to I420. V4l2Cameras
 * rescans the nodes for each lookup by id, opens the matching one and hands its descriptor and
 * list of sizes to a V4l2Device. There, configure picks an entry of that list, start maps the
 * driver's buffers and launches a thread, and run passes each newest frame through deliver to the
 * callback. A failed call in the loop ends the capture through failed and end. The capture thread
 * and the device's other callers share only atomic flags once it runs.
 */
#include "client/video/camera/v4l2/v4l2_cameras.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include <libyuv/convert.h>
#include <libyuv/scale.h>

#include "client/video/camera/camera_order.h"
#include "client/video/camera/v4l2_formats.h"
#include "runtime/thread.h"

namespace dovrin::video::camera {

namespace {

// This is a request only: the driver may grant another number, and map_buffers follows what was
// granted.
constexpr std::uint32_t kBuffers = 4;

std::string error_text(int err) { return std::strerror(err); }

// A signal can interrupt an ioctl before it has done its work, so EINTR means try again. Other
// failures return -1 with errno intact for the caller.
int xioctl(V4l2Io& io, int fd, unsigned long request, void* arg) {
  int r = 0;
  do {
    r = io.ioctl(fd, request, arg);
  } while (r == -1 && errno == EINTR);
  return r;
}

// An open node, closed when dropped.
class Fd {
 public:
  Fd(V4l2Io& io, int fd) : io_(&io), fd_(fd) {}
  // The moved-from object is left with -1, so the descriptor is closed once, by its last owner.
  Fd(Fd&& other) noexcept : io_(other.io_), fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  ~Fd() {
    if (fd_ >= 0) io_->close(fd_);
  }
  int get() const { return fd_; }

 private:
  V4l2Io* io_;
  int fd_;
};

std::optional<Fd> open_node(V4l2Io& io, const std::string& path) {
  // Without O_NONBLOCK the dequeue loop in run would block on an empty queue instead of getting
  // EAGAIN. On failure no Fd is built, so errno still belongs to the open when callers read it.
  const int fd = io.open(path, O_RDWR | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  return Fd(io, fd);
}

// The pixel formats, sizes and intervals the device offers, in its order.
std::vector<V4l2Size> enumerate(V4l2Io& io, int fd) {
  // Each entry is one pixel format at one size, with its intervals. V4l2Device::configure indexes
  // this list directly, so its order is part of the contract.
  std::vector<V4l2Size> sizes;
  for (std::uint32_t i = 0;; ++i) {
    v4l2_fmtdesc format{};
    format.index = i;
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The driver refuses the first index past its last entry, which is what ends this loop and the
    // two inside it.
    if (xioctl(io, fd, VIDIOC_ENUM_FMT, &format) != 0) break;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> dims;
    for (std::uint32_t j = 0;; ++j) {
      v4l2_frmsizeenum size{};
      size.index = j;
      size.pixel_format = format.pixelformat;
      if (xioctl(io, fd, VIDIOC_ENUM_FRAMESIZES, &size) != 0) break;
      if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        dims.emplace_back(size.discrete.width, size.discrete.height);
        continue;
      }
      // Stepwise or continuous: its largest and smallest sizes stand for it.
      dims.emplace_back(size.stepwise.max_width, size.stepwise.max_height);
      // A range whose ends coincide is a single size and is added once.
      if (size.stepwise.min_width != size.stepwise.max_width || size.stepwise.min_height != size.stepwise.max_height)
        dims.emplace_back(size.stepwise.min_width, size.stepwise.min_height);
      break;
    }
    for (const auto& [w, h] : dims) {
      V4l2Size size{format.pixelformat, w, h, {}};
      for (std::uint32_t k = 0;; ++k) {
        v4l2_frmivalenum interval{};
        interval.index = k;
        interval.pixel_format = format.pixelformat;
        interval.width = w;
        interval.height = h;
        if (xioctl(io, fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) != 0) break;
        if (interval.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
          const auto& d = interval.discrete;
          size.intervals.push_back({d.numerator, d.denominator, d.numerator, d.denominator});
          continue;
        }
        const auto& s = interval.stepwise;
        // A stepwise or continuous range fits in one entry, from shortest to longest interval. A
        // discrete interval is stored above as a range with equal ends.
        size.intervals.push_back({s.min.numerator, s.min.denominator, s.max.numerator, s.max.denominator});
        break;
      }
      sizes.push_back(std::move(size));
    }
  }
  return sizes;
}

struct Node {
  std::string path;
  CameraInfo info;
};

class V4l2Device final : public CameraDevice {
 public:
  V4l2Device(std::shared_ptr<V4l2Io> io, Fd fd, std::vector<V4l2Size> sizes)
      : io_(std::move(io)), fd_(std::move(fd)), sizes_(std::move(sizes)) {}

  ~V4l2Device() override {
    // The order matters: the thread reads the mapped buffers, so it must be gone before streaming
    // stops and they are unmapped. The descriptor stays open until the members are destroyed
    // afterwards.
    thread_.stop_and_join();
    if (streaming_) {
      int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      xioctl(*io_, fd_.get(), VIDIOC_STREAMOFF, &type);
    }
    release_buffers();
  }

  Configured configure(std::size_t format_index, MediaTime duration, std::uint32_t width,
                       std::uint32_t height) override {
    // The asked size is kept apart from the capture size, and deliver scales when they differ. A
    // width of zero lets start choose the camera's own size.
    out_width_ = static_cast<int>(width);
    out_height_ = static_cast<int>(height);
    if (format_index >= sizes_.size()) return Configured::Busy;
    const V4l2Size& size = sizes_[format_index];
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = size.width;
    format.fmt.pix.height = size.height;
    format.fmt.pix.pixelformat = size.pixel_format;
    format.fmt.pix.field = V4L2_FIELD_ANY;
    // The driver may accept the call yet adjust the size or pixel format, so start reads back what
    // is in force rather than relying on these values.
    if (xioctl(*io_, fd_.get(), VIDIOC_S_FMT, &format) != 0) return Configured::Busy;
    if (duration.value > 0 && duration.timescale > 0) {
      v4l2_streamparm parm{};
      parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      // Both are seconds per frame as a fraction, so 1/30 carries over unchanged as 30 frames a
      // second.
      parm.parm.capture.timeperframe.numerator = static_cast<std::uint32_t>(duration.value);
      parm.parm.capture.timeperframe.denominator = static_cast<std::uint32_t>(duration.timescale);
      xioctl(*io_, fd_.get(), VIDIOC_S_PARM, &parm);  // a device without frame-rate control keeps its own
    }
    return Configured::Done;
  }

  std::expected<void, std::string> start(FrameFn on_frame, EndedFn on_ended) override {
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(*io_, fd_.get(), VIDIOC_G_FMT, &format) != 0) return std::unexpected(error_text(errno));
    pixel_format_ = format.fmt.pix.pixelformat;
    width_ = static_cast<int>(format.fmt.pix.width);
    height_ = static_cast<int>(format.fmt.pix.height);
    stride_ = static_cast<int>(format.fmt.pix.bytesperline);
    if (!v4l2_convertible(pixel_format_) || width_ < 2 || height_ < 2)
      return std::unexpected("the camera delivers a picture format that cannot be converted");
    if (out_width_ == 0) {
      // Clearing the lowest bit rounds down to even, so 641 becomes 640 and the halved chroma
      // planes fit exactly.
      out_width_ = width_ & ~1;
      out_height_ = height_ & ~1;
    }
    if (auto mapped = map_buffers(); !mapped) return mapped;
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(*io_, fd_.get(), VIDIOC_STREAMON, &type) != 0) {
      // Releasing the buffers makes further system calls that may overwrite errno, so it is saved
      // first.
      const int err = errno;
      release_buffers();
      return std::unexpected(error_text(err));
    }
    // Set before the thread is created, so that the destructor turns the stream off even when
    // creating the thread fails.
    streaming_ = true;
    auto thread = rt::try_spawn_named("dovrin.camera", [this, on_frame = std::move(on_frame),
                                                        on_ended = std::move(on_ended)] { run(on_frame, on_ended); });
    if (!thread) return std::unexpected(thread.error().message());
    thread_ = std::move(*thread);
    thread_.on_stop([this] { stop_ = true; });
    return {};
  }

  // The capture thread sets ended_ and disconnected_, so these answers can change at any moment
  // without a call from the owner.
  bool running() const override { return streaming_ && !ended_; }
  bool connected() const override { return !disconnected_; }

 private:
  struct Buffer {
    void* at = nullptr;
    std::size_t length = 0;
  };

  std::expected<void, std::string> map_buffers() {
    v4l2_requestbuffers request{};
    request.count = kBuffers;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    // A grant of zero buffers comes from a successful call, which leaves no meaningful errno, so
    // ENOMEM is reported for it.
    if (xioctl(*io_, fd_.get(), VIDIOC_REQBUFS, &request) != 0 || request.count == 0)
      return std::unexpected(error_text(request.count == 0 ? ENOMEM : errno));
    for (std::uint32_t i = 0; i < request.count; ++i) {
      v4l2_buffer b{};
      b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      b.memory = V4L2_MEMORY_MMAP;
      b.index = i;
      if (xioctl(*io_, fd_.get(), VIDIOC_QUERYBUF, &b) != 0) return fail_mapping();
      void* at = io_->mmap(b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_.get(), b.m.offset);
      if (at == MAP_FAILED) return fail_mapping();
      // Recorded before queueing, so that fail_mapping also unmaps this buffer if queueing fails.
      // Pushing in index order makes the position in buffers_ equal the driver's buffer index,
      // which deliver relies on.
      buffers_.push_back({at, b.length});
      if (xioctl(*io_, fd_.get(), VIDIOC_QBUF, &b) != 0) return fail_mapping();
    }
    return {};
  }
  std::expected<void, std::string> fail_mapping() {
    const int err = errno;
    release_buffers();
    return std::unexpected(error_text(err));
  }
  void release_buffers() {
    // Unmapping comes first because a driver may refuse to free buffers that are still mapped.
    // Clearing the list at the end makes a second call do nothing.
    for (const auto& b : buffers_) io_->munmap(b.at, b.length);
    if (!buffers_.empty()) {
      v4l2_requestbuffers request{};
      request.count = 0;
      request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      request.memory = V4L2_MEMORY_MMAP;
      xioctl(*io_, fd_.get(), VIDIOC_REQBUFS, &request);
    }
    buffers_.clear();
  }

  void end(const EndedFn& on_ended, CameraEnded why) {
    // The flags are set before the callback, so running() and connected() already give the final
    // state when on_ended asks.
    if (why.kind == CameraEnded::Kind::Disconnected) disconnected_ = true;
    ended_ = true;
    on_ended(std::move(why));
  }

  // Ends the capture for a failed call with `err`.
  void failed(const EndedFn& on_ended, int err) {
    // ENODEV is how the kernel reports a device that has gone away, such as an unplugged camera.
    if (err == ENODEV) return end(on_ended, CameraEnded::disconnected());
    if (err == EPIPE) return end(on_ended, CameraEnded::stopped());
    end(on_ended, CameraEnded::error(error_text(err)));
  }

  void run(const FrameFn& on_frame, const EndedFn& on_ended) {
    // Leaving through stop_ reports nothing: on_ended runs only when a call fails, and at most
    // once, because each failure returns from the loop.
    while (!stop_) {
      // The 100 ms limit lets a silent camera's thread notice stop_ soon; a timeout simply goes
      // round again.
      const int ready = io_->wait_readable(fd_.get(), 100);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return failed(on_ended, errno);
      }
      if (ready == 0) continue;
      // Everything ready is taken; only the newest is shown, the others go straight back.
      std::optional<v4l2_buffer> newest;
      // With three frames waiting, the first two are requeued and the third is kept, so a slow
      // callback causes skipped frames rather than growing delay. EAGAIN marks the emptied queue.
      for (;;) {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        if (xioctl(*io_, fd_.get(), VIDIOC_DQBUF, &b) != 0) {
          if (errno == EAGAIN) break;
          return failed(on_ended, errno);
        }
        // The older buffer has to go back before it is replaced here, or its index would be lost
        // and the driver would have one buffer fewer to fill.
        if (newest && xioctl(*io_, fd_.get(), VIDIOC_QBUF, &*newest) != 0) return failed(on_ended, errno);
        newest = b;
      }
      if (!newest) continue;
      // A frame marked as damaged is not shown, but its buffer is still requeued below.
      if ((newest->flags & V4L2_BUF_FLAG_ERROR) == 0 && newest->index < buffers_.size()) deliver(*newest, on_frame);
      // Requeued only after deliver has returned, since the driver may overwrite the memory as
      // soon as it owns the buffer again.
      if (xioctl(*io_, fd_.get(), VIDIOC_QBUF, &*newest) != 0) return failed(on_ended, errno);
    }
  }

  void deliver(const v4l2_buffer& b, const FrameFn& on_frame) {
    const auto* data = static_cast<const std::uint8_t*>(buffers_[b.index].at);
    // The driver's byte count is capped at the mapped length, so the size checks below cannot pass
    // on bytes beyond the mapping.
    const std::size_t bytes = std::min<std::size_t>(b.bytesused, buffers_[b.index].length);
    const int w = width_, h = height_, cw = (w + 1) / 2, ch = (h + 1) / 2;
    // One allocation holds the three planes without row padding. At 640 × 480 that is 307200 bytes
    // of luma and twice 76800 of chroma, 460800 in all. The vector keeps its memory between
    // frames.
    frame_.resize(static_cast<std::size_t>(w) * h + 2 * static_cast<std::size_t>(cw) * ch);
    std::uint8_t* y = frame_.data();
    std::uint8_t* u = y + static_cast<std::size_t>(w) * h;
    std::uint8_t* v = u + static_cast<std::size_t>(cw) * ch;
    // A driver that gives no stride is taken to pack its rows tightly: a 640-pixel row is 1280
    // bytes in YUYV and 640 in NV12.
    const int stride = stride_ > 0 ? stride_ : w * (pixel_format_ == V4L2_PIX_FMT_YUYV ? 2 : 1);
    int failed = 0;
    switch (pixel_format_) {
      case V4L2_PIX_FMT_YUYV:
        // A short frame is dropped, because the conversion would read past the bytes that were
        // filled.
        if (bytes < static_cast<std::size_t>(stride) * h) return;
        failed = libyuv::YUY2ToI420(data, stride, y, w, u, cw, v, cw, w, h);
        break;
      case V4L2_PIX_FMT_NV12:
        // NV12 adds half as many bytes of interleaved chroma after the luma, hence 3 / 2. The
        // chroma is expected directly after h luma rows, at the same stride.
        if (bytes < static_cast<std::size_t>(stride) * h * 3 / 2) return;
        failed = libyuv::NV12ToI420(data, stride, data + static_cast<std::size_t>(stride) * h, stride, y, w, u, cw, v,
                                    cw, w, h);
        break;
      // A JPEG has no fixed length to check, so the decoder receives the byte count and reports
      // damage through its result.
      case V4L2_PIX_FMT_MJPEG: failed = libyuv::MJPGToI420(data, bytes, y, w, u, cw, v, cw, w, h, w, h); break;
      default: return;
    }
    if (failed != 0) return;  // a damaged picture (a partial JPEG) is skipped
    Picture picture = Picture::i420(y, w, u, cw, v, cw, w, h);
    // Scaling fills the whole output size without keeping the aspect ratio. The result needs its
    // own buffer because frame_ is the source.
    if (out_width_ != w || out_height_ != h) {
      const int ow = out_width_, oh = out_height_, ocw = (ow + 1) / 2, och = (oh + 1) / 2;
      scaled_.resize(static_cast<std::size_t>(ow) * oh + 2 * static_cast<std::size_t>(ocw) * och);
      std::uint8_t* sy = scaled_.data();
      std::uint8_t* su = sy + static_cast<std::size_t>(ow) * oh;
      std::uint8_t* sv = su + static_cast<std::size_t>(ocw) * och;
      libyuv::I420Scale(y, w, u, cw, v, cw, w, h, sy, ow, su, ocw, sv, ocw, ow, oh, libyuv::kFilterBox);
      picture = Picture::i420(sy, ow, su, ocw, sv, ocw, ow, oh);
    }
    // Seconds are widened to 64 bits before multiplying; 12 s and 500000 µs become 12500000 in a
    // timescale of one million.
    const std::int64_t micros = static_cast<std::int64_t>(b.timestamp.tv_sec) * 1'000'000 + b.timestamp.tv_usec;
    on_frame(picture, MediaTime{micros, 1'000'000});
  }

  // Members are destroyed in reverse order, so io_ must stay declared before fd_, which closes
  // itself through a plain pointer to it.
  std::shared_ptr<V4l2Io> io_;
  Fd fd_;
  std::vector<V4l2Size> sizes_;
  std::vector<Buffer> buffers_;
  std::uint32_t pixel_format_ = 0;
  int width_ = 0, height_ = 0, stride_ = 0;
  int out_width_ = 0, out_height_ = 0;
  // Both are reused for each frame, so the planes given to on_frame are overwritten by a later
  // delivery.
  std::vector<std::uint8_t> frame_, scaled_;
  std::atomic<bool> streaming_{false};
  std::atomic<bool> ended_{false};
  std::atomic<bool> disconnected_{false};
  std::atomic<bool> stop_{false};
  rt::NamedThread thread_;
};

class V4l2Cameras final : public CameraBackend {
 public:
  explicit V4l2Cameras(std::shared_ptr<V4l2Io> io) : io_(std::move(io)) {}

  std::uint8_t permission() override {
    bool refused = false;
    for (const auto& path : io_->nodes()) {
      // One node that opens is enough. Refusal is reported only when none opens and at least one
      // failed for lack of rights; a system without nodes counts as allowed.
      if (open_node(*io_, path)) return kPermissionAllowed;
      refused = refused || errno == EACCES || errno == EPERM;
    }
    return refused ? 2 : kPermissionAllowed;
  }
  // There is no prompt to wait for, so done runs at once, inside this call.
  void request_permission(std::function<void()> done) override { done(); }
  bool available() override { return io_->has_interface(); }

  std::vector<CameraInfo> cameras() override {
    std::vector<CameraInfo> out;
    for (auto& node : scan()) out.push_back(std::move(node.info));
    return built_in_first(std::move(out));
  }

  std::optional<std::vector<FormatInfo>> formats(const std::string& id) override {
    const auto node = find(id);
    if (!node) return std::nullopt;
    const auto fd = open_node(*io_, node->path);
    // An empty list means the camera exists but could not be opened, while no value means the id
    // is unknown.
    if (!fd) return std::vector<FormatInfo>{};
    const auto sizes = enumerate(*io_, fd->get());
    return v4l2_formats(sizes);
  }

  std::expected<std::unique_ptr<CameraDevice>, std::string> open(const std::string& id) override {
    // The id is resolved afresh, so a camera that has moved to another node since it was listed is
    // still found.
    const auto node = find(id);
    if (!node) return std::unexpected(error_text(ENODEV));
    auto fd = open_node(*io_, node->path);
    if (!fd) return std::unexpected(error_text(errno));
    auto sizes = enumerate(*io_, fd->get());
    return std::make_unique<V4l2Device>(io_, std::move(*fd), std::move(sizes));
  }

 private:
  std::vector<Node> scan() {
    std::vector<Node> found;
    for (const auto& path : io_->nodes()) {
      const auto fd = open_node(*io_, path);
      if (!fd) continue;
      v4l2_capability cap{};
      if (xioctl(*io_, fd->get(), VIDIOC_QUERYCAP, &cap) != 0) continue;
      // The general capabilities cover the whole physical device, which may have several nodes.
      // When the driver offers device_caps, those describe this node alone, which keeps out nodes
      // that cannot capture.
      const std::uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
      if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) continue;
      const auto text = [](const std::uint8_t* bytes, std::size_t n) {
        // The fields are fixed-size arrays, so the length is bounded in case the terminator is
        // missing.
        return std::string(reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), n));
      };
      CameraInfo info;
      info.name = text(cap.card, sizeof cap.card);
      // The by-id name is preferred; the bus position stands in when there is none, and then the
      // id depends on where the camera is attached.
      info.id = io_->by_id(path).value_or(text(cap.bus_info, sizeof cap.bus_info));
      // Only a definite false counts as built in; an unknown answer compares unequal and leaves
      // the camera external.
      info.built_in = io_->removable(path) == false;
      found.push_back({path, std::move(info)});
    }
    return found;
  }
  std::optional<Node> find(const std::string& id) {
    for (auto& node : scan())
      if (node.info.id == id) return node;
    return std::nullopt;
  }

  std::shared_ptr<V4l2Io> io_;
};

}  // namespace

std::shared_ptr<CameraBackend> v4l2_cameras(std::shared_ptr<V4l2Io> io) {
  return std::make_shared<V4l2Cameras>(std::move(io));
}

}  // namespace dovrin::video::camera

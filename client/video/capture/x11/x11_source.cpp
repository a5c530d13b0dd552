/*
 * Streams one monitor of an X server as I420 frames. Starting a source opens a connection of its
 * own, checks the screen and extensions, attaches shared memory and hands all of it to a stream
 * with one capture thread. On each tick that thread gathers damage events and the pointer's state,
 * and only when something changed has the server copy the monitor into the segment, then converts
 * and delivers it. A lost connection ends the thread and is reported through the ended slot;
 * destroying the stream joins the thread before anything it uses is released.
 */
#include "client/video/capture/x11/x11_source.h"

#include <pthread.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <optional>

#include <fmt/format.h>
#include <libyuv/scale_argb.h>

#include "client/video/capture/x11/connection.h"
#include "client/video/capture/x11/pointer.h"
#include "runtime/log.h"
#include "runtime/thread.h"
#include "runtime/try.h"

namespace dovrin::video::capture::x11 {

namespace {

using Clock = std::chrono::steady_clock;

CaptureError x11_error(std::string text) { return CaptureError::x11(std::move(text)); }

bool has_extension(const Connection& c, xcb_extension_t* ext) {
  const auto* data = xcb_get_extension_data(c.get(), ext);
  return data != nullptr && data->present;
}

// A System V shared-memory segment the server writes the root window's pixels into.
class Segment {
 public:
  // Creates the segment, maps it here, then has the server attach it. After a failure the
  // destructor undoes just the steps that data_ and attached_ record.
  static std::expected<std::unique_ptr<Segment>, CaptureError> attach(const Connection& c, std::size_t bytes) {
    auto s = std::unique_ptr<Segment>(new Segment(c.get()));
    s->id_ = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (s->id_ < 0) return std::unexpected(x11_error(fmt::format("shared memory: {}", std::strerror(errno))));
    // Mapped read-only because only the server writes here; a stray write from this process would
    // fault.
    void* at = shmat(s->id_, nullptr, SHM_RDONLY);
    if (at == reinterpret_cast<void*>(-1)) {
      // Saved first, since shmctl may overwrite errno before the message is built.
      const int err = errno;
      shmctl(s->id_, IPC_RMID, nullptr);
      return std::unexpected(x11_error(fmt::format("shared memory: {}", std::strerror(err))));
    }
    s->data_ = static_cast<const std::uint8_t*>(at);
    s->seg_ = xcb_generate_id(c.get());
    // Waits for the server's verdict, so the removal below comes only after the server has had its
    // chance to attach by id.
    Reply<xcb_generic_error_t> error(xcb_request_check(c.get(), xcb_shm_attach_checked(c.get(), s->seg_, s->id_, 0)));
    // The segment goes away with its last attachment, also when this process dies.
    shmctl(s->id_, IPC_RMID, nullptr);
    if (error || c.broken()) return std::unexpected(x11_error("the X server cannot attach shared memory"));
    s->attached_ = true;
    return s;
  }
  // Uses the raw connection, so a segment must be destroyed before the Connection it was attached
  // through. On a broken connection only the local mapping is undone.
  ~Segment() {
    if (attached_ && xcb_connection_has_error(connection_) == 0) {
      xcb_shm_detach(connection_, seg_);
      xcb_flush(connection_);
    }
    if (data_) shmdt(data_);
  }
  Segment(const Segment&) = delete;
  Segment& operator=(const Segment&) = delete;

  xcb_shm_seg_t seg() const { return seg_; }
  const std::uint8_t* data() const { return data_; }

 private:
  explicit Segment(xcb_connection_t* c) : connection_(c) {}
  xcb_connection_t* connection_;
  int id_ = -1;
  const std::uint8_t* data_ = nullptr;
  xcb_shm_seg_t seg_ = 0;
  bool attached_ = false;
};

// The pointer as last drawn: a change of place or shape makes a new picture.
struct Pointer {
  std::int16_t x = 0, y = 0;
  // Changes with the cursor's shape, so a new shape at the same place still counts as a
  // difference.
  std::uint32_t serial = 0;
  bool operator==(const Pointer&) const = default;
};

class X11Stream final : public Stream {
 public:
  // `fps` must not be zero, as the period divides by it; 30 gives 33,333,333 ns.
  X11Stream(Connection c, std::unique_ptr<Segment> segment, Monitor monitor, Size size, std::uint8_t fps,
            FrameFn on_frame, std::shared_ptr<EndedSlot> ended, std::uint8_t damage_event)
      : c_(std::move(c)),
        segment_(std::move(segment)),
        monitor_(monitor),
        size_(size),
        period_(std::chrono::nanoseconds(1'000'000'000 / fps)),
        on_frame_(std::move(on_frame)),
        ended_(std::move(ended)),
        damage_event_(damage_event) {
    damage_ = xcb_generate_id(c_.get());
    // At this level the server reports once when the damage stops being empty, then stays quiet
    // until it is subtracted, so a busy screen does not flood the queue.
    xcb_damage_create(c_.get(), damage_, c_.screen()->root, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    xcb_flush(c_.get());
    // An empty scaled_ is also how deliver knows that no scaling is needed.
    if (size_.width != monitor_.width || size_.height != monitor_.height)
      scaled_.resize(static_cast<std::size_t>(size_.width) * size_.height * 4);
    // Started last, because run reads the fields set above as soon as the thread exists.
    thread_ = rt::spawn_named("screen-capture", [this] { run(); });
    thread_.on_stop([this] {
      {
        // Set under the lock so the stop cannot slip in between the waiter's check of stop_ and
        // its sleep, which would delay it until the next tick.
        std::lock_guard lock(mutex_);
        stop_ = true;
      }
      wake_.notify_all();
    });
  }
  // The thread is joined first: it may still be using the damage object and the connection.
  ~X11Stream() override {
    thread_.stop_and_join();
    if (!c_.broken()) {
      xcb_damage_destroy(c_.get(), damage_);
      xcb_flush(c_.get());
    }
  }

 private:
  void run() {
    // A request written after the server went away must fail as a lost connection, never kill the
    // process: SIGPIPE stays blocked on this thread (a pending one goes with the thread).
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    const auto start = Clock::now();
    auto next = start;
    // Starts true so the first picture goes out even if nothing on the screen ever changes.
    bool dirty = true;
    std::optional<Pointer> drawn;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        if (wake_.wait_until(lock, next, [this] { return stop_; })) return;
      }
      next += period_;
      // At 30 fps, a pass that begins 100 ms late would leave next about 67 ms in the past; it is
      // moved up to now instead.
      if (const auto now = Clock::now(); next < now) next = now;  // a slow pass skips ticks, never bursts

      while (auto* event = xcb_poll_for_event(c_.get())) {
        // The top bit only marks events sent by another client, so it is masked off before
        // comparing.
        if ((event->response_type & 0x7F) == damage_event_ + XCB_DAMAGE_NOTIFY) dirty = true;
        std::free(event);
      }
      // Asked for on every tick, because pointer movement is not part of the window damage.
      // Without a reply the picture can still go out, just with no pointer.
      Reply<xcb_xfixes_get_cursor_image_reply_t> cursor(
          xcb_xfixes_get_cursor_image_reply(c_.get(), xcb_xfixes_get_cursor_image(c_.get()), nullptr));
      if (c_.broken()) return lost();
      if (cursor) {
        const Pointer now{cursor->x, cursor->y, cursor->cursor_serial};
        if (drawn != now) dirty = true;
        drawn = now;
      }
      // A still screen with a still pointer delivers no frames at all.
      if (!dirty) continue;
      // Cleared before the image is taken: a change landing in between raises a new event and is
      // captured again. In the other order it would be wiped out unseen.
      xcb_damage_subtract(c_.get(), damage_, XCB_NONE, XCB_NONE);
      // The pixels go into the segment and the reply only says they are there, so the segment must
      // not be read before it arrives.
      Reply<xcb_shm_get_image_reply_t> image(xcb_shm_get_image_reply(
          c_.get(),
          xcb_shm_get_image(c_.get(), c_.screen()->root, static_cast<std::int16_t>(monitor_.x),
                            static_cast<std::int16_t>(monitor_.y), static_cast<std::uint16_t>(monitor_.width),
                            static_cast<std::uint16_t>(monitor_.height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                            segment_->seg(), 0),
          nullptr));
      if (c_.broken()) return lost();
      if (!image) continue;  // the monitor changed under us: the next pass tries again
      // Cleared only after a good image; the damage is already subtracted, so after a failure this
      // flag alone remembers that a picture is due.
      dirty = false;
      deliver(cursor.get(), Clock::now() - start);
    }
  }

  // Converts the server's pixels to I420 with the pointer drawn in at its scaled place and its own
  // size. A changed size is scaled straight out of the segment, and the pointer drawn on the scaled
  // pixels; at the same size the conversion reads the segment itself, and only the pixels under the
  // pointer are copied to draw it.
  void deliver(const xcb_xfixes_get_cursor_image_reply_t* cursor, Clock::duration at) {
    const int mw = static_cast<int>(monitor_.width), mh = static_cast<int>(monitor_.height);
    const int w = static_cast<int>(size_.width), h = static_cast<int>(size_.height);
    std::optional<PointerImage> pointer;
    if (cursor) {
      const auto place = [](int at, int size, int from) {
        return static_cast<int>(static_cast<std::int64_t>(at) * size / from);
      };
      // The place is made relative to the monitor and scaled, then the hotspot is taken off
      // unscaled because the image keeps its size: x 1000 on a 3840 wide monitor shown at 1920
      // becomes 500, and with a hotspot of 5 the image starts at 495. The image points into the
      // cursor reply, which must outlive this call.
      pointer = PointerImage{xcb_xfixes_get_cursor_image_cursor_image(cursor), cursor->width, cursor->height,
                             place(cursor->x - monitor_.x, w, mw) - cursor->xhot,
                             place(cursor->y - monitor_.y, h, mh) - cursor->yhot};
    }
    auto frame = Frame::make(w, h);
    if (!scaled_.empty()) {
      libyuv::ARGBScale(segment_->data(), mw * 4, mw, mh, scaled_.data(), w * 4, w, h, libyuv::kFilterBox);
      if (pointer) draw_pointer(*pointer, scaled_.data(), w, h);
      // The pointer is already in scaled_, so none is passed here.
      to_i420_with_pointer(scaled_.data(), w * 4, nullptr, *frame, under_pointer_);
    } else {
      // Sizes are equal on this branch, so w * 4 is also the segment's row length.
      to_i420_with_pointer(segment_->data(), w * 4, pointer ? &*pointer : nullptr, *frame, under_pointer_);
    }
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(at).count();
    on_frame_(std::move(frame), MediaTime{micros, 1'000'000});
  }

  // The caller returns right after this, so no frames follow; the stream object stays until its
  // owner destroys it.
  void lost() { ended_->set(Ended::failed(x11_error("the X server connection was lost").message())); }

  // Declaration order matters: members are destroyed in reverse, so segment_ goes while the
  // connection it detaches through is still open.
  Connection c_;
  std::unique_ptr<Segment> segment_;
  Monitor monitor_;
  Size size_;
  Clock::duration period_;
  FrameFn on_frame_;
  std::shared_ptr<EndedSlot> ended_;
  std::uint8_t damage_event_;
  xcb_damage_damage_t damage_ = 0;
  std::vector<std::uint8_t> scaled_, under_pointer_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  rt::NamedThread thread_;
};

// Keeps only a name and a rectangle; each start makes its own connection and segment, so streams
// of one source share no X state.
class MonitorSource final : public Source {
 public:
  MonitorSource(std::string display_name, Monitor monitor)
      : display_name_(std::move(display_name)), monitor_(monitor) {}

  std::expected<std::unique_ptr<Stream>, CaptureError> start(Size size, std::uint8_t fps, FrameFn on_frame,
                                                             std::shared_ptr<EndedSlot> ended) override {
    auto c = TRY(Connection::open(display_name_));
    const xcb_screen_t& screen = *c.screen();
    // Segment size and conversion both count four bytes a pixel, which other depths would not fit.
    if (screen.root_depth != 24 && screen.root_depth != 32)
      return std::unexpected(x11_error(fmt::format("a screen depth of {} bits is not supported", screen.root_depth)));
    // The rectangle was measured earlier and the screen may have shrunk since, so it is checked
    // against this new connection's screen.
    if (monitor_.x < 0 || monitor_.y < 0 || monitor_.x + monitor_.width > screen.width_in_pixels ||
        monitor_.y + monitor_.height > screen.height_in_pixels)
      return std::unexpected(x11_error("the display is no longer on the screen"));
    for (auto [ext, name] : {std::pair{&xcb_shm_id, "MIT-SHM"}, std::pair{&xcb_damage_id, "DAMAGE"},
                             std::pair{&xcb_xfixes_id, "XFIXES"}}) {
      if (!has_extension(c, ext)) return std::unexpected(x11_error(fmt::format("the X server has no {}", name)));
    }
    // Each extension must be told the version we speak before its first request.
    Reply<xcb_shm_query_version_reply_t> shm(
        xcb_shm_query_version_reply(c.get(), xcb_shm_query_version(c.get()), nullptr));
    Reply<xcb_damage_query_version_reply_t> damage(
        xcb_damage_query_version_reply(c.get(), xcb_damage_query_version(c.get(), 1, 1), nullptr));
    Reply<xcb_xfixes_query_version_reply_t> xfixes(
        xcb_xfixes_query_version_reply(c.get(), xcb_xfixes_query_version(c.get(), 4, 0), nullptr));
    if (!shm || !damage || !xfixes) return std::unexpected(x11_error("the X server refused its extensions"));
    // Room for one whole picture without row padding: 1920x1080 takes 8,294,400 bytes.
    auto segment = TRY(Segment::attach(c, static_cast<std::size_t>(monitor_.width) * monitor_.height * 4));
    // The server assigns event numbers at run time. This is read before the connection is moved
    // into the stream.
    const std::uint8_t damage_event = xcb_get_extension_data(c.get(), &xcb_damage_id)->first_event;
    return std::make_unique<X11Stream>(std::move(c), std::move(segment), monitor_, size, fps, std::move(on_frame),
                                       std::move(ended), damage_event);
  }

  std::string describe() const override {
    return fmt::format("X11 {} monitor {},{} {}x{}", display_name_.empty() ? "$DISPLAY" : display_name_, monitor_.x,
                       monitor_.y, monitor_.width, monitor_.height);
  }

 private:
  std::string display_name_;
  Monitor monitor_;
};

}  // namespace

// Nothing is contacted here; a missing server or a stale monitor shows up as an error from start.
std::shared_ptr<Source> monitor_source(std::string display_name, Monitor monitor) {
  return std::make_shared<MonitorSource>(std::move(display_name), monitor);
}

}  // namespace dovrin::video::capture::x11

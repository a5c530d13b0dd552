#include "client/video/capture/portal/portal_source.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "client/video/capture/portal/pixels.h"
#include "runtime/thread.h"
#include "runtime/try.h"

namespace dovrin::video::capture::portal {

namespace {

using Clock = std::chrono::steady_clock;

void init_pipewire() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

struct LoopDestroy {
  void operator()(pw_thread_loop* loop) const { pw_thread_loop_destroy(loop); }
};
struct ContextDestroy {
  void operator()(pw_context* context) const { pw_context_destroy(context); }
};
struct CoreDisconnect {
  void operator()(pw_core* core) const { pw_core_disconnect(core); }
};
struct StreamDestroy {
  void operator()(pw_stream* stream) const { pw_stream_destroy(stream); }
};

// Holds the thread loop's lock for its scope.
class LoopLock {
 public:
  explicit LoopLock(pw_thread_loop* loop) : loop_(loop) { pw_thread_loop_lock(loop_); }
  ~LoopLock() { pw_thread_loop_unlock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pw_thread_loop* loop_;
};

CaptureError pipewire_error(std::string_view text) { return CaptureError::portal(fmt::format("PipeWire: {}", text)); }

class PortalStream final : public Stream {
 public:
  PortalStream(std::shared_ptr<Session> session, Size size, std::uint8_t fps, FrameFn on_frame,
               std::shared_ptr<EndedSlot> ended)
      : session_(std::move(session)),
        size_(size),
        period_(std::chrono::nanoseconds(1'000'000'000 / fps)),
        on_frame_(std::move(on_frame)),
        ended_(std::move(ended)),
        watch_context_(g_main_context_new()) {
    done_.reserve(4);  // two at most between cycles: the data thread never allocates
  }

  ~PortalStream() override {
    watch_.stop_and_join();
    halted_ = true;
    if (loop_) pw_thread_loop_stop(loop_.get());
    // With the loop's thread stopped, PipeWire's teardown may still run queued work on this thread,
    // and the data thread calls `on_process` until the stream is gone: unhooked first and halted,
    // nothing of it reaches the frame callback, and the PipeWire objects go while every member is
    // still alive.
    if (stream_) spa_hook_remove(&stream_listener_);
    if (core_) spa_hook_remove(&core_listener_);
    if (stream_) pw_stream_disconnect(stream_.get());  // the data thread's last call returns before it
    stream_.reset();
    core_.reset();
    context_.reset();
    loop_.reset();
    g_main_context_unref(watch_context_);
  }

  std::expected<void, CaptureError> connect(std::uint32_t node, std::uint8_t fps) {
    init_pipewire();
    auto fd = TRY(session_->open_remote());
    loop_.reset(pw_thread_loop_new("screencast-pw", nullptr));
    if (!loop_) return std::unexpected(pipewire_error("cannot make a thread loop"));
    context_.reset(pw_context_new(pw_thread_loop_get_loop(loop_.get()), nullptr, 0));
    if (!context_) return std::unexpected(pipewire_error("cannot make a context"));
    if (pw_thread_loop_start(loop_.get()) < 0) return std::unexpected(pipewire_error("cannot start its thread"));
    {
      LoopLock lock(loop_.get());
      core_.reset(pw_context_connect_fd(context_.get(), fd.release(), nullptr, 0));
      if (!core_) return std::unexpected(pipewire_error("cannot use the portal's connection"));
      pw_core_add_listener(core_.get(), &core_listener_, &kCoreEvents, this);
      stream_.reset(pw_stream_new(core_.get(), "Dovrin screen share",
                                  pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                    PW_KEY_MEDIA_ROLE, "Screen", nullptr)));
      if (!stream_) return std::unexpected(pipewire_error("cannot make a stream"));
      pw_stream_add_listener(stream_.get(), &stream_listener_, &kStreamEvents, this);

      std::uint8_t buffer[1024];
      spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
      const spa_rectangle size{size_.width, size_.height}, min_size{1, 1}, max_size{16384, 16384};
      const spa_fraction rate{fps, 1}, min_rate{0, 1}, max_rate{1000, 1};
      const spa_pod* params[] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
          &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
          SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
          SPA_POD_CHOICE_ENUM_Id(9, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_RGBx,
                                 SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBA, SPA_VIDEO_FORMAT_xRGB,
                                 SPA_VIDEO_FORMAT_xBGR, SPA_VIDEO_FORMAT_ARGB, SPA_VIDEO_FORMAT_ABGR),
          SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &min_size, &max_size),
          SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate, &min_rate, &max_rate)))};
      const int rc =
          pw_stream_connect(stream_.get(), PW_DIRECTION_INPUT, node,
                            static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                         PW_STREAM_FLAG_RT_PROCESS),
                            params, 1);
      if (rc < 0) return std::unexpected(pipewire_error(fmt::format("cannot connect the stream ({})", rc)));
    }
    std::unique_lock lock(mutex_);
    if (!started_.wait_for(lock, session_->within(), [this] { return start_ != Start::Waiting; }))
      return std::unexpected(pipewire_error("the screen cast's stream did not start"));
    if (start_ == Start::Failed) return std::unexpected(pipewire_error(failure_));
    lock.unlock();

    watch_ = rt::spawn_named("screencast-bus", [this] { watch(); });
    watch_.on_stop([this] {
      watch_stop_ = true;
      g_main_context_wakeup(watch_context_);
    });
    return {};
  }

 private:
  enum class Start : std::uint8_t { Waiting, Streaming, Failed };

  // The negotiated pictures.
  struct Format {
    int width = 0, height = 0;
    ByteOrder order = ByteOrder::Bgrx;
  };

  // The desktop's and the portal's news on the session, on the "screencast-bus" thread.
  void watch() {
    ThreadContext context(watch_context_);
    const Bus& bus = session_->bus();
    Subscription closed(bus.get(),
                        g_dbus_connection_signal_subscribe(
                            bus.get(), nullptr, "org.freedesktop.portal.Session", "Closed", session_->handle().c_str(),
                            nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                               gpointer self) { static_cast<PortalStream*>(self)->end(Ended::by_user()); },
                            this, nullptr));
    Subscription gone = on_portal_gone(
        bus,
        [](gpointer self) {
          static_cast<PortalStream*>(self)->end(
              Ended::failed(CaptureError::portal("the portal left the session bus").message()));
        },
        this);
    context.run_until([] { return false; }, std::nullopt, &watch_stop_);
  }

  // Ends the capture for `why` (once; the desktop closing the session wins over a failure found at
  // the same time) and stops the stream. The loop's lock is taken first: a picture being delivered on
  // the loop's thread is finished before the end is reported, and none follows it.
  void end(Ended why) {
    const bool by_user = why.kind == Ended::Kind::ByUser;
    if (by_user ? by_user_.exchange(true) : (by_user_.load() || halted_.load())) return;
    LoopLock lock(loop_.get());
    halted_ = true;
    ended_->set(std::move(why));
    pw_stream_set_active(stream_.get(), false);
  }

  // A failure on the loop's thread: before the start, the start's; after, the end of the capture.
  void fail(std::string text) {
    {
      std::lock_guard lock(mutex_);
      if (start_ == Start::Waiting) {
        start_ = Start::Failed;
        failure_ = std::move(text);
        started_.notify_all();
        return;
      }
    }
    if (by_user_.load() || halted_.exchange(true)) return;
    ended_->set(Ended::failed(pipewire_error(text).message()));
  }

  void on_state(pw_stream_state state, const char* error) {
    switch (state) {
      case PW_STREAM_STATE_STREAMING: {
        std::lock_guard lock(mutex_);
        if (start_ == Start::Waiting) start_ = Start::Streaming;
        started_.notify_all();
        break;
      }
      case PW_STREAM_STATE_ERROR: fail(error != nullptr ? error : "the stream failed"); break;
      case PW_STREAM_STATE_UNCONNECTED:
        if (!halted_.load()) fail("the stream was disconnected");
        break;
      default: break;
    }
  }

  void on_format(std::uint32_t id, const spa_pod* param) {
    if (id != SPA_PARAM_Format || param == nullptr) return;
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0) return fail("the stream's format cannot be read");
    const auto order = byte_order_of(info.format);
    if (!order || info.size.width == 0 || info.size.height == 0)
      return fail(fmt::format("the stream's format {} is not one we take", static_cast<int>(info.format)));
    {
      std::lock_guard lock(picture_mutex_);
      format_ = {static_cast<int>(info.size.width), static_cast<int>(info.size.height), *order};
    }

    // Pictures in memory we can read (SHM or memfd), never GPU buffers.
    std::uint8_t buffer[256];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod* params[] = {static_cast<const spa_pod*>(
        spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
                                   SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_dataType,
                                   SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))))};
    pw_stream_update_params(stream_.get(), params, 1);
  }

  // On PipeWire's data thread, in the graph's cycle. The source draws only into buffers it has back
  // from us: buffers kept while pictures are converted and encoded (slowly, on a loaded machine)
  // leave it short, and a source left with none may stop for good. So only the newest picture waits
  // here for the loop's thread; the one it replaces, and those the loop's thread is done with, are
  // given back at once, and no pixel is touched in the cycle.
  void on_process() {
    pw_buffer* newest = nullptr;
    while (pw_buffer* b = pw_stream_dequeue_buffer(stream_.get())) {
      if (newest != nullptr) pw_stream_queue_buffer(stream_.get(), newest);
      newest = b;
    }
    pw_buffer* replaced = nullptr;
    bool wake = false;
    {
      std::lock_guard lock(picture_mutex_);
      for (pw_buffer* b : done_) pw_stream_queue_buffer(stream_.get(), b);
      done_.clear();
      if (newest != nullptr && due(*newest->buffer)) {
        replaced = std::exchange(pending_, newest);
        pending_micros_ = std::chrono::duration_cast<std::chrono::microseconds>(*last_ - *first_).count();
        wake = replaced == nullptr;  // else the loop's thread was woken for the one replaced
        newest = nullptr;
      }
    }
    if (replaced != nullptr) pw_stream_queue_buffer(stream_.get(), replaced);
    if (newest != nullptr) pw_stream_queue_buffer(stream_.get(), newest);
    if (wake)
      pw_loop_invoke(pw_thread_loop_get_loop(loop_.get()), &PortalStream::deliver_on_loop, 0, nullptr, 0, false, this);
  }

  // Whether `buffer` holds a new picture of the negotiated format that is due (the data thread,
  // under the picture mutex).
  bool due(const spa_buffer& buffer) {
    if (halted_.load() || buffer.n_datas < 1 || format_.width == 0) return false;
    const spa_data& d = buffer.datas[0];
    if (d.data == nullptr || d.chunk == nullptr || d.chunk->size == 0 ||
        (d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) != 0)
      return false;  // no new picture in this buffer
    const auto now = Clock::now();
    if (!first_) first_ = now;
    // A source faster than the share skips pictures. Pictures are due on a schedule a period apart,
    // not a period after the last one came: one that comes a cycle late does not make the next, on
    // time again, count as early. A quarter period early counts as on time; a schedule left behind
    // (a pause) starts again from now.
    if (next_ && now < *next_ - period_ / 4) return false;
    next_ = std::max(next_.value_or(now) + period_, now + period_ / 2);
    last_ = now;
    return true;
  }

  static int deliver_on_loop(spa_loop*, bool, std::uint32_t, const void*, std::size_t, void* self) {
    static_cast<PortalStream*>(self)->deliver();
    return 0;
  }

  // Converts and delivers the waiting picture on the loop's thread (under its lock, so `end` waits
  // for it), then leaves its buffer for the data thread to give back.
  void deliver() {
    pw_buffer* taken = nullptr;
    std::int64_t micros = 0;
    Format format;
    {
      std::lock_guard lock(picture_mutex_);
      taken = std::exchange(pending_, nullptr);
      micros = pending_micros_;
      format = format_;
    }
    if (taken == nullptr) return;
    if (!halted_.load()) convert(*taken->buffer, format, micros);
    std::lock_guard lock(picture_mutex_);
    done_.push_back(taken);
  }

  void convert(const spa_buffer& buffer, const Format& format, std::int64_t micros) {
    const spa_data& d = buffer.datas[0];
    const std::size_t row = static_cast<std::size_t>(format.width) * 4;
    const std::size_t stride = d.chunk->stride > 0 ? static_cast<std::size_t>(d.chunk->stride) : row;
    const std::size_t offset = d.maxsize > 0 ? d.chunk->offset % d.maxsize : 0;
    if (stride < row || offset + stride * (static_cast<std::size_t>(format.height) - 1) + row > d.maxsize) return;
    auto frame = to_frame(static_cast<const std::uint8_t*>(d.data) + offset, static_cast<int>(stride), format.width,
                          format.height, format.order, size_, scratch_);
    on_frame_(std::move(frame), MediaTime{micros, 1'000'000});
  }

  // A buffer PipeWire takes away (a new format), on the loop's thread: it no longer waits here.
  void on_remove_buffer(pw_buffer* buffer) {
    std::lock_guard lock(picture_mutex_);
    if (pending_ == buffer) pending_ = nullptr;
    std::erase(done_, buffer);
  }

  // PipeWire's callbacks into this stream; defined below the class, where its members are known.
  static const pw_core_events kCoreEvents;
  static const pw_stream_events kStreamEvents;

  std::shared_ptr<Session> session_;
  Size size_;
  Clock::duration period_;
  FrameFn on_frame_;
  std::shared_ptr<EndedSlot> ended_;

  // Declared in the order they are made; destroyed in reverse after the loop's thread stopped.
  std::unique_ptr<pw_thread_loop, LoopDestroy> loop_;
  std::unique_ptr<pw_context, ContextDestroy> context_;
  std::unique_ptr<pw_core, CoreDisconnect> core_;
  std::unique_ptr<pw_stream, StreamDestroy> stream_;
  spa_hook core_listener_{};
  spa_hook stream_listener_{};

  // The negotiated pictures (set on the loop's thread), the picture waiting for the loop's thread
  // and the buffers it is done with, which only the data thread gives back (one thread queues).
  std::mutex picture_mutex_;
  Format format_;
  pw_buffer* pending_ = nullptr;
  std::int64_t pending_micros_ = 0;  // since the first picture
  std::vector<pw_buffer*> done_;
  // The pictures' clock: the data thread only. The scaled pixels: the loop's thread only.
  std::optional<Clock::time_point> first_, last_, next_;
  std::vector<std::uint8_t> scratch_;

  std::mutex mutex_;
  std::condition_variable started_;
  Start start_ = Start::Waiting;
  std::string failure_;

  std::atomic<bool> halted_{false};
  std::atomic<bool> by_user_{false};
  GMainContext* watch_context_;
  std::atomic<bool> watch_stop_{false};
  rt::NamedThread watch_;
};

const pw_core_events PortalStream::kCoreEvents = [] {
  pw_core_events events{};
  events.version = PW_VERSION_CORE_EVENTS;
  events.error = [](void* self, std::uint32_t id, int, int res, const char* message) {
    if (id != PW_ID_CORE) return;
    static_cast<PortalStream*>(self)->fail(res == -EPIPE ? "the connection was lost"
                                                         : (message != nullptr ? message : "the connection failed"));
  };
  return events;
}();
const pw_stream_events PortalStream::kStreamEvents = [] {
  pw_stream_events events{};
  events.version = PW_VERSION_STREAM_EVENTS;
  events.state_changed = [](void* self, pw_stream_state, pw_stream_state state, const char* error) {
    static_cast<PortalStream*>(self)->on_state(state, error);
  };
  events.param_changed = [](void* self, std::uint32_t id, const spa_pod* param) {
    static_cast<PortalStream*>(self)->on_format(id, param);
  };
  events.remove_buffer = [](void* self, pw_buffer* buffer) {
    static_cast<PortalStream*>(self)->on_remove_buffer(buffer);
  };
  events.process = [](void* self) { static_cast<PortalStream*>(self)->on_process(); };
  return events;
}();

class PortalSource final : public Source {
 public:
  PortalSource(std::shared_ptr<Session> session, std::uint32_t node, std::uint32_t width, std::uint32_t height)
      : session_(std::move(session)), node_(node), width_(width), height_(height) {}

  std::expected<std::unique_ptr<Stream>, CaptureError> start(Size size, std::uint8_t fps, FrameFn on_frame,
                                                             std::shared_ptr<EndedSlot> ended) override {
    auto stream = std::make_unique<PortalStream>(session_, size, fps, std::move(on_frame), std::move(ended));
    TRY(stream->connect(node_, fps));
    return stream;
  }

  std::string describe() const override {
    return fmt::format("screen-cast portal node {} {}x{}", node_, width_, height_);
  }

 private:
  std::shared_ptr<Session> session_;
  std::uint32_t node_;
  std::uint32_t width_, height_;
};

}  // namespace

std::shared_ptr<Source> portal_source(std::shared_ptr<Session> session, std::uint32_t node, std::uint32_t width,
                                      std::uint32_t height) {
  return std::make_shared<PortalSource>(std::move(session), node, width, height);
}

}  // namespace dovrin::video::capture::portal

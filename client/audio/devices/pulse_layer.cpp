#include "client/audio/devices/pulse_layer.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "client/audio/sched/realtime.h"
#include "runtime/try.h"

namespace dovrin::audio {

namespace {

constexpr const char* kSinkPrefix = "sink:";
constexpr const char* kSourcePrefix = "source:";

// Holds the main loop's lock for a scope.
class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

// What the layer keeps of one sink or source.
struct Info {
  std::string name;
  std::string description;
  std::uint32_t rate = 0;
  std::uint8_t channels = 0;
  bool monitor = false;
};

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// One answer of the server with the event count read before it was asked. Kept out of the layer's
// core, whose member templates clang leaves undefined at the link.
template <typename T>
struct Kept {
  std::uint64_t events = 0;
  T value;
};

// The kept answer while no event has come since it was asked, else none.
template <typename T>
const T* still(const std::optional<Kept<T>>& kept, std::uint64_t now) {
  return kept && kept->events == now ? &kept->value : nullptr;
}

}  // namespace

struct PulseLayer::Core {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  std::optional<std::string> server;
  PulseClient client;
  std::atomic<std::uint64_t> events{0};
  std::atomic<std::uint64_t> round_trips{0};

  // The last answers of the server (loop lock held), each with the event count read before it was
  // asked: it holds while no event has come since. Every event the server sends (a device added,
  // changed or removed, its defaults changed) invalidates all of them, and so does a new connection.
  std::optional<Kept<std::vector<Info>>> kept_sinks;
  std::optional<Kept<std::vector<Info>>> kept_sources;
  std::optional<Kept<std::pair<std::string, std::string>>> kept_defaults;

  ~Core() {
    if (loop == nullptr) return;
    {
      LoopLock lock(loop);
      drop_context();
    }
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
  }

  // The server's last error as text.
  std::string error_text() const {
    if (context == nullptr) return "not connected";
    return pa_strerror(pa_context_errno(context));
  }

  bool context_good() const { return context != nullptr && PA_CONTEXT_IS_GOOD(pa_context_get_state(context)); }

  // Waits (lock held) until `done` answers true, the context fails or `kTimeout` passes.
  template <typename Done>
  std::expected<void, std::string> wait(Done done) {
    struct Timer {
      pa_threaded_mainloop* loop;
      bool expired = false;
    } timer{loop};
    pa_time_event* event = nullptr;
    if (context != nullptr) {
      const auto usec = static_cast<pa_usec_t>(std::chrono::duration_cast<std::chrono::microseconds>(kTimeout).count());
      event = pa_context_rttime_new(
          context, pa_rtclock_now() + usec,
          [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
            auto* t = static_cast<Timer*>(data);
            t->expired = true;
            pa_threaded_mainloop_signal(t->loop, 0);
          },
          &timer);
    }
    std::expected<void, std::string> result;
    while (!done()) {
      if (!context_good()) {
        result = std::unexpected(error_text());
        break;
      }
      if (timer.expired) {
        result = std::unexpected(std::string("the sound server did not answer in time"));
        break;
      }
      pa_threaded_mainloop_wait(loop);
    }
    if (event != nullptr) pa_threaded_mainloop_get_api(loop)->time_free(event);
    return result;
  }

  // A context (not connected) that tells the server who the program is.
  pa_context* new_context() const {
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, client.app_name.c_str());
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, client.app_id.c_str());
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, client.icon_name.c_str());
    pa_context* made =
        pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), client.app_name.c_str(), properties);
    pa_proplist_free(properties);
    return made;
  }

  void drop_context() {
    if (context == nullptr) return;
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
  }

  // Makes sure (lock held) that the context is connected, reconnecting after a lost connection.
  std::expected<void, std::string> ready() {
    if (context != nullptr && pa_context_get_state(context) == PA_CONTEXT_READY) return {};
    if (!context_good()) {
      drop_context();
      context = new_context();
      if (context == nullptr) return std::unexpected(std::string("cannot create a sound server context"));
      pa_context_set_state_callback(
          context, [](pa_context*, void* data) { pa_threaded_mainloop_signal(static_cast<Core*>(data)->loop, 0); },
          this);
      if (pa_context_connect(context, server ? server->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        auto text = error_text();
        drop_context();
        return std::unexpected(text);
      }
    }
    auto waited = wait([&] { return pa_context_get_state(context) == PA_CONTEXT_READY; });
    if (!waited) {
      drop_context();
      return waited;
    }
    events.fetch_add(1, std::memory_order_relaxed);
    pa_context_set_subscribe_callback(
        context,
        [](pa_context*, pa_subscription_event_type_t, std::uint32_t, void* data) {
          static_cast<Core*>(data)->events.fetch_add(1, std::memory_order_relaxed);
        },
        this);
    auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                    PA_SUBSCRIPTION_MASK_SERVER);
    if (pa_operation* op = pa_context_subscribe(context, mask, nullptr, nullptr)) pa_operation_unref(op);
    return {};
  }

  // Runs one operation (lock held) until its callback marks `done`.
  std::expected<void, std::string> run(pa_operation* op, const bool& done, const bool& failed) {
    if (op == nullptr) return std::unexpected(error_text());
    round_trips.fetch_add(1, std::memory_order_relaxed);
    auto waited = wait([&] { return done; });
    if (!done) pa_operation_cancel(op);
    pa_operation_unref(op);
    if (!waited) return waited;
    if (failed) return std::unexpected(error_text());
    return {};
  }

  // All sinks or all sources (lock held), as last answered while no event came since, else asked anew.
  // The listing asks the server's main thread, which runs at normal priority: under load one round
  // trip can take tens of milliseconds, and the device check makes several once a second on the
  // session loop, where every frame would wait behind them.
  std::expected<std::vector<Info>, std::string> listed(bool sinks) {
    TRY(ready());
    auto& kept = sinks ? kept_sinks : kept_sources;
    const std::uint64_t now = events.load(std::memory_order_relaxed);
    if (const auto* infos = still(kept, now)) return *infos;
    auto infos = query(sinks);
    if (!infos) return infos;
    kept = Kept<std::vector<Info>>{now, *infos};
    return infos;
  }

  // Collects all sinks or all sources from the server (lock held).
  std::expected<std::vector<Info>, std::string> query(bool sinks) {
    TRY(ready());
    struct State {
      pa_threaded_mainloop* loop;
      std::vector<Info> infos;
      bool done = false;
      bool failed = false;
      void finish(int eol) {
        done = true;
        failed = eol < 0;
        pa_threaded_mainloop_signal(loop, 0);
      }
    } state{loop, {}};
    pa_operation* op = nullptr;
    if (sinks) {
      auto cb = [](pa_context*, const pa_sink_info* info, int eol, void* data) {
        auto* s = static_cast<State*>(data);
        if (eol != 0 || info == nullptr) return s->finish(eol);
        s->infos.push_back({info->name ? info->name : "", info->description ? info->description : "",
                            info->sample_spec.rate, info->sample_spec.channels, false});
      };
      op = pa_context_get_sink_info_list(context, cb, &state);
    } else {
      auto cb = [](pa_context*, const pa_source_info* info, int eol, void* data) {
        auto* s = static_cast<State*>(data);
        if (eol != 0 || info == nullptr) return s->finish(eol);
        s->infos.push_back({info->name ? info->name : "", info->description ? info->description : "",
                            info->sample_spec.rate, info->sample_spec.channels,
                            info->monitor_of_sink != PA_INVALID_INDEX});
      };
      op = pa_context_get_source_info_list(context, cb, &state);
    }
    TRY(run(op, state.done, state.failed));
    return std::move(state.infos);
  }

  // The server's default sink and source names (lock held), kept like the listings.
  std::expected<std::pair<std::string, std::string>, std::string> defaults() {
    TRY(ready());
    const std::uint64_t now = events.load(std::memory_order_relaxed);
    if (const auto* names = still(kept_defaults, now)) return *names;
    auto names = ask_defaults();
    if (names) kept_defaults = Kept<std::pair<std::string, std::string>>{now, *names};
    return names;
  }

  std::expected<std::pair<std::string, std::string>, std::string> ask_defaults() {
    struct State {
      pa_threaded_mainloop* loop;
      std::string sink;
      std::string source;
      bool done = false;
      bool failed = false;
    } state{loop, {}, {}};
    pa_operation* op = pa_context_get_server_info(
        context,
        [](pa_context*, const pa_server_info* info, void* data) {
          auto* s = static_cast<State*>(data);
          if (info == nullptr) {
            s->failed = true;
          } else {
            s->sink = info->default_sink_name ? info->default_sink_name : "";
            s->source = info->default_source_name ? info->default_source_name : "";
          }
          s->done = true;
          pa_threaded_mainloop_signal(s->loop, 0);
        },
        &state);
    TRY(run(op, state.done, state.failed));
    return std::pair{state.sink, state.source};
  }

  // The info of the device a reference names (lock held).
  std::expected<Info, std::string> info(const DeviceRef& device) {
    const bool sink = starts_with(device.key, kSinkPrefix);
    const bool source = starts_with(device.key, kSourcePrefix);
    if (!sink && !source) return std::unexpected(std::string("not a sound server device: ") + device.key);
    const std::string name = device.key.substr(sink ? std::strlen(kSinkPrefix) : std::strlen(kSourcePrefix));
    const auto all = TRY(listed(sink));
    const auto found = std::ranges::find(all, name, &Info::name);
    if (found == all.end()) return std::unexpected(std::string("no such device: ") + name);
    return *found;
  }
};

namespace {

// One stream on the server. The layer's main loop calls its callbacks with the loop lock held.
class PulseStream final : public DeviceStream {
 public:
  PulseStream(std::shared_ptr<PulseLayer::Core> core, std::uint16_t channels, InputCallback input,
              OutputCallback output, ErrorCallback error)
      : core_(std::move(core)),
        channels_(channels),
        input_(std::move(input)),
        output_(std::move(output)),
        error_(std::move(error)) {}

  ~PulseStream() override {
    LoopLock lock(core_->loop);
    if (stream_ == nullptr) return;
    closing_ = true;
    if (timing_op_ != nullptr) {
      pa_operation_cancel(timing_op_);
      pa_operation_unref(timing_op_);
      timing_op_ = nullptr;
    }
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
    pa_stream_set_overflow_callback(stream_, nullptr, nullptr);
    pa_stream_set_moved_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }

  // Creates and connects the stream (corked) on the named device; waits until the server has it ready.
  std::expected<void, std::string> connect(const std::string& device, std::uint32_t rate) {
    LoopLock lock(core_->loop);
    if (auto ok = core_->ready(); !ok) return ok;
    if (channels_ == 0 || channels_ > PA_CHANNELS_MAX) return std::unexpected(std::string("bad channel count"));
    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, rate, static_cast<std::uint8_t>(channels_)};
    if (pa_sample_spec_valid(&spec) == 0) return std::unexpected(std::string("invalid sample format"));
    pa_channel_map map;
    pa_channel_map_init_extend(&map, channels_, PA_CHANNEL_MAP_DEFAULT);
    const bool input = static_cast<bool>(input_);
    pa_proplist* properties = pa_proplist_new();
    if (!core_->client.media_role.empty())
      pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, core_->client.media_role.c_str());
    stream_ = pa_stream_new_with_proplist(core_->context, input ? "Dovrin capture" : "Dovrin playback", &spec, &map,
                                          properties);
    pa_proplist_free(properties);
    if (stream_ == nullptr) return std::unexpected(core_->error_text());

    pa_stream_set_state_callback(stream_, &PulseStream::on_state, this);
    pa_stream_set_moved_callback(stream_, &PulseStream::on_moved, this);
    pa_stream_set_overflow_callback(stream_, &PulseStream::on_xrun, this);
    pa_stream_set_underflow_callback(stream_, &PulseStream::on_xrun, this);

    const std::uint32_t bytes_10ms = static_cast<std::uint32_t>(pa_usec_to_bytes(10000, &spec));
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // Playback never pauses to refill: after an underrun the server keeps time, plays silence and skips
    // what then arrives late, so each written sample is still played when its place comes. With a refill
    // pause every underrun would push the rest of the stream later, and the echo canceller, which pairs
    // what was written with what the microphone hears, would lose the echo's delay.
    attr.prebuf = input ? static_cast<std::uint32_t>(-1) : 0;
    attr.tlength = 2 * bytes_10ms;
    attr.minreq = bytes_10ms;
    attr.fragsize = bytes_10ms;
    // A record stream keeps its timing up to date without a round trip per read: the age of what each
    // read hands over comes from it.
    const auto timing = input ? PA_STREAM_AUTO_TIMING_UPDATE : 0;
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE |
                                                      PA_STREAM_ADJUST_LATENCY | timing);
    int rc = 0;
    if (input) {
      pa_stream_set_read_callback(stream_, &PulseStream::on_read, this);
      rc = pa_stream_connect_record(stream_, device.c_str(), &attr, flags);
    } else {
      pa_stream_set_write_callback(stream_, &PulseStream::on_write, this);
      rc = pa_stream_connect_playback(stream_, device.c_str(), &attr, flags, nullptr, nullptr);
    }
    if (rc < 0) return std::unexpected(core_->error_text());
    auto waited = core_->wait([&] {
      const auto state = pa_stream_get_state(stream_);
      return state == PA_STREAM_READY || state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
    });
    if (!waited) return waited;
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) return std::unexpected(core_->error_text());
    return {};
  }

  std::expected<void, std::string> start() override {
    LoopLock lock(core_->loop);
    if (stream_ == nullptr || pa_stream_get_state(stream_) != PA_STREAM_READY) {
      return std::unexpected(std::string("the stream is not ready"));
    }
    struct State {
      pa_threaded_mainloop* loop;
      bool done = false;
      bool failed = false;
    } state{core_->loop};
    pa_operation* op = pa_stream_cork(
        stream_, 0,
        [](pa_stream*, int success, void* data) {
          auto* s = static_cast<State*>(data);
          s->done = true;
          s->failed = success == 0;
          pa_threaded_mainloop_signal(s->loop, 0);
        },
        &state);
    auto started = core_->run(op, state.done, state.failed);
    return started;
  }

 private:
  static void on_state(pa_stream* stream, void* data) {
    auto* self = static_cast<PulseStream*>(data);
    const auto state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) self->ready_ = true;
    if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && self->ready_ && !self->closing_ &&
        !self->reported_) {
      self->reported_ = true;
      self->error_(StreamErrorKind::DeviceNotAvailable);
    }
    pa_threaded_mainloop_signal(self->core_->loop, 0);
  }

  static void on_moved(pa_stream*, void* data) {
    static_cast<PulseStream*>(data)->error_(StreamErrorKind::RouteChanged);
  }

  static void on_xrun(pa_stream*, void* data) {
    auto* self = static_cast<PulseStream*>(data);
    if (self->ready_) self->error_(StreamErrorKind::Xrun);
  }

  // How long ago the oldest sample not yet read was taken: what the server had queued for us at its
  // latest timing report (its write index less our read index, which counts our reads since), the
  // source's own latency (less the sink's, for a monitor, whose samples are taken when they play) and
  // the transport, plus the time since the report, for which the source went on recording. After a
  // stall of the server or of this thread, what is read then is that much older than its arrival.
  // Linear from the report on: the library's smoothed interpolation starts from a standing time after
  // the uncork and takes a second or more to come right. Zero until a report asked for once samples
  // came (`ask_timing`).
  std::chrono::nanoseconds unread_age(pa_stream* stream, std::int64_t rate) {
    if (!timing_fresh_) return {};
    const pa_timing_info* info = pa_stream_get_timing_info(stream);
    if (info == nullptr || info->read_index_corrupt != 0 || info->write_index_corrupt != 0) return unread_age_;
    const double queued_us = static_cast<double>(info->write_index - info->read_index) / sizeof(float) /
                             static_cast<double>(channels_) / static_cast<double>(rate) * 1e6;
    const double us = queued_us + static_cast<double>(pa_timeval_age(&info->timestamp)) +
                      static_cast<double>(info->source_usec) + static_cast<double>(info->transport_usec) -
                      static_cast<double>(info->sink_usec);
    unread_age_ = std::chrono::nanoseconds(static_cast<std::int64_t>(std::max(0.0, us) * 1e3));
    return unread_age_;
  }

  // A report counts from the first samples on. One made before them (while corked, or at the uncork
  // of a source that had yet to start: a filter source on an idle sink's monitor hands over its first
  // samples most of a second later) says the server held nothing for us at its time, and dated from
  // it, the first samples that come look as old as the time since: every one of them hundreds of
  // milliseconds late, until the next automatic report, 1.5 s apart by then, puts them right in one
  // step that reads as samples never delivered.
  void ask_timing(pa_stream* stream) {
    timing_asked_ = true;
    timing_op_ = pa_stream_update_timing_info(
        stream,
        [](pa_stream*, int success, void* data) {
          if (success != 0) static_cast<PulseStream*>(data)->timing_fresh_ = true;
        },
        this);
  }

  static void on_read(pa_stream* stream, std::size_t, void* data) {
    auto* self = static_cast<PulseStream*>(data);
    if (!self->timing_asked_) self->ask_timing(stream);
    const std::size_t frame_floats = self->channels_;
    const std::size_t piece = std::size_t{PulseLayer::kMaxCallbackFrames} * frame_floats;
    const pa_sample_spec* spec = pa_stream_get_sample_spec(stream);
    const std::int64_t rate = spec != nullptr && spec->rate != 0 ? spec->rate : 48000;
    const std::chrono::nanoseconds oldest = self->unread_age(stream, rate);
    // Frames read so far in this call: the newest sample of a piece is younger than the oldest unread
    // by its place.
    std::int64_t read = 0;
    const auto age_after = [&](std::int64_t frames) {
      return std::max(std::chrono::nanoseconds(0), oldest - std::chrono::nanoseconds(frames * 1'000'000'000 / rate));
    };
    while (pa_stream_readable_size(stream) > 0) {
      const void* bytes = nullptr;
      std::size_t length = 0;
      if (pa_stream_peek(stream, &bytes, &length) < 0 || length == 0) break;
      const std::size_t count = length / sizeof(float) / frame_floats * frame_floats;
      if (bytes != nullptr) {
        const auto* samples = static_cast<const float*>(bytes);
        for (std::size_t done = 0; done < count; done += piece) {
          const std::size_t n = std::min(piece, count - done);
          read += static_cast<std::int64_t>(n / frame_floats);
          self->input_(std::span<const float>(samples + done, n), age_after(read));
        }
      } else {
        read += static_cast<std::int64_t>(count / frame_floats);
      }
      pa_stream_drop(stream);  // also skips a hole (bytes == nullptr)
    }
  }

  static void on_write(pa_stream* stream, std::size_t wanted, void* data) {
    auto* self = static_cast<PulseStream*>(data);
    const std::size_t frame_bytes = self->channels_ * sizeof(float);
    const std::size_t piece = std::size_t{PulseLayer::kMaxCallbackFrames} * self->channels_;
    while (wanted >= frame_bytes) {
      void* bytes = nullptr;
      std::size_t length = wanted;
      if (pa_stream_begin_write(stream, &bytes, &length) < 0 || bytes == nullptr) break;
      length = std::min(length, wanted) / frame_bytes * frame_bytes;
      if (length == 0) {
        pa_stream_cancel_write(stream);
        break;
      }
      auto* samples = static_cast<float*>(bytes);
      const std::size_t count = length / sizeof(float);
      for (std::size_t done = 0; done < count; done += piece) {
        self->output_(std::span<float>(samples + done, std::min(piece, count - done)));
      }
      if (pa_stream_write(stream, bytes, length, nullptr, 0, PA_SEEK_RELATIVE) < 0) break;
      wanted -= length;
    }
  }

  std::shared_ptr<PulseLayer::Core> core_;
  std::uint16_t channels_;
  InputCallback input_;
  OutputCallback output_;
  ErrorCallback error_;
  pa_stream* stream_ = nullptr;
  bool ready_ = false;                      // loop lock held
  bool closing_ = false;                    // loop lock held
  bool reported_ = false;                   // loop lock held
  std::chrono::nanoseconds unread_age_{0};  // loop lock held
  bool timing_asked_ = false;               // loop lock held: a report was asked for once samples came
  bool timing_fresh_ = false;               // loop lock held: and it has come
  pa_operation* timing_op_ = nullptr;       // loop lock held
};

std::string device_key(bool sink, const std::string& name) { return (sink ? kSinkPrefix : kSourcePrefix) + name; }

}  // namespace

std::expected<std::shared_ptr<PulseLayer>, std::string> PulseLayer::connect(std::optional<std::string> server,
                                                                            PulseClient client) {
  auto core = std::make_shared<Core>();
  core->server = std::move(server);
  core->client = std::move(client);
  core->loop = pa_threaded_mainloop_new();
  if (core->loop == nullptr) return std::unexpected(std::string("cannot create the sound server main loop"));
  pa_threaded_mainloop_set_name(core->loop, "pulse-io");
  if (pa_threaded_mainloop_start(core->loop) < 0) {
    pa_threaded_mainloop_free(core->loop);
    core->loop = nullptr;
    return std::unexpected(std::string("cannot start the sound server main loop"));
  }
  {
    LoopLock lock(core->loop);
    TRY(core->ready());
    // The stream callbacks run on the main loop's thread: it gets the audio threads' priority.
    pa_mainloop_api_once(
        pa_threaded_mainloop_get_api(core->loop),
        [](pa_mainloop_api*, void*) { sched::make_realtime(sched::kDevicePriority); }, nullptr);
  }
  return std::shared_ptr<PulseLayer>(new PulseLayer(std::move(core)));
}

PulseLayer::~PulseLayer() = default;

std::expected<std::vector<DeviceRef>, std::string> PulseLayer::devices() {
  LoopLock lock(core_->loop);
  const auto sources = TRY(core_->listed(false));
  const auto sinks = TRY(core_->listed(true));
  std::vector<DeviceRef> all;
  for (const auto& info : sources) {
    if (!info.monitor) all.push_back({device_key(false, info.name), true, false});
  }
  for (const auto& info : sinks) all.push_back({device_key(true, info.name), false, true});
  return all;
}

std::optional<DeviceRef> PulseLayer::default_device(Side side) {
  LoopLock lock(core_->loop);
  auto names = core_->defaults();
  if (!names) return std::nullopt;
  const bool input = side == Side::Input;
  const std::string& name = input ? names->second : names->first;
  if (name.empty()) return std::nullopt;
  return DeviceRef{device_key(!input, name), input, !input};
}

std::expected<std::string, std::string> PulseLayer::description(const DeviceRef& device) {
  LoopLock lock(core_->loop);
  const auto info = TRY(core_->info(device));
  return info.description.empty() ? info.name : info.description;
}

std::optional<std::string> PulseLayer::stable_id(const DeviceRef& device) {
  const bool sink = starts_with(device.key, kSinkPrefix);
  if (!sink && !starts_with(device.key, kSourcePrefix)) return std::nullopt;
  return device.key.substr(sink ? std::strlen(kSinkPrefix) : std::strlen(kSourcePrefix));
}

std::expected<StreamConfig, std::string> PulseLayer::default_config(const DeviceRef& device, Side side) {
  if (!device.supports(side)) return std::unexpected(std::string("the device has no ") + std::string(side_text(side)));
  LoopLock lock(core_->loop);
  const auto info = TRY(core_->info(device));
  return StreamConfig{info.rate, info.channels};
}

std::expected<std::vector<StreamConfigRange>, std::string> PulseLayer::supported_configs(const DeviceRef& device,
                                                                                         Side side) {
  const auto config = TRY(default_config(device, side));
  // The server converts rates and channel counts itself: any rate and 1 to 32 channels work. Mono
  // first, then the device's own layout; callbacks come in pieces of at most kMaxCallbackFrames.
  std::vector<StreamConfigRange> ranges;
  ranges.push_back({1, PA_RATE_MAX, 1, SampleFormat::F32, 1, kMaxCallbackFrames});
  if (config.channels > 1) {
    ranges.push_back({1, PA_RATE_MAX, config.channels, SampleFormat::F32, 1, kMaxCallbackFrames});
  }
  return ranges;
}

namespace {

// Builds and connects one stream (`input` or `output` set) on a device of the right direction.
std::expected<std::unique_ptr<DeviceStream>, std::string> build_stream(const std::shared_ptr<PulseLayer::Core>& core,
                                                                       PulseLayer& layer, const DeviceRef& device,
                                                                       Direction direction, StreamConfig config,
                                                                       InputCallback input, OutputCallback output,
                                                                       ErrorCallback error) {
  auto name = layer.stable_id(device);
  if (!name || !device.supports(direction)) {
    return std::unexpected(fmt::format("not an {} device: {}", side_text(direction), device.key));
  }
  auto stream =
      std::make_unique<PulseStream>(core, config.channels, std::move(input), std::move(output), std::move(error));
  TRY(stream->connect(*name, config.rate));
  return stream;
}

}  // namespace

std::expected<std::unique_ptr<DeviceStream>, std::string> PulseLayer::build_input(const DeviceRef& device,
                                                                                  StreamConfig config,
                                                                                  InputCallback data,
                                                                                  ErrorCallback error) {
  return build_stream(core_, *this, device, Direction::Input, config, std::move(data), nullptr, std::move(error));
}

std::expected<std::unique_ptr<DeviceStream>, std::string> PulseLayer::build_output(const DeviceRef& device,
                                                                                   StreamConfig config,
                                                                                   OutputCallback data,
                                                                                   ErrorCallback error) {
  return build_stream(core_, *this, device, Direction::Output, config, nullptr, std::move(data), std::move(error));
}

std::uint64_t PulseLayer::change_events() const { return core_->events.load(std::memory_order_relaxed); }

std::uint64_t PulseLayer::round_trips() const { return core_->round_trips.load(std::memory_order_relaxed); }

}  // namespace dovrin::audio

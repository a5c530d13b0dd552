/*
 * Decodes H.264 access units on one worker thread and turns each picture into a surface of the
 * tile's size. `open` fills a `State` with the decoder, its buffers and the band pool, and starts
 * the worker last. From there `submit` queues units, `run` takes them out one at a time, and
 * `decode`, `show` and `convert` carry each through to the `Pending` slot. The queue, `busy` and
 * `closing` are shared and need the mutex; the codec objects, scaler and scratch planes belong to
 * the worker until it is joined, so decoding holds no lock.
 */
#include "desktop/native_video/session.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libswscale/swscale.h>
}

#include <sched.h>

#include <libyuv/scale.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "desktop/native_video/codec_calls.h"
#include "desktop/native_video/records/avcc.h"
#include "desktop/native_video/to_bgrx.h"
#include "runtime/band_pool.h"
#include "runtime/thread.h"
#include "runtime/try.h"

namespace dovrin::desktop::native_video {
namespace {

std::string av_text(int status) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(status, text, sizeof text);
  return text;
}

// Helpers for the conversion: one fewer than the cores this process may run on, at most 3; none on
// one or two cores, where the worker converts alone (a single helper, woken at 30 fps, took
// 0.95-1.22 x the worker's time alone at 720p and 1080p: it starts when most rows are done).
int conversion_helpers() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // A failing affinity call counts as one core, so the worker then converts alone.
  const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  return cores < 3 ? 0 : std::min(cores - 1, 3);
}

struct Unit {
  std::vector<std::uint8_t> data;
  std::uint64_t counter = 0;
};

}  // namespace

std::pair<int, int> picture_size(int width, int height, Target target) {
  if (width <= 0 || height <= 0 || target.width <= 0 || target.height <= 0) return {0, 0};
  const double sx = static_cast<double>(target.width) / width, sy = static_cast<double>(target.height) / height;
  // 1920 x 1080 into a 640 x 640 box has the ratios 0.333 and 0.593: "contain" gives 640 x 360,
  // "cover" 1138 x 640. The last term caps the scale itself, so a capped picture keeps its shape.
  const double scale =
      std::min(target.fit == Fit::Contain ? std::min(sx, sy) : std::max(sx, sy), 8192.0 / std::max(width, height));
  // A thin picture can round to nothing: 1000 x 1 contained in 100 x 100 scales by 0.1, and the
  // clamp makes the height 1 instead of 0.
  const auto side = [&](int n) { return static_cast<int>(std::clamp(std::lround(n * scale), 1L, 8192L)); };
  return {side(width), side(height)};
}

struct Session::State {
  const CodecCalls* av = nullptr;
  std::vector<std::uint8_t> avcc;
  std::shared_ptr<Pending> pending;
  std::function<void()> wake;
  AVCodecContext* context = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  SwsContext* scaler = nullptr;
  std::vector<std::uint8_t> scaled;   // 4:2:0 planes at the tile's size while it differs from the stream's
  std::optional<rt::BandPool> bands;  // "native-convert" helpers of the conversion

  std::mutex mutex;
  std::condition_variable ready;
  std::condition_variable idle;
  std::deque<Unit> queue;
  bool busy = false;  // the worker holds a unit taken from the queue
  bool closing = false;

  rt::NamedThread worker;  // last: joined before the rest goes

  ~State() {
    // The worker uses everything freed below without a lock, so it has to be joined first. After
    // an early return from `open` some pointers are still null, which the libav free functions
    // accept.
    worker.stop_and_join();
    av->free_scaler(scaler);
    av_frame_free(&frame);
    av->packet_free(&packet);
    av->free_context(&context);
  }

  void run() {
    while (true) {
      Unit unit;
      {
        std::unique_lock lock(mutex);
        // Cleared under the same lock that guards the queue, and set again together with the pop,
        // so `wait_idle` can't see an empty queue while a unit is still being decoded.
        busy = false;
        idle.notify_all();
        ready.wait(lock, [&] { return closing || !queue.empty(); });
        // Closing alone doesn't end the loop: units still queued are decoded first, and the worker
        // leaves once none remain.
        if (queue.empty()) return;
        unit = std::move(queue.front());
        queue.pop_front();
        busy = true;
      }
      decode(unit);
    }
  }

  void decode(Unit& unit) {
    // The packet gets its own buffer because the decoder may read past the end of the data;
    // libavcodec allocates the zeroed padding that this needs, which the unit's vector lacks.
    if (av->new_packet(packet, static_cast<int>(unit.data.size())) != 0) {
      pending->failed = true;
      return;
    }
    std::copy(unit.data.begin(), unit.data.end(), packet->data);
    packet->pts = static_cast<std::int64_t>(unit.counter);
    const int sent = av->send_packet(context, packet);
    // The decoder holds its own reference to what it accepted, so the packet is emptied for reuse
    // whether or not sending succeeded.
    av->packet_unref(packet);
    if (sent < 0) {
      pending->failed = true;
      return;
    }
    // One packet may yield no picture or several. Reading until EAGAIN also makes room for the
    // next packet, which a decoder with output waiting could refuse, and that would count as a
    // failure above.
    while (true) {
      const int got = av->receive_frame(context, frame);
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
      // A damaged picture can arrive with a successful status and only its error flags set; it is
      // not shown either.
      if (got < 0 || frame->decode_error_flags != 0) {
        pending->failed = true;
        av_frame_unref(frame);
        return;
      }
      show(*frame);
      av_frame_unref(frame);
    }
  }

  // Converts the picture to the tile's size into a spare (else a surface of its own) and hands it over.
  void show(const AVFrame& picture) {
    // The target is read anew for each picture, so a resized tile takes effect with the next one.
    // With an empty target the picture is dropped only after decoding, which leaves the decoder's
    // reference pictures intact.
    const auto [width, height] = picture_size(picture.width, picture.height, pending->target());
    if (width == 0) return;
    Surface surface = pending->take_spare(width, height).value_or(Surface{});
    if (!surface) surface = Surface::create(width, height);
    if (!surface) return;
    if (!convert(picture, surface)) {
      pending->give_back(std::move(surface));
      return;
    }
    pending->put(std::move(surface));
    // Only the picture that turns `scheduled` from false to true wakes; later ones rely on the
    // step already queued. The picture is put first so that the wake action finds it in the slot.
    if (!pending->scheduled.exchange(true)) wake();
  }

  // libyuv for the decoder's usual 4:2:0 pictures (its conversion and scaling take a fraction of
  // swscale's time), converting in row bands beside the worker; swscale for any other layout. Both
  // read limited-range pictures as BT.601.
  bool convert(const AVFrame& picture, const Surface& surface) {
    const auto format = static_cast<AVPixelFormat>(picture.format);
    const int width = surface.width(), height = surface.height();
    std::uint8_t* out = surface.data();
    if (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P) {
      Yuv420 in{{picture.data[0], picture.data[1], picture.data[2]},
                {picture.linesize[0], picture.linesize[1], picture.linesize[2]},
                width,
                height,
                format == AV_PIX_FMT_YUVJ420P};
      if (width != picture.width || height != picture.height) {
        // Chroma sides round up for odd sizes: 853 x 480 has chroma planes of 427 x 240, so the
        // buffer holds 409,440 + 2 x 102,480 = 614,400 bytes. The plane pointers are taken after
        // the resize, which may move the buffer.
        const int cw = (width + 1) / 2, ch = (height + 1) / 2;
        scaled.resize(static_cast<std::size_t>(width) * height + 2 * static_cast<std::size_t>(cw) * ch);
        std::uint8_t* y = scaled.data();
        std::uint8_t* u = y + static_cast<std::size_t>(width) * height;
        std::uint8_t* v = u + static_cast<std::size_t>(cw) * ch;
        if (libyuv::I420Scale(picture.data[0], picture.linesize[0], picture.data[1], picture.linesize[1],
                              picture.data[2], picture.linesize[2], picture.width, picture.height, y, width, u, cw, v,
                              cw, width, height, libyuv::kFilterBilinear) != 0)
          return false;
        in = {{y, u, v}, {width, cw, cw}, width, height, in.full_range};
      }
      return to_bgrx(*bands, in, out, surface.stride());
    }
    // The previous scaler goes in and the result replaces it, null included, so the destructor has
    // one scaler at most to free.
    scaler = av->scaler_for(scaler, picture.width, picture.height, format, width, height, AV_PIX_FMT_BGRA, SWS_BILINEAR,
                            nullptr, nullptr, nullptr);
    if (!scaler) return false;
    std::uint8_t* planes[1] = {out};
    const int strides[1] = {surface.stride()};
    av->scale(scaler, picture.data, picture.linesize, 0, picture.height, planes, strides);
    return true;
  }
};

std::expected<std::unique_ptr<Session>, std::string> Session::open(std::span<const std::uint8_t> avcc,
                                                                   std::shared_ptr<Pending> pending,
                                                                   std::function<void()> wake) {
  // Parsed only to turn away a bad record before any set-up; the decoder is given the raw bytes
  // below.
  TRY(read_avcc(avcc));
  const CodecCalls* av = TRY(codec_calls());
  const AVCodec* codec = av->find_decoder(AV_CODEC_ID_H264);
  if (!codec) return std::unexpected(std::string("avcodec_find_decoder: no H.264 decoder"));
  auto s = std::make_shared<State>();
  // Set before any of the returns below, because the destructor of `State` calls through it.
  s->av = av;
  s->avcc.assign(avcc.begin(), avcc.end());
  s->pending = std::move(pending);
  s->wake = std::move(wake);
  s->context = av->alloc_context(codec);
  s->packet = av->packet_alloc();
  s->frame = av_frame_alloc();
  if (!s->context || !s->packet || !s->frame)
    return std::unexpected(std::string("avcodec_alloc_context3: out of memory"));
  // Allocated by libavutil because freeing the context frees this too, and with the zeroed padding
  // that the decoder's parser requires.
  s->context->extradata = static_cast<std::uint8_t*>(av_mallocz(avcc.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!s->context->extradata) return std::unexpected(std::string("av_mallocz: out of memory"));
  std::copy(avcc.begin(), avcc.end(), s->context->extradata);
  s->context->extradata_size = static_cast<int>(avcc.size());
  s->context->flags |= AV_CODEC_FLAG_LOW_DELAY;
  // Slice threads share the work within one picture; frame threads would delay the output by a
  // picture for each extra thread.
  s->context->thread_type = FF_THREAD_SLICE;
  // `hardware_concurrency` may return 0 when the count is unknown, hence the lower bound.
  s->context->thread_count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  s->context->err_recognition = AV_EF_EXPLODE;
  if (const int opened = av->open(s->context, codec, nullptr); opened != 0)
    return std::unexpected(fmt::format("avcodec_open2: {}", av_text(opened)));
  auto helpers = rt::BandPool::create("native-convert", conversion_helpers());
  // Without helper threads a pool of none stands in, and conversion runs on the worker. The pool
  // has to exist before the worker starts, since `convert` dereferences it.
  s->bands.emplace(helpers ? std::move(*helpers) : std::move(*rt::BandPool::create("native-convert", 0)));
  State* raw = s.get();
  // A raw pointer, because a shared one held by the worker would keep `State` alive and its
  // destructor, which stops the worker, would never run.
  auto worker = rt::try_spawn_named("native-decode", [raw] { raw->run(); });
  if (!worker) return std::unexpected(fmt::format("pthread_create: {}", worker.error().message()));
  s->worker = std::move(*worker);
  // `closing` changes under the mutex so that the worker can't miss the notification between
  // testing its condition and going to sleep.
  s->worker.on_stop([raw] {
    std::lock_guard lock(raw->mutex);
    raw->closing = true;
    raw->ready.notify_all();
  });
  return std::unique_ptr<Session>(new Session(std::move(s)));
}

Session::Session(std::shared_ptr<State> state) : state_(std::move(state)) {}
Session::~Session() = default;

// Needs no lock: the record isn't changed after `open`. The reference is good for as long as the
// session lives.
const std::vector<std::uint8_t>& Session::avcc() const { return state_->avcc; }

// The limit counts waiting units only, so with one in the worker's hands four can be pending. A
// refused unit is lost with the parameter; a caller that wants to retry must keep a copy.
bool Session::submit(std::vector<std::uint8_t> access_unit, std::uint64_t counter) {
  std::lock_guard lock(state_->mutex);
  if (state_->queue.size() >= kQueueLength) return false;
  state_->queue.push_back(Unit{std::move(access_unit), counter});
  state_->ready.notify_one();
  return true;
}

void Session::wait_idle() {
  std::unique_lock lock(state_->mutex);
  state_->idle.wait(lock, [&] { return state_->queue.empty() && !state_->busy; });
}

}  // namespace dovrin::desktop::native_video

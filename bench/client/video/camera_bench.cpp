// The camera path per frame at Sd (640×360, 24 fps) and Hd (1280×720, 30 fps):
//   - conversion to I420 of recorded-size YUYV and MJPEG frames, and the scaling from the camera's
//     format to the output size (libyuv);
//   - encoding the synthetic camera's frames with long-term references, next to bare OpenH264 on the
//     same I420 frames in the same run (the ratio is the share's own overhead);
//   - % of a core of a running camera share (synthetic camera at its frame rate, encoding included).

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <wels/codec_api.h>

#include <chrono>
#include <thread>
#include <vector>

#include <libyuv/convert.h>
#include <libyuv/convert_from.h>
#include <libyuv/scale.h>

#include "client/video/camera/camera_share.h"
#include "client/video/camera/quality_target.h"
#include "client/video/camera/synthetic_cameras.h"
#include "client/video/camera/synthetic_picture.h"
#include "client/video/encode/encoder.h"
#include "client/video/encode/openh264_backend.h"
#include "tests/support/jpeg_frame.h"

using namespace dovrin;
using namespace dovrin::video;
using proto::control::Quality;

namespace {

// Pictures are drawn before the timed loops and reused in a cycle, frame `n` taking picture `n %
// kDistinct`, so drawing costs no measured time. The 240 iterations of the encode rows go round
// the 48 pictures five times.
constexpr int kDistinct = 48;

// Tightly packed I420 planes: the strides are `w` for luma and `w / 2` for chroma. The halves
// round down, so both sizes must be even; 1280×720 gives 921600 luma bytes and 230400 in each
// chroma plane.
struct Plane420 {
  // Declared ahead of the vectors because members initialise in declaration order and the plane
  // sizes are computed from `w` and `h`.
  int w, h;
  std::vector<std::uint8_t> y, u, v;
  explicit Plane420(int width, int height)
      : w(width),
        h(height),
        y(static_cast<std::size_t>(w) * h),
        u(static_cast<std::size_t>(w / 2) * (h / 2)),
        v(u.size()) {}
};

// A camera picture as the device would send it: YUYV, or MJPEG made from the same picture.
std::vector<std::uint8_t> yuyv_of(const camera::I420Image& p) {
  // YUYV stores two pixels in four bytes, hence two bytes per pixel here and a stride of `width *
  // 2` below.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(p.width) * p.height * 2);
  libyuv::I420ToYUY2(p.y.data(), p.width, p.u.data(), p.chroma_width(), p.v.data(), p.chroma_width(), out.data(),
                     p.width * 2, p.width, p.height);
  return out;
}

// Times conversion and scaling together. The source picture, its YUYV and JPEG forms and both
// destination buffers are made before the loop, so neither drawing, compressing nor allocating is
// counted.
void bm_convert(benchmark::State& state, Quality quality, bool mjpeg) {
  // The camera's format is one step up from the output (720p for Sd, 1080p for Hd), as a camera
  // offering several sizes is driven.
  const auto target = camera::quality_target(quality);
  const int cw = quality == Quality::Sd ? 1280 : 1920, ch = quality == Quality::Sd ? 720 : 1080;
  const auto source = camera::draw_synthetic_frame(7, cw, ch);
  const auto yuyv = yuyv_of(source);
  const auto jpeg = mjpeg ? testing::jpeg_of(source.picture()) : std::vector<std::uint8_t>{};
  Plane420 full(cw, ch), out(static_cast<int>(target.width), static_cast<int>(target.height));
  for (auto _ : state) {
    if (mjpeg) {
      // A nonzero result ends the row with an error, since scaling would otherwise be timed on a
      // picture that was never decoded.
      if (libyuv::MJPGToI420(jpeg.data(), jpeg.size(), full.y.data(), cw, full.u.data(), cw / 2, full.v.data(), cw / 2,
                             cw, ch, cw, ch) != 0)
        return state.SkipWithError("the MJPEG frame did not convert");
    } else {
      libyuv::YUY2ToI420(yuyv.data(), cw * 2, full.y.data(), cw, full.u.data(), cw / 2, full.v.data(), cw / 2, cw, ch);
    }
    libyuv::I420Scale(full.y.data(), cw, full.u.data(), cw / 2, full.v.data(), cw / 2, cw, ch, out.y.data(), out.w,
                      out.u.data(), out.w / 2, out.v.data(), out.w / 2, out.w, out.h, libyuv::kFilterBox);
    // Keeps the compiler from treating the scaled picture as unused.
    benchmark::DoNotOptimize(out.y.data());
  }
}

void bm_encode_share(benchmark::State& state, Quality quality) {
  const auto t = camera::quality_target(quality);
  std::vector<camera::I420Image> frames;
  for (int n = 0; n < kDistinct; ++n)
    frames.push_back(camera::draw_synthetic_frame(static_cast<std::uint64_t>(n), static_cast<int>(t.width),
                                                  static_cast<int>(t.height)));
  // Nothing in this row publishes acknowledgements or asks for a refresh through the link, so it
  // times plain encoding with references enabled.
  auto link = std::make_shared<LtrLink>();
  // The encoder's callback adds to this by reference, so it is declared first and outlives the
  // encoder.
  std::uint64_t bytes = 0;
  auto encoder = Encoder::with_ltr(encode::openh264_backend(encode::Usage::Camera), static_cast<int>(t.width),
                                   static_cast<int>(t.height), t.fps, t.bitrate, link,
                                   [&](EncodedFrame f) { bytes += f.data.size(); });
  if (!encoder) return state.SkipWithError(encoder.error().message().c_str());
  std::int64_t n = 0;
  for (auto _ : state) {
    // The time passed is `n` over the frame rate. `n` keeps rising while the picture index wraps,
    // so time never runs backwards when the pictures repeat.
    if (!encoder->encode(frames[static_cast<std::size_t>(n % kDistinct)].picture(), {n, t.fps}))
      return state.SkipWithError("a frame did not encode");
    ++n;
  }
  // Average bits per frame times the nominal frame rate, whatever the encoding speed: 1,000,000
  // bytes over 240 frames at 24 fps is 800 kbit/s.
  state.counters["kbit_s"] = static_cast<double>(bytes) * 8 * t.fps / static_cast<double>(n) / 1000;
}

// OpenH264 alone, with the settings the camera encoder uses, on the same frames.
void bm_encode_bare(benchmark::State& state, Quality quality) {
  const auto t = camera::quality_target(quality);
  std::vector<camera::I420Image> frames;
  for (int n = 0; n < kDistinct; ++n)
    frames.push_back(camera::draw_synthetic_frame(static_cast<std::uint64_t>(n), static_cast<int>(t.width),
                                                  static_cast<int>(t.height)));
  ISVCEncoder* enc = nullptr;
  WelsCreateSVCEncoder(&enc);
  SEncParamExt p{};
  // Fills the whole structure, so it has to come before the settings below.
  enc->GetDefaultParams(&p);
  p.iUsageType = CAMERA_VIDEO_REAL_TIME;
  p.iPicWidth = static_cast<int>(t.width);
  p.iPicHeight = static_cast<int>(t.height);
  p.iRCMode = RC_BITRATE_MODE;
  p.iTargetBitrate = static_cast<int>(t.bitrate);
  p.fMaxFrameRate = t.fps;
  p.iSpatialLayerNum = 1;
  // The single spatial layer carries its own size, frame rate and bit rate, which repeat the
  // overall ones.
  p.sSpatialLayers[0].iVideoWidth = p.iPicWidth;
  p.sSpatialLayers[0].iVideoHeight = p.iPicHeight;
  p.sSpatialLayers[0].fFrameRate = p.fMaxFrameRate;
  p.sSpatialLayers[0].iSpatialBitrate = p.iTargetBitrate;
  p.sSpatialLayers[0].uiProfileIdc = PRO_BASELINE;
  p.bEnableLongTermReference = true;
  p.iLTRRefNum = 2;
  p.bEnableSceneChangeDetect = false;
  if (enc->InitializeExt(&p) != 0) return state.SkipWithError("OpenH264 refused the settings");
  std::int64_t n = 0;
  for (auto _ : state) {
    const auto& f = frames[static_cast<std::size_t>(n % kDistinct)];
    SSourcePicture pic{};
    pic.iColorFormat = videoFormatI420;
    pic.iPicWidth = f.width;
    pic.iPicHeight = f.height;
    pic.iStride[0] = f.width;
    pic.iStride[1] = pic.iStride[2] = f.chroma_width();
    // The picture only points at the planes, with no copy here; the casts are needed because
    // `pData` holds non-const pointers.
    pic.pData[0] = const_cast<std::uint8_t*>(f.y.data());
    pic.pData[1] = const_cast<std::uint8_t*>(f.u.data());
    pic.pData[2] = const_cast<std::uint8_t*>(f.v.data());
    // Milliseconds, multiplied before dividing so that rounding does not add up: at 24 fps frame 1
    // is at 41 and frame 24 at exactly 1000.
    pic.uiTimeStamp = n * 1000 / t.fps;
    SFrameBSInfo info{};
    if (n == 0) enc->ForceIntraFrame(true);
    enc->EncodeFrame(&pic, &info);
    benchmark::DoNotOptimize(info.iFrameSizeInBytes);
    ++n;
  }
  enc->Uninitialize();
  WelsDestroySVCEncoder(enc);
}

// User plus system time of the whole process, so work done on the share's own threads is counted
// as well as the caller's.
double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void bm_running_camera_core(benchmark::State& state, Quality quality) {
  for (auto _ : state) {
    camera::SyntheticCameras cameras(camera::SyntheticControl::paced());
    // Declared before the share, as `cameras` is, so the share is destroyed first and its callback
    // never outlives the counter. Atomic because frames may arrive on another thread while this
    // one reads.
    std::atomic<int> frames{0};
    auto share = CameraShare::start(cameras, std::string(camera::kSyntheticBuiltIn), quality,
                                    std::make_shared<LtrLink>(), [&](EncodedFrame) { ++frames; });
    if (!share) return state.SkipWithError(share.error().message().c_str());
    // Leaves start-up out of the figures: the frame count, CPU time and clock are all read after
    // this pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int first = frames.load();
    const double cpu0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(4));
    // Measured rather than taken as 4 s, since a sleep may overrun.
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // 0.2 CPU seconds over 4 s gives 5; several busy threads can push it past 100.
    state.counters["core_percent"] = (cpu_seconds() - cpu0) / wall * 100;
    state.counters["frames_per_s"] = (frames.load() - first) / wall;
  }
}

}  // namespace

BENCHMARK_CAPTURE(bm_convert, yuyv_720p_to_sd, Quality::Sd, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(bm_convert, yuyv_1080p_to_hd, Quality::Hd, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(bm_convert, mjpeg_720p_to_sd, Quality::Sd, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(bm_convert, mjpeg_1080p_to_hd, Quality::Hd, true)->Unit(benchmark::kMicrosecond);
// The share and bare rows run the same fixed number of frames, so both encode the same sequence
// and their times can be compared.
BENCHMARK_CAPTURE(bm_encode_share, sd, Quality::Sd)->Iterations(240)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_encode_bare, sd, Quality::Sd)->Iterations(240)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_encode_share, hd, Quality::Hd)->Iterations(240)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_encode_bare, hd, Quality::Hd)->Iterations(240)->Unit(benchmark::kMillisecond);
// One iteration already spans over four seconds of sleeping, and real time is reported because the
// calling thread uses almost no CPU.
BENCHMARK_CAPTURE(bm_running_camera_core, sd_24fps, Quality::Sd)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_running_camera_core, hd_30fps, Quality::Hd)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

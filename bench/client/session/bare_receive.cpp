// The floor a listening session is measured against: the same speech as the session hears, encoded
// with the voice encoder's settings beforehand, then at real-time pace (one frame every 20 ms) only
// decoded with libopus and denoised with FFmpeg's arnndn filter, nothing else. Prints the CPU this
// took as a share of one core and as CPU milliseconds per second of audio.
// Usage: bare_receive SPEECH.wav SECONDS [MODEL.rnnn]

#include <opus/opus.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "client/audio/voice/codec.h"
#include "tools/voiceprobe/wav.h"

namespace {

using namespace dovrin;
constexpr std::size_t kFrame = audio::codec::kFrameSamples;

double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

int fail(const std::string& what) {
  std::fprintf(stderr, "bare_receive: %s\n", what.c_str());
  return 1;
}

// abuffer → arnndn → abuffersink in the filter's own planar float format, so nothing converts.
struct Denoiser {
  AVFilterGraph* graph = avfilter_graph_alloc();
  AVFilterContext* src = nullptr;
  AVFilterContext* sink = nullptr;
  AVFrame* in = av_frame_alloc();
  AVFrame* out = av_frame_alloc();
  std::int64_t pts = 0;

  ~Denoiser() {
    av_frame_free(&in);
    av_frame_free(&out);
    avfilter_graph_free(&graph);
  }

  bool open(const std::string& model) {
    if (!graph || !in || !out) return false;
    graph->nb_threads = 1;
    AVFilterContext* denoise = nullptr;
    const std::string args = "model=" + model;
    if (avfilter_graph_create_filter(&src, avfilter_get_by_name("abuffer"), "in",
                                     "sample_rate=48000:sample_fmt=fltp:channel_layout=mono:time_base=1/48000", nullptr,
                                     graph) < 0 ||
        avfilter_graph_create_filter(&denoise, avfilter_get_by_name("arnndn"), "rnnoise", args.c_str(), nullptr,
                                     graph) < 0 ||
        avfilter_graph_create_filter(&sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, graph) < 0) {
      return false;
    }
    const AVSampleFormat formats[] = {AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_NONE};
    if (av_opt_set_int_list(sink, "sample_fmts", formats, AV_SAMPLE_FMT_NONE, AV_OPT_SEARCH_CHILDREN) < 0 ||
        avfilter_link(src, 0, denoise, 0) < 0 || avfilter_link(denoise, 0, sink, 0) < 0 ||
        avfilter_graph_config(graph, nullptr) < 0) {
      return false;
    }
    in->format = AV_SAMPLE_FMT_FLTP;
    in->sample_rate = 48000;
    in->nb_samples = static_cast<int>(kFrame);
    av_channel_layout_default(&in->ch_layout, 1);
    return av_frame_get_buffer(in, 0) >= 0;
  }

  // Denoises one frame; the samples the filter handed out (kept in `out` until the next call).
  std::size_t run(const float* samples) {
    if (av_frame_make_writable(in) < 0) return 0;
    std::memcpy(in->data[0], samples, kFrame * sizeof(float));
    in->pts = pts;
    pts += static_cast<std::int64_t>(kFrame);
    if (av_buffersrc_add_frame_flags(src, in, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) return 0;
    std::size_t got = 0;
    while (av_buffersink_get_frame(sink, out) >= 0) {
      got += static_cast<std::size_t>(out->nb_samples);
      av_frame_unref(out);
    }
    return got;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: bare_receive SPEECH.wav SECONDS [MODEL.rnnn]\n");
    return 2;
  }
  const int seconds = std::atoi(argv[2]);
  const std::string model = argc == 4 ? argv[3] : DOVRIN_BARE_RNNOISE_MODEL;
  if (seconds <= 0) return fail("SECONDS must be a positive number");

  auto wav = voiceprobe::read_wav(argv[1]);
  if (!wav) return fail(wav.error());
  if (wav->rate != 48000 || wav->samples.size() < kFrame) return fail("the speech must be 48 kHz mono");

  // The stream a listener receives: every whole frame of the speech through the voice encoder.
  auto encoder = audio::codec::new_encoder();
  if (!encoder) return fail(encoder.error().message());
  std::vector<std::vector<std::uint8_t>> packets;
  for (std::size_t at = 0; at + kFrame <= wav->samples.size(); at += kFrame) {
    std::vector<std::uint8_t> packet(audio::codec::kMaxPacket);
    auto len = audio::codec::encode(*encoder, std::span<const float, kFrame>(wav->samples.data() + at, kFrame), packet);
    if (!len) return fail("opus encode failed");
    packet.resize(*len);
    packets.push_back(std::move(packet));
  }

  int err = 0;
  OpusDecoder* decoder = opus_decoder_create(48000, 1, &err);
  if (!decoder) return fail(opus_strerror(err));
  av_log_set_level(AV_LOG_ERROR);
  Denoiser denoiser;
  if (!denoiser.open(model)) return fail("cannot build the arnndn filter graph with " + model);

  std::vector<float> pcm(kFrame);
  const std::size_t frames = static_cast<std::size_t>(seconds) * 50;
  std::size_t denoised = 0;
  const double cpu_start = process_cpu_seconds();
  auto next = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < frames; ++i) {
    const auto& packet = packets[i % packets.size()];
    if (opus_decode_float(decoder, packet.data(), static_cast<opus_int32>(packet.size()), pcm.data(),
                          static_cast<int>(kFrame), 0) != static_cast<int>(kFrame)) {
      return fail("opus decode failed");
    }
    denoised += denoiser.run(pcm.data());
    next += std::chrono::milliseconds(20);
    std::this_thread::sleep_until(next);
  }
  const double cpu = process_cpu_seconds() - cpu_start;
  opus_decoder_destroy(decoder);
  if (denoised + 2 * kFrame < frames * kFrame) return fail("the filter held back more than it should");

  std::printf("bare decode + arnndn: %.2f %% of a core over %d s (%.2f ms CPU per second of audio)\n",
              100.0 * cpu / seconds, seconds, 1000.0 * cpu / seconds);
  return 0;
}

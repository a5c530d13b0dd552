#include "client/audio/ns/rnnoise.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "client/audio/models.h"
#include "client/audio/ns/filter_calls.h"
#include "runtime/log.h"

namespace dovrin::audio {

namespace {

// The filter's samples are floats in [-1, 1] and its transform is not normalised; x·32768/960 is what
// the denoiser's own 16-bit scale amounts to here.
constexpr float kScale = 32768.0f / 960.0f;

std::string av_text(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

// FFmpeg 5.1's arnndn takes its recurrent layers' dot products over inputs rounded up to a multiple of
// four floats and so reads the last lanes of two stack buffers it never writes. Their weights are zero:
// a finite leftover vanishes, but a NaN or infinity left there by earlier work on this thread turns the
// denoiser's state into NaN for the rest of its life and its gains collapse (about 1 dB instead of 10).
// Clearing the stack the filter is about to use makes those lanes zero. A hop through the filter graph
// reaches about 40 KB below its caller. The hop is pushed through the graph inside one call, right
// after the clearing, so one clearing per hop covers it.
constexpr std::size_t kFilterStackBytes = 128 * 1024;

[[gnu::noinline]] __attribute__((no_sanitize("address"))) void clear_stack_for_filter() {
  unsigned char area[kFilterStackBytes];
  std::memset(area, 0, sizeof area);
  asm volatile("" : : "r"(area) : "memory");
}

// A file descriptor closed on scope exit.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// One filter graph: abuffer → arnndn → abuffersink, all in the filter's own planar float format (one
// channel, so the samples are contiguous as they are) so that the graph inserts no converters; with a
// frame for the input hop, one for the output, and a fixed queue between the filter's output and the
// hops handed out.
struct Rnnoise::Graph {
  const FilterCalls* av = nullptr;
  AVFilterGraph* graph = nullptr;
  AVFilterContext* src = nullptr;
  AVFilterContext* sink = nullptr;
  AVFrame* in = nullptr;
  AVFrame* out = nullptr;
  std::int64_t pts = 0;
  float queue[4 * kNsHop] = {};
  std::size_t queued = 0;

  ~Graph() {
    av_frame_free(&in);
    av_frame_free(&out);
    if (av) av->graph_free(&graph);
  }

  static std::expected<std::unique_ptr<Graph>, std::string> create();
  // Runs one hop of scaled samples; writes one hop (zeros while the filter has not produced enough).
  std::expected<void, std::string> run(const float* scaled, float* result);
};

std::expected<std::unique_ptr<Rnnoise::Graph>, std::string> Rnnoise::Graph::create() {
  const auto model = models::file(models::ModelFile::RnnoiseStd);
  if (model.empty()) {
    return std::unexpected(std::string(models::kRnnoiseMissing));
  }
  // The filter reads its model from a file name: hand it the embedded bytes through an anonymous file.
  Fd memfd{::memfd_create("rnnoise-model", MFD_CLOEXEC)};
  if (memfd.fd < 0) return std::unexpected(fmt::format("memfd_create: {}", std::strerror(errno)));
  std::size_t written = 0;
  while (written < model.size()) {
    const ssize_t n = ::write(memfd.fd, model.data() + written, model.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(fmt::format("writing the model: {}", std::strerror(errno)));
    written += static_cast<std::size_t>(n);
  }

  auto calls = filter_calls();
  if (!calls) return std::unexpected(calls.error());
  const FilterCalls* av = *calls;
  auto g = std::make_unique<Graph>();
  g->av = av;
  g->graph = av->graph_alloc();
  g->in = av_frame_alloc();
  g->out = av_frame_alloc();
  if (!g->graph || !g->in || !g->out) return std::unexpected("out of memory");
  g->graph->nb_threads = 1;

  const AVFilter* abuffer = av->get_by_name("abuffer");
  const AVFilter* arnndn = av->get_by_name("arnndn");
  const AVFilter* abuffersink = av->get_by_name("abuffersink");
  if (!abuffer || !arnndn || !abuffersink) return std::unexpected("libavfilter has no arnndn filter");

  int rc =
      av->create_filter(&g->src, abuffer, "in",
                        "sample_rate=48000:sample_fmt=fltp:channel_layout=mono:time_base=1/48000", nullptr, g->graph);
  if (rc < 0) return std::unexpected(fmt::format("abuffer: {}", av_text(rc)));
  AVFilterContext* denoise = nullptr;
  const std::string args = fmt::format("model=/proc/self/fd/{}", memfd.fd);
  rc = av->create_filter(&denoise, arnndn, "rnnoise", args.c_str(), nullptr, g->graph);
  if (rc < 0) return std::unexpected(fmt::format("arnndn: {}", av_text(rc)));
  rc = av->create_filter(&g->sink, abuffersink, "out", nullptr, nullptr, g->graph);
  if (rc < 0) return std::unexpected(fmt::format("abuffersink: {}", av_text(rc)));
  const AVSampleFormat formats[] = {AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_NONE};
  rc = av_opt_set_int_list(g->sink, "sample_fmts", formats, AV_SAMPLE_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
  if (rc < 0) return std::unexpected(fmt::format("abuffersink format: {}", av_text(rc)));
  if ((rc = av->link(g->src, 0, denoise, 0)) < 0 || (rc = av->link(denoise, 0, g->sink, 0)) < 0) {
    return std::unexpected(fmt::format("linking the filters: {}", av_text(rc)));
  }
  rc = av->graph_config(g->graph, nullptr);
  if (rc < 0) return std::unexpected(fmt::format("configuring the filters: {}", av_text(rc)));

  g->in->format = AV_SAMPLE_FMT_FLTP;
  g->in->sample_rate = 48000;
  g->in->nb_samples = static_cast<int>(kNsHop);
  av_channel_layout_default(&g->in->ch_layout, 1);
  rc = av_frame_get_buffer(g->in, 0);
  if (rc < 0) return std::unexpected(fmt::format("input frame: {}", av_text(rc)));
  return g;
}

std::expected<void, std::string> Rnnoise::Graph::run(const float* scaled, float* result) {
  int rc = av_frame_make_writable(in);
  if (rc < 0) return std::unexpected(fmt::format("input frame: {}", av_text(rc)));
  std::memcpy(in->data[0], scaled, kNsHop * sizeof(float));
  in->pts = pts;
  pts += static_cast<std::int64_t>(kNsHop);
  // Pushed: the filter denoises the hop inside this call, so reading the sink below only collects
  // what it made and never runs the denoiser on an uncleared stack.
  clear_stack_for_filter();
  rc = av->add_frame(src, in, AV_BUFFERSRC_FLAG_KEEP_REF | AV_BUFFERSRC_FLAG_PUSH);
  if (rc < 0) return std::unexpected(fmt::format("feeding the filter: {}", av_text(rc)));
  while ((rc = av->get_frame(sink, out)) >= 0) {
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(out->nb_samples), std::size(queue) - queued);
    std::memcpy(queue + queued, out->data[0], n * sizeof(float));
    queued += n;
    av_frame_unref(out);
  }
  if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF)
    return std::unexpected(fmt::format("reading the filter: {}", av_text(rc)));
  if (queued < kNsHop) {
    std::fill(result, result + kNsHop, 0.0f);
    return {};
  }
  std::memcpy(result, queue, kNsHop * sizeof(float));
  std::memmove(queue, queue + kNsHop, (queued - kNsHop) * sizeof(float));
  queued -= kNsHop;
  return {};
}

Rnnoise::~Rnnoise() = default;

BuildResult Rnnoise::create() {
  av_log_set_level(AV_LOG_ERROR);
  auto graph = Graph::create();
  if (!graph) return std::unexpected(AudioError(AudioError::Ns{NsMode::light().text(), graph.error()}));
  std::unique_ptr<Rnnoise> r(new Rnnoise());
  r->state_ = std::move(*graph);
  return r;
}

void Rnnoise::process_hop(std::span<const float, kNsHop> in, std::span<float, kNsHop> out) {
  std::expected<void, std::string> ok;
  if (!std::all_of(in.begin(), in.end(), [](float v) { return std::isfinite(v); })) {
    ok = std::unexpected("input hop has a non-finite sample");
  } else {
    for (std::size_t k = 0; k < kNsHop; ++k) scratch_[k] = in[k] * kScale;
    ok = state_->run(scratch_, out.data());
  }
  if (!ok) fail_log_.note("rnnoise hop failed, outputting silence", ok.error());
  if (!ok || first_hop_) {
    std::fill(out.begin(), out.end(), 0.0f);
    if (ok) first_hop_ = false;
    return;
  }
  for (float& s : out) s *= 1.0f / kScale;
}

void Rnnoise::reset() {
  auto graph = Graph::create();
  if (!graph) {
    fail_log_.note("rnnoise reset failed, keeping state", graph.error());
    return;
  }
  state_ = std::move(*graph);
  fail_log_ = DropLog();
  std::fill(std::begin(scratch_), std::end(scratch_), 0.0f);
  first_hop_ = true;
}

}  // namespace dovrin::audio

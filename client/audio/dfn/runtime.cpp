#include "client/audio/dfn/runtime.h"

#include <fftw3.h>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>
#include <optional>

#include <fmt/format.h>

#include "client/audio/models.h"
#include "runtime/try.h"

namespace dovrin::audio::dfn {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// FFTW's planner is not thread-safe; executing a finished plan is.
std::mutex& planner_mutex() {
  static std::mutex m;
  return m;
}

float freq2erb(float f) { return 9.265f * std::log1p(f / (24.7f * 9.265f)); }
float erb2freq(float e) { return 24.7f * 9.265f * (std::exp(e / 9.265f) - 1.0f); }

}  // namespace

std::expected<Config, std::string> Config::parse(std::string_view ini) {
  std::string section;
  std::vector<std::pair<std::string, std::string>> values;  // "section.key" -> value
  while (!ini.empty()) {
    const std::size_t nl = ini.find('\n');
    std::string_view line = trim(ini.substr(0, nl));
    ini.remove_prefix(nl == std::string_view::npos ? ini.size() : nl + 1);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = std::string(trim(line.substr(1, line.size() - 2)));
      continue;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    values.emplace_back(section + "." + std::string(trim(line.substr(0, eq))), std::string(trim(line.substr(eq + 1))));
  }
  auto find = [&](std::string_view key) -> std::optional<std::string> {
    for (const auto& [k, v] : values) {
      if (k == key) return v;
    }
    return std::nullopt;
  };
  Config c;
  std::string missing;
  auto read_u32 = [&](std::string_view key, std::uint32_t& out) {
    auto v = find(key);
    std::uint32_t parsed = 0;
    if (!v || std::from_chars(v->data(), v->data() + v->size(), parsed).ec != std::errc{}) {
      if (missing.empty()) missing = std::string(key);
      return;
    }
    out = parsed;
  };
  read_u32("df.sr", c.sr);
  read_u32("df.fft_size", c.fft_size);
  read_u32("df.hop_size", c.hop_size);
  read_u32("df.nb_erb", c.nb_erb);
  read_u32("df.nb_df", c.nb_df);
  read_u32("df.min_nb_erb_freqs", c.min_nb_erb_freqs);
  read_u32("df.df_order", c.df_order);
  read_u32("df.df_lookahead", c.df_lookahead);
  read_u32("deepfilternet.conv_lookahead", c.conv_lookahead);
  if (auto tau = find("df.norm_tau")) {
    c.norm_tau = std::strtof(tau->c_str(), nullptr);
  }
  if (!missing.empty()) return std::unexpected(fmt::format("config.ini: no usable value for {}", missing));
  return c;
}

std::vector<std::uint32_t> erb_widths(std::uint32_t sr, std::uint32_t fft_size, std::uint32_t nb_bands,
                                      std::uint32_t min_nb_freqs) {
  const float freq_width = static_cast<float>(sr) / static_cast<float>(fft_size);
  const float erb_low = freq2erb(0.0f);
  const float erb_high = freq2erb(static_cast<float>(sr / 2));
  const float step = (erb_high - erb_low) / static_cast<float>(nb_bands);
  std::vector<std::uint32_t> widths(nb_bands, 0);
  int prev = 0;
  int over = 0;
  for (std::uint32_t i = 1; i <= nb_bands; ++i) {
    const float f = erb2freq(erb_low + static_cast<float>(i) * step);
    const int fb = static_cast<int>(std::lround(f / freq_width));
    int n = fb - prev - over;
    if (n < static_cast<int>(min_nb_freqs)) {
      over = static_cast<int>(min_nb_freqs) - n;
      n = static_cast<int>(min_nb_freqs);
    } else {
      over = 0;
    }
    widths[i - 1] = static_cast<std::uint32_t>(n);
    prev = fb;
  }
  if (!widths.empty()) widths.back() += 1;  // the Nyquist bin
  return widths;
}

ModelBytes ModelBytes::embedded() {
  using models::ModelFile;
  return {models::file(ModelFile::DfnEncoder), models::file(ModelFile::DfnErbDecoder),
          models::file(ModelFile::DfnDfDecoder), models::file(ModelFile::DfnConfig)};
}

using Complex = std::complex<float>;

struct Runtime::State {
  Config cfg;
  Params params;
  StreamGraph enc, erb_dec, df_dec;
  std::size_t bins = 0;            // fft_size / 2 + 1
  std::vector<std::uint32_t> erb;  // band widths
  std::vector<float> window;
  float wnorm = 0.0f;
  float alpha = 0.0f;
  float atten_lim = 0.0f;  // linear share of the noisy spectrum mixed back (0: no limit)

  // Signal state.
  std::vector<float> analysis_mem, synthesis_mem;
  std::vector<float> erb_norm, unit_norm;    // feature normalisation states
  std::vector<std::vector<Complex>> frames;  // the last df_order + conv_lookahead spectra, oldest first
  std::size_t newest = 0;                    // index of the newest spectrum in `frames` (a ring)
  Stages stages;

  // The networks' buffers, looked up once.
  std::span<float> feat_erb, feat_spec;
  std::span<const float> lsnr, mask, coefs;
  std::vector<std::pair<std::span<const float>, std::span<float>>> enc_to_decoders;

  // Scratch.
  std::vector<Complex> target;
  float* fft_in = nullptr;
  fftwf_complex* fft_out = nullptr;
  fftwf_plan forward = nullptr, inverse = nullptr;

  State(Config c, Params p, StreamGraph e, StreamGraph er, StreamGraph d)
      : cfg(c), params(p), enc(std::move(e)), erb_dec(std::move(er)), df_dec(std::move(d)) {}

  ~State() {
    std::lock_guard lock(planner_mutex());
    if (forward) fftwf_destroy_plan(forward);
    if (inverse) fftwf_destroy_plan(inverse);
    if (fft_in) fftwf_free(fft_in);
    if (fft_out) fftwf_free(fft_out);
  }

  void reset_signal() {
    std::fill(analysis_mem.begin(), analysis_mem.end(), 0.0f);
    std::fill(synthesis_mem.begin(), synthesis_mem.end(), 0.0f);
    const auto nb_erb = erb_norm.size(), nb_df = unit_norm.size();
    for (std::size_t k = 0; k < nb_erb; ++k) {
      erb_norm[k] =
          -60.0f + (-90.0f - -60.0f) * static_cast<float>(k) / static_cast<float>(std::max<std::size_t>(nb_erb - 1, 1));
    }
    for (std::size_t k = 0; k < nb_df; ++k) {
      unit_norm[k] =
          0.001f + (0.0001f - 0.001f) * static_cast<float>(k) / static_cast<float>(std::max<std::size_t>(nb_df - 1, 1));
    }
    for (auto& f : frames) std::fill(f.begin(), f.end(), Complex{});
    newest = frames.size() - 1;
    enc.reset();
    erb_dec.reset();
    df_dec.reset();
  }

  // The spectrum `back` frames before the newest one.
  const std::vector<Complex>& frame(std::size_t back) const {
    return frames[(newest + frames.size() - back) % frames.size()];
  }

  // One hop through the stages below, in order; returns the hop's local SNR.
  float process(std::span<const float> in, std::span<float> out);
  // Windows the kept samples and the hop and transforms them into the newest spectrum.
  void analyse(std::span<const float> in);
  // The encoder's inputs from the newest spectrum, updating the normalisation states.
  void extract_features();
  // Runs the encoder and both decoders; returns the local SNR.
  float run_networks();
  // Which of zeroing, ERB gains and deep filtering the local SNR calls for.
  Stages stages_for(float snr) const;
  // Scales the bins above the deep-filtered ones of `target` by their band's gain.
  void apply_erb_gains();
  // Replaces the low bins of `target` by the deep filter over the recent spectra.
  void apply_deep_filter();
  // Attenuates bins of `target` further the more they were already attenuated against `noisy`.
  void post_filter(const std::vector<Complex>& noisy);
  // Mixes the share of `noisy` that keeps the attenuation within its limit back into `target`.
  void limit_attenuation(const std::vector<Complex>& noisy);
  // Transforms `target` back and overlap-adds it into `out`.
  void synthesise(std::span<float> out);

  // Whether the ERB bands cover the spectrum and the networks' inputs and outputs match the
  // configuration and each other; the error names the first that does not.
  std::expected<void, std::string> check_interfaces();
  // Looks up the networks' buffers that a hop reads and writes.
  void wire_interfaces();
  // The window, the normalisation's constants and the signal buffers for the configuration.
  void prepare_signal();
  // The transforms' buffers and plans, made under the planner's lock.
  std::expected<void, std::string> plan_transforms();
};

float Runtime::State::process(std::span<const float> in, std::span<float> out) {
  analyse(in);
  extract_features();
  const float snr = run_networks();
  // The frame the networks' outputs belong to lies conv_lookahead frames back.
  const std::vector<Complex>& noisy = frame(cfg.conv_lookahead);
  stages = stages_for(snr);
  if (stages.zeroed) {
    std::fill(target.begin(), target.end(), Complex{});
  } else {
    std::copy(noisy.begin(), noisy.end(), target.begin());
  }
  if (stages.erb) apply_erb_gains();
  if (stages.df) apply_deep_filter();
  if (params.post_filter_beta > 0.0f) post_filter(noisy);
  if (atten_lim > 0.0f) limit_attenuation(noisy);
  synthesise(out);
  return snr;
}

void Runtime::State::analyse(std::span<const float> in) {
  const std::size_t hop = cfg.hop_size, win = cfg.fft_size, keep = win - hop;
  // The window over the kept samples and the new hop.
  for (std::size_t k = 0; k < keep; ++k) fft_in[k] = analysis_mem[k] * window[k];
  for (std::size_t k = 0; k < hop; ++k) fft_in[keep + k] = in[k] * window[keep + k];
  if (keep > hop) std::memmove(analysis_mem.data(), analysis_mem.data() + hop, (keep - hop) * sizeof(float));
  std::copy(in.end() - static_cast<std::ptrdiff_t>(std::min(keep, hop)), in.end(),
            analysis_mem.end() - static_cast<std::ptrdiff_t>(std::min(keep, hop)));
  fftwf_execute(forward);
  newest = (newest + 1) % frames.size();
  std::vector<Complex>& spec = frames[newest];
  for (std::size_t k = 0; k < bins; ++k) spec[k] = Complex(fft_out[k][0], fft_out[k][1]) * wnorm;
}

void Runtime::State::extract_features() {
  // Normalised ERB energies in dB, and the unit-normalised low spectrum.
  const std::vector<Complex>& spec = frames[newest];
  std::size_t bin = 0;
  for (std::size_t b = 0; b < erb.size(); ++b) {
    float e = 0.0f;
    for (std::uint32_t j = 0; j < erb[b]; ++j, ++bin) e += std::norm(spec[bin]);
    const float db = 10.0f * std::log10(e / static_cast<float>(erb[b]) + 1e-10f);
    erb_norm[b] = db * (1.0f - alpha) + erb_norm[b] * alpha;
    feat_erb[b] = (db - erb_norm[b]) / 40.0f;
  }
  const std::size_t nb_df = unit_norm.size();
  for (std::size_t k = 0; k < nb_df; ++k) {
    unit_norm[k] = std::abs(spec[k]) * (1.0f - alpha) + unit_norm[k] * alpha;
    const Complex v = spec[k] / std::sqrt(unit_norm[k]);
    feat_spec[k] = v.real();
    feat_spec[nb_df + k] = v.imag();
  }
}

float Runtime::State::run_networks() {
  // Both decoders run on every hop so that their states follow the signal.
  enc.run();
  const float snr = lsnr[0];
  for (const auto& [from, to] : enc_to_decoders) std::copy(from.begin(), from.end(), to.begin());
  erb_dec.run();
  df_dec.run();
  return snr;
}

Runtime::Stages Runtime::State::stages_for(float snr) const {
  Stages s;
  if (snr < params.min_db_thresh) {
    s.zeroed = true;
  } else if (snr <= params.max_db_erb_thresh) {
    s.erb = true;
    s.df = snr <= params.max_db_df_thresh;
  }
  return s;
}

void Runtime::State::apply_erb_gains() {
  // The ERB gains shape the bins above the deep-filtered ones. The network was trained with the deep
  // filter's output in the low bins, so its gains there are meaningless: when the deep filter is
  // skipped (a high local SNR) those bins pass unchanged rather than through those gains.
  const std::size_t nb_df = unit_norm.size();
  const std::span<const float> m = mask;
  std::size_t k = 0;
  for (std::size_t b = 0; b < erb.size(); ++b) {
    for (std::uint32_t j = 0; j < erb[b]; ++j, ++k) {
      if (k >= nb_df) target[k] *= m[b];
    }
  }
}

void Runtime::State::apply_deep_filter() {
  // Taps over the frames from (order - 1 - lookahead) before the target to lookahead after it.
  const std::size_t nb_df = unit_norm.size();
  const std::size_t order = cfg.df_order;
  const std::size_t first_back = cfg.conv_lookahead + (order - 1 - cfg.df_lookahead);
  for (std::size_t k = 0; k < nb_df; ++k) target[k] = Complex{};
  for (std::size_t i = 0; i < order; ++i) {
    const std::vector<Complex>& x = frame(first_back - i);
    for (std::size_t k = 0; k < nb_df; ++k) {
      const Complex c(coefs[k * 2 * order + 2 * i], coefs[k * 2 * order + 2 * i + 1]);
      target[k] += x[k] * c;
    }
  }
}

void Runtime::State::post_filter(const std::vector<Complex>& noisy) {
  const float beta = params.post_filter_beta, eps = 1e-12f;
  for (std::size_t k = 0; k < bins; ++k) {
    const float g = std::clamp(std::abs(target[k]) / (std::abs(noisy[k]) + eps), eps, 1.0f);
    const float s = std::sin(g * std::numbers::pi_v<float> / 2.0f);
    const float ratio = 1.0f / std::max(s, eps);  // g / (g · sin(πg/2))
    target[k] *= (1.0f + beta) / (1.0f + beta * ratio * ratio);
  }
}

void Runtime::State::limit_attenuation(const std::vector<Complex>& noisy) {
  for (std::size_t k = 0; k < bins; ++k) target[k] = target[k] * (1.0f - atten_lim) + noisy[k] * atten_lim;
}

void Runtime::State::synthesise(std::span<float> out) {
  const std::size_t hop = cfg.hop_size, win = cfg.fft_size, keep = win - hop;
  // Inverse transform, window, overlap-add.
  for (std::size_t k = 0; k < bins; ++k) {
    fft_out[k][0] = target[k].real();
    fft_out[k][1] = target[k].imag();
  }
  fftwf_execute(inverse);
  for (std::size_t k = 0; k < win; ++k) fft_in[k] *= window[k];
  for (std::size_t k = 0; k < hop; ++k) out[k] = fft_in[k] + synthesis_mem[k];
  // What stays for the next hops: the rest of this frame added to what was kept.
  for (std::size_t k = 0; k < keep; ++k) {
    const float later = k + hop < keep ? synthesis_mem[k + hop] : 0.0f;
    synthesis_mem[k] = later + fft_in[hop + k];
  }
}

namespace {

// The configuration a model was exported with, if its frame geometry is one the runtime can run.
std::expected<Config, std::string> usable_config(const ModelBytes& model) {
  if (model.enc.empty() || model.erb_dec.empty() || model.df_dec.empty() || model.config.empty()) {
    return std::unexpected(std::string(models::kDeepFilterMissing));
  }
  Config cfg = TRY(Config::parse({reinterpret_cast<const char*>(model.config.data()), model.config.size()}));
  if (cfg.hop_size == 0 || cfg.fft_size != 2 * cfg.hop_size || cfg.df_order == 0 ||
      cfg.df_lookahead > cfg.conv_lookahead || cfg.df_lookahead >= cfg.df_order) {
    return std::unexpected("config.ini: unusable frame geometry");
  }
  return cfg;
}

// One network of the model; its errors start with the file's name.
std::expected<StreamGraph, std::string> load_graph(std::string_view name, std::span<const std::uint8_t> bytes) {
  auto g = StreamGraph::load(bytes);
  if (!g) return std::unexpected(fmt::format("{}: {}", name, g.error()));
  return g;
}

// The names of the encoder's outputs that the ERB decoder takes as inputs of the same name.
constexpr std::array<const char*, 5> kErbDecoderInputs = {"emb", "e3", "e2", "e1", "e0"};

}  // namespace

std::expected<void, std::string> Runtime::State::check_interfaces() {
  std::size_t covered = 0;
  for (auto w : erb) covered += w;
  if (covered != bins) return std::unexpected("config.ini: the ERB bands do not cover the spectrum");
  auto check = [](StreamGraph& g, std::string_view graph, std::string_view name, std::size_t want, bool input) {
    const std::size_t got = input ? g.input(name).size() : g.output(name).size();
    return got == want ? std::string{}
                       : fmt::format("{}: {} \"{}\" has {} values per frame, expected {}", graph,
                                     input ? "input" : "output", name, got, want);
  };
  for (const std::string& problem :
       {check(enc, "enc.onnx", "feat_erb", cfg.nb_erb, true), check(enc, "enc.onnx", "feat_spec", 2 * cfg.nb_df, true),
        check(enc, "enc.onnx", "lsnr", 1, false), check(erb_dec, "erb_dec.onnx", "m", cfg.nb_erb, false),
        check(df_dec, "df_dec.onnx", "coefs", std::size_t{cfg.nb_df} * 2 * cfg.df_order, false)}) {
    if (!problem.empty()) return std::unexpected(problem);
  }
  for (const char* name : kErbDecoderInputs) {
    if (enc.output(name).size() != erb_dec.input(name).size() || enc.output(name).empty()) {
      return std::unexpected(fmt::format("erb_dec.onnx: input \"{}\" does not match the encoder", name));
    }
  }
  if (enc.output("emb").size() != df_dec.input("emb").size() || enc.output("c0").size() != df_dec.input("c0").size() ||
      enc.output("c0").empty()) {
    return std::unexpected("df_dec.onnx: inputs do not match the encoder");
  }
  return {};
}

void Runtime::State::wire_interfaces() {
  feat_erb = enc.input("feat_erb");
  feat_spec = enc.input("feat_spec");
  lsnr = enc.output("lsnr");
  mask = erb_dec.output("m");
  coefs = df_dec.output("coefs");
  for (const char* name : kErbDecoderInputs) enc_to_decoders.emplace_back(enc.output(name), erb_dec.input(name));
  enc_to_decoders.emplace_back(enc.output("emb"), df_dec.input("emb"));
  enc_to_decoders.emplace_back(enc.output("c0"), df_dec.input("c0"));
}

void Runtime::State::prepare_signal() {
  const std::size_t win = cfg.fft_size, hop = cfg.hop_size;
  window.resize(win);
  for (std::size_t k = 0; k < win; ++k) {
    const double sn = std::sin(std::numbers::pi * (static_cast<double>(k) + 0.5) / static_cast<double>(win));
    window[k] = static_cast<float>(std::sin(0.5 * std::numbers::pi * sn * sn));
  }
  wnorm = 1.0f / (static_cast<float>(win * win) / static_cast<float>(2 * hop));
  // The normalisation's forgetting factor, rounded to the first precision below 1.
  const float exact = std::exp(-(static_cast<float>(hop) / static_cast<float>(cfg.sr)) / cfg.norm_tau);
  float rounded = 1.0f;
  for (int precision = 3; rounded >= 1.0f && precision < 10; ++precision) {
    const float p = std::pow(10.0f, static_cast<float>(precision));
    rounded = std::round(exact * p) / p;
  }
  alpha = rounded;
  const float lim = std::abs(params.atten_lim_db);
  atten_lim = lim >= 100.0f ? 0.0f : std::pow(10.0f, -lim / 20.0f);

  analysis_mem.assign(win - hop, 0.0f);
  synthesis_mem.assign(win - hop, 0.0f);
  erb_norm.assign(cfg.nb_erb, 0.0f);
  unit_norm.assign(cfg.nb_df, 0.0f);
  frames.assign(cfg.df_order + cfg.conv_lookahead, std::vector<Complex>(bins));
  target.assign(bins, Complex{});
}

std::expected<void, std::string> Runtime::State::plan_transforms() {
  const std::size_t win = cfg.fft_size;
  std::lock_guard lock(planner_mutex());
  fft_in = fftwf_alloc_real(win);
  fft_out = fftwf_alloc_complex(bins);
  if (!fft_in || !fft_out) return std::unexpected("out of memory for the transform");
  forward = fftwf_plan_dft_r2c_1d(static_cast<int>(win), fft_in, fft_out, FFTW_ESTIMATE);
  inverse = fftwf_plan_dft_c2r_1d(static_cast<int>(win), fft_out, fft_in, FFTW_ESTIMATE);
  if (!forward || !inverse) return std::unexpected("cannot plan the transform");
  return {};
}

std::expected<Runtime, std::string> Runtime::create(const ModelBytes& model, const Params& params) {
  const Config cfg = TRY(usable_config(model));
  auto enc = TRY(load_graph("enc.onnx", model.enc));
  auto erb_dec = TRY(load_graph("erb_dec.onnx", model.erb_dec));
  auto df_dec = TRY(load_graph("df_dec.onnx", model.df_dec));

  auto s = std::make_unique<State>(cfg, params, std::move(enc), std::move(erb_dec), std::move(df_dec));
  s->bins = cfg.fft_size / 2 + 1;
  s->erb = erb_widths(cfg.sr, cfg.fft_size, cfg.nb_erb, cfg.min_nb_erb_freqs);
  TRY(s->check_interfaces());
  s->wire_interfaces();
  s->prepare_signal();
  TRY(s->plan_transforms());
  s->reset_signal();
  return Runtime(std::move(s));
}

Runtime::Runtime(std::unique_ptr<State> state) : s_(std::move(state)) {}
Runtime::Runtime(Runtime&&) noexcept = default;
Runtime& Runtime::operator=(Runtime&&) noexcept = default;
Runtime::~Runtime() = default;

const Config& Runtime::config() const { return s_->cfg; }

Runtime::Stages Runtime::last_stages() const { return s_->stages; }

namespace {

// Treats subnormal floats as zero while alive (the calling thread's own setting, restored after).
// Decaying GRU states and quiet bands in loud noise produce subnormals, which the processor computes
// in microcode at many times the cost of a normal operation; as zeros they move the output only far
// below anything audible (or the tolerance of the engine's tests).
class FlushSubnormals {
 public:
#if defined(__SSE__)
  FlushSubnormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero); }
  ~FlushSubnormals() { _mm_setcsr(saved_); }
#endif
  FlushSubnormals(const FlushSubnormals&) = delete;
  FlushSubnormals& operator=(const FlushSubnormals&) = delete;

 private:
#if defined(__SSE__)
  static constexpr unsigned kFlushToZero = 0x8000;
  static constexpr unsigned kDenormalsAreZero = 0x0040;
  unsigned saved_;
#endif
};

}  // namespace

std::expected<float, std::string> Runtime::process(std::span<const float> in, std::span<float> out) {
  if (in.size() != s_->cfg.hop_size || out.size() != s_->cfg.hop_size) {
    return std::unexpected(fmt::format("hop of {} samples, expected {}", in.size(), s_->cfg.hop_size));
  }
  for (float v : in) {
    if (!std::isfinite(v)) return std::unexpected("input hop has a non-finite sample");
  }
  FlushSubnormals flush;
  return s_->process(in, out);
}

}  // namespace dovrin::audio::dfn

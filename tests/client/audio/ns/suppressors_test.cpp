// The two suppressors on the real models: their geometry, first hops, resets and refusals, and how
// much noise they take out of speech.

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <map>
#include <string>

#include "client/audio/ns/deep_filter.h"
#include "client/audio/ns/factory.h"
#include "client/audio/models.h"
#include "client/audio/ns/rnnoise.h"
#include "runtime/log.h"
#include "tests/client/audio/ns/ns_signals.h"
#include "tests/support/mapped_libraries.h"

namespace dovrin::audio {
namespace {

namespace sig = ns_signals;

// Runs both suppressors on the embedded models and judges them by exact comparison or by energy
// and SNR against clean speech. Most tests take the cached speech, mix in seeded noise, build a
// suppressor with build_or_die, and pass the signal through hop by hop or with sig::run, which
// also removes the delay so that samples line up. Exact comparisons use two suppressors given the
// same input, since a suppressor carries state from hop to hop. Tests that need a model skip when
// it was not built in, and the library-loading check means something only in a fresh process.
bool have_rnnoise() { return !models::file(models::ModelFile::RnnoiseStd).empty(); }
bool have_dfn() { return !models::file(models::ModelFile::DfnEncoder).empty(); }

// Failing to build ends the whole test process, since there is no suppressor to return; the
// failure is recorded first so that its reason is printed.
SuppressorBox build_or_die(NsMode mode) {
  auto built = ns::build(mode);
  if (!built) {
    ADD_FAILURE() << built.error().message();
    std::abort();
  }
  return std::move(*built);
}

// The caller must keep at + kNsHop within the signal; no bound is checked here.
std::array<float, kNsHop> hop_of(const std::vector<float>& x, std::size_t at) {
  std::array<float, kNsHop> h{};
  std::copy_n(x.begin() + static_cast<std::ptrdiff_t>(at), kNsHop, h.begin());
  return h;
}

const std::vector<float>& clean_speech() {
  // The speech is made once per process, on first use, and shared by the tests that follow.
  static const std::vector<float> s = sig::speech();
  return s;
}

TEST(Rnnoise, FirstHopAfterCreationAndResetIsSilent) {
  if (!have_rnnoise()) GTEST_SKIP() << "built without the RNNoise model";
  SuppressorBox r = build_or_die(NsMode::light());
  EXPECT_EQ(r->delay_samples(), 480u);
  EXPECT_EQ(r->history_samples(), 2208u);
  const auto noisy = sig::mix(clean_speech(), sig::noise(sig::Noise::White, clean_speech().size()), 5.0);
  // The speech starts after 24000 samples of silence, so this is half a second into it.
  const std::size_t at = 48000;  // inside the speech
  auto count_nonzero = [](const std::array<float, kNsHop>& h) {
    return std::count_if(h.begin(), h.end(), [](float v) { return v != 0.0f; });
  };
  // The second round runs after reset and must again start with a silent hop, which shows that
  // reset also clears the audio held back for the one-hop delay.
  for (int round = 0; round < 2; ++round) {
    std::array<float, kNsHop> out{};
    r->process_hop(hop_of(noisy, at), out);
    EXPECT_EQ(count_nonzero(out), 0) << "round " << round;
    r->process_hop(hop_of(noisy, at + kNsHop), out);
    EXPECT_GT(count_nonzero(out), 400) << "round " << round;
    r->reset();
  }
}

using dovrin::testing::maps_library;

// FFmpeg's filter library and its chain are loaded by the first light suppressor, not with the program
// (checked where the test is the first its process runs, as under ctest).
TEST(Rnnoise, TheFilterLibraryIsLoadedByTheFirstSuppressor) {
  if (!have_rnnoise()) GTEST_SKIP() << "built without the RNNoise model";
  // A library stays mapped once an earlier test has built a suppressor, so its absence can be
  // checked only in the first test of a process.
  if (dovrin::testing::first_test_of_process()) {
    EXPECT_FALSE(maps_library("libavfilter.so"));
    EXPECT_FALSE(maps_library("libavcodec.so"));
  }
  auto ns = Rnnoise::create();
  ASSERT_TRUE(ns) << ns.error().message();
  EXPECT_TRUE(maps_library("libavfilter.so"));
}

TEST(Rnnoise, OutputIsTheInputDelayedByOneHopOnTheSpeechScale) {
  if (!have_rnnoise()) GTEST_SKIP() << "built without the RNNoise model";
  const auto& clean = clean_speech();
  ASSERT_FALSE(clean.empty()) << "espeak-ng gave no speech";
  SuppressorBox r = build_or_die(NsMode::light());
  const auto out = sig::run(*r, clean);
  // Clean speech passes at about its level (a wrong scale or delay loses far more than this).
  const double loss = sig::speech_loss_db(clean, out);
  // The absolute value catches gain as well as loss; 3 dB is a factor of about two in energy.
  EXPECT_LT(std::abs(loss), 3.0) << loss;
  // Above 3 dB the error holds less than half the energy of the speech, which needs the samples to
  // line up and not just the level to match.
  EXPECT_GT(sig::snr_db(clean, out), 3.0);
}

// Fills the stack below the caller with `value`, as earlier work on a thread leaves it.
[[gnu::noinline]] __attribute__((no_sanitize("address"))) void leave_on_stack(float value) {
  // 128 KiB of floats. They are volatile so that the stores are kept although nothing reads them,
  // and the frame is given up on return, so the next call's locals land on these values.
  volatile float area[32 * 1024];
  for (auto& v : area) v = value;
}

// A suppressor whose every hop starts on a stack full of `leftover`.
struct OnDirtyStack final : NoiseSuppressor {
  OnDirtyStack(NoiseSuppressor& inner, float leftover) : inner(inner), leftover(leftover) {}
  void process_hop(std::span<const float, kNsHop> in, std::span<float, kNsHop> out) override {
    leave_on_stack(leftover);
    inner.process_hop(in, out);
  }
  // sig::run asks the wrapper for the delay it must remove, so the inner suppressor's value has to
  // be passed on.
  std::uint32_t delay_samples() const override { return inner.delay_samples(); }
  std::uint32_t history_samples() const override { return inner.history_samples(); }
  void reset() override { inner.reset(); }
  // Borrowed, so the wrapped suppressor must outlive this object.
  NoiseSuppressor& inner;
  float leftover;
};

TEST(Rnnoise, LeftoversOnTheStackDoNotReachTheDenoiser) {
  if (!have_rnnoise()) GTEST_SKIP() << "built without the RNNoise model";
  const auto& clean = clean_speech();
  // At most three seconds, as the same signal is run five times below.
  const std::vector<float> part(
      clean.begin(), clean.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(clean.size(), 3 * 48000)));
  const auto noisy = sig::mix(part, sig::noise(sig::Noise::White, part.size(), 11), 0.0);
  SuppressorBox reference = build_or_die(NsMode::light());
  const auto expected = sig::run(*reference, noisy);
  // Zero is the harmless case; NaN and infinity would spread through any sum they entered, and
  // 1e30 would swamp it.
  for (float leftover :
       {0.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e30f}) {
    SuppressorBox r = build_or_die(NsMode::light());
    OnDirtyStack dirty(*r, leftover);
    // The comparison is exact, and a NaN in the output fails it too, because NaN is not equal to
    // itself.
    EXPECT_EQ(sig::run(dirty, noisy), expected) << "leftover " << leftover;
  }
  // Equal outputs alone could all be silence. Silence scores 0 dB against the clean speech, the
  // same as this 0 dB mix, so it would show no gain and fail here.
  EXPECT_GT(sig::snr_db(part, expected) - sig::snr_db(part, noisy), 5.0);
}

TEST(DeepFilter, GeometryOfTheShippedModel) {
  if (!have_dfn()) GTEST_SKIP() << "built without the DeepFilterNet3 model";
  SuppressorBox d = build_or_die(NsMode::strong(100));
  EXPECT_EQ(d->delay_samples(), 1440u);
  EXPECT_EQ(d->history_samples(), 3840u);
  // The 32 widths add up to 481, the number of bins of a 960-point transform (960 / 2 + 1). The
  // first 13 bands sit at the minimum of 2 passed as the last argument.
  EXPECT_EQ(dfn::erb_widths(48000, 960, 32, 2),
            (std::vector<std::uint32_t>{2, 2, 2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  5,  5,  7,
                                        7, 8, 10, 12, 13, 15, 18, 20, 24, 28, 31, 37, 42, 50, 56, 67}));
}

TEST(DeepFilter, RefusesAModelOfAnotherGeometryOrNoModel) {
  if (!have_dfn()) GTEST_SKIP() << "built without the DeepFilterNet3 model";
  dfn::ModelBytes model = dfn::ModelBytes::embedded();
  std::string ini(reinterpret_cast<const char*>(model.config.data()), model.config.size());
  const std::size_t at = ini.find("sr = 48000");
  // If the setting were spelled otherwise, replace would throw on npos, so the test stops here
  // with a clear failure.
  ASSERT_NE(at, std::string::npos);
  ini.replace(at, 10, "sr = 44100");
  // The config is only a view of `ini`, which must stay alive and unchanged until create_from
  // returns.
  model.config = {reinterpret_cast<const std::uint8_t*>(ini.data()), ini.size()};
  auto refused = DeepFilter::create_from(100, model);
  ASSERT_FALSE(refused.has_value());
  const std::string text = refused.error().message();
  EXPECT_TRUE(text.ends_with("model wants 44100 Hz, hop 480, 1 ch")) << text;
  EXPECT_TRUE(text.starts_with("noise suppression strong:100: ")) << text;

  dfn::ModelBytes broken = dfn::ModelBytes::embedded();
  // Cutting one network to its first 1000 bytes must give an error that names that file.
  broken.erb_dec = broken.erb_dec.first(1000);
  auto damaged = DeepFilter::create_from(100, broken);
  ASSERT_FALSE(damaged.has_value());
  EXPECT_TRUE(damaged.error().message().starts_with("noise suppression strong:100: erb_dec.onnx: "))
      << damaged.error().message();
}

// Built with or without the model folder: a suppressor is built, or its build says what is missing.
TEST(Models, BuildsOrSaysWhatIsMissing) {
  auto light = ns::build(NsMode::light());
  if (have_rnnoise()) {
    EXPECT_TRUE(light.has_value()) << light.error().message();
  } else {
    ASSERT_FALSE(light.has_value());
    EXPECT_EQ(light.error().message(),
              "noise suppression light: the RNNoise model (rnnoise/std.rnnn) was not built into this program");
  }
  auto strong = ns::build(NsMode::strong(12.5f));
  if (have_dfn()) {
    EXPECT_TRUE(strong.has_value()) << strong.error().message();
  } else {
    ASSERT_FALSE(strong.has_value());
    EXPECT_EQ(strong.error().message(),
              "noise suppression strong:12.5: the DeepFilterNet3 model (deepfilternet3/) was "
              "not built into this program");
  }
  // What the window is told before any build: the same reason, for exactly the modes that fail.
  const std::pair<NsMode, BuildResult*> built[] = {{NsMode::light(), &light}, {NsMode::strong(12.5f), &strong}};
  for (const auto& [mode, result] : built) {
    const auto why = ns::missing_models(mode.kind);
    // Checks both directions: a reason is given when the build failed, and none when it succeeded.
    EXPECT_EQ(why.has_value(), !result->has_value()) << mode.text();
    if (why) {
      EXPECT_EQ(result->error().message(), "noise suppression " + mode.text() + ": " + *why);
    }
  }
  EXPECT_EQ(ns::missing_models(NsMode::Kind::Off), std::nullopt);
  // Empty model bytes give the missing-model error in either kind of program, so this check needs
  // no skip.
  auto missing = DeepFilter::create_from(40, dfn::ModelBytes{});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(),
            "noise suppression strong:40: the DeepFilterNet3 model (deepfilternet3/) was not built into this program");
}

TEST(Suppressors, NonFiniteHopIsSilencedAndLoggedWithoutHarmingTheState) {
  if (!have_rnnoise() || !have_dfn()) GTEST_SKIP() << "built without the models";
  const auto noisy = sig::mix(clean_speech(), sig::noise(sig::Noise::Pink, clean_speech().size()), 5.0);
  const std::pair<NsMode, std::string_view> cases[] = {
      {NsMode::light(), "rnnoise hop failed, outputting silence"},
      {NsMode::strong(100), "deepfilter hop failed, outputting silence"},
  };
  for (const auto& [mode, what] : cases) {
    SCOPED_TRACE(mode.text());
    log::CaptureSink capture;
    // The two get the same hops, except that `a` receives one extra bad hop, so any later
    // difference comes from that hop.
    SuppressorBox a = build_or_die(mode);
    SuppressorBox b = build_or_die(mode);
    std::array<float, kNsHop> out_a{}, out_b{};
    std::array<float, kNsHop> bad{};
    // A single bad sample is enough to have the whole hop refused.
    bad[17] = std::numeric_limits<float>::quiet_NaN();
    // Forty hops of 480 end at sample 19200, before the speech begins at 24000, so they carry
    // noise alone.
    for (std::size_t at = 0; at + kNsHop <= 40 * kNsHop; at += kNsHop) {
      if (at == 20 * kNsHop) {
        // The bad hop is added before hop 20, not put in its place, so both suppressors still see
        // the same good input and the 20 remaining hops test what it left behind.
        a->process_hop(bad, out_a);
        EXPECT_TRUE(std::all_of(out_a.begin(), out_a.end(), [](float v) { return v == 0.0f; }));
      }
      a->process_hop(hop_of(noisy, at), out_a);
      b->process_hop(hop_of(noisy, at), out_b);
      ASSERT_EQ(out_a, out_b) << "at " << at;  // the refused hop left no trace
    }
    auto dropped = capture.with_message("dropped");
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].field("what"), what);
    EXPECT_EQ(dropped[0].field("detail"), "input hop has a non-finite sample");
  }
}

TEST(DeepFilter, ResetGivesTheFreshlyBuiltBehaviour) {
  if (!have_dfn()) GTEST_SKIP() << "built without the DeepFilterNet3 model";
  const auto noisy = sig::mix(clean_speech(), sig::noise(sig::Noise::Babble, clean_speech().size()), 0.0);
  const std::vector<float> part(noisy.begin(), noisy.begin() + 48000);
  SuppressorBox used = build_or_die(NsMode::strong(30));
  // Another second of the signal is run first, so that there is state for reset to clear.
  sig::run(*used, std::vector<float>(noisy.begin() + 48000, noisy.begin() + 96000));
  used->reset();
  // Reset clears the signal state but keeps the limit the suppressor was built with.
  EXPECT_EQ(static_cast<DeepFilter&>(*used).atten_lim_db(), 30.0f);
  SuppressorBox fresh = build_or_die(NsMode::strong(30));
  EXPECT_EQ(sig::run(*used, part), sig::run(*fresh, part));
}

TEST(DeepFilter, AttenuationLimitKeepsThatMuchOfTheNoise) {
  if (!have_dfn()) GTEST_SKIP() << "built without the DeepFilterNet3 model";
  const auto n = sig::noise(sig::Noise::White, 96000);
  std::vector<float> quiet(n.size());
  for (std::size_t k = 0; k < n.size(); ++k) quiet[k] = 0.03f * n[k];
  auto residual_db = [&](float limit) {
    SuppressorBox d = build_or_die(NsMode::strong(limit));
    // The 72000 samples after the first 24000 reach exactly to the end of the 96000.
    const auto out = sig::run(*d, quiet);
    // Skip the first half second while the normalisation settles.
    return 10.0 * std::log10(sig::energy(out.data() + 24000, 72000) / sig::energy(quiet.data() + 24000, 72000));
  };
  const double limited = residual_db(6.0f);
  const double unlimited = residual_db(100.0f);
  // A limit of 6 dB should leave about a quarter of the noise energy.
  EXPECT_NEAR(limited, -6.0, 1.5);
  // The counterpart to the limited run: with the limit far out of reach the model removes much
  // more, so the -6 dB above comes from the limit and not from a weak model.
  EXPECT_LT(unlimited, -15.0);
}

// Hops processed in place (output buffer = input buffer) come out as with separate buffers.
TEST(Suppressors, InPlaceHopsMatchSeparateBuffers) {
  if (!have_rnnoise() || !have_dfn()) GTEST_SKIP() << "built without the models";
  const auto noisy = sig::mix(clean_speech(), sig::noise(sig::Noise::Pink, clean_speech().size()), 5.0);
  for (NsMode mode : {NsMode::off(), NsMode::light(), NsMode::strong(100)}) {
    SuppressorBox a = build_or_die(mode), b = build_or_die(mode);
    // Starts where the speech does, so the 30 hops hold more than noise.
    for (std::size_t at = 24000; at < 24000 + 30 * kNsHop; at += kNsHop) {
      std::array<float, kNsHop> in_place = hop_of(noisy, at), out{};
      // Both spans cover the same array, so a suppressor that wrote output before it had finished
      // reading its input would differ from `b`.
      a->process_hop(in_place, in_place);
      b->process_hop(hop_of(noisy, at), out);
      ASSERT_EQ(in_place, out) << mode.text() << " at " << at;
    }
  }
}

// Output SNR gains per suppressor, noise and input SNR; the thresholds sit well below what the models
// reach (see the benchmark) but far above what a broken path gives.
TEST(Suppressors, RemoveNoiseFromSpeech) {
  if (!have_rnnoise() || !have_dfn()) GTEST_SKIP() << "built without the models";
  const auto& clean = clean_speech();
  ASSERT_GT(clean.size(), 96000u) << "espeak-ng gave no speech";
  std::map<std::pair<int, int>, double> strong_gain, light_gain;
  for (sig::Noise kind : {sig::Noise::White, sig::Noise::Pink, sig::Noise::Hum, sig::Noise::Babble}) {
    const auto n = sig::noise(kind, clean.size(), 11);
    for (int snr : {0, 5, 10}) {
      const auto noisy = sig::mix(clean, n, snr);
      // The gain is taken against the measured SNR of the mix, by the same measure that is used on
      // the output.
      const double in_snr = sig::snr_db(clean, noisy);
      for (NsMode mode : {NsMode::light(), NsMode::strong(100)}) {
        // A new suppressor for each mix, so nothing learned from one noise helps with the next.
        SuppressorBox s = build_or_die(mode);
        const auto out = sig::run(*s, noisy);
        const double gain = sig::snr_db(clean, out) - in_snr;
        const double seg_gain = sig::segmental_snr_db(clean, out) - sig::segmental_snr_db(clean, noisy);
        (mode == NsMode::light() ? light_gain : strong_gain)[{static_cast<int>(kind), snr}] = gain;
        SCOPED_TRACE(fmt::format("{} {} dB {}: SNR gain {:.1f} dB, segmental {:.1f} dB", sig::noise_name(kind), snr,
                                 mode.text(), gain, seg_gain));
        // Strong mains hum below the speech is the strong model's weak spot.
        const bool hard = mode != NsMode::light() && kind == sig::Noise::Hum;
        EXPECT_GT(gain, hard ? 1.0 : 2.0);
        EXPECT_GT(seg_gain, 1.0);
      }
    }
  }
  // On the 0 dB mixes of broadband noise the strong mode is better than the light one.
  for (sig::Noise kind : {sig::Noise::White, sig::Noise::Pink, sig::Noise::Babble}) {
    // Looks up the 0 dB entries filled in above. Hum is left out, since the strong model is held
    // to a lower gain there.
    const std::pair<int, int> key{static_cast<int>(kind), 0};
    EXPECT_GT(strong_gain[key], light_gain[key] + 1.0) << sig::noise_name(kind);
  }
}

}  // namespace
}  // namespace dovrin::audio

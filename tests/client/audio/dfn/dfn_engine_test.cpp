// The inference engine run frame by frame against a whole-sequence run of the reference runtime
// (fixtures/dfn_reference.bin, made by tools/dfn-reference).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "client/audio/dfn/graph.h"
#include "client/audio/dfn/onnx.h"
#include "client/audio/models.h"

namespace dovrin::audio::dfn {
namespace {

using models::ModelFile;

// Runs the three DeepFilterNet3 graphs one frame at a time, handing the encoder's outputs to both
// decoders, and compares each frame with its slice of a reference computed over the whole
// sequence. Further tests check the shapes of one frame, how much constant memory a loaded graph
// keeps, and that damaged models are refused. Tests that need the model are skipped in a build
// without it.
constexpr std::size_t kFrames = 12;

// A file that cannot be opened gives an empty vector rather than an error, which the size check in
// the test then catches. The bytes are taken as floats in the machine's own byte order.
std::vector<float> read_fixture() {
  std::ifstream in(std::string(DOVRIN_TEST_SOURCE_DIR) + "/tests/client/audio/dfn/fixtures/dfn_reference.bin",
                   std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<float> out(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

// Returns a value, so a fatal gtest assertion cannot be used here; the failure is recorded with
// its reason and the whole test program stops.
StreamGraph load(ModelFile which) {
  auto g = StreamGraph::load(models::file(which));
  if (!g) {
    ADD_FAILURE() << g.error();
    std::abort();
  }
  return std::move(*g);
}

// The reference pointer carries no length, so the caller must make sure that as many values follow
// it as the span holds.
float max_error(std::span<const float> got, const float* want) {
  float worst = 0.0f;
  for (std::size_t k = 0; k < got.size(); ++k) worst = std::max(worst, std::abs(got[k] - want[k]));
  return worst;
}

class DfnEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (models::file(ModelFile::DfnEncoder).empty()) GTEST_SKIP() << "built without the DeepFilterNet3 model";
  }
};

TEST_F(DfnEngine, FrameByFrameMatchesTheWholeSequenceReference) {
  const std::vector<float> ref = read_fixture();
  const std::size_t S = kFrames;
  // One frame takes 1729 floats, so 12 frames make 20748. The arrays follow one another, each with
  // all its frames, and the pointers below are valid only if this holds.
  ASSERT_EQ(ref.size(), S * (32 + 192 + 1 + 512 + 32 + 960));
  const float* feat_erb = ref.data();
  const float* feat_spec = feat_erb + S * 32;
  const float* lsnr = feat_spec + S * 192;
  const float* emb = lsnr + S;
  const float* mask = emb + S * 512;
  const float* coefs = mask + S * 32;

  StreamGraph enc = load(ModelFile::DfnEncoder);
  StreamGraph erb = load(ModelFile::DfnErbDecoder);
  StreamGraph df = load(ModelFile::DfnDfDecoder);

  // Two passes: the second after a reset must give the same answers.
  for (int pass = 0; pass < 2; ++pass) {
    float worst = 0.0f;
    for (std::size_t t = 0; t < S; ++t) {
      std::copy_n(feat_erb + t * 32, 32, enc.input("feat_erb").begin());
      for (std::size_t c = 0; c < 2; ++c) {
        // The reference stores all frames of channel 0 before channel 1, so one frame is picked
        // from two places. For t = 3 and c = 1 the source offset is 12 * 96 + 3 * 96 = 1440 and
        // the target offset 96.
        std::copy_n(feat_spec + c * S * 96 + t * 96, 96, enc.input("feat_spec").begin() + c * 96);
      }
      enc.run();
      for (const char* name : {"emb", "e3", "e2", "e1", "e0"}) {
        auto from = enc.output(name);
        // An unknown name yields an empty span, and the copy would then write past it, so the
        // sizes are compared first.
        ASSERT_EQ(from.size(), erb.input(name).size()) << name;
        std::copy(from.begin(), from.end(), erb.input(name).begin());
      }
      std::copy(enc.output("emb").begin(), enc.output("emb").end(), df.input("emb").begin());
      std::copy(enc.output("c0").begin(), enc.output("c0").end(), df.input("c0").begin());
      // Both decoders need the encoder's outputs of this same frame, so they run after the copies;
      // neither reads from the other.
      erb.run();
      df.run();

      const float e_lsnr = max_error(enc.output("lsnr"), lsnr + t);
      const float e_emb = max_error(enc.output("emb"), emb + t * 512);
      const float e_mask = max_error(erb.output("m"), mask + t * 32);
      const float e_coefs = max_error(df.output("coefs"), coefs + t * 960);
      // This limit grows with the value, 1e-3 at a magnitude of 10, while the others are absolute.
      // That is why this error stays out of the worst one recorded.
      EXPECT_LT(e_lsnr, 1e-4f * std::max(1.0f, std::abs(lsnr[t]))) << "frame " << t;
      EXPECT_LT(e_emb, 1e-4f) << "frame " << t;
      EXPECT_LT(e_mask, 1e-4f) << "frame " << t;
      EXPECT_LT(e_coefs, 1e-4f) << "frame " << t;
      worst = std::max({worst, e_emb, e_mask, e_coefs});
    }
    RecordProperty("worst_error_pass_" + std::to_string(pass), std::to_string(worst));
    // The graphs carry state from frame to frame, so all three must be cleared or the second pass
    // would start with the end of the first as its past.
    enc.reset();
    erb.reset();
    df.reset();
  }
}

TEST_F(DfnEngine, GraphInterfaceIsOneFrameOfTheSequenceShapes) {
  StreamGraph enc = load(ModelFile::DfnEncoder);
  EXPECT_EQ(enc.shape("feat_erb"), (std::vector<std::int64_t>{1, 1, 1, 32}));
  EXPECT_EQ(enc.shape("feat_spec"), (std::vector<std::int64_t>{1, 2, 1, 96}));
  EXPECT_EQ(enc.output("c0").size(), 64u * 96u);
  EXPECT_EQ(enc.output("lsnr").size(), 1u);
  // Asking for an unknown input gives an empty span instead of failing.
  EXPECT_TRUE(enc.input("nope").empty());
  StreamGraph df = load(ModelFile::DfnDfDecoder);
  EXPECT_EQ(df.output("coefs").size(), 960u);
}

TEST_F(DfnEngine, WeightsPackedForTheStepsAreNotKeptAsWell) {
  for (ModelFile which : {ModelFile::DfnEncoder, ModelFile::DfnErbDecoder, ModelFile::DfnDfDecoder}) {
    StreamGraph g = load(which);
    // Recorded as a test property, so the amount can be followed even while the limit of a
    // twentieth of the file holds.
    RecordProperty("constant_bytes_" + std::to_string(static_cast<int>(which)), std::to_string(g.constant_bytes()));
    // Nearly all of a model file is its weights, and every large weight is packed by its step.
    EXPECT_LT(g.constant_bytes(), models::file(which).size() / 20) << static_cast<int>(which);
  }
}

TEST(OnnxReader, RefusesDamagedModels) {
  const auto bytes = models::file(ModelFile::DfnEncoder);
  if (bytes.empty()) GTEST_SKIP() << "built without the DeepFilterNet3 model";
  // Cut short inside the graph: the reader says so instead of reading past the end.
  auto cut = parse_onnx(bytes.first(bytes.size() / 2));
  ASSERT_FALSE(cut.has_value());
  // The text matters: it shows that the bounds check stopped the reader and not some later error.
  EXPECT_NE(cut.error().find("past the end"), std::string::npos) << cut.error();
  // Not a model at all.
  const std::uint8_t junk[] = {0xff, 0xff, 0xff};
  EXPECT_FALSE(parse_onnx(junk).has_value());
  // An empty model is an error, not a graph without steps.
  EXPECT_FALSE(StreamGraph::load({}).has_value());
}

}  // namespace
}  // namespace dovrin::audio::dfn

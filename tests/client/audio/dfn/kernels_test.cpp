// The convolution and matrix kernels against plain loops over their definitions, for the geometries
// the networks use and the edges of their blocking (widths that leave remainders, runs of fewer than
// four channels, narrow last blocks).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

#include "client/audio/dfn/kernels.h"

namespace dovrin::audio::dfn {
namespace {

struct Geometry {
  const char* what;
  std::int64_t c_in, h_in, w_in, c_out, groups;
  std::int64_t kh, kw, sh, sw, ph, pw, dh, dw;
  std::int64_t pad_h_end, pad_w_end;
  bool bias;
};

void PrintTo(const Geometry& g, std::ostream* os) { *os << g.what; }

std::int64_t out_size(std::int64_t in, std::int64_t pad_begin, std::int64_t pad_end, std::int64_t k,
                      std::int64_t stride, std::int64_t dilation) {
  return (in + pad_begin + pad_end - dilation * (k - 1) - 1) / stride + 1;
}

// Every output element as the definition sums it, with zeros outside the input.
std::vector<float> reference(const ConvShape& c) {
  const std::int64_t cig = c.c_in / c.groups, cog = c.c_out / c.groups;
  std::vector<float> y(static_cast<std::size_t>(c.c_out * c.h_out * c.w_out));
  for (std::int64_t oc = 0; oc < c.c_out; ++oc) {
    const std::int64_t g = oc / cog;
    for (std::int64_t oh = 0; oh < c.h_out; ++oh) {
      for (std::int64_t ow = 0; ow < c.w_out; ++ow) {
        double sum = c.b ? c.b[oc] : 0.0;
        for (std::int64_t i = 0; i < cig; ++i) {
          for (std::int64_t a = 0; a < c.kh; ++a) {
            for (std::int64_t b = 0; b < c.kw; ++b) {
              const std::int64_t ih = oh * c.sh - c.ph + a * c.dh, iw = ow * c.sw - c.pw + b * c.dw;
              if (ih < 0 || ih >= c.h_in || iw < 0 || iw >= c.w_in) continue;
              const float xv = c.x[((g * cig + i) * c.h_in + ih) * c.w_in + iw];
              sum += static_cast<double>(c.w[((oc * cig + i) * c.kh + a) * c.kw + b]) * xv;
            }
          }
        }
        y[static_cast<std::size_t>((oc * c.h_out + oh) * c.w_out + ow)] = static_cast<float>(sum);
      }
    }
  }
  return y;
}

class ConvGeometry : public ::testing::TestWithParam<Geometry> {};

TEST_P(ConvGeometry, MatchesTheDefinitionOnEveryRun) {
  const Geometry& p = GetParam();
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  auto random = [&](std::int64_t n) {
    std::vector<float> v(static_cast<std::size_t>(n));
    for (float& e : v) e = value(rng);
    return v;
  };
  std::vector<float> x(static_cast<std::size_t>(p.c_in * p.h_in * p.w_in));
  const std::vector<float> w = random(p.c_out * (p.c_in / p.groups) * p.kh * p.kw);
  const std::vector<float> b = random(p.c_out);

  ConvStep step;
  step.c_in = p.c_in, step.h_in = p.h_in, step.w_in = p.w_in, step.c_out = p.c_out, step.groups = p.groups;
  step.kh = p.kh, step.kw = p.kw, step.sh = p.sh, step.sw = p.sw, step.ph = p.ph, step.pw = p.pw;
  step.dh = p.dh, step.dw = p.dw;
  step.h_out = out_size(p.h_in, p.ph, p.pad_h_end, p.kh, p.sh, p.dh);
  step.w_out = out_size(p.w_in, p.pw, p.pad_w_end, p.kw, p.sw, p.dw);
  std::vector<float> y(static_cast<std::size_t>(p.c_out * step.h_out * step.w_out));
  step.x = x.data(), step.w = w.data(), step.b = p.bias ? b.data() : nullptr, step.y = y.data();
  step.plan();

  // The second run sees new input in the same buffer: nothing of the first may be left over.
  for (int run = 0; run < 2; ++run) {
    std::generate(x.begin(), x.end(), [&] { return value(rng); });
    std::fill(y.begin(), y.end(), NAN);
    step.run();
    const std::vector<float> want = reference(step);
    for (std::size_t k = 0; k < y.size(); ++k) {
      ASSERT_NEAR(y[k], want[k], 1e-5f * std::max(1.0f, std::abs(want[k])))
          << p.what << ", run " << run << " element " << k;
    }
  }
}

// what, c_in h_in w_in c_out groups, kh kw sh sw ph pw dh dw, end pads h w, bias
INSTANTIATE_TEST_SUITE_P(
    Kernel, ConvGeometry,
    ::testing::Values(
        Geometry{"pointwise, two rows, width 37, six channels", 5, 2, 37, 6, 1, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0, true},
        Geometry{"pointwise 64 to 64 at width 96", 64, 1, 96, 64, 1, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0, true},
        Geometry{"3×3 over three frames, width padded", 1, 3, 32, 64, 1, 3, 3, 1, 1, 0, 1, 1, 1, 0, 1, true},
        Geometry{"two groups, 3×3, width 96", 2, 3, 96, 64, 2, 3, 3, 1, 1, 0, 1, 1, 1, 0, 1, true},
        Geometry{"depthwise, width halved", 64, 1, 32, 64, 64, 1, 3, 1, 2, 0, 1, 1, 1, 0, 1, true},
        Geometry{"depthwise, odd width halved", 3, 1, 33, 3, 3, 1, 3, 1, 2, 0, 1, 1, 1, 0, 1, false},
        Geometry{"5×1 over five frames, two groups of five", 64, 5, 96, 10, 2, 5, 1, 1, 1, 0, 0, 1, 1, 0, 0, true},
        Geometry{"one output channel", 64, 1, 32, 1, 1, 1, 3, 1, 1, 0, 1, 1, 1, 0, 1, true},
        Geometry{"several rows, strides, dilation, uneven pads", 4, 7, 19, 7, 1, 3, 3, 2, 3, 1, 2, 1, 2, 2, 0, false}),
    [](const ::testing::TestParamInfo<Geometry>& info) { return "case_" + std::to_string(info.index); });

// A matrix read through its strides, packed, and multiplied into an output that already holds values:
// every block width the packing leaves (whole blocks, a narrower last one, columns beyond the last
// 16) against the plain sum.
TEST(ColumnsProduct, AddsTheVectorTimesTheMatrixForEveryBlockWidth) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  struct Size {
    std::size_t k, n;
  };
  for (const Size size :
       {Size{256, 768}, Size{7, 64 + 48 + 5}, Size{96, 16}, Size{7, 32 + 3}, Size{3, 16}, Size{5, 9}}) {
    const std::size_t k = size.k, n = size.n;
    // Stored as [n][k] (one row per output, as a recurrent layer's weights come): row stride 1.
    std::vector<float> stored(k * n), x(k), y(n);
    for (float& e : stored) e = value(rng);
    for (float& e : x) e = value(rng);
    for (float& e : y) e = value(rng);
    std::vector<float> want(y);
    for (std::size_t j = 0; j < n; ++j) {
      double sum = want[j];
      for (std::size_t i = 0; i < k; ++i) sum += static_cast<double>(x[i]) * stored[j * k + i];
      want[j] = static_cast<float>(sum);
    }
    const std::vector<float> packed = pack_columns(stored.data(), k, n, 1, k);
    columns_product(packed.data(), x.data(), k, y.data(), n);
    for (std::size_t j = 0; j < n; ++j) {
      ASSERT_NEAR(y[j], want[j], 1e-5f * std::max(1.0f, std::abs(want[j]))) << k << "×" << n << " column " << j;
    }
  }
}

// The activations against the library's functions over their whole range: the small arguments where
// tanh's formula loses digits, the steep middle, saturation, and arguments past the clamp.
TEST(Activations, FollowTheLibraryFunctionsEverywhere) {
  std::vector<float> x;
  for (float v = -100.0f; v <= 100.0f; v += 0.37f) x.push_back(v);
  for (float v = -1e-3f; v <= 1e-3f; v += 1.3e-5f) x.push_back(v);
  for (const float v : {0.0f, -0.0f, INFINITY, -INFINITY}) x.push_back(v);
  std::vector<float> y(x.size());
  for (const auto fn : {UnaryStep::Fn::Sigmoid, UnaryStep::Fn::Tanh}) {
    UnaryStep step;
    step.fn = fn, step.x = x.data(), step.y = y.data(), step.n = x.size();
    step.run();
    float worst = 0.0f;
    for (std::size_t k = 0; k < x.size(); ++k) {
      const double want = fn == UnaryStep::Fn::Tanh ? std::tanh(static_cast<double>(x[k]))
                                                    : 1.0 / (1.0 + std::exp(-static_cast<double>(x[k])));
      worst = std::max(worst, static_cast<float>(std::abs(y[k] - want)));
      ASSERT_TRUE(std::isfinite(y[k])) << x[k];
    }
    EXPECT_LT(worst, 3e-7f) << (fn == UnaryStep::Fn::Tanh ? "tanh" : "sigmoid");
    RecordProperty(fn == UnaryStep::Fn::Tanh ? "tanh_worst" : "sigmoid_worst", std::to_string(worst));
  }
}

}  // namespace
}  // namespace dovrin::audio::dfn

#pragma once
// The executable steps of a prepared graph: each holds raw pointers into buffers the graph owns and
// sized at load time, so a run never allocates. The planner (plan.h) fills in the fields;
// `run` computes one frame.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dovrin::audio::dfn {

using Shape = std::vector<std::int64_t>;

// A [k][n] matrix (element (i, j) at w[i * row_stride + j * column_stride]) laid out for
// columns_product: blocks of 64 columns, the last one narrower, each block [k][its width], so that a
// product reads the whole matrix front to back once.
std::vector<float> pack_columns(const float* w, std::size_t k, std::size_t n, std::size_t row_stride,
                                std::size_t column_stride);

// y[0..n) += x[0..k) times the [k][n] matrix that pack_columns laid out in `packed`: each block of
// outputs is summed in registers over all of x, and y is read and written once.
void columns_product(const float* __restrict packed, const float* __restrict x, std::size_t k, float* __restrict y,
                     std::size_t n);

// One executable step of a run.
struct Step {
  virtual ~Step() = default;
  virtual void run() = 0;
  // Back to the state before the first run (only steps that carry state across runs have any).
  virtual void reset() {}
};

// Where each output element of a data-movement operation comes from: input `which[k]` at `index[k]`,
// or the pad value when `which[k]` is -1.
struct MoveMap {
  Shape out_shape;
  std::vector<std::int8_t> which;
  std::vector<std::int32_t> index;

  bool is_identity() const;
};

struct MoveStep final : Step {
  std::vector<const float*> src;
  float* out = nullptr;
  float pad_value = 0.0f;
  MoveMap map;
  void run() override;
};

// A zero pad of `frames` in front of the time axis (axis 2 of [1, C, T, F]) replaced by the previous
// frames of the input.
struct HistoryPadStep final : Step {
  const float* in = nullptr;
  float* out = nullptr;
  std::size_t channels = 0, frames = 0, width = 0;  // width: elements of one frame of one channel
  std::vector<float> history;                       // [channels][frames][width]
  void run() override;
  void reset() override;
};

// The operands and geometry of a 2-D convolution of one batch ([C, H, W] planes).
struct ConvShape {
  const float* x = nullptr;
  const float* w = nullptr;
  const float* b = nullptr;
  float* y = nullptr;
  std::int64_t c_in = 0, h_in = 0, w_in = 0, c_out = 0, h_out = 0, w_out = 0, groups = 1;
  std::int64_t kh = 1, kw = 1, sh = 1, sw = 1, ph = 0, pw = 0, dh = 1, dw = 1;

  // Every output plane starts at its bias (or zero).
  void fill_bias() const;
};

// A convolution runs as one matrix product per group: output channel i of the group is its bias plus
// the sum over taps j (input channel, kernel row, kernel column) of weight [i][j] times tap j's input
// row, the input rows shifted as the tap reads them. `plan` arranges that once:
// - the weights of each run of up to four output channels tap by tap (`packed`), so that a run reads
//   them front to back, once, while its outputs stay in registers;
// - for every tap, where its row is read: straight from the input when the tap reads a whole input
//   row as it stands (every tap of a 1×1 convolution), else from a row of `columns` that `copies`
//   fill on each run (their padding is zero from the start and never written).
struct ConvStep final : Step, ConvShape {
  // A run of `count` inputs `stride` apart copied to consecutive columns.
  struct Copy {
    float* to = nullptr;
    const float* from = nullptr;
    std::int32_t count = 0, stride = 1;
  };
  std::vector<float> packed;
  std::vector<float> columns;
  std::vector<const float*> rows;  // [groups][taps]
  std::vector<Copy> copies;

  // Fills the fields above from the shape and the pointers; call once they are set and before `run`.
  void plan();
  void run() override;
};

struct ConvTransposeStep final : Step, ConvShape {
  void run() override;
};

// out[bt][g][h] = sum_i x[bt][g][i] * w[g][i][h]
struct GroupedLinearStep final : Step {
  const float* x = nullptr;
  float* y = nullptr;
  std::int64_t rows = 1, groups = 0, in = 0, out = 0;
  std::vector<float> packed;  // w[g] ([in][out]) of each group in turn, packed by pack_columns
  void run() override;
};

// out[r][n] = sum_k x[r][k] * w[k][n]
struct MatMulStep final : Step {
  const float* x = nullptr;
  const float* w = nullptr;  // read as it stands when n is 1
  float* y = nullptr;
  std::int64_t rows = 1, k = 0, n = 0;
  std::vector<float> packed;  // w packed by pack_columns when n is more than 1
  void run() override;
};

// One forward GRU step (gate order z, r, h; the reset gate applied after the recurrent product)
// carrying its hidden state between runs.
struct GruStep final : Step {
  const float* x = nullptr;
  float* y = nullptr;
  std::int64_t in = 0, hidden = 0;
  std::vector<float> wt;      // [in][3H], packed by pack_columns
  std::vector<float> rt;      // [H][3H], packed by pack_columns
  std::vector<float> wb, rb;  // [3H] each
  std::vector<float> initial, state, gx, gh;
  void run() override;
  void reset() override;
};

// y = a + b or a × b, each operand read through its broadcast index when it has one.
struct BinaryStep final : Step {
  const float* a = nullptr;
  const float* b = nullptr;
  float* y = nullptr;
  std::size_t n = 0;
  bool mul = false;
  std::vector<std::int32_t> ia, ib;  // empty: same index as the output
  void run() override;
};

struct UnaryStep final : Step {
  enum class Fn { Relu, Sigmoid, Tanh };
  const float* x = nullptr;
  float* y = nullptr;
  std::size_t n = 0;
  Fn fn = Fn::Relu;
  void run() override;
};

}  // namespace dovrin::audio::dfn

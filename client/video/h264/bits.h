#pragma once
// Reading the headers our own H.264 encoder writes: just enough of the sequence and picture parameter
// sets and of a slice header to name a frame for long-term-reference bookkeeping. Constrained Baseline
// only (frames, no B slices, no weighted prediction); anything else reads as nothing.
//
//   auto sps = h264::read_sps(sps_nal);  auto pps = h264::read_pps(pps_nal);
//   auto slice = h264::read_slice(slice_nal, *sps, *pps);   // frame_num, idr_pic_id, long-term mark

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace dovrin::video::h264 {

// A NAL unit's payload with the emulation-prevention bytes (00 00 03) taken out.
std::vector<std::uint8_t> unescape(std::span<const std::uint8_t> nal);

// Reads bits most significant first; past the end it reads zeros and remembers that it overran.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint32_t bits(int n);
  bool flag() { return bits(1) != 0; }
  std::uint32_t ue();  // Exp-Golomb, unsigned
  std::int32_t se();   // Exp-Golomb, signed
  bool overran() const { return overran_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t bit_ = 0;
  bool overran_ = false;
};

struct Sps {
  std::uint32_t id = 0;
  int log2_max_frame_num = 4;
  std::uint32_t poc_type = 0;
  int log2_max_poc_lsb = 4;
  bool delta_pic_order_always_zero = false;
  bool frame_mbs_only = true;
};

struct Pps {
  std::uint32_t id = 0;
  std::uint32_t sps_id = 0;
  bool bottom_field_pic_order_present = false;
  bool redundant_pic_cnt_present = false;
};

struct Slice {
  bool idr = false;
  std::uint32_t frame_num = 0;
  std::uint32_t idr_pic_id = 0;  // IDR slices only
  bool long_term = false;        // the picture is marked as a long-term reference
};

// Whole NAL units, header byte included. Nothing for a profile or a layout these do not read.
std::optional<Sps> read_sps(std::span<const std::uint8_t> nal);
std::optional<Pps> read_pps(std::span<const std::uint8_t> nal);
std::optional<Slice> read_slice(std::span<const std::uint8_t> nal, const Sps& sps, const Pps& pps);

}  // namespace dovrin::video::h264

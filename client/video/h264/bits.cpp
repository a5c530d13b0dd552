/*
 * Parses H.264 parameter sets and slice headers field by field, far enough to learn a picture's
 * frame number, IDR id and long-term mark. Each reader checks the NAL type, strips the escape
 * bytes with `unescape`, then walks the payload with a `BitReader`. Fields have no fixed position,
 * so even unwanted ones must be read in order to reach the next. `read_slice` needs the parsed
 * `Sps` and `Pps`, because they decide which fields are present and how wide some are. Overruns
 * are remembered by the reader and turned into an empty result at the end.
 */
#include "client/video/h264/bits.h"

namespace dovrin::video::h264 {

std::vector<std::uint8_t> unescape(std::span<const std::uint8_t> nal) {
  std::vector<std::uint8_t> out;
  out.reserve(nal.size());
  int zeros = 0;
  for (const std::uint8_t b : nal) {
    // Only a 3 after two zeros is dropped, and the count restarts there: 00 00 03 00 00 03 becomes
    // 00 00 00 00.
    if (zeros >= 2 && b == 3) {
      zeros = 0;
      continue;
    }
    zeros = b == 0 ? zeros + 1 : 0;
    out.push_back(b);
  }
  return out;
}

std::uint32_t BitReader::bits(int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) {
    std::uint32_t bit = 0;
    if (bit_ / 8 < bytes_.size()) {
      bit = (bytes_[bit_ / 8] >> (7 - bit_ % 8)) & 1;
    } else {
      overran_ = true;
    }
    // The position advances past the end too, so callers can read on and test `overran` once.
    ++bit_;
    v = v << 1 | bit;
  }
  return v;
}

// Counts zeros up to the first 1, then reads that many more bits: 00101 has two zeros, so the
// result is (4 - 1) + 1 = 4. More than 31 zeros would not fit the 32-bit result and is flagged as
// an overrun, which also ends the loop when the data runs out.
std::uint32_t BitReader::ue() {
  int zeros = 0;
  while (!flag()) {
    if (overran_ || ++zeros > 31) {
      overran_ = true;
      return 0;
    }
  }
  return ((1u << zeros) - 1) + bits(zeros);
}

// Odd codes are positive and even ones negative: 3 gives 2, 4 gives -2, 0 stays 0.
std::int32_t BitReader::se() {
  const std::uint32_t k = ue();
  const auto magnitude = static_cast<std::int32_t>((k + 1) / 2);
  return k % 2 == 1 ? magnitude : -magnitude;
}

namespace {

constexpr std::uint8_t kProfileBaseline = 66;

}  // namespace

std::optional<Sps> read_sps(std::span<const std::uint8_t> nal) {
  if (nal.size() < 4 || (nal[0] & 0x1F) != 7) return std::nullopt;
  const auto rbsp = unescape(nal.subspan(1));
  BitReader r(rbsp);
  const std::uint32_t profile = r.bits(8);
  if (profile != kProfileBaseline) return std::nullopt;  // no chroma-format fields to skip
  r.bits(16);                                            // constraint flags, level
  Sps sps;
  sps.id = r.ue();
  sps.log2_max_frame_num = static_cast<int>(r.ue()) + 4;
  sps.poc_type = r.ue();
  if (sps.poc_type == 0) {
    sps.log2_max_poc_lsb = static_cast<int>(r.ue()) + 4;
  } else if (sps.poc_type == 1) {
    sps.delta_pic_order_always_zero = r.flag();
    r.se();
    r.se();
    const std::uint32_t cycle = r.ue();
    // Bounds the loop below, so a damaged count cannot keep it running.
    if (cycle > 255) return std::nullopt;
    for (std::uint32_t i = 0; i < cycle; ++i) r.se();
  }
  r.ue();    // max_num_ref_frames
  r.flag();  // gaps_in_frame_num_value_allowed_flag
  r.ue();    // width in macroblocks
  r.ue();    // height in map units
  sps.frame_mbs_only = r.flag();
  if (r.overran() || sps.log2_max_frame_num > 16 || sps.log2_max_poc_lsb > 16 || sps.poc_type > 2) return std::nullopt;
  return sps;
}

std::optional<Pps> read_pps(std::span<const std::uint8_t> nal) {
  if (nal.size() < 2 || (nal[0] & 0x1F) != 8) return std::nullopt;
  const auto rbsp = unescape(nal.subspan(1));
  BitReader r(rbsp);
  Pps pps;
  pps.id = r.ue();
  pps.sps_id = r.ue();
  if (r.flag()) return std::nullopt;  // CABAC: not Baseline
  pps.bottom_field_pic_order_present = r.flag();
  if (r.ue() != 0) return std::nullopt;  // slice groups
  r.ue();                                // num_ref_idx_l0_default_active_minus1
  r.ue();                                // num_ref_idx_l1_default_active_minus1
  if (r.flag()) return std::nullopt;     // weighted prediction
  r.bits(2);                             // weighted_bipred_idc
  r.se();                                // pic_init_qp_minus26
  r.se();                                // pic_init_qs_minus26
  r.se();                                // chroma_qp_index_offset
  r.flag();                              // deblocking_filter_control_present_flag
  r.flag();                              // constrained_intra_pred_flag
  pps.redundant_pic_cnt_present = r.flag();
  if (r.overran()) return std::nullopt;
  return pps;
}

std::optional<Slice> read_slice(std::span<const std::uint8_t> nal, const Sps& sps, const Pps& pps) {
  if (nal.size() < 2) return std::nullopt;
  const std::uint8_t type = nal[0] & 0x1F;
  if (type != 1 && type != 5) return std::nullopt;
  const bool reference = (nal[0] & 0x60) != 0;
  const auto rbsp = unescape(nal.subspan(1));
  BitReader r(rbsp);
  Slice s;
  s.idr = type == 5;
  r.ue();  // first_mb_in_slice
  const std::uint32_t slice_type = r.ue() % 5;
  if (slice_type != 0 && slice_type != 2) return std::nullopt;  // P or I only
  if (r.ue() != pps.id) return std::nullopt;
  // The width comes from the SPS; a set from another stream would shift every later field.
  s.frame_num = r.bits(sps.log2_max_frame_num);
  if (!sps.frame_mbs_only && r.flag()) return std::nullopt;  // a field
  if (s.idr) s.idr_pic_id = r.ue();
  if (sps.poc_type == 0) {
    r.bits(sps.log2_max_poc_lsb);
    if (pps.bottom_field_pic_order_present) r.se();
  } else if (sps.poc_type == 1 && !sps.delta_pic_order_always_zero) {
    r.se();
    if (pps.bottom_field_pic_order_present) r.se();
  }
  if (pps.redundant_pic_cnt_present) r.ue();
  if (slice_type == 0) {
    if (r.flag()) r.ue();  // num_ref_idx_active_override
    if (r.flag()) {        // ref_pic_list_modification_flag_l0
      for (int i = 0; i < 64; ++i) {
        const std::uint32_t op = r.ue();
        if (op == 3) break;
        // Values 0 to 2 each carry one number and 3 ends the list. At the end of the data `ue`
        // returns 0, so the overrun test is what stops the loop.
        if (op > 3 || r.overran()) return std::nullopt;
        r.ue();
      }
    }
  }
  // Marking syntax exists only when the header byte's reference bits are not zero.
  if (reference) {
    if (s.idr) {
      r.flag();  // no_output_of_prior_pics_flag
      s.long_term = r.flag();
    } else if (r.flag()) {  // adaptive_ref_pic_marking_mode_flag
      for (int i = 0; i < 64; ++i) {
        const std::uint32_t op = r.ue();
        if (op == 0) break;
        if (op > 6 || r.overran()) return std::nullopt;
        // Operation 3 carries two numbers, so it matches here and again below; 5 carries none.
        // Reading the wrong count would misalign the next operation.
        if (op == 1 || op == 3) r.ue();
        if (op == 2) r.ue();
        if (op == 3 || op == 6) r.ue();
        if (op == 4) r.ue();
        // Operation 6 marks the current picture itself; the others act on earlier pictures or
        // limits and leave the flag alone.
        if (op == 6) s.long_term = true;
      }
    }
  }
  if (r.overran()) return std::nullopt;
  return s;
}

}  // namespace dovrin::video::h264

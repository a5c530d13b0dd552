#include "client/video/h264/bits.h"

#include <gtest/gtest.h>

namespace dovrin::video::h264 {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(H264Bits, ExpGolombCodesAndOverrun) {
  // 1 | 010 | 011 | 00100 | 00101 | 0001000 → ue 0, 1, 2, 3, 4, 7 (se of the same: 0, 1, -1, 2, -2, 4)
  const Bytes bytes{0b10100110, 0b01000010, 0b10001000};
  BitReader ue(bytes);
  for (const std::uint32_t want : {0u, 1u, 2u, 3u, 4u, 7u}) EXPECT_EQ(ue.ue(), want);
  EXPECT_FALSE(ue.overran());
  BitReader se(bytes);
  for (const std::int32_t want : {0, 1, -1, 2, -2, 4}) EXPECT_EQ(se.se(), want);
  const Bytes zero{0x00};
  BitReader past(zero);
  EXPECT_EQ(past.ue(), 0u);
  EXPECT_TRUE(past.overran()) << "a code running off the end is no number";
}

TEST(H264Bits, EmulationPreventionBytesAreTakenOut) {
  EXPECT_EQ(unescape(Bytes{0x65, 0, 0, 3, 1, 0, 0, 3, 0, 3}), (Bytes{0x65, 0, 0, 1, 0, 0, 0, 3}));
  EXPECT_EQ(unescape(Bytes{0, 3, 0, 0, 2}), (Bytes{0, 3, 0, 0, 2}));
}

TEST(H264Bits, OnlyBaselineParameterSetsAndPOrISlicesAreRead) {
  EXPECT_EQ(read_sps(Bytes{0x67, 100, 0, 31, 0xAC}), std::nullopt) << "High profile";
  EXPECT_EQ(read_sps(Bytes{0x68, 66, 0, 31}), std::nullopt) << "not a sequence parameter set";
  EXPECT_EQ(read_pps(Bytes{0x68, 0b11100000}), std::nullopt) << "ids 0 and 0, then CABAC";
  // Baseline: id 0, log2_max_frame_num 4+1, poc type 2, 1 reference, no gaps, 20 × 15 macroblocks,
  // frames only.
  const auto sps = read_sps(Bytes{0x67, 66, 0xC0, 30, 0b10100110, 0b10000010, 0b10000111, 0b11000000});
  ASSERT_TRUE(sps);
  EXPECT_EQ(sps->log2_max_frame_num, 5);
  EXPECT_EQ(sps->poc_type, 2u);
  EXPECT_TRUE(sps->frame_mbs_only);
  const Pps pps;
  // A non-reference B slice and an SEI are not frames to name.
  EXPECT_EQ(read_slice(Bytes{0x01, 0b10101000, 0x80}, *sps, pps), std::nullopt);
  EXPECT_EQ(read_slice(Bytes{0x06, 0x80}, *sps, pps), std::nullopt);
  // IDR: first mb 0, I slice (ue 7), pps 0, frame_num 00000, idr_pic_id 2 (011), then no_output 0,
  // long_term 1.
  const auto idr = read_slice(Bytes{0x65, 0b10001000, 0b10000001, 0b10100000}, *sps, pps);
  ASSERT_TRUE(idr);
  EXPECT_TRUE(idr->idr);
  EXPECT_EQ(idr->idr_pic_id, 2u);
  EXPECT_EQ(idr->frame_num, 0u);
  EXPECT_TRUE(idr->long_term);
}

}  // namespace
}  // namespace dovrin::video::h264

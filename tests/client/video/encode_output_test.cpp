/*
 * Checks the step from an encoder's raw output record to the frame handed to the client: the H.264
 * configuration record, the 90 kHz timestamp, and which records are delivered, dropped silently or
 * counted as bad. The tests start from a well-formed record, change a field or two, pass it to
 * encode::output and look at what the collecting sink received. The bad-output counter outlives a
 * single test, so expectations are relative to its value at the start.
 */
#include "client/video/encode/output.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "client/video/encode/avcc.h"
#include "runtime/log.h"

namespace dovrin::video {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Avcc, BuildsTheConfigurationRecordByteForByte) {
  const Bytes sps{0x67, 0x64, 0x00, 0x1F, 0xAC}, pps{0x68, 0xEE};
  // The three bytes after the leading 1 are the SPS's own bytes 1 to 3 (0x64, 0x00, 0x1F). Each
  // parameter set follows a one-set count and its 16-bit big-endian length: 0, 5 for the SPS and
  // 0, 2 for the PPS.
  EXPECT_EQ(h264::avcc(sps, pps),
            (Bytes{1, 0x64, 0x00, 0x1F, 0xFF, 0xE1, 0, 5, 0x67, 0x64, 0x00, 0x1F, 0xAC, 1, 0, 2, 0x68, 0xEE}));
  // Three bytes are too few, since the record needs SPS byte 3.
  EXPECT_EQ(h264::avcc(Bytes{0x67, 1, 2}, pps), std::nullopt);
  // 65,536 does not fit the 16-bit length field; 65,535 below is the longest set that does. The
  // fixed part is 11 bytes: 6 of header, two lengths of 2 and the PPS count.
  EXPECT_EQ(h264::avcc(Bytes(65'536, 1), pps), std::nullopt);
  EXPECT_EQ(h264::avcc(sps, Bytes(65'536, 1)), std::nullopt);
  const auto big = h264::avcc(Bytes(65'535, 1), Bytes(65'535, 2));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->size(), 11u + 2 * 65'535);
}

TEST(EncodeOutput, TimestampIn90kHzTicks) {
  EXPECT_EQ(encode::ts_90k(600, 600), 90'000u);
  // A zero or negative timescale gives 0 instead of a division.
  EXPECT_EQ(encode::ts_90k(600, 0), 0u);
  EXPECT_EQ(encode::ts_90k(600, -1), 0u);
  // A million seconds is 90,000,000,000 ticks, which wraps modulo 2^32 to 4,100,654,080.
  EXPECT_EQ(encode::ts_90k(1'000'000'000'000, 1'000'000), static_cast<std::uint32_t>(90'000'000'000ULL));
  // The product with 90,000 exceeds 64 bits, so it has to be formed in 128 bits before the low 32
  // are kept.
  EXPECT_EQ(encode::ts_90k(INT64_MAX, 1),
            static_cast<std::uint32_t>(static_cast<unsigned __int128>(static_cast<__int128>(INT64_MAX) * 90'000)));
}

struct Sink {
  std::vector<EncodedFrame> frames;
  // The callback holds a pointer to this Sink, so the Sink must outlive it and stay where it is.
  encode::Callback callback(std::shared_ptr<LtrLink> link = nullptr) {
    return {[this](EncodedFrame f) { frames.push_back(std::move(f)); }, std::move(link)};
  }
};

encode::OutputRecord record(Bytes data) {
  encode::OutputRecord r;
  r.data = std::move(data);
  // 1/30 s is 3000 ticks at 90 kHz, the timestamp expected of the frames below.
  r.pts_value = 1;
  r.pts_timescale = 30;
  return r;
}

TEST(EncodeOutput, UnusableOutputIsCountedAndLoggedFirstAndEvery100th) {
  log::CaptureSink logs;
  Sink sink;
  const auto before = encode::bad_output_count();
  encode::OutputRecord failed;
  failed.status = -3;
  encode::output(sink.callback(), failed);
  // Each unit in the data has a 4-byte big-endian length in front, so 3 bytes cannot even hold a
  // length.
  encode::output(sink.callback(), record({0, 0, 1}));                 // 3 bytes
  encode::output(sink.callback(), record({0, 0, 0, 0, 0x41}));        // first length 0
  encode::output(sink.callback(), record({0, 0, 0, 1, 0x41, 9, 9}));  // 2 bytes left over
  // The bytes themselves are well formed here; read_status alone makes the record unusable.
  auto unreadable = record({0, 0, 0, 1, 0x41});
  unreadable.read_status = 7;
  encode::output(sink.callback(), unreadable);
  encode::output(sink.callback(), record({}));  // empty: silent
  encode::OutputRecord no_buffer;
  encode::output(sink.callback(), no_buffer);  // silent
  EXPECT_TRUE(sink.frames.empty());
  EXPECT_EQ(encode::bad_output_count(), before + 5);
  // Every kind shares the counter: the record logged is the one that hits a multiple of 100.
  std::vector<std::pair<std::string, std::string>> logged;
  for (const auto& r : logs.records()) logged.emplace_back(r.message, r.field("status"));
  std::vector<std::pair<std::string, std::string>> expected;
  const std::pair<std::string, std::string> kinds[] = {{"frame not encoded", "-3"},
                                                       {"encoder output unreadable", "0"},
                                                       {"encoder output unreadable", "0"},
                                                       {"encoder output unreadable", "0"},
                                                       {"encoder output unreadable", "7"}};
  // The counter's start depends on what ran before, so the expected log is worked out from it.
  // From 0 only the first kind is logged; from 97 only the third, as count 100.
  for (std::uint64_t i = 0; i < 5; ++i) {
    const auto count = before + i + 1;
    if (count == 1 || count % 100 == 0) expected.push_back(kinds[i]);
  }
  EXPECT_EQ(logged, expected);
  // Run the counter to the next multiple of 100 and see exactly that one logged, with its count.
  logs.clear();
  while ((encode::bad_output_count() + 1) % 100 != 0) encode::note_bad_output("x", 0);
  logs.clear();
  // The loop stopped one short of a multiple of 100, so this call is logged and the next is not.
  // That is why the logged count is the current one minus 1.
  encode::note_bad_output("encoder output unreadable", 4);
  encode::note_bad_output("encoder output unreadable", 4);
  const auto records = logs.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].field("count"), std::to_string(encode::bad_output_count() - 1));
  EXPECT_EQ(records[0].level, log::Level::Warn);
}

TEST(EncodeOutput, KeyFramesCarryTheConfigurationRecordAndMarkTheLink) {
  // Two units: length 2 with header 0x65, an IDR slice, then length 1 with 0x06.
  const Bytes idr{0, 0, 0, 2, 0x65, 0x88, 0, 0, 0, 1, 0x06};
  const Bytes sps{0x67, 0x42, 0xC0, 0x1E}, pps{0x68, 0xCE};
  auto link = std::make_shared<LtrLink>();
  Sink sink;
  auto key = record(idr);
  key.has_format = true;
  key.sps = sps;
  key.pps = pps;
  key.ltr_token = 42;
  key.frame_ref = encode::kRefreshFrameRef;  // a key frame is never a refresh
  encode::output(sink.callback(link), key);
  ASSERT_EQ(sink.frames.size(), 1u);
  EXPECT_EQ(sink.frames[0], (EncodedFrame{42, idr, h264::avcc(sps, pps), 3000, true, false}));
  // The link holds the key frame's timestamp plus one, so a key frame at timestamp 0 still leaves
  // a nonzero mark.
  EXPECT_EQ(link->encoder_key(), 3001u);

  // An SPS too short for a configuration record costs the frame its parameter sets, but the frame
  // is still delivered. A missing format or PPS, below, drops the whole frame.
  auto short_sps = key;
  short_sps.sps = Bytes{0x67, 1, 2};
  encode::output(sink.callback(), short_sps);  // no link: the token is dropped
  ASSERT_EQ(sink.frames.size(), 2u);
  EXPECT_FALSE(sink.frames[1].parameter_sets);
  EXPECT_FALSE(sink.frames[1].ltr_token);

  auto no_format = key;
  no_format.has_format = false;
  encode::output(sink.callback(link), no_format);
  auto no_pps = key;
  no_pps.pps.reset();
  encode::output(sink.callback(link), no_pps);
  EXPECT_EQ(sink.frames.size(), 2u);

  auto refresh = record({0, 0, 0, 2, 0x41, 0x9A});
  refresh.frame_ref = encode::kRefreshFrameRef;
  refresh.ltr_token = 5;
  encode::output(sink.callback(link), refresh);
  ASSERT_EQ(sink.frames.size(), 3u);
  EXPECT_EQ(sink.frames[2], (EncodedFrame{5, {0, 0, 0, 2, 0x41, 0x9A}, std::nullopt, 3000, false, true}));
}

TEST(EncodeOutput, ASinkThatThrowsIsCountedNotPropagated) {
  const auto before = encode::bad_output_count();
  encode::Callback thrower{[](EncodedFrame) { throw std::runtime_error("boom"); }, nullptr};
  // The record is valid, so the extra count can only come from the exception.
  EXPECT_NO_THROW(encode::output(thrower, record({0, 0, 0, 1, 0x41})));
  EXPECT_EQ(encode::bad_output_count(), before + 1);
}

TEST(EncodeErrors, TextsNameTheEncoderLibrary) {
  EXPECT_EQ(EncodeError::create(-2).message(), "OpenH264: creating the H.264 encoder failed (-2)");
  EXPECT_EQ(EncodeError::encode(5).message(), "OpenH264: encoding a frame failed (5)");
}

}  // namespace
}  // namespace dovrin::video

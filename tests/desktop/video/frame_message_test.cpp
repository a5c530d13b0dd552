/*
 * Pins the byte layout of the message that carries one video frame to a page. A 12-byte header
 * holds user, timestamp, key flag, stream and record length, with numbers big-endian; the optional
 * record and then the frame data follow. The tests compare whole messages first, then probe the
 * record's size limit and a frame with no data.
 */
#include "desktop/video/frame_message.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace dovrin::desktop::video {
namespace {

using proto::control::Stream;

TEST(FrameMessage, AKeyCameraFrameWithItsRecordIsHeaderRecordAndData) {
  const std::vector<std::uint8_t> avcc{0x01, 0x64, 0x00};
  const std::vector<std::uint8_t> data{0x00, 0x00, 0x00, 0x01, 0x65};
  const auto message = frame_message(
      {.user = 7, .timestamp = 90000, .key = true, .stream = Stream::Camera, .description = avcc, .data = data});
  // 90000 is 0x00015F90, and the length field 0x0003 counts the record alone, so the total is 12 +
  // 3 + 5 = 20 bytes.
  const std::vector<std::uint8_t> want{0x00, 0x00, 0x00, 0x07, 0x00, 0x01, 0x5F, 0x90, 0x01, 0x01,
                                       0x00, 0x03, 0x01, 0x64, 0x00, 0x00, 0x00, 0x00, 0x01, 0x65};
  EXPECT_EQ(message, want);
}

TEST(FrameMessage, BigEndianNumbersAndClearFlagsForADeltaScreenFrame) {
  const std::vector<std::uint8_t> data{0xAA};
  const auto message = frame_message({.user = 0xA1B2C3D4,
                                      .timestamp = 0xFFFFFFFE,
                                      .key = false,
                                      .stream = Stream::Screen,
                                      .description = std::nullopt,
                                      .data = data});
  const std::vector<std::uint8_t> want{0xA1, 0xB2, 0xC3, 0xD4, 0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x00, 0x00, 0x00, 0xAA};
  EXPECT_EQ(message, want);
}

TEST(FrameMessage, TheRecordIsKeptUpTo65535BytesAndLeftOutAbove) {
  const std::vector<std::uint8_t> data{0x10, 0x20, 0x30};
  struct Case {
    std::optional<std::size_t> record;  // size of the avcC record; none for a frame without one
    std::size_t described;              // the length field and the record bytes carried
  };
  // 65535 is the largest value two length bytes hold. A longer record is dropped whole rather than
  // cut, and the data still follows the header.
  for (const Case c :
       {Case{std::nullopt, 0}, Case{0, 0}, Case{1, 1}, Case{65535, 65535}, Case{65536, 0}, Case{200000, 0}}) {
    SCOPED_TRACE(c.record ? std::to_string(*c.record) : "none");
    std::vector<std::uint8_t> record(c.record.value_or(0));
    // Neighbouring bytes differ (3, 10, 17, ...), so a copy shifted by one byte would show.
    for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(i * 7 + 3);
    FrameFields fields{
        .user = 1, .timestamp = 2, .key = true, .stream = Stream::Camera, .description = std::nullopt, .data = data};
    // A size of 0 passes an empty record rather than none, yet both give 12 + 0 + 3 = 15 bytes.
    if (c.record) fields.description = record;
    const auto message = frame_message(fields);
    // Asserted because the reads below index into the message by this size.
    ASSERT_EQ(message.size(), kFrameHeaderBytes + c.described + data.size());
    EXPECT_EQ(message[10], static_cast<std::uint8_t>(c.described >> 8));
    EXPECT_EQ(message[11], static_cast<std::uint8_t>(c.described & 0xFF));
    EXPECT_TRUE(std::equal(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(c.described),
                           message.begin() + kFrameHeaderBytes));
    EXPECT_TRUE(std::equal(data.begin(), data.end(),
                           message.begin() + static_cast<std::ptrdiff_t>(kFrameHeaderBytes + c.described)));
  }
}

TEST(FrameMessage, AFrameWithoutDataIsTheHeaderAlone) {
  const auto message = frame_message({.user = 1, .timestamp = 0, .key = true, .stream = Stream::Camera});
  EXPECT_EQ(message.size(), kFrameHeaderBytes);
}

}  // namespace
}  // namespace dovrin::desktop::video

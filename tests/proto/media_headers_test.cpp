/*
 * Pins the byte layout of the 12-byte datagram header and of the 8-byte video header that opens a
 * video payload, together with which fault is reported when input breaks the rules. Header structs
 * are written into buffers owned by the caller and compared byte for byte; raw bytes are then
 * parsed back into headers and views. The later tests cut a frame body into fragments and put a
 * length-prefixed block of parameter sets in front of a frame. The sizes nest: 1200 - 12 leaves
 * 1188 bytes of payload, and 1188 - 8 leaves 1180 bytes of fragment data.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <numeric>
#include <vector>

#include "proto/video.h"
#include "proto/voice.h"

namespace dovrin::proto {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Counts up from 1 and wraps from 255 to 0, so neighbouring bytes differ and a shifted or
// shortened copy fails the comparison.
Bytes filled(std::size_t n) {
  Bytes b(n);
  std::iota(b.begin(), b.end(), std::uint8_t{1});
  return b;
}

TEST(DatagramHeader, WritesBigEndianFieldsAndLeavesTheRestOfTheBuffer) {
  voice::Header h{.id = 1, .ts = 3, .seq = 258, .kind = voice::PacketKind::CameraVideo};
  Bytes out(20, 0xEE);
  const Bytes payload{0xAA, 0xBB};
  auto n = h.write(payload, out);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 14u);
  // On the wire seq comes before ts, although the struct declares ts first. seq 258 is 1 * 256 +
  // 2, hence the bytes 1, 2. The six 0xEE bytes after the 14 written ones must survive.
  EXPECT_EQ(out, (Bytes{1, 3, 0, 0, 0, 1, 1, 2, 0, 0, 0, 3, 0xAA, 0xBB, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));

  voice::Header keep_alive{.id = 0xDEADBEEF, .ts = 0, .seq = 0, .kind = voice::PacketKind::KeepAlive};
  Bytes ka(12);
  ASSERT_EQ(keep_alive.write({}, ka).value(), 12u);
  EXPECT_EQ(ka, (Bytes{1, 1, 0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0, 0, 0, 0}));
}

TEST(DatagramHeader, WriterRefusesOversizedPayloadThenSmallBufferAndWritesNothing) {
  voice::Header h{.id = 7, .ts = 0, .seq = 0, .kind = voice::PacketKind::Audio};
  Bytes big(2000, 0);
  auto full = filled(1188);
  ASSERT_EQ(h.write(full, big).value(), 1200u);

  Bytes untouched(2000, 0x55);
  // The buffer has room for all 1201 bytes, so only the payload limit can refuse this. The 0x55
  // fill then shows that the check ran before the first byte was written.
  auto err = h.write(filled(1189), untouched);
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().text(), "payload too large: 1189 bytes (max 1188)");
  EXPECT_EQ(untouched, Bytes(2000, 0x55));

  Bytes small(99, 0x55);
  err = h.write(filled(88), small);
  ASSERT_FALSE(err);
  // 88 + 12 = 100 bytes are needed and 99 offered; the error carries both numbers.
  EXPECT_EQ(err.error(), (voice::EncodeError{voice::EncodeError::BufferTooSmall, 100, 99}));
  EXPECT_EQ(err.error().text(), "output buffer too small: need 100, have 99");
  EXPECT_EQ(small, Bytes(99, 0x55));
  Bytes exact(100);
  EXPECT_EQ(h.write(filled(88), exact).value(), 100u);
}

TEST(DatagramHeader, ParseChecksInOrder) {
  struct Case {
    Bytes datagram;
    std::string error;
  };
  // Id, seq and ts are fixed, so a row differs only in version, kind and payload length.
  auto header = [](std::uint8_t version, std::uint8_t kind, std::size_t payload) {
    // Made at its full size first: growing a 12-byte vector here draws a false out-of-bounds warning
    // from GCC 12 at -O3.
    Bytes b(12 + payload, 0x42);
    const std::uint8_t head[] = {version, kind, 0, 0, 0, 9, 0, 1, 0, 0, 0, 2};
    std::copy(std::begin(head), std::end(head), b.begin());
    return b;
  };
  // Some rows break two rules to fix which one is reported. Five bytes with version 9 are "too
  // short", so length goes before version; version 2 with kind 7 is a version error, so version
  // goes before kind.
  const Case cases[] = {
      {Bytes{}, "packet too short: 0 bytes"},
      {Bytes(11, 1), "packet too short: 11 bytes"},
      {Bytes{9, 0, 0, 0, 0}, "packet too short: 5 bytes"},
      {header(1, 0, 1189), "packet too long: 1201 bytes"},
      {header(2, 7, 0), "unsupported version 2"},
      {header(1, 4, 3), "unknown packet kind 4"},
      {header(1, 255, 3), "unknown packet kind 255"},
      {header(1, 0, 0), "voice packet without payload"},
      {header(1, 2, 0), "video packet without payload"},
      {header(1, 3, 0), "video packet without payload"},
  };
  for (const auto& c : cases) {
    auto r = voice::parse(c.datagram);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().text(), c.error);
  }
}

TEST(DatagramHeader, ParseReturnsAViewOfThePayload) {
  voice::Header h{.id = 0x01020304, .ts = 960 * 5, .seq = 5, .kind = voice::PacketKind::Audio};
  Bytes buf(1200);
  auto payload = filled(1188);
  ASSERT_TRUE(h.write(payload, buf));
  auto d = voice::parse(buf);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->header, h);
  // The payload points into buf instead of being a copy, so a parsed datagram is valid only while
  // its buffer lives and stays unchanged.
  EXPECT_EQ(d->payload.data(), buf.data() + 12);
  EXPECT_EQ(Bytes(d->payload.begin(), d->payload.end()), payload);

  // A keep-alive ignores whatever follows its header.
  Bytes ka{1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 7, 7, 7};
  auto k = voice::parse(ka);
  ASSERT_TRUE(k);
  EXPECT_EQ(k->header.kind, voice::PacketKind::KeepAlive);
  EXPECT_TRUE(k->payload.empty());
}

TEST(VideoHeader, WriterChecksInOrder) {
  Bytes out(1188, 0x55);
  auto data = filled(1180);
  // 1180 + 8 fills the 1188 bytes exactly. The outer parentheses keep the commas inside the braces
  // from splitting the macro's arguments.
  EXPECT_EQ((video::VideoHeader{.frame = 1, .frag = 0, .frags = 1, .flags = 0}.write(data, out).value()), 1188u);
  using E = video::VideoHeaderError;
  struct Case {
    video::VideoHeader h;
    std::size_t data_len;
    std::size_t out_len;
    E error;
  };
  // The row with fragment 5 of 5, flags 200, 2000 bytes of data and a one-byte buffer breaks all
  // the rules and must report the fragment. Fragments count from 0, so 3 of 3 is already out of
  // range. BufferTooSmall carries the 17 bytes offered, where 10 + 8 = 18 are needed.
  const Case cases[] = {
      {{0, 0, 1, 0}, 1181, 2000, E{E::DataTooLarge, 1181}},  {{0, 3, 3, 0}, 10, 100, E{E::BadFragment, 0, 3, 3}},
      {{0, 0, 0, 0}, 10, 100, E{E::BadFragment, 0, 0, 0}},   {{0, 5, 5, 200}, 2000, 1, E{E::BadFragment, 0, 5, 5}},
      {{0, 0, 1, 16}, 10, 100, E{E::BadFlags, 0, 0, 0, 16}}, {{0, 0, 1, 15}, 10, 17, E{E::BufferTooSmall, 17}},
  };
  for (const auto& c : cases) {
    Bytes o(c.out_len, 0x55);
    auto r = c.h.write(filled(c.data_len), o);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(o, Bytes(c.out_len, 0x55)) << "nothing is written on refusal";
  }
  Bytes exact(18);
  EXPECT_EQ((video::VideoHeader{0, 0, 1, 15}.write(filled(10), exact).value()), 18u);
  Bytes b(9);
  ASSERT_TRUE((video::VideoHeader{258, 1, 3, 10}.write(Bytes{0x77}, b)));
  EXPECT_EQ(b, (Bytes{1, 2, 0, 1, 0, 3, 0x0A, 0, 0x77}));
}

// The datagram refers to the bytes of the argument. A temporary passed here dies at the end of the
// full expression, so a result that is kept needs a named payload, like ok below.
voice::Datagram video_datagram(const Bytes& payload, voice::PacketKind kind = voice::PacketKind::ScreenVideo) {
  return voice::Datagram{voice::Header{.id = 42, .ts = 0, .seq = 0, .kind = kind}, payload};
}

TEST(VideoHeader, ReaderDropsMalformedFragments) {
  struct Case {
    Bytes payload;
    std::string error;
  };
  const Case cases[] = {
      {Bytes{0, 1, 0, 0, 0, 1, 0, 0}, "video fragment without data"},
      {Bytes{0, 1, 0, 0, 0, 1, 0, 1, 9}, "reserved byte 1 is not 0"},
      {Bytes{0, 1, 0, 1, 0, 1, 0, 0, 9}, "fragment 1 of 1"},
      {Bytes{0, 1, 0, 0, 0, 0, 0, 0, 9}, "fragment 0 of 0"},
      {Bytes{0, 1, 0, 0, 0, 1, 16, 0, 9}, "bad video flags 16"},
  };
  for (const auto& c : cases) {
    auto r = video::parse_fragment(video_datagram(c.payload));
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().text(), c.error);
  }
  // The one-byte payload is too short as well, but the kind is looked at first.
  EXPECT_EQ(video::parse_fragment(video_datagram(Bytes{1}, voice::PacketKind::Audio)).error().text(),
            "not a video datagram (kind 0)");

  const Bytes ok{1, 2, 0, 1, 0, 3, 9, 0, 0x99};
  auto f = video::parse_fragment(video_datagram(ok, voice::PacketKind::CameraVideo));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->sender, 42u);
  EXPECT_EQ(f->stream, control::Stream::Camera);
  EXPECT_EQ(f->header, (video::VideoHeader{258, 1, 3, 9}));
  ASSERT_EQ(f->data.size(), 1u);
  EXPECT_EQ(f->data[0], 0x99);
}

TEST(VideoHeader, FrameSplitterCutsAt1180Bytes) {
  // The lengths sit on both sides of a cut: 1180 bytes make one part, 1181 make two, 2360 still
  // two and 2361 three.
  for (std::size_t len : {1u, 1180u, 1181u, 2360u, 2361u, 100000u}) {
    const Bytes body = filled(len);
    const auto parts = video::split_frame(body);
    // Division rounded up: (1181 + 1179) / 1180 = 2.
    ASSERT_EQ(parts.size(), (len + 1179) / 1180) << len;
    Bytes joined;
    for (std::size_t k = 0; k < parts.size(); ++k) {
      EXPECT_EQ(parts[k].size(), k + 1 < parts.size() ? 1180u : len - k * 1180) << len;
      joined.insert(joined.end(), parts[k].begin(), parts[k].end());
    }
    EXPECT_EQ(joined, body);
  }
  EXPECT_TRUE(video::split_frame({}).empty());
  EXPECT_EQ(video::max_fragments_per_frame, 3555u);
  EXPECT_EQ(video::fragment_count(video::max_frame_body), 3555u);
  // The header holds the fragment count in two bytes, so 65535 parts are the most. A frame beyond
  // that gives the same empty list as an empty frame.
  EXPECT_TRUE(video::split_frame(Bytes(65536 * 1180)).empty());
  EXPECT_EQ(video::split_frame(Bytes(65535 * 1180)).size(), 65535u);
}

TEST(VideoHeader, ParameterSetPrefixRoundTrips) {
  const Bytes ps{1, 2, 3}, frame{4, 5};
  auto body = video::body_with_param_sets(ps, frame);
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, (Bytes{0, 3, 1, 2, 3, 4, 5}));
  auto split = video::split_param_sets(*body);
  ASSERT_TRUE(split);
  EXPECT_EQ(Bytes(split->param_sets.begin(), split->param_sets.end()), ps);
  EXPECT_EQ(Bytes(split->frame.begin(), split->frame.end()), frame);
  // The prefix promises 9 bytes and one follows; the next input is too short to hold the two-byte
  // prefix at all. The same two bytes limit the parameter sets to 65535 bytes.
  EXPECT_FALSE(video::split_param_sets(Bytes{0, 9, 1}));
  EXPECT_FALSE(video::split_param_sets(Bytes{0}));
  EXPECT_FALSE(video::body_with_param_sets(Bytes(65536), frame));
}

}  // namespace
}  // namespace dovrin::proto

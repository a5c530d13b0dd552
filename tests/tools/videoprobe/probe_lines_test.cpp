/*
 * Checks the probes that answer one JSON command line with one JSON line, and the line for an avcC
 * record. Each probe keeps its state from one answer to the next, so the lines of a test form a
 * script whose order matters. Times come from the commands, not from a clock, which makes pacing
 * and repair delays exact.
 */
#include "tools/videoprobe/probe_lines.h"

#include <gtest/gtest.h>

namespace dovrin::videoprobe {
namespace {

TEST(VideoProbe, SenderAnswersEachLine) {
  SenderProbe p(1'188'000.0);  // one full datagram per millisecond
  EXPECT_EQ(p.answer(R"({"op":"push","t_us":0,"bytes":2000,"sets":4,"key":true,"ltr":true,"ts":90})"),
            R"({"frame":0,"dropped":false})");
  EXPECT_EQ(p.answer(R"({"op":"push","t_us":0,"bytes":0})"), R"({"error":"empty frame"})");
  // One byte over 4 MiB. Neither refused push takes a frame number, as the single frame in the
  // stats shows.
  EXPECT_EQ(p.answer(R"({"op":"push","t_us":0,"bytes":4194305})"), R"({"error":"frame too large: 4194305 bytes"})");
  EXPECT_EQ(p.answer(R"({"op":"poll","t_us":0})"), R"({"len":1188,"ts":90,"seq":0,"header":"0000000000020300"})");
  // At 1188 bytes per millisecond the next datagram is due at 1000 microseconds, so half way there
  // nothing is sent.
  EXPECT_EQ(p.answer(R"({"op":"poll","t_us":500})"), "{}");  // paced
  // The frame has two fragments: 0 can be sent again, while 5 does not exist and counts as
  // refused.
  EXPECT_EQ(p.answer(R"({"op":"resend","frame":0,"frags":[0,5]})"), "{}");
  // The resend goes out before the second fragment's first send. It takes a new sequence number
  // and keeps the frame's timestamp.
  EXPECT_EQ(p.answer(R"({"op":"poll","t_us":1000})"), R"({"len":1188,"ts":90,"seq":1,"header":"0000000000020700"})");
  EXPECT_EQ(p.answer(R"({"op":"stats"})"),
            R"({"frames":1,"fragments_sent":1,"fragments_resent":1,"frames_dropped":0,"resends_refused":1})");
  EXPECT_EQ(p.answer("nonsense"), R"({"error":"expected ident at line 1 column 2"})");
  EXPECT_EQ(p.answer(R"({"op":"jump"})"), R"({"error":"unknown op `jump`"})");
  EXPECT_EQ(p.answer(R"({"op":"poll"})"), R"({"error":"missing field `t_us`"})");
}

TEST(VideoProbe, ReassemblerReadsDatagramsAndReportsRepairs) {
  ReassemblerProbe p;
  // Screen datagram from user 5, ts 7: frame 0, fragment 0 of 1, key, 3 bytes.
  EXPECT_EQ(p.answer(R"({"op":"datagram","hex":"0102000000050000000000070000000000010100aabbcc"})"),
            R"({"packet":{"sender":5,"ts":7,"stream":"Screen","frame":0,"frag":0,"frags":1,"flags":1,"len":3}})");
  EXPECT_EQ(p.answer(R"({"op":"datagram","hex":"010000000005000000000007aa"})"), R"({"not_video":true})");
  // One byte short of the headers that the first datagram has before its payload.
  EXPECT_EQ(p.answer(R"({"op":"datagram","hex":"01020000000500000000000700000000000101"})"), R"({"malformed":true})");
  EXPECT_EQ(
      p.answer(R"({"op":"poll","t_us":0,"interval_ms":150})"),
      R"({"frames":[{"frame":0,"ts":7,"key":true,"bytes":3,"fnv":"6d0b621a720d0e5a"}],"nacks":[],"ack":null,"keyframe":false,"ltr_refresh":false})");
  // The last of three fragments arrives alone, so 0 and 1 are known to be missing.
  EXPECT_EQ(p.answer(R"({"op":"push","t_us":1000,"frame":1,"frag":2,"frags":3,"bytes":10})"), "{}");
  // The poll comes 25 ms after that fragment and asks for both missing ones in a single entry.
  const auto polled = p.answer(R"({"op":"poll","t_us":26000,"interval_ms":150})");
  EXPECT_NE(polled.find(R"("nacks":[[1,[0,1]]])"), std::string::npos) << polled;
  EXPECT_NE(polled.find(R"("ack":0)"), std::string::npos) << polled;
  // The count is of fragments asked for, not of requests.
  EXPECT_NE(p.answer(R"({"op":"stats"})").find(R"("nacked":2)"), std::string::npos);
}

TEST(VideoProbe, LtrAndAvcc) {
  LtrProbe p;
  EXPECT_EQ(p.answer(R"({"op":"encoder_key","ts":90})"), "{}");
  EXPECT_EQ(p.answer(R"({"op":"accepted","frame":0,"ts":90,"key":true,"token":4})"), "{}");
  // The reference has been sent but not acknowledged, so no frame may be built on it yet. After
  // the acknowledgement the same request succeeds.
  EXPECT_EQ(p.answer(R"({"op":"request_refresh"})"), R"({"refresh":false})");
  EXPECT_EQ(p.answer(R"({"op":"acked","frame":0})"), R"({"tokens":[4]})");
  EXPECT_EQ(p.answer(R"({"op":"request_refresh"})"), R"({"refresh":true})");
  EXPECT_EQ(p.answer(R"({"op":"take"})"), R"({"tokens":[4],"refresh":true})");
  // Both inputs appear in the record behind their lengths, 0004 for the first and 0002 for the
  // second.
  EXPECT_EQ(avcc_line("6742c01e", "68ce"),
            "0142c01effe100046742c01e010002"
            "68ce");
  // Readable hex with unfit content is refused with a line, while text that is not hex gives no
  // line at all.
  EXPECT_EQ(avcc_line("6742c0", "68ce"), "ERR refused");
  EXPECT_EQ(avcc_line("zz", "68ce"), std::nullopt);
}

}  // namespace
}  // namespace dovrin::videoprobe

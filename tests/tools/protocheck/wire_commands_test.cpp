/*
 * Checks protocheck's wire commands in process: control messages as JSON lines in both directions,
 * and datagrams as hexadecimal text. Results and decoding errors both go to the output stream and
 * are compared whole. Exit code 1 means that some content was refused, and 2 that an argument
 * could not be used at all, in which case nothing is written to the output.
 */
#include "tools/protocheck/wire_commands.h"

#include <gtest/gtest.h>

#include <sstream>

namespace dovrin::tools::protocheck {
namespace {

TEST(Protocheck, DecodeAnswersEveryLine) {
  // The blank third line still gets an answer, so answers stay in step with input lines, and the
  // last message is read although no newline ends it.
  std::istringstream in("{\"type\":\"Pong\",\"nonce\":5}\n[\"Pong\"]\n\n{\"type\":\"UserLeft\",\"user_id\":1}");
  std::ostringstream out;
  EXPECT_EQ(run_decode(in, out), 1);
  EXPECT_EQ(out.str(),
            "OK Pong { nonce: 5 }\n"
            "ERR invalid control message: invalid length 0, expected struct variant ServerMsg::Pong with 1 element\n"
            "ERR invalid control message: EOF while parsing a value at line 1 column 0\n"
            "OK UserLeft { user_id: 1 }\n");
}

TEST(Protocheck, EncodeWritesTheClientsLine) {
  // Input may have its members in any order or come as an array; the output puts the type first
  // and drops the empty file list.
  std::istringstream in(
      "{\"text\":\"hi\",\"type\":\"ChatSend\",\"files\":[]}\n[\"KeyframeRequest\",5,\"Camera\"]\n{\"type\":\"Ping\"}"
      "\n");
  std::ostringstream out;
  EXPECT_EQ(run_encode(in, out), 1);
  EXPECT_EQ(out.str(),
            "{\"type\":\"ChatSend\",\"text\":\"hi\"}\n"
            "{\"type\":\"KeyframeRequest\",\"user_id\":5,\"stream\":\"Camera\"}\n"
            "ERR invalid control message: missing field `nonce`\n");
}

TEST(Protocheck, DatagramsAndFragments) {
  struct Case {
    // A pointer to the command lets datagram and fragment cases share one table and one loop.
    int (*run)(std::string_view, std::ostream&, std::ostream&);
    std::string hex;
    int code;
    std::string out;
  };
  // Numbers are big-endian. In the first case 00 is the kind, 00000001 the id, 0002 the sequence
  // and 00000003 the time, and aabb is left as payload; in the fragment, 0102 gives frame 258.
  // Spaces and colons may separate the digits, but the last case has an odd number of them.
  const Case cases[] = {
      {run_datagram, "010000000001000200000003aabb", 0,
       "OK Header { id: 1, ts: 3, seq: 2, kind: Audio } payload aabb\n"},
      {run_datagram, "0100000000010002000000", 1, "ERR packet too short: 11 bytes\n"},
      {run_datagram, "01 04 00000001 0002 00000003 aa", 1, "ERR unknown packet kind 4\n"},
      {run_fragment, "01030000002a000000000000:0102000100030900:99", 0,
       "OK Fragment { sender: 42, stream: Camera, frame: 258, frag: 1, frags: 3, flags: 9 } data 99\n"},
      {run_fragment, "0102000000010000000000000001000000010000", 1, "ERR video fragment without data\n"},
      {run_fragment, "01020000000100000000000000010000000110009", 2, ""},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(c.run(c.hex, out, err), c.code) << c.hex;
    EXPECT_EQ(out.str(), c.out) << c.hex;
  }
}

TEST(Protocheck, WriteDatagram) {
  const auto run = [](std::vector<std::string_view> args, int code) {
    std::ostringstream out, err;
    EXPECT_EQ(run_write_datagram(args, out, err), code);
    return out.str();
  };
  // This is the first datagram decoded above, built from its parts, so the two directions are held
  // to the same bytes.
  EXPECT_EQ(run({"Audio", "1", "2", "3", "aabb"}, 0), "010000000001000200000003aabb\n");
  // The kind may be given as a number, the id is the largest that fits 32 bits, and without a
  // payload only the 12 header bytes come out.
  EXPECT_EQ(run({"1", "4294967295", "0", "0"}, 0), "0101ffffffff000000000000\n");
  // 65536 is one more than the 16-bit sequence can hold.
  EXPECT_EQ(run({"CameraVideo", "1", "65536", "0"}, 2), "");
  EXPECT_EQ(run({"Video", "1", "2", "3"}, 2), "");
  // 2378 digits make 1189 bytes, one over the limit. The temporary string lives until the whole
  // statement ends, so the view stays valid during the call.
  EXPECT_EQ(run({"Audio", "1", "2", "3", std::string_view(std::string(2378, 'a'))}, 1),
            "ERR payload too large: 1189 bytes (max 1188)\n");
}

}  // namespace
}  // namespace dovrin::tools::protocheck

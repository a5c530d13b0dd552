/*
 * Defines the records the video probes exchange as JSON and, after them, the tables that tie JSON
 * member names to struct fields. Reading and writing a record goes through its table, so a new
 * field also needs an entry there to appear in a line. The tables specialize a template of
 * dovrin::proto, which is why they stand in that namespace, below the structs whose fields they
 * point to.
 */
#pragma once
// The lines videoprobe reads and writes, and their member tables.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "proto/members.h"

namespace dovrin::videoprobe {

// Read first from each line to choose the op. The object also holds the op's other members, and
// the op records in turn do not list "op", so both reads depend on unlisted members being let
// through.
struct OpLine {
  std::string op;
};

// Sender.
struct SenderPush {
  std::uint64_t t_us = 0;
  std::uint64_t bytes = 0;            // access unit length
  // 0 and absent differ: 0 gives the sender an empty parameter set, absent gives it none.
  std::optional<std::uint64_t> sets;  // parameter-set length, when the frame carries them
  bool key = false;
  bool ltr = false;
  std::uint32_t ts = 0;
};
struct SenderPoll {
  std::uint64_t t_us = 0;
};
// Carries the same two things as a NackLine, so a repair request from the reassembler probe can be
// turned into a resend; here they are named members, there an array.
struct SenderResend {
  std::uint16_t frame = 0;
  std::vector<std::uint16_t> frags;
};
// Answers a push the sender took, even one with dropped set; a push that returned an error is
// answered by an ErrorLine.
struct Pushed {
  std::uint16_t frame = 0;
  bool dropped = false;
};
struct Polled {
  std::uint64_t len = 0;
  std::uint32_t ts = 0;
  std::uint16_t seq = 0;
  // Written as 16 digits; of the payload's other bytes nothing is shown.
  std::string header;  // the 8 header bytes in hex
};
// Filled by position in SenderProbe::answer. The counters share one type, so reordering them here
// without changing that call would compile and mislabel the values.
struct SenderStatsLine {
  std::uint64_t frames = 0, fragments_sent = 0, fragments_resent = 0, frames_dropped = 0, resends_refused = 0;
};

// Reassembler.
struct ReassemblerPush {
  std::uint64_t t_us = 0;
  // frag counts from 0: fragment 0 holds the body from byte 0, fragment 2 from byte 2360.
  std::uint16_t frame = 0, frag = 0, frags = 0;
  std::uint8_t flags = 0;
  std::uint32_t ts = 0;
  // More than 1180 is answered with an error, before any bytes are made.
  std::uint64_t bytes = 0;  // fragment length; its bytes are those of the body at frag × 1180
};
struct ReassemblerDatagram {
  // May be left out and is then 0, unlike the t_us of the other records, so hex alone is enough to
  // try a datagram.
  std::uint64_t t_us = 0;
  // Upper and lower case digits are both taken; an odd count is an error.
  std::string hex;  // a whole media datagram
};
struct ReassemblerPoll {
  std::uint64_t t_us = 0;
  // Milliseconds, while t_us beside it is in microseconds.
  std::uint32_t interval_ms = 150;
};
// Describes a datagram that parsed as a video packet; len is the size of its fragment data,
// without headers. The stream is "Screen" or "Camera".
struct PacketLine {
  std::uint32_t sender = 0, ts = 0;
  std::string stream;
  std::uint16_t frame = 0, frag = 0, frags = 0;
  std::uint8_t flags = 0;
  std::uint64_t len = 0;
};
// bytes and fnv cover the access unit alone. Parameter sets are not hashed; only their length is
// shown, in sets, when the frame has them.
struct FrameLine {
  std::uint16_t frame = 0;
  std::uint32_t ts = 0;
  bool key = false;
  std::uint64_t bytes = 0;
  std::optional<std::uint64_t> sets;
  std::string fnv;  // FNV-1a 64 of the access unit, 16 hex digits
};
// Frame 7 lacking fragments 0 and 2 is written as [7,[0,2]].
struct NackLine {  // written as [frame, [frags]]
  std::uint16_t frame = 0;
  std::vector<std::uint16_t> frags;
};
// Also filled by position, in ReassemblerProbe::answer, from eleven counters of one type, so the
// order here and there must match.
struct ReassemblyStatsLine {
  std::uint64_t packets = 0, duplicates = 0, rejected = 0, late = 0, nacked = 0, repaired = 0, delivered = 0,
                discarded = 0, requests = 0, ltr_requests = 0, ltr_recoveries = 0;
};

// Long-term references.
struct LtrLine {
  // No member is required, since each op uses only some; one that is left out reads as 0 or false
  // and causes no error.
  std::uint16_t frame = 0;
  std::uint32_t ts = 0;
  bool key = false;
  bool ltr = false;
  // Absent means the frame has no token, which is not the same as token 0.
  std::optional<std::uint64_t> token;
};
// Serves both acked and take. An empty refresh leaves the member out, as for acked; take sets it,
// so false is written too.
struct TokensLine {
  std::vector<std::uint64_t> tokens;
  std::optional<bool> refresh;
};
struct RefreshLine {
  bool refresh = false;
};

// The answer for a line that could not be carried out. The "malformed" and "not_video" answers are
// results of a datagram line and do not use it.
struct ErrorLine {
  std::string error;
};

}  // namespace dovrin::videoprobe

namespace dovrin::proto {

// T must be the bare struct name, as it is both qualified with videoprobe:: and turned into text.
// The entries are variadic because they are separated by commas, and the caller adds the closing
// semicolon.
#define VP_TABLE(T, ...)                                        \
  template <>                                                   \
  struct members::Table<videoprobe::T> {                        \
    static constexpr std::string_view name = #T;                \
    static constexpr std::string_view expecting = "struct " #T; \
    static constexpr auto fields = std::tuple{__VA_ARGS__};     \
  }

using namespace videoprobe;
VP_TABLE(OpLine, members::required("op", &OpLine::op));
// The three kinds of entry: a required member must be in the line, an optional one may be missing
// and leaves its field empty, a defaulted one may be missing and leaves its default.
VP_TABLE(SenderPush, members::required("t_us", &SenderPush::t_us), members::required("bytes", &SenderPush::bytes),
         members::optional("sets", &SenderPush::sets), members::defaulted("key", &SenderPush::key),
         members::defaulted("ltr", &SenderPush::ltr), members::defaulted("ts", &SenderPush::ts));
VP_TABLE(SenderPoll, members::required("t_us", &SenderPoll::t_us));
VP_TABLE(SenderResend, members::required("frame", &SenderResend::frame),
         members::required("frags", &SenderResend::frags));
VP_TABLE(Pushed, members::required("frame", &Pushed::frame), members::required("dropped", &Pushed::dropped));
VP_TABLE(Polled, members::required("len", &Polled::len), members::required("ts", &Polled::ts),
         members::required("seq", &Polled::seq), members::required("header", &Polled::header));
VP_TABLE(SenderStatsLine, members::required("frames", &SenderStatsLine::frames),
         members::required("fragments_sent", &SenderStatsLine::fragments_sent),
         members::required("fragments_resent", &SenderStatsLine::fragments_resent),
         members::required("frames_dropped", &SenderStatsLine::frames_dropped),
         members::required("resends_refused", &SenderStatsLine::resends_refused));
VP_TABLE(ReassemblerPush, members::required("t_us", &ReassemblerPush::t_us),
         members::required("frame", &ReassemblerPush::frame), members::required("frag", &ReassemblerPush::frag),
         members::required("frags", &ReassemblerPush::frags), members::defaulted("flags", &ReassemblerPush::flags),
         members::defaulted("ts", &ReassemblerPush::ts), members::required("bytes", &ReassemblerPush::bytes));
VP_TABLE(ReassemblerDatagram, members::defaulted("t_us", &ReassemblerDatagram::t_us),
         members::required("hex", &ReassemblerDatagram::hex));
VP_TABLE(ReassemblerPoll, members::required("t_us", &ReassemblerPoll::t_us),
         members::required("interval_ms", &ReassemblerPoll::interval_ms));
VP_TABLE(PacketLine, members::required("sender", &PacketLine::sender), members::required("ts", &PacketLine::ts),
         members::required("stream", &PacketLine::stream), members::required("frame", &PacketLine::frame),
         members::required("frag", &PacketLine::frag), members::required("frags", &PacketLine::frags),
         members::required("flags", &PacketLine::flags), members::required("len", &PacketLine::len));
VP_TABLE(FrameLine, members::required("frame", &FrameLine::frame), members::required("ts", &FrameLine::ts),
         members::required("key", &FrameLine::key), members::required("bytes", &FrameLine::bytes),
         members::optional("sets", &FrameLine::sets), members::required("fnv", &FrameLine::fnv));
// The array form writes no names, so the order of these entries, frame and then frags, is part of
// the format.
VP_TABLE(NackLine, members::required("frame", &NackLine::frame), members::required("frags", &NackLine::frags));
VP_TABLE(ReassemblyStatsLine, members::required("packets", &ReassemblyStatsLine::packets),
         members::required("duplicates", &ReassemblyStatsLine::duplicates),
         members::required("rejected", &ReassemblyStatsLine::rejected),
         members::required("late", &ReassemblyStatsLine::late),
         members::required("nacked", &ReassemblyStatsLine::nacked),
         members::required("repaired", &ReassemblyStatsLine::repaired),
         members::required("delivered", &ReassemblyStatsLine::delivered),
         members::required("discarded", &ReassemblyStatsLine::discarded),
         members::required("requests", &ReassemblyStatsLine::requests),
         members::required("ltr_requests", &ReassemblyStatsLine::ltr_requests),
         members::required("ltr_recoveries", &ReassemblyStatsLine::ltr_recoveries));
// Nothing is required here, so a bare {"op":"take"} is a complete line.
VP_TABLE(LtrLine, members::defaulted("frame", &LtrLine::frame), members::defaulted("ts", &LtrLine::ts),
         members::defaulted("key", &LtrLine::key), members::defaulted("ltr", &LtrLine::ltr),
         members::optional("token", &LtrLine::token));
VP_TABLE(TokensLine, members::required("tokens", &TokensLine::tokens),
         members::optional("refresh", &TokensLine::refresh));
VP_TABLE(RefreshLine, members::required("refresh", &RefreshLine::refresh));
VP_TABLE(ErrorLine, members::required("error", &ErrorLine::error));

#undef VP_TABLE

}  // namespace dovrin::proto

/*
 * Turns JSON lines into calls on the video sender, the reassembler and the long-term-reference
 * state, and their results back into JSON. An answer method parses the line, chooses a branch by
 * its op, reads the op's record from the same object, makes the call and formats what came back.
 * Clock values come from the line's t_us and frame bodies from a fixed byte pattern, so a push
 * names only sizes. The driven objects live in the probes, so a line acts on the state that
 * earlier lines left, while a line that cannot be read is answered with an error before any of
 * them is called.
 */
#include "tools/videoprobe/probe_lines.h"

#include <fmt/format.h>

#include "client/video/encode/avcc.h"
#include "client/video/reassemble/video_packet.h"
#include "proto/json.h"
#include "proto/video.h"
#include "proto/voice.h"
#include "runtime/try.h"
#include "tools/videoprobe/line_of.h"
#include "tools/videoprobe/probe_tables.h"

namespace dovrin::videoprobe {

namespace {

namespace members = proto::members;
namespace json = proto::json;

// Lines larger than this are refused before any allocation follows from them.
constexpr std::uint64_t kMaxBytes = 8 * 1024 * 1024;

std::string error_line(std::string why) { return line_of(ErrorLine{std::move(why)}); }

// Fills a T through its member table; a failure comes back as the error's text, ready for
// error_line. The value is taken by mutable reference, so a caller that needs it again must pass a
// copy.
template <typename T>
std::expected<T, std::string> read(json::Value& v) {
  T out{};
  if (auto r = members::read_record(v, out); !r) return std::unexpected(r.error().text());
  return out;
}

// The line's object and its "op".
std::expected<std::pair<json::Value, std::string>, std::string> parse(std::string_view line) {
  auto v = json::parse(line);
  if (!v) return std::unexpected(v.error().text());
  if (!v->is_object()) return std::unexpected(std::string("expected an object"));
  // The op is read from a copy, so the original object stays whole for the second read, which
  // takes the op's own record.
  json::Value copy = *v;
  auto op = TRY(read<OpLine>(copy));
  return std::pair(std::move(*v), std::move(op.op));
}

rt::Instant at(std::uint64_t t_us) { return rt::Instant{} + std::chrono::microseconds(t_us); }

// Byte i is (i + offset) mod 251. With the fragment's place in the body as offset, separately made
// fragments join into the same bytes as one pattern(n): fragment 0 ends at index 1179 with 175,
// and fragment 1, at offset 1180, starts with 176.
std::vector<std::uint8_t> pattern(std::size_t n, std::size_t offset = 0) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i + offset) % 251);
  return v;
}

std::string hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  // The width of two keeps leading zeros, so byte 10 becomes "0a" and the text can be read back in
  // pairs.
  for (const auto b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

// Takes digits of either case and gives nothing for an odd length or any other character. Empty
// text is valid and gives an empty vector, so callers must tell that from nullopt.
std::optional<std::vector<std::uint8_t>> unhex(std::string_view text) {
  if (text.size() % 2) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 2);
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // The first digit is the high half: "4f" gives 4 << 4 | 15 = 79.
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return out;
}

// Writes one named member of an object the caller has already begun; Form::Array makes records
// come out as arrays instead of objects.
template <typename M>
void field(json::Writer& w, std::string_view name, const M& value, members::Form form = members::Form::Object) {
  w.key(name);
  members::write_value(w, value, form);
}

}  // namespace

// The xor must come before the multiplication, as the other order is FNV-1 and gives other hashes.
// The product wraps modulo 2^64, and empty input returns the starting value.
std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const auto b : bytes) {
    h ^= b;
    h *= 0x100000001b3ULL;
  }
  return h;
}

std::string SenderProbe::answer(std::string_view text) {
  auto line = parse(text);
  if (!line) return error_line(line.error());
  auto& [v, op] = *line;
  if (op == "push") {
    const auto push = read<SenderPush>(v);
    if (!push) return error_line(push.error());
    // Each length is checked on its own before pattern allocates it, so one push builds at most 8
    // MiB of frame and 8 MiB of parameter sets.
    if (push->bytes > kMaxBytes || push->sets.value_or(0) > kMaxBytes)
      return error_line("too many bytes for the probe");
    const auto au = pattern(push->bytes);
    const auto sets = pattern(push->sets.value_or(0));
    // Presence is kept apart from length: "sets": 0 passes an empty span, a missing "sets" passes
    // none. The span points into the local vector, which must live until the push returns.
    std::optional<std::span<const std::uint8_t>> ps;
    if (push->sets) ps = std::span<const std::uint8_t>(sets);
    const auto pushed = sender_.push_frame_ltr(au, ps, push->key, push->ltr, push->ts, at(push->t_us));
    if (!pushed) return error_line(pushed.error().message());
    return line_of(Pushed{pushed->frame, pushed->dropped});
  }
  if (op == "poll") {
    const auto poll = read<SenderPoll>(v);
    if (!poll) return error_line(poll.error());
    // One poll line yields at most one payload, written into buffer_, so a driver repeats the line
    // until it gets {}. The header is cut from buffer_ here, before the next poll reuses it.
    const auto d = sender_.poll(at(poll->t_us), buffer_);
    if (!d) return "{}";
    return line_of(Polled{d->len, d->ts, d->seq, hex(std::span(buffer_).first(proto::video::header_len))});
  }
  if (op == "resend") {
    const auto resend = read<SenderResend>(v);
    if (!resend) return error_line(resend.error());
    sender_.resend(resend->frame, resend->frags);
    return "{}";
  }
  if (op == "stats") {
    const auto& s = sender_.stats();
    return line_of(
        SenderStatsLine{s.frames, s.fragments_sent, s.fragments_resent, s.frames_dropped, s.resends_refused});
  }
  return error_line("unknown op `" + op + "`");
}

namespace {

// A reassembler poll's answer: its frames (sizes and a hash of their bytes), repair requests and feedback.
std::string poll_answer(video::reassemble::Polled polled) {
  std::vector<FrameLine> frames;
  for (const auto& f : polled.frames) {
    std::optional<std::uint64_t> sets;
    // Left empty when the frame came without parameter sets, which differs from sets of length 0.
    if (f.parameter_sets) sets = f.parameter_sets->size();
    // The hash is a string of 16 zero-padded digits, since JSON readers that hold numbers as
    // doubles would lose bits above 2^53.
    frames.push_back(FrameLine{f.frame, f.ts, f.key, f.data.size(), sets, fmt::format("{:016x}", fnv1a64(f.data))});
  }
  std::vector<NackLine> nacks;
  // polled was taken by value, so its fragment lists can be moved out.
  for (auto& n : polled.nacks) nacks.push_back(NackLine{n.frame, std::move(n.frags)});
  std::string out;
  json::Writer w(out);
  w.begin_object();
  field(w, "frames", frames);
  field(w, "nacks", nacks, members::Form::Array);
  field(w, "ack", polled.ack);
  field(w, "keyframe", polled.keyframe);
  field(w, "ltr_refresh", polled.ltr_refresh);
  w.end_object();
  return out;
}

}  // namespace

std::string ReassemblerProbe::answer(std::string_view text) {
  auto line = parse(text);
  if (!line) return error_line(line.error());
  auto& [v, op] = *line;
  if (op == "push") {
    const auto push = read<ReassemblerPush>(v);
    if (!push) return error_line(push.error());
    if (push->bytes > proto::video::max_fragment_data) return error_line("a fragment holds at most 1180 bytes");
    // Starts the pattern at the fragment's place in the frame, so a reassembled frame hashes like
    // the whole body. Fragment 2 starts at 2360 and its first byte is 2360 mod 251 = 101.
    const auto data = pattern(push->bytes, std::size_t{push->frag} * proto::video::max_fragment_data);
    reassembler_.push(push->frame, push->frag, push->frags, push->flags, push->ts, data, at(push->t_us));
    return "{}";
  }
  if (op == "datagram") {
    const auto d = read<ReassemblerDatagram>(v);
    if (!d) return error_line(d.error());
    const auto bytes = unhex(d->hex);
    if (!bytes) return error_line("hex expected");
    const auto datagram = proto::voice::parse(*bytes);
    if (!datagram) return R"({"malformed":true})";
    // The result has two layers: an error means a broken video packet, an empty optional means a
    // datagram that is not video. Both must be checked before the double dereference below.
    const auto packet = video::VideoPacket::from_datagram(datagram->header, datagram->payload);
    if (!packet) return R"({"malformed":true})";
    if (!*packet) return R"({"not_video":true})";
    const auto& p = **packet;
    // The packet goes to the reassembler first, but the answer shows only the parsed fields and
    // says nothing of what the push did with them.
    reassembler_.push(p, at(d->t_us));
    std::string out;
    json::Writer w(out);
    w.begin_object();
    field(w, "packet",
          PacketLine{p.sender, p.ts, p.stream == video::Stream::Screen ? "Screen" : "Camera", p.frame, p.frag, p.frags,
                     p.flags, p.data.size()});
    w.end_object();
    return out;
  }
  if (op == "poll") {
    const auto poll = read<ReassemblerPoll>(v);
    if (!poll) return error_line(poll.error());
    return poll_answer(reassembler_.poll(at(poll->t_us), std::chrono::milliseconds(poll->interval_ms)));
  }
  if (op == "stats") {
    const auto& s = reassembler_.stats();
    return line_of(ReassemblyStatsLine{s.packets, s.duplicates, s.rejected, s.late, s.nacked, s.repaired, s.delivered,
                                       s.discarded, s.requests, s.ltr_requests, s.ltr_recoveries});
  }
  return error_line("unknown op `" + op + "`");
}

std::string LtrProbe::answer(std::string_view text) {
  auto line = parse(text);
  if (!line) return error_line(line.error());
  auto& [v, op] = *line;
  // One record serves all ops and is read before the op is looked at, so a member of the wrong
  // type fails even an op that does not use it.
  const auto l = read<LtrLine>(v);
  if (!l) return error_line(l.error());
  // Tokens are signed in the link and unsigned in the lines. The casts keep all 64 bits:
  // 18446744073709551615 is recorded as -1 and would be written as 18446744073709551615 again.
  const auto to_u64 = [](const std::vector<std::int64_t>& tokens) {
    return std::vector<std::uint64_t>(tokens.begin(), tokens.end());
  };
  if (op == "accepted") {
    std::optional<std::int64_t> token;
    if (l->token) token = static_cast<std::int64_t>(*l->token);
    tokens_.record(l->frame, l->ts, l->key, l->ltr, token);
    // Published after record, so the link is given the table with this frame in it; the token list
    // is empty because nothing was acknowledged.
    link_.publish({}, tokens_);
    return "{}";
  }
  if (op == "acked") {
    // acked runs before publish, which needs both the tokens it returns and the table as it leaves
    // it.
    const auto tokens = tokens_.acked(l->frame);
    link_.publish(tokens, tokens_);
    return line_of(TokensLine{to_u64(tokens), std::nullopt});
  }
  if (op == "encoder_key") {
    link_.encoder_key_frame(l->ts);
    return "{}";
  }
  if (op == "request_refresh") return line_of(RefreshLine{link_.request_refresh()});
  if (op == "take") {
    const auto taken = link_.take();
    // refresh is set even when false, so it appears in this answer, while acked leaves it out.
    return line_of(TokensLine{to_u64(taken.tokens), taken.refresh});
  }
  return error_line("unknown op `" + op + "`");
}

std::optional<std::string> avcc_line(std::string_view sps_hex, std::string_view pps_hex) {
  const auto sps = unhex(sps_hex);
  const auto pps = unhex(pps_hex);
  if (!sps || !pps) return std::nullopt;
  const auto record = video::h264::avcc(*sps, *pps);
  // Well-formed hex that avcc turns down gives this text, not nullopt, so a caller can tell bad
  // input from refused parameter sets.
  return record ? hex(*record) : std::string("ERR refused");
}

}  // namespace dovrin::videoprobe

/*
 * Runs text from standard input or the command line through the protocol code and prints what
 * comes back. The line commands share each_line, which feeds a lambda one line at a time and
 * remembers whether one failed. The two commands that read a datagram share with_datagram, which
 * turns the argument into bytes, parses them and passes the datagram on. Refusals by the protocol
 * code go to the output with status 1, unusable arguments to the error stream with status 2.
 */
#include "tools/protocheck/wire_commands.h"

#include <charconv>
#include <istream>
#include <ostream>
#include <string>

#include "proto/control.h"
#include "proto/video.h"
#include "proto/voice.h"

namespace dovrin::tools::protocheck {
namespace {

namespace control = proto::control;
namespace voice = proto::voice;
namespace video = proto::video;

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0xF]);
  }
  return out;
}

// Accepts the text only when from_chars consumes all of it, so "12x" and an empty text give
// nullopt. A value too large for N fails too: 70000 as a std::uint16_t is out of range.
template <typename N>
std::optional<N> parse_number(std::string_view text) {
  N value{};
  auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string render_header(const voice::Header& h) {
  return "Header { id: " + std::to_string(h.id) + ", ts: " + std::to_string(h.ts) + ", seq: " + std::to_string(h.seq) +
         ", kind: " + voice::packet_kind_name(h.kind) + " }";
}

// Reads lines up to each line feed (the last line may lack one) and answers each.
template <typename Fn>
int each_line(std::istream& in, Fn&& answer) {
  int code = 0;
  std::string line;
  while (std::getline(in, line)) {
    // A failure is remembered but does not stop the loop, so later lines still get their answers
    // and a later success cannot clear the code.
    if (!answer(line)) code = 1;
  }
  return code;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> parse_hex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  // The first digit of a pair waits here; -1 means none is waiting. Separators leave it alone, so
  // "4 1" still makes the one byte 0x41.
  int high = -1;
  for (char c : hex) {
    if (c == ' ' || c == ':' || c == '\t') continue;
    int v;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      v = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      v = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  // A digit left waiting means an odd count, which is refused. Empty text gives an empty vector,
  // not nullopt.
  if (high >= 0) return std::nullopt;
  return out;
}

int run_decode(std::istream& in, std::ostream& out) {
  return each_line(in, [&](const std::string& line) {
    auto msg = control::decode_line(line);
    if (!msg) {
      out << "ERR " << msg.error().text() << '\n';
      return false;
    }
    out << "OK " << control::render(*msg) << '\n';
    return true;
  });
}

int run_encode(std::istream& in, std::ostream& out) {
  return each_line(in, [&](const std::string& line) {
    auto msg = control::decode_client_line(line);
    if (!msg) {
      out << "ERR " << msg.error().text() << '\n';
      return false;
    }
    auto encoded = control::encode_line(*msg);
    if (!encoded) {
      out << "ERR " << encoded.error().text() << '\n';
      return false;
    }
    // Written as the encoder returned it, with no OK prefix and no line feed added here.
    out << *encoded;
    return true;
  });
}

namespace {

// Parses HEX as a media datagram and hands it to `fn`; answers the refusals itself.
template <typename Fn>
int with_datagram(std::string_view hex, std::ostream& out, std::ostream& err, Fn&& fn) {
  auto bytes = parse_hex(hex);
  if (!bytes) {
    err << "protocheck: not hexadecimal: " << hex << '\n';
    return 2;
  }
  auto d = voice::parse(*bytes);
  if (!d) {
    out << "ERR " << d.error().text() << '\n';
    return 1;
  }
  // Called while `bytes` is still alive, so a datagram that refers into the buffer stays valid for
  // the whole of `fn`.
  return fn(*d);
}

}  // namespace

int run_datagram(std::string_view hex, std::ostream& out, std::ostream& err) {
  return with_datagram(hex, out, err, [&](const voice::Datagram& d) {
    out << "OK " << render_header(d.header) << " payload " << to_hex(d.payload) << '\n';
    return 0;
  });
}

int run_fragment(std::string_view hex, std::ostream& out, std::ostream& err) {
  return with_datagram(hex, out, err, [&](const voice::Datagram& d) {
    auto f = video::parse_fragment(d);
    if (!f) {
      out << "ERR " << f.error().text() << '\n';
      return 1;
    }
    // The flags are widened to unsigned because a stream prints a byte-sized integer as a
    // character, not as a number.
    out << "OK Fragment { sender: " << f->sender << ", stream: " << control::debug_name(f->stream)
        << ", frame: " << f->header.frame << ", frag: " << f->header.frag << ", frags: " << f->header.frags
        << ", flags: " << unsigned{f->header.flags} << " } data " << to_hex(f->data) << '\n';
    return 0;
  });
}

int run_write_datagram(const std::vector<std::string_view>& args, std::ostream& out, std::ostream& err) {
  if (args.size() < 4 || args.size() > 5) {
    err << "usage: protocheck write-datagram KIND ID SEQ TS [PAYLOAD-HEX]\n";
    return 2;
  }
  std::optional<voice::PacketKind> kind;
  // Each kind matches by its name or its plain decimal number, so "2" is accepted but "02" is not.
  for (std::uint8_t k = 0; k < 4; ++k) {
    const auto pk = static_cast<voice::PacketKind>(k);
    if (args[0] == voice::packet_kind_name(pk) || args[0] == std::to_string(k)) kind = pk;
  }
  const auto id = parse_number<std::uint32_t>(args[1]);
  const auto seq = parse_number<std::uint16_t>(args[2]);
  const auto ts = parse_number<std::uint32_t>(args[3]);
  // A missing payload becomes empty text, which parse_hex reads as zero bytes, so the check below
  // passes and a bare header is written.
  const auto payload = parse_hex(args.size() == 5 ? args[4] : std::string_view{});
  if (!kind || !id || !seq || !ts || !payload) {
    err << "protocheck: write-datagram: KIND is Audio, KeepAlive, ScreenVideo, CameraVideo or 0-3; ID and TS are "
           "u32, SEQ u16, PAYLOAD hexadecimal\n";
    return 2;
  }
  std::vector<std::uint8_t> buf(voice::max_datagram);
  auto n = voice::Header{*id, *ts, *seq, *kind}.write(*payload, buf);
  if (!n) {
    out << "ERR " << n.error().text() << '\n';
    return 1;
  }
  // The buffer has room for the largest datagram; only the first *n bytes were filled, so the rest
  // must not be printed.
  out << to_hex(std::span(buf).first(*n)) << '\n';
  return 0;
}

}  // namespace dovrin::tools::protocheck

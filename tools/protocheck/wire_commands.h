#pragma once
// protocheck's control-line and media-header commands.
//
//   decode                  each line of standard input as a received control line (a ServerMsg):
//                           OK <debug rendering> or ERR <error text>.
//   encode                  each line of standard input as a JSON object (or array) describing a
//                           ClientMsg in the wire's own form: the line the client's writer produces
//                           for it, or ERR <error text>.
//   datagram HEX            a whole media datagram: OK <header> payload <hex>, or ERR <error text>.
//   fragment HEX            a whole media datagram carrying a video fragment: OK <fragment> data
//                           <hex>, or ERR <error text> (the datagram's or the fragment's).
//   write-datagram KIND ID SEQ TS [PAYLOAD-HEX]
//                           the datagram's bytes in hexadecimal, or ERR <error text>. KIND is a name
//                           (Audio, KeepAlive, ScreenVideo, CameraVideo) or its number 0 to 3.
//
// Exit codes: 0 when every answer is OK, 1 when one was ERR, 2 for a usage error.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string_view>
#include <vector>

namespace dovrin::tools::protocheck {

// The bytes written in hexadecimal (blanks and colons between them are ignored), or nullopt.
std::optional<std::vector<std::uint8_t>> parse_hex(std::string_view hex);

int run_decode(std::istream& in, std::ostream& out);
int run_encode(std::istream& in, std::ostream& out);
int run_datagram(std::string_view hex, std::ostream& out, std::ostream& err);
int run_fragment(std::string_view hex, std::ostream& out, std::ostream& err);
int run_write_datagram(const std::vector<std::string_view>& args, std::ostream& out, std::ostream& err);

}  // namespace dovrin::tools::protocheck

#pragma once
// protocheck's text, file-name, picture and transfer-reply commands.
//
//   text RULE   each line, after its escapes (\n \r \t \\ \u{hex}), through one text rule:
//               chat, topic, server-name, search, snippet, reaction or photo-hash. Prints
//               OK "cleaned text", NONE, ERR Empty, ERR TooLong(n), YES or NO; a line with a bad
//               escape prints BAD and the reason.
//   filename    each line, taken literally, through the file-name cleaning: OK "name" or NONE.
//   sniff HEX   the picture type of the bytes written in hexadecimal, or NONE.
//   reply       each line as a transfer reply: OK rendering or ERR error text.
//
// Lines are read up to each line feed, which is dropped; the cleaned texts print in the quoted,
// escaped form of debug renderings so that every answer stays on one line.

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <string>
#include <string_view>

namespace dovrin::tools::protocheck {

// `line` with its escapes decoded, or the reason it has a bad one.
std::expected<std::string, std::string> unescape_line(std::string_view line);

// Each runs one command over `in`, writing answers to `out` and usage errors to `err`; returns the
// process exit code: 0, 1 when a line was BAD (text) or ERR (reply), 2 for a usage error. A refusal
// by a text rule is an answer, not an error.
int run_text(std::string_view rule, std::istream& in, std::ostream& out, std::ostream& err);
int run_filename(std::istream& in, std::ostream& out);
int run_sniff(std::string_view hex, std::ostream& out, std::ostream& err);
int run_reply(std::istream& in, std::ostream& out);

}  // namespace dovrin::tools::protocheck

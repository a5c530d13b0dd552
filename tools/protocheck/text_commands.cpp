/*
 * Runs protocheck's text-side commands, each of which feeds its input to the protocol library and
 * prints one answer per item. The text command looks up its rule once, then decodes the escapes of
 * each line before applying the rule, while the file-name and reply commands pass their lines on
 * undecoded. Refusals by a rule are printed as ordinary answers; a bad escape or an undecodable
 * reply also raises the exit code, without stopping the loop.
 */
#include "tools/protocheck/text_commands.h"

#include "proto/debug_text.h"
#include "proto/text_rules.h"
#include "proto/transfer.h"
#include "proto/transfer_msg.h"
#include "proto/unicode.h"
#include "tools/protocheck/wire_commands.h"

#include <istream>
#include <optional>
#include <ostream>
#include <span>

namespace dovrin::tools::protocheck {
namespace {

namespace control = proto::control;

// Gives the digit's value, 0 to 15, or -1 for any other character: 'b' is 98 - 97 + 10 = 11.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void print_text(std::ostream& out, std::string_view text) { out << "OK " << proto::debug_text(text) << '\n'; }

void print_optional(std::ostream& out, const std::optional<std::string>& text) {
  if (text) {
    print_text(out, *text);
  } else {
    out << "NONE\n";
  }
}

enum class Rule { Chat, Topic, ServerName, Search, Snippet, Reaction, PhotoHash };

// Names match exactly, case included; nullopt lets run_text refuse the rule before it reads any
// input.
std::optional<Rule> rule_named(std::string_view name) {
  if (name == "chat") return Rule::Chat;
  if (name == "topic") return Rule::Topic;
  if (name == "server-name") return Rule::ServerName;
  if (name == "search") return Rule::Search;
  if (name == "snippet") return Rule::Snippet;
  if (name == "reaction") return Rule::Reaction;
  if (name == "photo-hash") return Rule::PhotoHash;
  return std::nullopt;
}

// Rules that clean print the resulting text, and the two that only validate print YES or NO. The
// switch has no default, so a new Rule needs its own case or it prints nothing.
void apply(Rule rule, const std::string& text, std::ostream& out) {
  switch (rule) {
    case Rule::Chat: {
      const auto cleaned = control::clean_chat(text);
      if (cleaned) {
        print_text(out, *cleaned);
      } else if (cleaned.error().kind == control::ChatTextError::Empty) {
        out << "ERR Empty\n";
      } else {
        out << "ERR TooLong(" << cleaned.error().chars << ")\n";
      }
      return;
    }
    case Rule::Topic: print_optional(out, control::clean_topic(text)); return;
    case Rule::ServerName: print_optional(out, control::clean_server_name(text)); return;
    case Rule::Search: print_text(out, control::clean_search(text)); return;
    case Rule::Snippet: print_text(out, control::reply_snippet(text)); return;
    case Rule::Reaction: out << (control::valid_reaction(text) ? "YES\n" : "NO\n"); return;
    case Rule::PhotoHash: out << (control::valid_photo_hash(text) ? "YES\n" : "NO\n"); return;
  }
}

}  // namespace

// Copies plain characters and decodes escapes in one pass, stopping at the first bad escape, so a
// caller never gets a partly decoded text.
std::expected<std::string, std::string> unescape_line(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\') {
      out.push_back(line[i]);
      continue;
    }
    // Steps onto the escape letter; this check keeps the switch from reading past the end.
    if (++i == line.size()) return std::unexpected("a backslash ends the line");
    switch (line[i]) {
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case '\\': out.push_back('\\'); break;
      case 'u': {
        const std::size_t close = line.find('}', i);
        if (i + 1 >= line.size() || line[i + 1] != '{' || close == std::string_view::npos) {
          return std::unexpected("\\u needs {hex}");
        }
        const std::string_view digits = line.substr(i + 2, close - i - 2);
        // Six digits reach at most 0xFFFFFF, so the sum below cannot overflow 32 bits.
        if (digits.empty() || digits.size() > 6) return std::unexpected("\\u{} needs 1 to 6 hex digits");
        std::uint32_t c = 0;
        for (char d : digits) {
          const int v = hex_digit(d);
          if (v < 0) return std::unexpected("\\u{} needs 1 to 6 hex digits");
          c = c * 16 + static_cast<std::uint32_t>(v);
        }
        // Surrogates are refused along with values past the last code point, since neither has a
        // valid UTF-8 form.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
          return std::unexpected("\\u{} must name a Unicode scalar value");
        }
        proto::unicode::append_utf8(out, static_cast<char32_t>(c));
        // Leaves i on the closing brace, which the loop's own increment then passes.
        i = close;
        break;
      }
      default: return std::unexpected(std::string("unknown escape \\") + line[i]);
    }
  }
  return out;
}

int run_text(std::string_view rule_name, std::istream& in, std::ostream& out, std::ostream& err) {
  const auto rule = rule_named(rule_name);
  if (!rule) {
    err << "protocheck: unknown text rule '" << rule_name
        << "' (chat, topic, server-name, search, snippet, reaction, photo-hash)\n";
    return 2;
  }
  std::string line;
  int status = 0;
  while (std::getline(in, line)) {
    const auto text = unescape_line(line);
    if (text) {
      apply(*rule, *text, out);
    } else {
      out << "BAD " << text.error() << '\n';
      // Later lines still get their answers, and no good line resets the status.
      status = 1;
    }
  }
  return status;
}

// NONE counts as an answer, so the exit code is 0 whatever the lines hold.
int run_filename(std::istream& in, std::ostream& out) {
  std::string line;
  while (std::getline(in, line)) print_optional(out, proto::transfer::clean_file_name(line));
  return 0;
}

int run_sniff(std::string_view hex, std::ostream& out, std::ostream& err) {
  const auto bytes = parse_hex(hex);
  if (!bytes) {
    err << "protocheck: sniff takes bytes in hexadecimal\n";
    return 2;
  }
  const auto type = proto::transfer::sniff_image(std::as_bytes(std::span(*bytes)));
  out << (type ? *type : std::string_view("NONE")) << '\n';
  return 0;
}

int run_reply(std::istream& in, std::ostream& out) {
  std::string line;
  int status = 0;
  while (std::getline(in, line)) {
    const auto reply = proto::transfer::decode_reply(line);
    if (reply) {
      out << "OK " << proto::transfer::render(*reply) << '\n';
    } else {
      out << "ERR " << reply.error().text() << '\n';
      status = 1;
    }
  }
  return status;
}

}  // namespace dovrin::tools::protocheck

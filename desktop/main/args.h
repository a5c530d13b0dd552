#pragma once
// The parsed command line. Made once at start-up and read-only afterwards.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dovrin::desktop {

// The server, name and token of `--connect`.
struct ConnectArgs {
  std::string server;
  std::string name;
  std::string token;

  bool operator==(const ConnectArgs&) const = default;
};

struct Args {
  std::optional<std::filesystem::path> config_dir;  // --config-dir DIR
  std::optional<ConnectArgs> connect;               // --connect SERVER NAME TOKEN
  std::optional<std::uint32_t> join;                // --join ID: a voice channel joined once connected
  std::optional<std::string> motion;                // --motion reduced|full
  bool smoke = false;                               // --smoke, or DOVRIN_SMOKE present
  bool on_top = false;                              // --on-top
  bool watch_sharer = false;                        // --watch-sharer
  bool muted = false;                               // --muted: mute together with the --join
  bool compact = false;                             // --compact: the compact window at start

  bool operator==(const Args&) const = default;
};

// Parses the arguments after the program path (`args` excludes it). Option names match exactly; an
// option that takes values consumes the following arguments whatever they look like; everything that is
// not an option name is ignored. `smoke` starts as given (true when DOVRIN_SMOKE is present). Bad
// values leave the option without effect: `--join` and `--config-dir` then clear an earlier value,
// `--motion` too, and a short `--connect` keeps an earlier complete one. Never fails.
Args parse_args(std::span<const std::string_view> args, bool smoke = false);

// The "dovrin:" links among the arguments after the program path, in order: the arguments that start
// with "dovrin:" and are neither an option name nor one of an option's values ("--config-dir dovrin:x"
// names a folder). A byte that is not part of a well-formed UTF-8 character is written as "%XX" (hex in
// capitals), so that every link is text.
std::vector<std::string> deep_links(std::span<const std::string_view> args);

// The arguments the program ignores although they look like options: those that no option takes as a
// value, that are no option name, and that start with "-" followed by anything ("--frobnicate", "-x",
// "--join=5"), in order. A "dovrin:" link or any other plain word is not one.
std::vector<std::string> unknown_options(std::span<const std::string_view> args);

// Every option name the command line knows, in the parser's order.
std::vector<std::string_view> option_names();

// The option names on the command line, each once, in the order they first appear ("--connect").
std::vector<std::string> given_options(std::span<const std::string_view> args);

// What the program writes on standard error about the arguments: one line
// "dovrin: ignoring unknown option ARG" for each of `unknown_options`; empty when there are none.
std::string unknown_options_notice(std::span<const std::string_view> args);

// What a later start writes on standard error when it hands over to the running copy, which takes only
// links from it: "dovrin: Dovrin is already running and takes only dovrin: links from a new start; not
// passed on: --config-dir --connect" (the `given_options`) and a newline; empty without options.
std::string handed_over_notice(std::span<const std::string_view> args);

// An unsigned 32-bit decimal number: one optional leading "+", then one or more ASCII digits, no
// overflow; none otherwise.
std::optional<std::uint32_t> parse_u32(std::string_view text);

// The parsed command line as one compact JSON object, fields in declaration order, absent values as
// null and `connect` as a list of three texts.
std::string args_json(const Args& args);

}  // namespace dovrin::desktop

/*
 * Reads the command line through one table, which says how many arguments each option takes and
 * what they do, and one walk, which splits the arguments into options with their values and
 * everything else. The parser, the link collector and the lists of unknown and given options run
 * that same walk with different callbacks, so they agree on which argument is a value. The two
 * notices are built from those lists, and the JSON text goes through a flat form of the parsed
 * result. Nothing is kept between calls.
 */
#include "desktop/main/args.h"

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include "proto/members.h"
#include "proto/utf8.h"

namespace dovrin::desktop {

// Only one sign is stripped and a second fails the digit test, so "+5" gives 5 while "++5" and a
// lone "+" give none.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so `value` enters the next step at no more than 4294967295 and the
    // 64-bit product can't overflow, however long the text. "4294967296" is refused at its last
    // digit.
    if (value > 0xFFFF'FFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

namespace {

// One option: its name, how many values it consumes, and what it does with them (`values` holds the
// ones that were there, possibly fewer than asked for).
struct Option {
  std::string_view name;
  std::size_t values;
  // A plain function pointer lets the table be constexpr; the lambdas therefore can't capture and
  // reach the result through `args` alone.
  void (*apply)(Args& args, std::span<const std::string_view> values);
};

// An option added here is known at once to the parser, the link and unknown-option filters and the
// name list. Its value count must cover what the handler reads, and the handler must cope with
// fewer values.
constexpr std::array kOptions{
    Option{"--join", 1,
           [](Args& a, std::span<const std::string_view> v) { a.join = v.empty() ? std::nullopt : parse_u32(v[0]); }},
    Option{"--smoke", 0, [](Args& a, std::span<const std::string_view>) { a.smoke = true; }},
    Option{"--muted", 0, [](Args& a, std::span<const std::string_view>) { a.muted = true; }},
    Option{"--on-top", 0, [](Args& a, std::span<const std::string_view>) { a.on_top = true; }},
    Option{"--motion", 1,
           [](Args& a, std::span<const std::string_view> v) {
             if (!v.empty() && (v[0] == "reduced" || v[0] == "full")) {
               a.motion = std::string(v[0]);
             } else {
               a.motion.reset();
             }
           }},
    Option{"--connect", 3,
           [](Args& a, std::span<const std::string_view> v) {
             if (v.size() == 3) a.connect = ConnectArgs{std::string(v[0]), std::string(v[1]), std::string(v[2])};
           }},
    Option{"--compact", 0, [](Args& a, std::span<const std::string_view>) { a.compact = true; }},
    Option{"--config-dir", 1,
           [](Args& a, std::span<const std::string_view> v) {
             if (v.empty()) {
               a.config_dir.reset();
             } else {
               a.config_dir = std::filesystem::path(std::string(v[0]));
             }
           }},
    Option{"--watch-sharer", 0, [](Args& a, std::span<const std::string_view>) { a.watch_sharer = true; }},
};

// The JSON form of Args: paths as text, `connect` as a list of three.
struct ArgsForm {
  // `args_json` copies the fields one by one, so a new member of Args needs an entry in this
  // struct, in the field table and in that function to appear in the JSON.
  std::optional<std::string> config_dir;
  std::optional<std::vector<std::string>> connect;
  std::optional<std::uint32_t> join;
  std::optional<std::string> motion;
  bool smoke = false;
  bool on_top = false;
  bool watch_sharer = false;
  bool muted = false;
  bool compact = false;
};

}  // namespace
}  // namespace dovrin::desktop

// A specialization must stand in a namespace enclosing its template and come before the first use
// that needs it, so the surrounding namespace closes and reopens around it.
template <>
struct dovrin::proto::members::Table<dovrin::desktop::ArgsForm> {
  using F = dovrin::desktop::ArgsForm;
  [[maybe_unused]] static constexpr std::string_view name = "Args";
  [[maybe_unused]] static constexpr std::string_view expecting = "struct Args";
  static constexpr auto fields = std::tuple{always("config_dir", &F::config_dir),
                                            always("connect", &F::connect),
                                            always("join", &F::join),
                                            always("motion", &F::motion),
                                            always("smoke", &F::smoke),
                                            always("on_top", &F::on_top),
                                            always("watch_sharer", &F::watch_sharer),
                                            always("muted", &F::muted),
                                            always("compact", &F::compact)};
};

namespace dovrin::desktop {

namespace {

// Reads `args` as the command line is read: each option name with the values it takes (whatever they
// look like), and every other argument alone.
template <typename OnOption, typename OnOther>
void walk(std::span<const std::string_view> args, OnOption on_option, OnOther on_other) {
  std::size_t i = 0;
  while (i < args.size()) {
    const std::string_view arg = args[i++];
    const Option* found = nullptr;
    for (const Option& option : kOptions) {
      if (arg == option.name) found = &option;
    }
    if (found == nullptr) {
      on_other(arg);
      continue;
    }
    // Fewer arguments may be left than the option asks for: "--connect" with two after it hands
    // over two, and an option in last place gets an empty span.
    const std::size_t taken = std::min(found->values, args.size() - i);
    on_option(*found, args.subspan(i, taken));
    // Skipping the values keeps them from being read as options: in "--join --muted" the second
    // word is the first one's value, isn't a number, and `muted` stays as it was.
    i += taken;
  }
}

}  // namespace

Args parse_args(std::span<const std::string_view> args, bool smoke) {
  Args parsed;
  // Set before the walk; no handler turns it off, so a given true survives whatever the arguments
  // say.
  parsed.smoke = smoke;
  walk(
      args, [&](const Option& option, std::span<const std::string_view> values) { option.apply(parsed, values); },
      [](std::string_view) {});
  return parsed;
}

namespace {

// `link` with every byte that is not part of a well-formed UTF-8 character written as "%XX", the way a
// URI carries any other byte: the link stays text on its way (the session bus takes a running copy
// only UTF-8), and the invite reader refuses it for the value that holds the byte.
std::string well_formed_link(std::string_view link) {
  std::string out;
  out.reserve(link.size());
  std::size_t pos = 0;
  while (pos < link.size()) {
    // A length of 0 means no well-formed character starts here; just that one byte is escaped, and
    // reading resumes at the next.
    if (const std::size_t length = proto::utf8::sequence_length(link, pos); length > 0) {
      out.append(link.substr(pos, length));
      pos += length;
    } else {
      constexpr std::string_view kHex = "0123456789ABCDEF";
      // Where char is signed, a byte such as 0xE9 would be negative and index outside the digits.
      // Unsigned, it splits into 14 and 9 and gives "%E9".
      const auto byte = static_cast<unsigned char>(link[pos]);
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0f];
      ++pos;
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> deep_links(std::span<const std::string_view> args) {
  std::vector<std::string> links;
  walk(
      args, [](const Option&, std::span<const std::string_view>) {},
      [&](std::string_view arg) {
        if (arg.starts_with("dovrin:")) links.push_back(well_formed_link(arg));
      });
  return links;
}

std::vector<std::string> unknown_options(std::span<const std::string_view> args) {
  std::vector<std::string> unknown;
  walk(
      args, [](const Option&, std::span<const std::string_view>) {},
      [&](std::string_view arg) {
        if (arg.size() > 1 && arg.starts_with('-')) unknown.emplace_back(arg);
      });
  return unknown;
}

std::vector<std::string_view> option_names() {
  std::vector<std::string_view> names;
  // The names are views of string literals, so they stay valid after the vector is gone.
  for (const Option& option : kOptions) names.push_back(option.name);
  return names;
}

std::vector<std::string> given_options(std::span<const std::string_view> args) {
  std::vector<std::string> given;
  walk(
      args,
      [&](const Option& option, std::span<const std::string_view>) {
        if (std::ranges::find(given, option.name) == given.end()) given.emplace_back(option.name);
      },
      [](std::string_view) {});
  return given;
}

std::string unknown_options_notice(std::span<const std::string_view> args) {
  std::string notice;
  for (const std::string& arg : unknown_options(args)) notice += "dovrin: ignoring unknown option " + arg + "\n";
  return notice;
}

std::string handed_over_notice(std::span<const std::string_view> args) {
  const std::vector<std::string> given = given_options(args);
  if (given.empty()) return {};
  std::string notice =
      "dovrin: Dovrin is already running and takes only dovrin: links from a new start; not passed on:";
  for (const std::string& name : given) notice += " " + name;
  return notice + "\n";
}

std::string args_json(const Args& args) {
  ArgsForm form{.config_dir = std::nullopt,
                .connect = std::nullopt,
                .join = args.join,
                .motion = args.motion,
                .smoke = args.smoke,
                .on_top = args.on_top,
                .watch_sharer = args.watch_sharer,
                .muted = args.muted,
                .compact = args.compact};
  if (args.config_dir) form.config_dir = args.config_dir->native();
  if (args.connect) form.connect = std::vector{args.connect->server, args.connect->name, args.connect->token};
  return proto::members::encode_document(form);
}

}  // namespace dovrin::desktop

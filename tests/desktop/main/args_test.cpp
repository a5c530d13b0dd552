// The command-line parser: each row is an argument list and the Args it must give.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/main/args.h"

namespace dovrin::desktop {
namespace {

Args parse(std::vector<std::string_view> args, bool smoke = false) { return parse_args(args, smoke); }

TEST(ArgsTest, ParsesTheOptionTable) {
  struct Case {
    std::vector<std::string_view> args;
    std::string json;
  };
  const std::vector<Case> cases = {
      {{},
       R"({"config_dir":null,"connect":null,"join":null,"motion":null,"smoke":false,"on_top":false,"watch_sharer":false,"muted":false,"compact":false})"},
      {{"--join", "12", "--muted"},
       R"({"config_dir":null,"connect":null,"join":12,"motion":null,"smoke":false,"on_top":false,"watch_sharer":false,"muted":true,"compact":false})"},
      {{"--on-top", "--compact", "--watch-sharer", "--smoke", "stray", "-x"},
       R"({"config_dir":null,"connect":null,"join":null,"motion":null,"smoke":true,"on_top":true,"watch_sharer":true,"muted":false,"compact":true})"},
      {{"--connect", "s:1", "ann", "tok", "--config-dir", "/tmp/a b", "--motion", "full"},
       R"({"config_dir":"/tmp/a b","connect":["s:1","ann","tok"],"join":null,"motion":"full","smoke":false,"on_top":false,"watch_sharer":false,"muted":false,"compact":false})"},
      // The value of an option is taken whatever it looks like: "--smoke" is consumed by --join.
      {{"--join", "--smoke"},
       R"({"config_dir":null,"connect":null,"join":null,"motion":null,"smoke":false,"on_top":false,"watch_sharer":false,"muted":false,"compact":false})"},
      {{"--connect", "--join", "5", "x"},
       R"({"config_dir":null,"connect":["--join","5","x"],"join":null,"motion":null,"smoke":false,"on_top":false,"watch_sharer":false,"muted":false,"compact":false})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(args_json(parse(c.args)), c.json) << testing::PrintToString(c.args);
  }
}

// A link is an argument of its own: an option's value that happens to start with "dovrin:" names a
// folder, a server or a token, and is never opened as an invite.
TEST(ArgsTest, DeepLinksAreTheArgumentsNoOptionTakes) {
  struct Case {
    std::vector<std::string_view> args;
    std::vector<std::string> links;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{"dovrin://join?host=h&port=1&token=t"}, {"dovrin://join?host=h&port=1&token=t"}},
      {{"dovrin:a", "--muted", "dovrin:b", "other", "xdovrin:c"}, {"dovrin:a", "dovrin:b"}},
      {{"--config-dir", "dovrin:folder"}, {}},
      {{"--connect", "dovrin:1", "dovrin:name", "dovrin:token", "dovrin:link"}, {"dovrin:link"}},
      {{"--join", "dovrin:7", "--motion", "dovrin:full"}, {}},
      // An option at the end takes what is there; a short --connect still takes its values.
      {{"dovrin:first", "--connect", "dovrin:s"}, {"dovrin:first"}},
      {{"--compact", "dovrin:after-a-flag"}, {"dovrin:after-a-flag"}},
      // Bytes that are no UTF-8 (a link typed in another encoding) are percent-encoded, so that a link
      // handed to a running copy stays text; well-formed characters stay as they are.
      {{"dovrin://join?host=\xff&name=\xc3\xa9\xe9&x=\xc3"}, {"dovrin://join?host=%FF&name=\xc3\xa9%E9&x=%C3"}},
  };
  for (const Case& c : cases) EXPECT_EQ(deep_links(c.args), c.links) << testing::PrintToString(c.args);
}

// What the program names on standard error: arguments that look like options but that no option takes,
// and, for a later start, the options it could not pass to the running copy.
TEST(ArgsTest, IgnoredOptionsAndOptionsALaterStartDropsAreNamed) {
  struct Case {
    std::vector<std::string_view> args;
    std::vector<std::string> unknown;
    std::vector<std::string> given;
  };
  const std::vector<Case> cases = {
      {{}, {}, {}},
      {{"--frobnicate", "--smoke"}, {"--frobnicate"}, {"--smoke"}},
      {{"--conect", "s", "n", "t", "-x", "--join=5", "--Smoke"}, {"--conect", "-x", "--join=5", "--Smoke"}, {}},
      // A link, a plain word and a lone "-" are no options; an option's values are never named.
      {{"dovrin://join?host=h&port=1&token=t", "stray", "-"}, {}, {}},
      {{"--connect", "-s", "--n", "-t", "--config-dir", "-d"}, {}, {"--connect", "--config-dir"}},
      {{"--join", "--frobnicate", "--muted", "--join", "2", "--"}, {"--"}, {"--join", "--muted"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unknown_options(c.args), c.unknown) << testing::PrintToString(c.args);
    EXPECT_EQ(given_options(c.args), c.given) << testing::PrintToString(c.args);
  }
  const std::vector<std::string_view> line = {"--frobnicate", "--connect", "s", "n", "t", "-x", "dovrin:a"};
  EXPECT_EQ(unknown_options_notice(line),
            "dovrin: ignoring unknown option --frobnicate\ndovrin: ignoring unknown option -x\n");
  EXPECT_EQ(handed_over_notice(line),
            "dovrin: Dovrin is already running and takes only dovrin: links from a new start; not passed on: "
            "--connect\n");
  EXPECT_EQ(handed_over_notice(std::vector<std::string_view>{"dovrin:a", "--frobnicate"}), "");
}

TEST(ArgsTest, JoinTakesOnlyAnUnsigned32BitNumberAndALaterOneReplaces) {
  struct Case {
    std::vector<std::string_view> args;
    std::optional<std::uint32_t> join;
  };
  const std::vector<Case> cases = {
      {{"--join", "+7"}, 7},
      {{"--join", "-3"}, std::nullopt},
      {{"--join"}, std::nullopt},
      {{"--join", "4294967295"}, 4294967295u},
      {{"--join", "4294967296"}, std::nullopt},
      {{"--join", "99999999999999999999999"}, std::nullopt},
      {{"--join", "+"}, std::nullopt},
      {{"--join", "++1"}, std::nullopt},
      {{"--join", " 1"}, std::nullopt},
      {{"--join", "1e3"}, std::nullopt},
      {{"--join", "007"}, 7},
      {{"--join", "5", "--join", "6"}, 6},
      {{"--join", "5", "--join", "x"}, std::nullopt},
      {{"--join", "5", "--join"}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse(c.args).join, c.join) << testing::PrintToString(c.args);
  }
}

TEST(ArgsTest, BadOrShortValuesHaveNoEffect) {
  EXPECT_EQ(parse({"--motion", "REDUCED"}).motion, std::nullopt);
  EXPECT_EQ(parse({"--motion", "reduced"}).motion, "reduced");
  EXPECT_EQ(parse({"--motion", "reduced", "--motion", "slow"}).motion, std::nullopt);
  EXPECT_EQ(parse({"--motion"}).motion, std::nullopt);

  // A short --connect consumes what follows and keeps an earlier complete one.
  EXPECT_EQ(parse({"--connect", "a", "b"}).connect, std::nullopt);
  EXPECT_EQ(parse({"--connect", "a", "b"}).muted, false);
  const Args kept = parse({"--connect", "s", "n", "t", "--connect", "x", "--muted"});
  EXPECT_EQ(kept.connect, (ConnectArgs{"s", "n", "t"}));
  EXPECT_FALSE(kept.muted);  // "--muted" was consumed as a value

  EXPECT_EQ(parse({"--config-dir", "/a", "--config-dir"}).config_dir, std::nullopt);
  EXPECT_EQ(parse({"--config-dir", "/a"}).config_dir, std::filesystem::path("/a"));
}

TEST(ArgsTest, OptionNamesMatchExactlyAndSmokeComesFromTheEnvironmentToo) {
  EXPECT_EQ(parse({"--Smoke", "--join=5", "-muted"}), Args{});
  EXPECT_TRUE(parse({}, true).smoke);
  EXPECT_TRUE(parse({"--join", "--smoke"}, true).smoke);
}

}  // namespace
}  // namespace dovrin::desktop

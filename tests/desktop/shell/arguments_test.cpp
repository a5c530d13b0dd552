/*
 * Checks that command arguments are read by name from a JSON body and that failures carry exact
 * texts starting with the command's name. Each test builds a Call through json_call and hands it
 * to Arguments::of, which refuses a body that is not a JSON object; get then reports a missing or
 * mistyped argument.
 */
#include "desktop/shell/arguments.h"

#include <gtest/gtest.h>

namespace dovrin::desktop::shell {
namespace {

Call json_call(std::string_view command, std::string_view body) {
  Call call;
  call.command = command;
  call.body.assign(body.begin(), body.end());
  return call;
}

TEST(Arguments, ReadByNameWithTheShellsTexts) {
  auto args = Arguments::of(json_call("latest", R"({"kind":"state","seen":7,"bad":-1})"));
  ASSERT_TRUE(args);
  EXPECT_EQ(args->get<std::string>("kind").value(), "state");
  EXPECT_EQ(args->get<std::uint64_t>("seen").value(), 7u);
  // An absent name is an error even for a number: no default value stands in for it.
  EXPECT_EQ(args->get<std::uint64_t>("other").error(), "command latest: missing argument other");
  EXPECT_EQ(args->get<std::uint64_t>("bad").error(),
            "command latest: argument bad: invalid value: integer `-1`, expected u64");
  EXPECT_EQ(args->get<std::string>("seen").error(),
            "command latest: argument seen: invalid type: integer `7`, expected a string");
}

TEST(Arguments, AnEmptyBodyIsNoArgumentsAndOtherBodiesAreRefused) {
  auto none = Arguments::of(json_call("hello", ""));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->get<bool>("on").error(), "command hello: missing argument on");
  EXPECT_EQ(Arguments::of(json_call("x", "[1]")).error(), "command x: the arguments are not a JSON object");
  // Just the start is compared, so the wording after the second colon may change freely.
  EXPECT_TRUE(
      Arguments::of(json_call("x", "{")).error().starts_with("command x: the arguments are not a JSON object: "));
}

}  // namespace
}  // namespace dovrin::desktop::shell

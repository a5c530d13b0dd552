/*
 * Checks the two readings made of a page's command request: command_name takes the command from
 * the address, and body_kind decides from the content type whether the body is JSON or raw bytes.
 */
#include "desktop/shell/ipc_request.h"

#include <gtest/gtest.h>

namespace dovrin::desktop::shell::ipc {
namespace {

TEST(IpcRequest, TheCommandNameIsThePathDecoded) {
  // Bad escapes stay as written instead of failing the request: in "a%20b%2" the %20 becomes a
  // space and the cut-off %2 remains, and in "%zz%41" just %41 is decoded, to "A".
  struct Case {
    std::string_view uri;
    std::string want;  // empty: refused
    std::string error;
  } cases[] = {
      {"ipc://localhost/latest", "latest", ""},
      {"ipc://localhost/open_link?x=1#y", "open_link", ""},
      {"ipc://localhost/__window_exists", "__window_exists", ""},
      {"ipc://localhost/a%20b%2", "a b%2", ""},
      {"ipc://localhost/%zz%41", "%zzA", ""},
      {"ipc://localhost/", "", "no command name"},
      {"ipc://localhost/?latest", "", "no command name"},
      {"ipc://other/latest", "", "not a command address"},
      {"app://localhost/latest", "", "not a command address"},
      {"", "", "not a command address"},
  };
  for (const auto& c : cases) {
    auto name = command_name(c.uri);
    if (c.error.empty()) {
      ASSERT_TRUE(name.has_value()) << c.uri;
      EXPECT_EQ(*name, c.want) << c.uri;
    } else {
      ASSERT_FALSE(name.has_value()) << c.uri;
      EXPECT_EQ(name.error(), c.error) << c.uri;
    }
  }
}

TEST(IpcRequest, OnlyJsonOrNoContentTypeIsJson) {
  EXPECT_EQ(body_kind(std::nullopt), BodyKind::Json);
  EXPECT_EQ(body_kind("application/json"), BodyKind::Json);
  EXPECT_EQ(body_kind(" Application/JSON ; charset=utf-8"), BodyKind::Json);
  EXPECT_EQ(body_kind("application/octet-stream"), BodyKind::Raw);
  EXPECT_EQ(body_kind("text/plain;charset=UTF-8"), BodyKind::Raw);
  // A content type that is present but empty counts as Raw, unlike an absent one.
  EXPECT_EQ(body_kind(""), BodyKind::Raw);
}

}  // namespace
}  // namespace dovrin::desktop::shell::ipc

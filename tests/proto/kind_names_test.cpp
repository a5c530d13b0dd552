/*
 * Checks that the tag, the record name and the "expecting" text are derived from the C++ type
 * itself, mostly at compile time, so that a wrong name stops the build.
 */
#include "proto/kind_names.h"

#include <gtest/gtest.h>

namespace dovrin::proto::members {
namespace {

struct UserInfo {};

struct Msg {
  struct SetNativeVideo {};
  struct X {};
};

TEST(KindNames, DeriveTheTagAndTheErrorNameFromTheType) {
  using Declared = KindNamesOf<"ServerMsg", Msg::SetNativeVideo>;
  static_assert(Declared::name == "SetNativeVideo");
  static_assert(Declared::expecting == "struct variant ServerMsg::SetNativeVideo");
  using Lower = KindNamesOf<"Action", Msg::SetNativeVideo, Spelling::LowerFirst>;
  static_assert(Lower::name == "setNativeVideo");
  // LowerFirst changes the tag alone: the error text keeps the type's own spelling,
  // SetNativeVideo.
  static_assert(Lower::expecting == "struct variant Action::SetNativeVideo");
  // A one-letter name, lower-cased whole; the texts end where the names end.
  using Short = KindNamesOf<"Action", Msg::X, Spelling::LowerFirst>;
  EXPECT_EQ(Short::name, "x");
  EXPECT_EQ(Short::expecting.size(), std::string_view("struct variant Action::X").size());
}

TEST(KindNames, DeriveARecordsNames) {
  static_assert(RecordNamesOf<UserInfo>::name == "UserInfo");
  static_assert(RecordNamesOf<UserInfo>::expecting == "struct UserInfo");
  // A nested type goes by its last part, so Msg::X gives "struct X" with no trace of Msg.
  EXPECT_EQ(RecordNamesOf<Msg::X>::expecting, "struct X");
}

}  // namespace
}  // namespace dovrin::proto::members

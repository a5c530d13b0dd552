/*
 * Checks how request paths are read into a file id or an avatar's person and key, with a refusal
 * shown as an empty result.
 */
#include "desktop/files/scheme_path.h"

#include <gtest/gtest.h>

namespace dovrin::desktop::files {
namespace {

TEST(SchemePath, FileIdsAreDecimalAfterAnyLeadingSlashes) {
  // The largest 64-bit number passes and one more is refused instead of wrapping. One plus sign
  // and leading zeros are accepted; percent escapes are not decoded, so "/%34%32" is refused
  // though it spells 42.
  const struct {
    std::string_view path;
    std::optional<std::uint64_t> id;
  } cases[] = {
      {"/42", 42},
      {"/+42", 42},
      {"//42", 42},
      {"/042", 42},
      {"42", 42},
      {"///0", 0},
      {"/18446744073709551615", 18'446'744'073'709'551'615u},
      {"/18446744073709551616", std::nullopt},
      {"/99999999999999999999999", std::nullopt},
      {"/-42", std::nullopt},
      {"/", std::nullopt},
      {"", std::nullopt},
      {"/+", std::nullopt},
      {"/-", std::nullopt},
      {"/++42", std::nullopt},
      {"/4a", std::nullopt},
      {"/%34%32", std::nullopt},
      {"/42/", std::nullopt},
      {"/ 42", std::nullopt},
      {"/42 ", std::nullopt},
      {"/4\u0662", std::nullopt},  // a non-ASCII digit
      {"/0x2a", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_file_id(c.path), c.id) << c.path;
}

TEST(SchemePath, AvatarNamesNeedAPersonAndALowerCaseKey) {
  const std::string key = "0123456789abcdef0123456789abcdef";
  EXPECT_EQ(read_avatar_path("/7_" + key), (AvatarName{7, key}));
  EXPECT_EQ(read_avatar_path("//7_" + key), (AvatarName{7, key}));
  EXPECT_EQ(read_avatar_path("/4294967295_" + key), (AvatarName{4'294'967'295u, key}));
  std::string upper = key;
  upper[10] = 'A';
  // Keys of 31 and 33 digits fail as well as one capital, and 4294967296 is one past the largest
  // 32-bit person.
  for (const std::string& bad :
       {"/7_" + upper, "/7_" + key.substr(1), "/7_" + key + "0", "/7" + key, "/_" + key, "/4294967296_" + key,
        "/-7_" + key, "/7_" + key + "/", "/%37_" + key, std::string("/")}) {
    EXPECT_FALSE(read_avatar_path(bad)) << bad;
  }
}

}  // namespace
}  // namespace dovrin::desktop::files

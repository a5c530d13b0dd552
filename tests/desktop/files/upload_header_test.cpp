/*
 * Checks how two header values become text: a file name is percent-decoded, a photo type is kept
 * as written, and both come out empty for an absent value or one with a raw byte outside ASCII.
 */
#include "desktop/files/upload_header.h"

#include <gtest/gtest.h>

namespace dovrin::desktop::files {
namespace {

TEST(UploadHeader, PercentDecodingAndUtf8) {
  // In "%C3%28" the first byte opens a two-byte character that 0x28 cannot continue, so it becomes
  // U+FFFD and "(" stays.
  struct Case {
    std::optional<std::string_view> value;
    std::string name;
  } cases[] = {
      {std::nullopt, ""},
      {"", ""},
      {"photo.png", "photo.png"},
      {"a%20b+c.txt", "a b+c.txt"},
      {"%E2%82%AC", "\xe2\x82\xac"},  // the euro sign
      {"%e2%82%ac", "\xe2\x82\xac"},
      {"100%", "100%"},
      {"a%4", "a%4"},
      {"a%zz", "a%zz"},
      {"a%4g", "a%4g"},
      {"%FF", "\xef\xbf\xbd"},  // U+FFFD
      {"%C3%28", "\xef\xbf\xbd("},
      {"%2541", "%41"},  // decoded once, left to right
      {"tab\there", "tab\there"},
      {"caf\xc3\xa9", ""},  // a raw byte above 0x7E
      {"a\nb", ""},
      {"a\x7f", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(upload_header(c.value), c.name) << (c.value ? *c.value : "<absent>");
}

TEST(UploadHeader, ThePhotoTypeIsTakenAsItIs) {
  EXPECT_EQ(photo_header(std::nullopt), "");
  EXPECT_EQ(photo_header("image/png"), "image/png");
  EXPECT_EQ(photo_header("image%2Fpng"), "image%2Fpng");
  EXPECT_EQ(photo_header("image/p\xc3\xa9"), "");
}

}  // namespace
}  // namespace dovrin::desktop::files

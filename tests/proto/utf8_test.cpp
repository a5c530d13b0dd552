#include "proto/utf8.h"

#include <gtest/gtest.h>

namespace dovrin::proto::utf8 {
namespace {

TEST(Utf8Bytes, AcceptsWellFormedOnly) {
  for (std::string_view good : {"", "plain", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF",
                                "\xED\x9F\xBF", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA7"}) {
    EXPECT_TRUE(valid(good)) << good;
  }
  for (std::string_view bad : {"\xC0\xAF", "\xE0\x80\xAF", "\xF0\x80\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                               "\xC3", "\xE2\x82", "\x80", "\xFF", "a\xC3(b", "a\x80"}) {
    EXPECT_FALSE(valid(bad)) << testing::PrintToString(bad);
  }
}

TEST(Utf8Bytes, SequenceLengthAtAPlace) {
  const std::string_view text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xC3";
  EXPECT_EQ(sequence_length(text, 0), 1u);
  EXPECT_EQ(sequence_length(text, 1), 2u);
  EXPECT_EQ(sequence_length(text, 2), 0u);  // a continuation byte starts nothing
  EXPECT_EQ(sequence_length(text, 3), 3u);
  EXPECT_EQ(sequence_length(text, 6), 4u);
  EXPECT_EQ(sequence_length(text, 10), 0u);  // cut short by the end
}

TEST(Utf8Bytes, TrimWorksOnAnyBytes) {
  EXPECT_EQ(trim(" \t\r\n\v\fx y\n"), "x y");
  EXPECT_EQ(trim("\xE3\x80\x80\xC2\xA0x\xE2\x80\xAF\xC2\x85"), "x");
  EXPECT_EQ(trim("\xE1\x9A\x80\xE2\x80\x8A"
                 "x"
                 "\xE2\x80\xA8\xE2\x81\x9F"),
            "x");
  EXPECT_EQ(trim("\xE2\x80\x8B"
                 "x"),
            "\xE2\x80\x8B"
            "x");                               // zero-width space is not white space
  EXPECT_EQ(trim(" \xC2 "), "\xC2");            // ill-formed bytes are kept
  EXPECT_EQ(trim("\xA0 x"), "\xA0 x");          // a lone continuation byte is not NBSP
  EXPECT_EQ(trim("x \x80\xA0"), "x \x80\xA0");  // nor a trailing pair of them
  EXPECT_EQ(trim("   "), "");
}

}  // namespace
}  // namespace dovrin::proto::utf8

/*
 * Checks that utf8::valid tells well-formed sequences from broken ones, and that utf8::trim strips
 * Unicode white space from both ends while keeping other bytes, even ill-formed ones.
 */
#include "appcore/utf8.h"

#include <gtest/gtest.h>

namespace dovrin::appcore {
namespace {

TEST(Utf8, Validity) {
  for (std::string_view good : {"", "plain", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF",
                                "\xED\x9F\xBF"}) {
    EXPECT_TRUE(utf8::valid(good)) << good;
  }
  // Overlong forms, a surrogate, a value above U+10FFFF, cut-off sequences and stray bytes all
  // fail; the accepted list above ends right at two of these limits, U+10FFFF and U+D7FF.
  for (std::string_view bad : {"\xC0\xAF", "\xE0\x80\xAF", "\xF0\x80\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                               "\xC3", "\xE2\x82", "\x80", "\xFF", "a\xC3(b"}) {
    EXPECT_FALSE(utf8::valid(bad)) << testing::PrintToString(bad);
  }
}

TEST(Utf8, TrimWorksOnAnyBytes) {
  EXPECT_EQ(utf8::trim(" \t\r\n\v\fx y\n"), "x y");
  EXPECT_EQ(utf8::trim("\xE3\x80\x80\xC2\xA0x\xE2\x80\xAF\xC2\x85"), "x");
  EXPECT_EQ(utf8::trim("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x");  // zero-width space is not white space
  EXPECT_EQ(utf8::trim(" \xC2 "), "\xC2");                         // ill-formed bytes are kept
  EXPECT_EQ(utf8::trim("\xA0 x"), "\xA0 x");                       // a lone continuation byte is not NBSP
  EXPECT_EQ(utf8::trim("   "), "");
}

}  // namespace
}  // namespace dovrin::appcore

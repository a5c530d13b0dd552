/*
 * Checks release version precedence and parsing. Neighbours in an ascending table are compared in
 * both directions, malformed texts go straight to the parser, and the comparison must answer false
 * when either side fails to parse.
 */
#include "desktop/updates/version.h"

#include <gtest/gtest.h>

namespace dovrin::desktop::updates {
namespace {

TEST(ReleaseVersion, PrecedenceOrder) {
  // Each is newer than the one before it.
  const char* ordered[] = {
      "0.9.9",       "0.14.0",        "0.14.1-alpha",   "0.14.1-alpha.1", "0.14.1-alpha.beta",
      "0.14.1-beta", "0.14.1-beta.2", "0.14.1-beta.11", "0.14.1-rc.1",    "0.14.1",
      "0.14.2",      "0.15.0",        "1.0.0",          "10.0.0",         "18446744073709551615.0.0"};
  // Asking both ways catches a comparison that treats neighbours as equal. The beta.2 and beta.11
  // pair needs numeric comparison, since as text "11" sorts before "2".
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    EXPECT_EQ(is_newer(ordered[i + 1], ordered[i]), true) << ordered[i + 1] << " > " << ordered[i];
    EXPECT_EQ(is_newer(ordered[i], ordered[i + 1]), false) << ordered[i] << " < " << ordered[i + 1];
  }
}

TEST(ReleaseVersion, EqualAndBuildDataAreNotNewer) {
  EXPECT_EQ(is_newer("0.14.1", "0.14.1"), false);
  EXPECT_EQ(is_newer("0.14.1+build.7", "0.14.1"), false);
  EXPECT_EQ(is_newer("0.14.1", "0.14.1+zzz"), false);
  EXPECT_EQ(is_newer("1.0.0-rc.1+b", "1.0.0-rc.1+a"), false);
}

TEST(ReleaseVersion, MalformedTextsAreRefused) {
  const char* bad[] = {
      "",           "1",           "1.2",     "1.2.3.4", "v1.2.3",     " 1.2.3",   "1.2.3 ",
      "01.2.3",     "1.02.3",      "1.2.03",  "1.2.3-",  "1.2.3-a..b", "1.2.3-01", "1.2.3+",
      "1.2.3+a..b", "1.2.3-a_b",   "1.2.3+ä", "-1.2.3",  "1.-2.3",     "a.b.c",    "18446744073709551616.0.0",
      "1.2.3\n",    "1.2.3-a.\x01"};
  for (const char* text : bad) {
    auto v = Version::parse(text);
    // Stops at the first accepted text, because error() below may only be read from a failed
    // parse.
    ASSERT_FALSE(v) << text;
    EXPECT_TRUE(v.error().starts_with("invalid version \"")) << v.error();
  }
  // Hyphens inside identifiers and leading zeros in build data are fine.
  for (const char* text : {"1.2.3-rc.1-", "1.2.3-x-y", "1.2.3+001", "0.0.0-0", "1.2.3--"}) {
    EXPECT_TRUE(Version::parse(text)) << text;
  }
  // Filling the missing part with zero would make 0.15.0, which is newer, so false here shows the
  // short text is refused.
  EXPECT_FALSE(is_newer("0.15", "0.14.1"));
  EXPECT_FALSE(is_newer("0.15.0", "x"));
}

}  // namespace
}  // namespace dovrin::desktop::updates

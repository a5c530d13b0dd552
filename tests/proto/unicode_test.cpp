/*
 * Checks UTF-8 conversion, the character class predicates and grapheme counting. Conversion is
 * tested on malformed input and by encoding a code point and decoding it again. The predicates are
 * swept over the whole code space or sampled at the edges of their ranges. Grapheme counting is
 * also run on several threads at once, with inputs whose counts differ.
 */
#include "proto/unicode.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace dovrin::proto::unicode {
namespace {

TEST(Utf8, DecodesIllFormedSequencesAsMaximalSubparts) {
  // A longest prefix that could still begin a valid sequence becomes one U+FFFD; a byte that
  // cannot continue it is examined afresh. F0 9F 98 is such a prefix and gives one, while E0
  // cannot be followed by 80, so E0 80 80 gives three. After the cut E2 82, decoding resumes at
  // the next E2 and still finds the euro sign.
  const std::vector<std::pair<std::string, std::u32string>> cases = {
      {"a\u00e9\u20ac\U0001F600", U"a\u00e9\u20ac\U0001F600"},
      {"\xff", U"\ufffd"},
      {"\xc0\xaf", U"\ufffd\ufffd"},                      // overlong lead byte
      {"\xe0\x80\x80", U"\ufffd\ufffd\ufffd"},            // overlong three-byte form
      {"\xed\xa0\x80", U"\ufffd\ufffd\ufffd"},            // encoded surrogate
      {"\xf4\x90\x80\x80", U"\ufffd\ufffd\ufffd\ufffd"},  // above U+10FFFF
      {"\xf0\x9f\x98", U"\ufffd"},                        // truncated at the end
      {"\xf0\x9f\x98"
       "a",
       U"\ufffd"
       "a"},  // truncated before a letter
      {"\xe2\x82"
       "\xe2\x82\xac",
       U"\ufffd\u20ac"},
      {"\x80"
       "b",
       U"\ufffd"
       "b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(decode_utf8(in), out) << in;
}

TEST(Utf8, EncodesEveryScalarValueAndRoundTrips) {
  // These values lie on both sides of each change in encoded length and of the surrogate gap, with
  // the lowest and highest code points added.
  for (char32_t c :
       {U'\0', U'\x7f', U'\x80', U'\u07ff', U'\u0800', U'\ud7ff', U'\ue000', U'\uffff', U'\U00010000', U'\U0010ffff'}) {
    std::string bytes;
    append_utf8(bytes, c);
    EXPECT_EQ(decode_utf8(bytes), std::u32string(1, c)) << static_cast<unsigned>(c);
  }
  // A surrogate and a value above U+10FFFF cannot be encoded, so each is replaced by one U+FFFD.
  EXPECT_EQ(encode_utf8(std::u32string{0xD800, 0x110000}), "\ufffd\ufffd");
}

TEST(CharacterClasses, MatchTheProtocolTables) {
  // Keep this list in ascending order: the sweep below collects matches by rising code point, and
  // the two vectors are compared whole.
  const std::vector<char32_t> white = {0x9,    0xA,    0xB,    0xC,    0xD,    0x20,   0x85,   0xA0,   0x1680,
                                       0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                                       0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  std::vector<char32_t> found_white;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (is_white_space(c)) found_white.push_back(c);
    const bool control = c <= 0x1F || (c >= 0x7F && c <= 0x9F);
    // ASSERT stops at the first wrong code point; EXPECT could report over a million.
    ASSERT_EQ(is_control(c), control) << static_cast<unsigned>(c);
  }
  EXPECT_EQ(found_white, white);
  EXPECT_TRUE(is_bidi_control(0x202A) && is_bidi_control(0x202E) && is_bidi_control(0x2066) && is_bidi_control(0x2069));
  EXPECT_FALSE(is_bidi_control(0x2029) || is_bidi_control(0x202F) || is_bidi_control(0x2065) ||
               is_bidi_control(0x206A) || is_bidi_control(0x200E));
  EXPECT_TRUE(is_direction_mark(0x200E) && is_direction_mark(0x200F));
  // Mostly single characters and both ends of ranges; the list after it holds neighbours just
  // outside, such as 0x180A and 0x1810 around 0x180B to 0x180F.
  for (char32_t c : {0xAD,   0x34F,  0x61C,  0x115F, 0x1160, 0x17B4, 0x17B5, 0x180B, 0x180F,  0x200B,
                     0x200F, 0x2060, 0x206F, 0x3164, 0xFE00, 0xFE0F, 0xFEFF, 0xFFA0, 0xE0000, 0xE0FFF}) {
    EXPECT_TRUE(is_invisible(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c : {0xAC, 0xAE, 0x180A, 0x1810, 0x200A, 0x2070, 0xFDFF, 0xFE10, 0xE1000, 0x41}) {
    EXPECT_FALSE(is_invisible(c)) << static_cast<unsigned>(c);
  }
}

TEST(CharacterClasses, RenderingClasses) {
  EXPECT_TRUE(is_grapheme_extend(0x301));
  EXPECT_TRUE(is_grapheme_extend(0x200C));
  EXPECT_FALSE(is_grapheme_extend(U'e'));
  for (char32_t c : {0x7, 0x200B, 0xA0, 0x2028, 0x2029, 0xE000, 0x378, 0x3000, 0xFEFF}) {
    EXPECT_TRUE(is_unprintable(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c : {U' ', U'a', U'\'', U'\u00e9', U'\U0001F600', U'\u0301'}) {
    EXPECT_FALSE(is_unprintable(c)) << static_cast<unsigned>(c);
  }
}

TEST(Graphemes, CountsExtendedClusters) {
  // Regional indicators pair up, so four of them make two flags. A linker joins two consonants
  // into one cluster only with a consonant on both sides; otherwise it just extends the character
  // before it.
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"", 0},
      {"abc", 3},
      {"\r\n", 1},
      {"e\u0301", 1},
      {"\U0001F468\u200d\U0001F469\u200d\U0001F467", 1},
      {"\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", 2},
      {"\u0915\u094d\u0937", 1},              // conjunct
      {"\u0915\u094d\u0937\u094d\u0923", 1},  // two linkers
      {"\u0995\u09cd\u09b7", 1},              // Bengali conjunct
      {"\u0915\u093c\u094d\u0937", 1},        // nukta before the linker
      {"\u0915\u0937", 2},
      {"\u0915\u094d", 1},        // trailing linker
      {"a\u094d\u0937", 2},       // no consonant before the linker
      {"\u0915\u094d\u0041", 2},  // no consonant after it
      {"\u0b95\u0bcd\u0bb7", 2},  // Tamil has no conjunct rule
  };
  for (const auto& [in, n] : cases) EXPECT_EQ(count_graphemes(in), n) << in;
}

TEST(Graphemes, EachThreadSegmentsOnItsOwn) {
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is copied because the loop variable changes while the threads run. Each thread writes its
    // own element of failures, so no lock is needed, and the vector is read after the joins.
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 2000; ++i) {
        if (count_graphemes(t % 2 ? "\U0001F44D\U0001F3FD\U0001F44D" : "\u0915\u094d\u0937") != (t % 2 ? 2u : 1u)) {
          ++failures[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace dovrin::proto::unicode

/*
 * Runs the rules for text typed by users over tables of inputs and expected results. The cleaners
 * differ in what they remove, what they turn into a space and what they do when the text is too
 * long: chat gives an error with the count, topic and server name give an empty optional, and a
 * reply snippet is cut. Those limits count characters after cleaning, whereas a reaction is
 * limited in bytes. Reactions and photo hashes are not changed, only accepted or refused.
 */
#include "proto/text_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace dovrin::proto::control {
namespace {

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

struct ChatCase {
  std::string name;
  std::string in;
  std::expected<std::string, ChatTextError> out;
};

TEST(CleanChat, Table) {
  // Text that cleaning reduces to nothing is refused just like an empty line, and the count is
  // then 0.
  const auto empty = std::unexpected(ChatTextError{ChatTextError::Empty, 0});
  // Line breaks are paired before controls are removed: in "a\r\x07\nb" the bell still separates
  // CR from LF, so two breaks come out. Trimming comes after both. Literals are split after a hex
  // escape because a following "b" would be read as another hex digit, and the NUL row passes its
  // length because a plain C string would end at the NUL.
  const std::vector<ChatCase> cases = {
      {"empty", "", empty},
      {"only blanks and breaks", " \t\r\n \r ", empty},
      {"only controls", "\x01\x02\x7f\xc2\x80\xc2\x9f", empty},
      {"CR LF becomes LF", "a\r\nb", "a\nb"},
      {"lone CR becomes LF", "a\rb", "a\nb"},
      {"CR CR LF is two breaks, then trimmed", "\r\r\n", empty},
      {"CR LF pairs do not overlap", "a\r\r\nb", "a\n\nb"},
      {"tab becomes a space", "a\tb", "a b"},
      {"trimmed", " a ", "a"},
      {"bell removed",
       "a\x07"
       "b",
       "ab"},
      {"NUL removed", std::string("a\0b", 3), "ab"},
      {"NEL inside is a removed control",
       "a\xc2\x85"
       "b",
       "ab"},
      {"inner runs stay", "a  \n\n b", "a  \n\n b"},
      {"CR between controls is not paired", "a\r\x07\nb", "a\n\nb"},
      {"bidi, zero width and no-break space stay inside", "a\u202eb\u200bc\u00a0d", "a\u202eb\u200bc\u00a0d"},
      {"no-break and ideographic spaces trimmed", "\u00a0\u3000a\u3000\u00a0", "a"},
      {"NEL trimmed at the ends",
       "\xc2\x85"
       "a\xc2\x85",
       "a"},
      {"direction mark is not trimmed", "\u200ea\u200e", "\u200ea\u200e"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_chat(c.in), c.out) << c.name;
}

TEST(CleanChat, CountsCharactersOfTheCleanedText) {
  EXPECT_EQ(clean_chat(repeat("x", 2000)), repeat("x", 2000));
  EXPECT_EQ(clean_chat(repeat("x", 2001)), std::unexpected(ChatTextError{ChatTextError::TooLong, 2001}));
  EXPECT_EQ(clean_chat(repeat("\u00e9", 2000)), repeat("\u00e9", 2000));
  // The error reports 2001 characters, not the 8004 bytes they take up.
  EXPECT_EQ(clean_chat(repeat("\U0001F600", 2001)), std::unexpected(ChatTextError{ChatTextError::TooLong, 2001}));
  // Trimmed whitespace and removed controls do not count.
  EXPECT_EQ(clean_chat("  \n" + repeat("x", 2000) + "\x01\x02 \t"), repeat("x", 2000));
  // CR LF counts as one character.
  const std::string lines = repeat("x\r\n", 999) + "xx";
  // 999 * 2 + 2 = 2000 characters remain of the 2999 that came in, so this passes only if the
  // limit is checked after CR LF has been joined.
  EXPECT_EQ(clean_chat(lines), repeat("x\n", 999) + "xx");
}

TEST(CleanChat, IllFormedUtf8BecomesReplacementCharacters) {
  // The byte 0xFF cannot occur in UTF-8. It is replaced with U+FFFD, and the rest of the line is
  // kept.
  EXPECT_EQ(clean_chat("a\xff"
                       "b"),
            "a\ufffd"
            "b");
}

struct OptCase {
  std::string name;
  std::string in;
  std::optional<std::string> out;
};

TEST(CleanTopic, Table) {
  // Unlike chat, each run of whitespace shrinks to one space, and NEL counts as whitespace instead
  // of a control to drop. A removed control does not end a run, so "a \x07 b" keeps a single
  // space. The limit of 200 applies to the result: 198 + 1 + 1 characters pass, 100 + 1 + 100 do
  // not. An empty topic is valid.
  const std::vector<OptCase> cases = {
      {"runs of whitespace", "  a \t\n b  ", "a b"},
      {"run interleaved with a removed control", "a \x07 b", "a b"},
      {"control removed without a space",
       "a\x07"
       "b",
       "ab"},
      {"override removed",
       "a\u202e"
       "b",
       "ab"},
      {"isolate removed",
       "a\u2066"
       "b\u2069",
       "ab"},
      {"no-break space is whitespace",
       "a\u00a0"
       "b",
       "a b"},
      {"NEL is whitespace, not a removed control",
       "a\xc2\x85"
       "b",
       "a b"},
      {"direction mark and zero width space stay", "\u200ea\u200b", "\u200ea\u200b"},
      {"empty", "", ""},
      {"only whitespace", " \t ", ""},
      {"200 characters", repeat("t", 200), repeat("t", 200)},
      {"201 characters", repeat("t", 201), std::nullopt},
      {"200 letters and 100 spaces", repeat("t", 200) + repeat(" ", 100), repeat("t", 200)},
      {"198 letters, a run of spaces, one letter", repeat("t", 198) + " \x07  t", repeat("t", 198) + " t"},
      {"100 letters, space, 100 letters", repeat("t", 100) + " " + repeat("t", 100), std::nullopt},
      {"200 four-byte characters", repeat("\U0001F600", 200), repeat("\U0001F600", 200)},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_topic(c.in), c.out) << c.name;
}

TEST(CleanServerName, Table) {
  // The cleaning gives the same results as for a topic, but an empty result is refused and the
  // limit is 32. The row "32 after cleaning" ends as 16 + 1 + 15 = 32.
  const std::vector<OptCase> cases = {
      {"empty", "", std::nullopt},
      {"only whitespace", " \t\u3000 ", std::nullopt},
      {"only controls", "\x01\x7f\u202e", std::nullopt},
      {"cleaned like a topic", "  My \t  Server ", "My Server"},
      {"32 characters", repeat("n", 32), repeat("n", 32)},
      {"33 characters", repeat("n", 33), std::nullopt},
      {"32 after cleaning", "  " + repeat("n", 16) + "\x07 \n " + repeat("n", 15) + "  ",
       repeat("n", 16) + " " + repeat("n", 15)},
      {"32 two-byte characters", repeat("\u00e9", 32), repeat("\u00e9", 32)},
      {"over the topic limit", repeat("n", 201), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_server_name(c.in), c.out) << c.name;
}

struct TextCase {
  std::string name;
  std::string in;
  std::string out;
};

TEST(CleanSearch, Table) {
  // Here a control separates words instead of vanishing, so a NUL between two letters gives "a b".
  // With no limit, 3000 copies of "q " lose just the last space, which leaves 5999 characters.
  const std::vector<TextCase> cases = {
      {"runs of spaces", "  a   b  ", "a b"},
      {"NUL separates", std::string("a\0b", 3), "a b"},
      {"controls and whitespace separate",
       "\ta\x7f\xc2\x85\u3000"
       "b\n",
       "a b"},
      {"zero width space is no separator",
       "a\u200b"
       "b",
       "a\u200b"
       "b"},
      {"no case folding", "Hello WORLD", "Hello WORLD"},
      {"empty", "", ""},
      {"only separators", " \x01 ", ""},
      {"no length limit", repeat("q ", 3000), repeat("q ", 2999) + "q"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_search(c.in), c.out) << c.name;
}

TEST(ReplySnippet, Table) {
  // Only line feeds are replaced and nothing is trimmed, so a CR before a line feed stays in the
  // text. The cut falls after 100 whole characters; 101 four-byte characters therefore leave 400
  // bytes, with none split.
  const std::vector<TextCase> cases = {
      {"101 characters", repeat("s", 101), repeat("s", 100)},
      {"100 four-byte characters of 101", repeat("\U0001F600", 101), repeat("\U0001F600", 100)},
      {"line feed", "a\nb", "a b"},
      {"CR stays", "a\r\nb", "a\r b"},
      {"tab and ends stay", " \ta ", " \ta "},
      {"line feed after the cut is gone", repeat("s", 100) + "\n", repeat("s", 100)},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(reply_snippet(c.in), c.out) << c.name;
}

TEST(ValidReaction, Table) {
  // A reaction has to be a single cluster of at most 16 bytes with something visible beyond ASCII.
  // The family is one cluster too, but 4 * 4 + 3 * 3 = 25 bytes are too many. Regional indicators
  // pair up from the left, so a third one starts a second cluster. The keycap shows that an ASCII
  // character is fine as part of a larger cluster.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"\U0001F44D", true},
      {"\U0001F44D\U0001F3FD", true},                                         // one cluster, 8 bytes
      {"\U0001F44D\U0001F44D", false},                                        // two clusters
      {"a", false},                                                           // ASCII only
      {"\u00e9", true},                                                       // accented letter
      {"e\u0301", true},                                                      // letter and combining accent
      {"\u200b", false},                                                      // invisible
      {"\u200d", false},                                                      // invisible joiner alone
      {"\U0001F468\u200d\U0001F469\u200d\U0001F467\u200d\U0001F466", false},  // 25 bytes
      {"\U0001F3F3\uFE0F\u200d\U0001F308", true},                             // 14 bytes, one cluster
      {"\U0001F1EB\U0001F1F7", true},                                         // flag, 8 bytes
      {"\U0001F1EB\U0001F1F7\U0001F1E9", false},                              // flag and a lone indicator
      {"1\uFE0F\u20E3", true},                                                // keycap, 7 bytes
      {"\u0915\u094d\u0937", true},                                           // Indic conjunct, one cluster
      {"\u0915\u094d\u200d\u0937", true},                                     // conjunct with a joiner
      {"\u0915\u093f", true},                                                 // consonant and vowel sign
      {"\u0915\u0937", false},                                                // two consonants
      {"", false},
      {" ", false},
      {"\u00a0", false},  // whitespace
      {"\u3000", false},
      {"\U0001F44D\u200e", false},  // direction mark
      {"\u202e\U0001F44D", false},  // override
      {"\xc2\x85", false},          // control and whitespace
      {"\xc2\x80", false},          // control
      {"\U0001F44D\u0007", false},
      {"\uFE0F", false},  // invisible selector alone
      {"\u00ad", false},  // soft hyphen
      {"\xff", true},     // ill-formed: reads as U+FFFD
  };
  for (const auto& [in, ok] : cases) {
    // Many inputs print as nothing or look alike, so the byte count helps to find the failing row.
    EXPECT_EQ(valid_reaction(in), ok) << "reaction of " << in.size() << " bytes: " << in;
  }
}

TEST(ValidReaction, CountsBytes) {
  // Regional-indicator pairs are one cluster each; a tag sequence is one cluster of many bytes.
  const std::string england = "\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F";
  // Seven characters of four bytes each make 28 bytes, so the size alone rules this flag out.
  EXPECT_GT(england.size(), 16u);
  EXPECT_FALSE(valid_reaction(england));
  // 16 bytes exactly: four combining marks after a letter (2 + 4 * 2 = 10), plus three more.
  const std::string sixteen = "\u00e9\u0301\u0301\u0301\u0301\u0301\u0301\u0301";
  ASSERT_EQ(sixteen.size(), 16u);
  EXPECT_TRUE(valid_reaction(sixteen));
  // Another combining mark still belongs to the same cluster; only the size, now 18 bytes, makes
  // the difference.
  EXPECT_FALSE(valid_reaction(sixteen + "\u0301"));
}

TEST(ValidPhotoHash, Table) {
  // The accepted form is exactly 32 lower-case hex digits; each refused value below departs from
  // it in length or in a character.
  const std::string hash = "0123456789abcdef0123456789abcdef";
  EXPECT_TRUE(valid_photo_hash(hash));
  EXPECT_FALSE(valid_photo_hash("0123456789abcdeF0123456789abcdef"));
  EXPECT_FALSE(valid_photo_hash(hash.substr(0, 31)));
  EXPECT_FALSE(valid_photo_hash(hash + "0"));
  EXPECT_FALSE(valid_photo_hash(""));
  EXPECT_FALSE(valid_photo_hash("0123456789abcdeg0123456789abcdef"));
  // The length of 32 is right here, so the NUL must be caught by the check of the characters.
  EXPECT_FALSE(valid_photo_hash(std::string(31, 'a') + std::string(1, '\0')));
  // Counted in characters this would be 32 long, so the row also guards against measuring the
  // wrong unit.
  EXPECT_FALSE(valid_photo_hash("0123456789abcdef0123456789abcde\u00e9"));  // 33 bytes
}

}  // namespace
}  // namespace dovrin::proto::control

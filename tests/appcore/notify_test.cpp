/*
 * Checks the text that notify::body builds from a message, its number of files and the list of
 * known people. Mentions are replaced by names first, then white space is collapsed, and the
 * result is shortened last. Every case goes through the body() helper, which supplies one fixed
 * list of people, so the expected names depend on that list.
 */
#include "appcore/notify.h"

#include <gtest/gtest.h>

namespace dovrin::appcore {
namespace {

struct Case {
  std::string text;
  std::size_t files;
  std::string body;
};

// The list is built on the first call and shared by later ones. Its entries serve the cases: id 5
// appears twice and the first must win, one name holds two blanks, and another looks like a
// mention itself.
std::string body(std::string_view text, std::size_t files = 0) {
  static const std::vector<proto::control::PersonInfo> people = [] {
    std::vector<proto::control::PersonInfo> list;
    for (const auto& [id, name] : std::vector<std::pair<std::uint32_t, std::string>>{{0, "Zero"},
                                                                                     {5, "Ann"},
                                                                                     {42, "Bob"},
                                                                                     {4294967295u, "Max"},
                                                                                     {7, "Two  Spaces"},
                                                                                     {8, "<@5>"},
                                                                                     {5, "Second Ann"}}) {
      proto::control::PersonInfo person;
      person.id = id;
      person.name = name;
      list.push_back(person);
    }
    return list;
  }();
  return notify::body(text, files, people);
}

// Repeats a piece of several bytes, which the fill constructor of std::string can't do, as it
// repeats a single char.
std::string repeat(std::string_view piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

TEST(NotifyBody, Mentions) {
  // An id counts just in its plain decimal form, so <@007> stays as it is although id 7 exists.
  // 4294967296 is one past the 32-bit range and becomes @unknown, while the eleven digits of
  // 99999999999 leave the text untouched.
  const std::vector<Case> cases = {
      {"<@5>!", 0, "@Ann!"},
      {"hi <@all>", 0, "hi @everyone"},
      {"<@ALL> <@All>", 0, "<@ALL> <@All>"},
      {"<@0> <@42>", 0, "@Zero @Bob"},
      {"<@007> <@00> <@+42> <@-1> <@4 2> <@> <@x5>", 0, "<@007> <@00> <@+42> <@-1> <@4 2> <@> <@x5>"},
      {"<@4294967295>", 0, "@Max"},
      {"<@4294967296>", 0, "@unknown"},
      {"<@99999999999>", 0, "<@99999999999>"},
      {"<@9>", 0, "@unknown"},
      {"<@5 and more", 0, "<@5 and more"},
      {"a <@ b <@5>", 0, "a <@ b @Ann"},
      {"<@5><@42>", 0, "@Ann@Bob"},
      {"<@7>", 0, "@Two Spaces"},
      {"<@8>", 0, "@<@5>"},  // inserted names are never scanned again
      {"<<@5>>", 0, "<@Ann>"},
      {"<@<@5>", 0, "<@@Ann"},
  };
  for (const auto& c : cases) EXPECT_EQ(body(c.text, c.files), c.body) << c.text;
}

TEST(NotifyBody, WhiteSpaceAndFiles) {
  // The file count shows up only when no text is left after trimming, and with neither the body is
  // empty. The literal with the two wide blanks is split before b, because b would otherwise be
  // read as another hex digit of the escape.
  const std::vector<Case> cases = {
      {"  a \t\n b\r\n", 0, "a b"},
      {"a\xC2\xA0\xE3\x80\x80"
       "b",
       0, "a b"},
      {" \n \n ", 2, "Sent 2 files"},
      {" \n \n ", 0, ""},
      {"", 1, "Sent a file"},
      {"", 12, "Sent 12 files"},
      {"look", 3, "look"},
  };
  for (const auto& c : cases) EXPECT_EQ(body(c.text, c.files), c.body) << c.text;
}

TEST(NotifyBody, Shortening) {
  const std::string exact = std::string(140, 'x');
  EXPECT_EQ(body(exact), exact);
  // 141 characters whose 140th is a space: the first 139 and the ellipsis.
  const std::string spaced = std::string(139, 'x') + " yy";
  ASSERT_EQ(spaced.size(), 142u);
  EXPECT_EQ(body(spaced), std::string(139, 'x') + "\xE2\x80\xA6");
  // The ellipsis comes on top of the limit, so a shortened body can have 141 characters.
  EXPECT_EQ(body(std::string(141, 'x')), std::string(140, 'x') + "\xE2\x80\xA6");
  // Characters count one each, whatever their length in bytes.
  EXPECT_EQ(body(repeat("\xC3\xA9", 140)), repeat("\xC3\xA9", 140));
  // 141 characters of four bytes each are 564 bytes; the cut keeps 560 and never splits a
  // character.
  EXPECT_EQ(body(repeat("\xF0\x9F\x98\x80", 141)), repeat("\xF0\x9F\x98\x80", 140) + "\xE2\x80\xA6");
  // Length counts after the mentions are expanded and the white space collapsed.
  EXPECT_EQ(body(std::string(138, 'x') + "   <@5>"), std::string(138, 'x') + " @\xE2\x80\xA6");
}

}  // namespace
}  // namespace dovrin::appcore

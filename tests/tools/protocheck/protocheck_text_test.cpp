/*
 * Drives protocheck's text commands in process, with string streams in place of standard input and
 * output. Input lines carry escapes, which are decoded before a rule sees the text, and each line
 * gets one answer. The tests compare whole outputs and exit codes: 2 marks a command line that
 * cannot be used, while 1 marks input of which some line could not be read.
 */
#include "tools/protocheck/text_commands.h"

#include <gtest/gtest.h>

#include <sstream>

namespace dovrin::tools::protocheck {
namespace {

// The expected status is taken from the input: a \q anywhere is an unknown escape and makes it 1.
// Answers such as NONE or NO are ordinary results and leave it at 0.
std::string run(std::string_view rule, const std::string& input) {
  std::istringstream in(input);
  std::ostringstream out, err;
  const bool bad = input.find("\\q") != std::string::npos;
  EXPECT_EQ(run_text(rule, in, out, err), bad ? 1 : 0) << err.str();
  return out.str();
}

TEST(ProtocheckText, Escapes) {
  // The length 16 is given because the text ends in a zero byte, which a plain literal would lose:
  // nine single bytes, two for U+E9, four for U+1F44D and the zero.
  EXPECT_EQ(unescape_line(R"(a\nb\rc\td\\e\u{e9}\u{1F44D}\u{0})").value_or("?"),
            std::string("a\nb\rc\td\\e\u00e9\U0001F44D\0", 16));
  // Among the refused forms are a surrogate (d800), a value just past the last code point
  // (110000), seven digits and braces that are missing or left open.
  for (std::string_view bad :
       {"\\", "\\q", "\\u", "\\u{}", "\\u{1234567}", "\\u{d800}", "\\u{110000}", "\\u{12", "\\u{xyz}", "\\u12"}) {
    EXPECT_FALSE(unescape_line(bad)) << bad;
  }
}

TEST(ProtocheckText, EachRuleAnswersPerLine) {
  // The unreadable last line gets its own BAD answer and does not disturb the lines before it.
  EXPECT_EQ(run("chat", "a\\r\\nb\n\\t \n" + std::string(2001, 'x') + "\n\\q\n"),
            "OK \"a\\nb\"\nERR Empty\nERR TooLong(2001)\nBAD unknown escape \\q\n");
  EXPECT_EQ(run("topic", "  a \\u{7} b \n" + std::string(201, 't') + "\n"), "OK \"a b\"\nNONE\n");
  EXPECT_EQ(run("server-name", "\\t\n My  Server\n"), "NONE\nOK \"My Server\"\n");
  EXPECT_EQ(run("search", " a\\u{0}b \n"), "OK \"a b\"\n");
  EXPECT_EQ(run("snippet", "a\\nb\\u{301}\n"), "OK \"a b\\u{301}\"\n");
  // A thumb with a skin tone is two code points but still counts as one reaction.
  EXPECT_EQ(run("reaction", "\\u{1F44D}\na\n\\u{1F44D}\\u{1F3FD}\n"), "YES\nNO\nYES\n");
  EXPECT_EQ(run("photo-hash", "0123456789abcdef0123456789abcdef\n0123456789ABCDEF0123456789abcdef\n"), "YES\nNO\n");
}

TEST(ProtocheckText, UnknownRuleIsAUsageError) {
  std::istringstream in("x\n");
  std::ostringstream out, err;
  EXPECT_EQ(run_text("emoji", in, out, err), 2);
  EXPECT_EQ(out.str(), "");
  EXPECT_NE(err.str().find("emoji"), std::string::npos);
}

TEST(ProtocheckText, FileNamesAndPictures) {
  // The colon ends the \x01 escape, which would otherwise take in further hex digits. Both kinds
  // of slash separate folders, and a name ending in one has nothing left to keep.
  std::istringstream in("../../x.txt\ndir/\n\x01:a\\b\n");
  std::ostringstream out, err;
  EXPECT_EQ(run_filename(in, out), 0);
  EXPECT_EQ(out.str(), "OK \"x.txt\"\nNONE\nOK \"b\"\n");

  std::ostringstream sniffed;
  EXPECT_EQ(run_sniff("89504e470d0a1a0a", sniffed, err), 0);
  EXPECT_EQ(run_sniff("FF:D8 FF", sniffed, err), 0);
  // Two bytes are one short of the JPEG signature FF D8 FF, so no type is named.
  EXPECT_EQ(run_sniff("ffd8", sniffed, err), 0);
  EXPECT_EQ(run_sniff("", sniffed, err), 0);
  EXPECT_EQ(sniffed.str(), "image/png\nimage/jpeg\nNONE\nNONE\n");
  EXPECT_EQ(run_sniff("ffd8f", sniffed, err), 2);
  EXPECT_EQ(run_sniff("zz", sniffed, err), 2);
}

TEST(ProtocheckText, Replies) {
  // Both the object and the array form are read, and a carriage return before the newline does no
  // harm. Names are case-sensitive: column 15 is the closing quote of "ready".
  std::istringstream in("{\"type\":\"Uploaded\",\"file_id\":42}\r\n[\"Ready\"]\n{\"type\":\"ready\"}\n");
  std::ostringstream out;
  EXPECT_EQ(run_reply(in, out), 1);
  EXPECT_EQ(out.str(),
            "OK Uploaded { file_id: 42 }\nOK Ready\n"
            "ERR invalid control message: unknown variant `ready`, expected one of `Ready`, `Uploaded`, "
            "`Sending`, `Refused`, `AvatarSet` at line 1 column 15\n");
}

}  // namespace
}  // namespace dovrin::tools::protocheck

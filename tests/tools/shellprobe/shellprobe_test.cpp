// shellprobe's link, header and levels commands from the outside.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/shell_command.h"

namespace {

namespace fs = std::filesystem;

// Runs `shellprobe command` with `input` on standard input; answers its standard output.
std::string shellprobe(const std::string& command, const std::string& input) {
  const fs::path in = fs::temp_directory_path() / ("shellprobe-in-" + std::to_string(::getpid()));
  std::ofstream(in, std::ios::binary) << input;
  const char* bin = std::getenv("DOVRIN_BINARY_DIR");
  const std::string line = (fs::path(bin ? bin : "build") / "tools/shellprobe/shellprobe").string() + " " + command +
                           " <" + in.string() + " 2>/dev/null";
  std::string out = dovrin::test::run_shell(line).out;
  fs::remove(in);
  return out;
}

// The exit status of `shellprobe args`; -1 when it did not exit normally.
int exit_status(const std::string& args) {
  const char* bin = std::getenv("DOVRIN_BINARY_DIR");
  const std::string line =
      (fs::path(bin ? bin : "build") / "tools/shellprobe/shellprobe").string() + " " + args + " >/dev/null 2>&1";
  const int raw = std::system(line.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(Shellprobe, LinksAnswerOkOrTheFailure) {
  EXPECT_EQ(shellprobe("link", "https://example.org\nmailto:\nHTTPS://A\\u{2028}B\nhttp://a\\u{200b}\n"),
            "OK\nERR this kind of link can't be opened\nERR this kind of link can't be opened\nOK\n");
  EXPECT_EQ(shellprobe("link", "https://a\\q\n"), "BAD unknown escape \\q\n");
}

TEST(Shellprobe, HeadersAnswerTheValueAsAJsonString) {
  // "a%20b", "%E2%82%AC", "%FF", a raw 0xC3, "image%2Fpng"
  EXPECT_EQ(shellprobe("upload-header", "6125323062\n2545322538322541430\n254532253832254143\n254646\nc3\n"),
            "\"a b\"\nBAD not hexadecimal\n\"\xe2\x82\xac\"\n\"\xef\xbf\xbd\"\n\"\"\n");
  EXPECT_EQ(shellprobe("photo-header", "696d616765253246706e67\nc3\n"), "\"image%2Fpng\"\n\"\"\n");
}

// The Levels line byte for byte: each reading rounded as the core loop rounds it, +inf written as null;
// a reading that does not parse is a usage error.
TEST(Shellprobe, LevelsAnswerTheRoundedRecord) {
  EXPECT_EQ(shellprobe("levels -80 -80.5 -79.9 true 7:-1.5 3:nan 9:inf", ""),
            R"({"preDb":-81.0,"postDb":-100.0,"postFrameDb":-81.0,"transmitting":true,)"
            R"("speakers":[[7,-3.0],[3,-100.0],[9,null]]})"
            "\n");
  EXPECT_EQ(shellprobe("levels nan -inf 0 false", ""),
            R"({"preDb":-100.0,"postDb":-100.0,"postFrameDb":0.0,"transmitting":false,"speakers":[]})"
            "\n");
  for (const char* bad : {"levels -1 -1 -1", "levels -1 -1 -1 yes", "levels x -1 -1 true", "levels -1 -1 -1 true 7",
                          "levels -1 -1 -1 true a:-3", "levels -1 -1 -1 true 7:-3dB"}) {
    EXPECT_EQ(exit_status(bad), 2) << bad;
  }
}

// The video frame message in hexadecimal: the camera key frame with its record, a screen delta frame
// without one, and arguments that are not what the command takes.
TEST(Shellprobe, FrameMessageAnswersTheBytesInHexadecimal) {
  EXPECT_EQ(shellprobe("frame-message 7 90000 1 1 016400 0000000165", ""),
            "0000000700015f900101000301640000000001"
            "65\n");
  EXPECT_EQ(shellprobe("frame-message 4294967295 0 0 0 - AB", ""), "ffffffff0000000000000000ab\n");
  EXPECT_EQ(shellprobe("frame-message 1 2 1 0 - -", ""), "000000010000000201000000\n");
  for (const char* bad : {"frame-message 1 2 1 1 - ", "frame-message 1 2 2 1 - 00", "frame-message 1 2 1 1 0 00",
                          "frame-message x 2 1 1 - 00", "frame-message 1 2 1 1 - 0g"}) {
    EXPECT_EQ(exit_status(bad), 2) << bad;
  }
}

}  // namespace

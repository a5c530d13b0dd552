// shellprobe's link, header and levels commands from the outside.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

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

// The alpha values of `shellprobe tray-icon MODE`, row by row; checks the shape of the output and its sum.
std::vector<std::vector<int>> tray_icon(const std::string& mode) {
  std::istringstream out(shellprobe("tray-icon " + mode, ""));
  std::vector<std::vector<int>> rows;
  long sum = 0;
  std::string line;
  while (std::getline(out, line) && !line.starts_with("sum ")) {
    std::istringstream values(line);
    rows.emplace_back(std::istream_iterator<int>(values), std::istream_iterator<int>());
    EXPECT_EQ(rows.back().size(), 36u) << mode << " row " << rows.size();
    for (int v : rows.back()) sum += v;
  }
  EXPECT_EQ(rows.size(), 36u) << mode;
  EXPECT_EQ(line, "sum " + std::to_string(sum)) << mode;
  EXPECT_FALSE(std::getline(out, line)) << mode;
  return rows;
}

TEST(Shellprobe, TrayIconPrintsTheAlphaRowsAndTheirSum) {
  const auto idle = tray_icon("idle"), call = tray_icon("call"), muted = tray_icon("muted");
  ASSERT_EQ(idle.size(), 36u);
  ASSERT_EQ(call.size(), 36u);
  ASSERT_EQ(muted.size(), 36u);
  EXPECT_EQ(idle[3][18], 113);  // row 3, column 18: the middle bar's round top
  EXPECT_EQ(call[3][18], 239);
  EXPECT_EQ(call[27][8], 0);  // on the slash
  EXPECT_EQ(muted[27][8], 255);
  EXPECT_EQ(exit_status("tray-icon loud"), 2);
  EXPECT_EQ(exit_status("tray-icon"), 2);
}

TEST(Shellprobe, PttKeyAnswersOkOrTheSettingsText) {
  EXPECT_EQ(shellprobe("ptt-key", "Alt+KeyA\nF5\nKeyA\nShift+KeyA\nCtrl+\nCmdOrCtrl+Shift+KeyM\n"),
            "OK\nOK\n"
            "ERR “KeyA” needs Alt, Ctrl or Win (or an F-key): alone it would block typing everywhere\n"
            "ERR “Shift+KeyA” needs Alt, Ctrl or Win (or an F-key): alone it would block typing everywhere\n"
            "ERR “Ctrl+” isn't a key combination: empty part\n"
            "OK\n");
}

TEST(Shellprobe, SchemePathsAnswerTheIdOrNotFound) {
  EXPECT_EQ(shellprobe("file-path", "/42\n//+042\n/-42\n/\n/4a\n/%34%32\n/18446744073709551616\n"),
            "ID 42\nID 42\n404\n404\n404\n404\n404\n");
  const std::string key = "00112233445566778899aabbccddeeff";
  EXPECT_EQ(shellprobe("avatar-path", "/7_" + key + "\n/7_" + key.substr(1) + "\n/7" + key +
                                          "\n/7_00112233445566778899AABBCCDDEEFF\n"),
            "PERSON 7 KEY " + key + "\n404\n404\n404\n");
}

}  // namespace

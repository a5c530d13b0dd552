// `coreprobe backend` without a server: what it refuses, and the answers that need no session.

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/tools/coreprobe/probe_run.h"

namespace dovrin::coreprobe::testing {
namespace {

namespace fs = std::filesystem;

// Feeds command lines to `coreprobe backend` on its standard input and checks the exit status and
// the printed lines. SetUp makes a temporary folder named by process id, and `run` points HOME and
// XDG_CONFIG_HOME into it, so the tool works with a home of its own. The name is the same for the
// tests of one process, so they must run one after another; TearDown removes the folder.
class BackendProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("coreprobe-backend-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "home");
  }
  void TearDown() override { fs::remove_all(dir_); }
  ProbeRun run(std::string_view input) {
    return run_probe({"HOME=" + (dir_ / "home").string(), "XDG_CONFIG_HOME=" + (dir_ / "home/.config").string()},
                     {"backend"}, input, dir_);
  }
  fs::path dir_;
};

TEST_F(BackendProbe, BadLinesAreReportedByNumberAndTheRestStillRuns) {
  struct Case {
    std::string line;
    std::string error;  // the start of the reported text
  };
  const std::vector<Case> cases = {
      {R"({"a":1})", "invalid command: "},
      {R"(["Fly"])", "unknown command `Fly`"},
      {R"(["Download"])", "Download takes 1 field(s), got 0"},
      {R"(["Download","x"])", "field 1 of Download: "},
      {R"(["Session",["Nope"]])", "field 1 of Session: unknown session command `Nope`"},
      {R"(["Session",["Join",1,2]])", "field 1 of Session: Join takes 1 field(s), got 2"},
      {R"(["Connect",{"server":"h:1","port":2}])", "field 1 of Connect: port: unknown field `port`"},
      {R"(["poll"])", "poll takes 1 field, got 0"},
      {R"(["poll",-5])", "field 1 of poll: "},
      {"[1,", ""},
  };
  std::string input = "# comments and empty lines are skipped\n\n";
  for (const auto& c : cases) input += c.line + "\n";
  input += "[\"Download\",5]\n[\"poll\",50]\n";
  const auto run = this->run(input);
  EXPECT_EQ(run.status, 1);
  const auto lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), cases.size() + 1) << run.out;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string head = "{\"line\":" + std::to_string(i + 3) + ",\"error\":\"" + cases[i].error;
    EXPECT_TRUE(lines[i].starts_with(head)) << cases[i].line << " -> " << lines[i];
  }
  // The valid line after them ran: a download without a session fails at once.
  EXPECT_TRUE(lines.back().starts_with("{\"at_ns\":")) << lines.back();
  EXPECT_TRUE(
      lines.back().ends_with(",\"event\":[\"DownloadDone\",5,{\"err\":\"not connected, or no Downloads folder\"}]}"))
      << lines.back();
}

TEST_F(BackendProbe, CommandsWithoutASessionAnswerAndTheRunEndsCleanly) {
  const auto run = this->run(
      "[\"Session\",[\"SetMuted\",true]]\n"
      "[\"Upload\",\"a.txt\",\"text/plain\",{\"len\":3,\"fill\":97},7,1]\n"
      "[\"RemoveAvatarPhoto\"]\n"
      "[\"StartShare\",30]\n"
      "[\"poll\",0]\n");
  EXPECT_EQ(run.status, 0);
  const auto lines = lines_of(run.out);
  std::vector<std::string> events;
  // The timestamp differs from run to run, so only what follows `,"event":` (9 characters) is
  // kept. The brace closing the whole line stays, which is why the expected strings end in `]}`.
  // SetMuted and poll add no line, so five commands give three events.
  for (const auto& l : lines) events.push_back(l.substr(l.find(",\"event\":") + 9));
  // Failures found by `run` itself come first, then the jobs' results in the order they were sent.
  EXPECT_EQ(events, (std::vector<std::string>{"[\"ShareStarted\",{\"err\":\"not connected\"}]}",
                                              "[\"UploadDone\",7,{\"err\":\"not connected\"}]}",
                                              "[\"AvatarPhotoDone\",{\"err\":\"not connected\"}]}"}))
      << run.out;
}

// A usage error exits with 2, apart from the 1 that a bad input line gives.
TEST_F(BackendProbe, UnknownArgumentsAreAUsageError) {
  EXPECT_EQ(run_probe({}, {"backend", "--frobnicate"}, "", dir_).status, 2);
  EXPECT_EQ(run_probe({}, {"backend", "--config-dir"}, "", dir_).status, 2);
}

}  // namespace
}  // namespace dovrin::coreprobe::testing

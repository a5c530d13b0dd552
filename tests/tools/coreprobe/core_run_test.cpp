// `coreprobe core` from the outside: the tool's real core against the in-process test server, its audio
// on a private PulseAudio daemon, settings in a temporary configuration folder.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/pulse_daemon.h"
#include "tools/testserver/server.h"

namespace dovrin {
namespace {

namespace fs = std::filesystem;

// Runs the real `coreprobe core` through a shell against a test server and a private sound daemon,
// and compares its output lines, exit status and saved settings. SetUp must have started both
// before `coreprobe` or `address` is used. `coreprobe` writes the input to a file, builds a
// command with its paths and arguments put in single quotes by `quote` (`it's` becomes
// `'it'\''s'`), and returns the lines with the status. Standard error goes to a file in the same
// folder, which `errors` reads for failure messages.
std::string quote(std::string_view arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct ProbeRun {
  std::vector<std::string> lines;
  // Stays -1 when the shell could not be started or did not exit normally, so it cannot be
  // mistaken for an exit status of the tool.
  int status = -1;
};

class CoreRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests apart, whether they run in one process or side
    // by side in several.
    dir_ = fs::temp_directory_path() / ("coreprobe-core-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "config");
    auto pulse = testing::PulseDaemon::start();
    // A failed ASSERT here returns from SetUp; GoogleTest then skips the test body but still calls
    // TearDown, which may therefore find `pulse_` or `server_` null. Resetting a null pointer does
    // nothing.
    ASSERT_TRUE(pulse) << pulse.error();
    pulse_ = std::move(*pulse);
    testserver::ServerConfig config;
    config.seed = testserver::demo_seed();
    auto server = testserver::TestServer::start(std::move(config));
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
  }
  void TearDown() override {
    server_.reset();
    pulse_.reset();
    fs::remove_all(dir_);
  }

  std::string address() const { return "127.0.0.1:" + std::to_string(server_->port()); }

  // Runs `coreprobe core ARGS` with `input` on its standard input.
  // `pulse_server` replaces the private daemon's address when given.
  ProbeRun coreprobe(const std::vector<std::string>& args, const std::string& input,
                     std::optional<std::string> pulse_server = std::nullopt) {
    // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
    // closed before the shell opens it. A second call in the same test overwrites both `in` and
    // `err`.
    std::ofstream(dir_ / "in") << input;
    // Without DOVRIN_BINARY_DIR the tool is looked for under `build`, relative to the working
    // directory.
    const char* bin = std::getenv("DOVRIN_BINARY_DIR");
    // The argument of value_or is evaluated even when `pulse_server` is given, so the private
    // daemon must exist in both cases.
    std::string command = "PULSE_SERVER=" + quote(pulse_server.value_or(pulse_->server())) + " " +
                          quote((fs::path(bin ? bin : "build") / "tools/coreprobe/coreprobe").string()) + " core";
    for (const auto& a : args) command += " " + quote(a);
    command += " <" + quote((dir_ / "in").string()) + " 2>" + quote((dir_ / "err").string());
    ProbeRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    std::string out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // pclose answers a wait status, not an exit code, so it has to be decoded before tests can
    // compare it with 0 or 1.
    const int raw = ::pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) run.lines.push_back(line);
    return run;
  }

  // Gives an empty string when the file does not exist, so a check for a setting then fails
  // instead of throwing.
  std::string settings() const {
    std::ifstream in(dir_ / "config" / "settings.json");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string config_dir() const { return (dir_ / "config").string(); }
  std::string errors() const {
    std::ifstream in(dir_ / "err");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_;
  std::unique_ptr<testing::PulseDaemon> pulse_;
  std::unique_ptr<testserver::TestServer> server_;
};

// Connects, searches, opens and closes the voice test, and exits while connected: one state line per
// input line, each after its event, and the settings saved with automatic connection on.
TEST_F(CoreRunTest, ConnectedRunSearchesAndKeepsAutomaticConnection) {
  // The `at_ns` times leave room for the server: 3 s between Connect and Observe, and 2 s between
  // Search and the next line, by which the answer must be in.
  const std::string input =
      "# a comment line prints nothing\n"
      "{\"at_ns\":0,\"event\":[\"Connect\",\"" +
      address() +
      "\",\"ana\",\"t\"]}\n"
      "{\"at_ns\":3000000000,\"event\":[\"Observe\"]}\n"
      "{\"at_ns\":3000000000,\"event\":[\"Search\",\"the\",null,null,null,null,null]}\n"
      "{\"at_ns\":5000000000,\"event\":[\"OpenVoiceTest\"]}\n"
      "{\"at_ns\":5100000000,\"event\":[\"Test\",[\"Close\"]]}\n"
      "{\"at_ns\":5100000000,\"event\":[\"Test\",[\"Play\"]]}\n";
  const ProbeRun run = coreprobe({"--config-dir", config_dir(), "--fields", "conn,screen,search"}, input);
  // The status is 1 because of the last line alone: Play lacks its field. The lines before it
  // still run and print their states.
  EXPECT_EQ(run.status, 1) << errors();
  ASSERT_EQ(run.lines.size(), 6u) << errors();
  EXPECT_TRUE(run.lines[0].starts_with(R"({"at_ns":0,"state":{"conn":{"Connecting":)")) << run.lines[0];
  EXPECT_TRUE(run.lines[1].starts_with(R"({"at_ns":3000000000,"state":{"conn":"Connected","screen":"main")"))
      << run.lines[1] << errors();
  // Sent at once; answered by the time of the next line.
  EXPECT_NE(run.lines[2].find(R"("query":"the","seq":1,"pending":"first")"), std::string::npos) << run.lines[2];
  EXPECT_NE(run.lines[2].find(R"("in_flight":[[1,"the","first"]])"), std::string::npos) << run.lines[2];
  EXPECT_NE(run.lines[3].find(R"("screen":"voiceTest")"), std::string::npos) << run.lines[3];
  EXPECT_NE(run.lines[3].find(R"("pending":null)"), std::string::npos) << run.lines[3];
  EXPECT_NE(run.lines[3].find(R"("in_flight":[])"), std::string::npos) << run.lines[3];
  EXPECT_NE(run.lines[3].find(R"("error":null)"), std::string::npos) << run.lines[3];
  EXPECT_NE(run.lines[4].find(R"("screen":"main")"), std::string::npos) << run.lines[4];
  EXPECT_EQ(run.lines[5], R"({"line":7,"error":"field 1 of Test: Play takes 1 field(s), got 0"})");
  // The settings file has a space after the colon, unlike the compact state lines, so the searched
  // text must have it too.
  EXPECT_NE(settings().find("\"auto_connect\": true"), std::string::npos) << settings();
  EXPECT_NE(settings().find("\"server\": \"" + address() + "\""), std::string::npos) << settings();
}

TEST_F(CoreRunTest, DisconnectBeforeExitTurnsAutomaticConnectionOff) {
  const std::string input = "{\"at_ns\":0,\"event\":[\"Connect\",\"" + address() +
                            "\",\"ana\",\"t\"]}\n"
                            "{\"at_ns\":3000000000,\"event\":[\"Disconnect\"]}\n";
  const ProbeRun run = coreprobe({"--config-dir", config_dir()}, input);
  EXPECT_EQ(run.status, 0) << errors();
  ASSERT_EQ(run.lines.size(), 2u) << errors();
  // Without `--fields` the state holds conn, screen and error; the exact comparison also fixes
  // their order.
  EXPECT_EQ(run.lines[1], R"({"at_ns":3000000000,"state":{"conn":"Idle","screen":"connect","error":null}})");
  EXPECT_NE(settings().find("\"auto_connect\": false"), std::string::npos) << settings();
}

TEST_F(CoreRunTest, SmokeRunSavesNothing) {
  const std::string input =
      "{\"at_ns\":0,\"event\":[\"SetMuted\",true]}\n"
      "{\"at_ns\":100000000,\"event\":[\"Observe\"]}\n";
  const ProbeRun run = coreprobe({"--config-dir", config_dir(), "--smoke", "--fields", "muted"}, input);
  EXPECT_EQ(run.status, 0) << errors();
  ASSERT_EQ(run.lines.size(), 2u) << errors();
  EXPECT_EQ(run.lines[1], R"({"at_ns":100000000,"state":{"muted":true}})");
  // SetUp has already created the config folder, so the file is not absent for want of a place to
  // put it.
  EXPECT_FALSE(fs::exists(dir_ / "config" / "settings.json"));
}

// The voice test's phase as a state field and the View's members beside it: the screen opens idle and
// a recording counts the microphone's samples.
TEST_F(CoreRunTest, TheVoiceTestPhaseAndTheViewFollowARecording) {
  const std::string input =
      "{\"at_ns\":0,\"event\":[\"OpenVoiceTest\"]}\n"
      "{\"at_ns\":300000000,\"event\":[\"Test\",[\"Record\"]]}\n"
      "{\"at_ns\":1500000000,\"event\":[\"Observe\"]}\n";
  const ProbeRun run = coreprobe(
      {"--config-dir", config_dir(), "--smoke", "--fields", "screen,test_phase", "--view", "screen,mic"}, input);
  EXPECT_EQ(run.status, 0) << errors();
  ASSERT_EQ(run.lines.size(), 3u) << errors();
  // The view follows the state in the same line, and both hold just the members asked for. The
  // microphone is still closed when the screen opens.
  EXPECT_EQ(run.lines[0], R"({"at_ns":0,"state":{"screen":"voiceTest","test_phase":["Idle"]},)"
                          R"("view":{"screen":"voiceTest","mic":"closed"}})");
  EXPECT_TRUE(
      run.lines[1].starts_with(R"({"at_ns":300000000,"state":{"screen":"voiceTest","test_phase":["Recording",)"))
      << run.lines[1];
  // More than half a second of 48 kHz samples by now.
  const std::string prefix = R"({"at_ns":1500000000,"state":{"screen":"voiceTest","test_phase":["Recording",)";
  ASSERT_TRUE(run.lines[2].starts_with(prefix)) << run.lines[2] << errors();
  // stoull reads the digits right after the prefix and stops at the first other character.
  // Recording is asked for at 0.3 s and observed at 1.5 s, so 1.2 s at 48 kHz would be 57,600
  // samples; the bound of 24,000 leaves 0.7 s for the device to open.
  EXPECT_GT(std::stoull(run.lines[2].substr(prefix.size())), 24000u) << run.lines[2];
}

// Without any audio server the test's audio cannot open, and the phase carries the reason.
TEST_F(CoreRunTest, WithoutAnAudioServerTheVoiceTestShowsTheFailure) {
  const std::string input =
      "{\"at_ns\":0,\"event\":[\"OpenVoiceTest\"]}\n"
      "{\"at_ns\":1000000000,\"event\":[\"Observe\"]}\n"
      "{\"at_ns\":1100000000,\"event\":[\"Test\",[\"Record\"]]}\n"
      "{\"at_ns\":1500000000,\"event\":[\"Observe\"]}\n";
  // The socket path lies in the test's own folder, where nothing creates it, so connecting fails
  // although the private daemon is running.
  const ProbeRun run = coreprobe({"--config-dir", config_dir(), "--smoke", "--fields", "test_phase", "--view", "test"},
                                 input, "unix:" + (dir_ / "no-such-server").string());
  EXPECT_EQ(run.status, 0) << errors();
  ASSERT_EQ(run.lines.size(), 4u) << errors();
  EXPECT_TRUE(run.lines[1].starts_with(R"({"at_ns":1000000000,"state":{"test_phase":["Failed","open audio devices: )"))
      << run.lines[1];
  EXPECT_NE(run.lines[1].find(R"("view":{"test":{"phase":"failed")"), std::string::npos) << run.lines[1];
  // A recording asked for after the failure fails the same way instead of waiting for ever.
  EXPECT_TRUE(run.lines[2].starts_with(R"({"at_ns":1100000000,"state":{"test_phase":["Recording",0,)")) << run.lines[2];
  // Cuts out the phase from its key up to the first `]`, because whole lines differ in `at_ns`. A
  // line without the field gives an empty string.
  const auto phase = [](const std::string& line) {
    const std::size_t at = line.find(R"("test_phase":)");
    return at == std::string::npos ? std::string() : line.substr(at, line.find(']', at) - at);
  };
  // Two empty strings would also be equal, but the check on lines[1] above already requires a
  // Failed phase there. Record at 1.1 s shows Recording with 0 samples first, and 0.4 s later the
  // phase must be back to the same failure and reason.
  EXPECT_EQ(phase(run.lines[3]), phase(run.lines[1])) << run.lines[3];
}

}  // namespace
}  // namespace dovrin

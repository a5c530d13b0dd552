// voiceprobe as a program: bad arguments, a failed start, and two probes on fake audio carrying a tone
// through the test server into the listener's WAV file, with commands answered on standard input.

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/pulse_daemon.h"
#include "tests/support/xvfb_server.h"
#include "tools/testserver/server.h"
#include "tools/voiceprobe/probe_json.h"
#include "tools/voiceprobe/wav.h"

namespace dovrin::voiceprobe {
namespace {

namespace fs = std::filesystem;

// DOVRIN_BINARY_DIR must be set when these tests run: a std::string cannot be built from the null
// pointer that getenv gives for a missing variable.
std::string probe() { return std::string(std::getenv("DOVRIN_BINARY_DIR")) + "/tools/voiceprobe/voiceprobe"; }

// Runs a shell command line; answers its exit status.
int run(const std::string& command) {
  // The shell reports the status of the last command in a pipeline, so in the piped runs below the
  // result is the probe's and not that of the commands feeding it.
  const int status = std::system(command.c_str());
  // A command that did not exit normally, for example one ended by a signal, answers -1, which no
  // exit status equals.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that does not exist yet reads as empty text, so the waits below can begin before the
// probe has written anything.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives each test a directory for the output of its probes. The process id in the name keeps test
// processes that run at the same time apart, and removing the directory afterwards gives the next
// test in this process an empty one.
class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("voiceprobe-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(ProbeTest, BadArgumentsPrintTheUsageAndExitWithTwo) {
  // In order: nothing at all, no server, an unknown audio kind, a strength that `--ns` does not
  // take, and an unknown option.
  for (const std::string args :
       {"", "--name a", "--server 127.0.0.1:1 --name a --audio loud", "--server 127.0.0.1:1 --name a --ns strong:3",
        "--server 127.0.0.1:1 --name a --bogus"}) {
    EXPECT_EQ(run(probe() + " " + args + " > " + (dir_ / "out").string() + " 2> " + (dir_ / "err").string()), 2)
        << args;
    EXPECT_TRUE(read_file(dir_ / "err").starts_with("usage: voiceprobe")) << args;
  }
}

TEST_F(ProbeTest, ANoServerStartFailsWithItsErrorAndExitsWithOne) {
  // Nothing is expected to listen on port 1, so connecting fails. The failure is looked for on
  // standard output, as an event line like the others, so standard error can be thrown away.
  EXPECT_EQ(run(probe() + " --server 127.0.0.1:1 --name a --audio fake > " + (dir_ / "out").string() + " 2>/dev/null"),
            1);
  const auto out = read_file(dir_ / "out");
  EXPECT_NE(out.find("\"event\":\"start_failed\",\"error\":\"network i/o: "), std::string::npos) << out;
}

TEST_F(ProbeTest, TwoFakeProbesCarryAToneIntoTheListenersWav) {
  auto server = testserver::TestServer::start({});
  ASSERT_TRUE(server) << server.error();
  const std::string addr = "127.0.0.1:" + std::to_string((*server)->port());
  const auto wav = dir_ / "heard.wav";
  // `run` blocks until its probe ends, so the talker needs a thread of its own. It plays for four
  // seconds and the listener for three, which leaves room for either to start late.
  std::thread talker([&] {
    EXPECT_EQ(run(probe() + " --server " + addr + " --name ann --channel 1 --audio fake --fake-input tone:440 " +
                  "--duration 4 < /dev/null > " + (dir_ / "ann.out").string() + " 2>/dev/null"),
              0);
  });
  // No user 5 exists here. The check is that the command was passed on, and that the unknown one
  // after it is reported without ending the probe.
  const std::string commands = "{\"cmd\":\"Watch\",\"user_id\":5}\n{\"cmd\":\"Nope\"}\n";
  // The first sleep lets the probe start before the commands arrive, and the second keeps its
  // standard input open for the rest of the run.
  EXPECT_EQ(run("(sleep 0.5; printf '" + commands + "'; sleep 3) | " + probe() + " --server " + addr +
                " --name bob --channel 1 --audio fake --fake-output " + wav.string() + " --levels 500 --duration 3 > " +
                (dir_ / "bob.out").string() + " 2>/dev/null"),
            0);
  // Once the talker has ended its output file is complete and can be read in one go.
  talker.join();

  // Either probe may connect first; the talker's id is the one its own "started" line names.
  const auto talker_out = read_file(dir_ / "ann.out");
  const std::string started = "\"event\":\"started\",\"user_id\":";
  const auto at = talker_out.find(started);
  ASSERT_NE(at, std::string::npos) << talker_out;
  // One digit is enough: the server is new and has two users, so the ids are 1 and 2.
  const std::string ann_id = talker_out.substr(at + started.size(), 1);
  const std::string bob_id = ann_id == "1" ? "2" : "1";
  const auto out = read_file(dir_ / "bob.out");
  EXPECT_TRUE(out.starts_with("{\"t_ms\":")) << out;
  EXPECT_NE(out.find(started + bob_id), std::string::npos);
  EXPECT_NE(out.find("\"event\":\"AudioState\",\"state\":1}"), std::string::npos);
  EXPECT_NE(out.find("\"event\":\"Speaking\",\"user_id\":" + ann_id + ",\"speaking\":true}"), std::string::npos);
  EXPECT_NE(out.find("\"event\":\"sent\",\"cmd\":\"Watch\"}"), std::string::npos);
  EXPECT_NE(out.find("\"event\":\"bad_command\",\"error\":\"unknown command `Nope`\"}"), std::string::npos);
  EXPECT_NE(out.find("\"event\":\"levels\""), std::string::npos);
  // The stop must be the last line, with its line break. A failure shows the final 200 characters,
  // where the cause would be.
  EXPECT_TRUE(out.ends_with("\"event\":\"stopped\"}\n")) << out.substr(out.size() > 200 ? out.size() - 200 : 0);

  auto heard = read_wav(wav);
  ASSERT_TRUE(heard) << heard.error();
  EXPECT_EQ(heard->rate, 48000u);
  // More than two seconds must be recorded out of a run of three.
  ASSERT_GT(heard->samples.size(), 48000u * 2);
  // The loudest half second of 440 Hz: the two probes start in either order on a loaded machine, so when
  // the tone begins to arrive varies.
  double loudest = 0.0;
  // At 48000 samples a second each piece is half a second long and starts a quarter second after
  // the one before. The overlap means that a tone starting in the middle of a piece still fills a
  // later one.
  for (std::size_t at = 0; at + 24000 <= heard->samples.size(); at += 12000) {
    const std::vector<float> piece(heard->samples.begin() + at, heard->samples.begin() + at + 24000);
    loudest = std::max(loudest, testing::tone_amplitude(piece, 440.0, 48000.0));
  }
  EXPECT_GT(loudest, 0.2);
}

// A command's text form shows how its fields were understood: a missing optional field becomes
// None, a missing required one is an error that names it, and -1 is refused for an unsigned field
// instead of wrapping.
TEST(ProbeCommands, LinesBecomeCommandsWithTheirFieldsOrSayWhatIsWrong) {
  const std::pair<std::string, std::string> good[] = {
      {R"({"cmd":"Join","channel_id":7})", "Join { channel_id: 7 }"},
      {R"({"cmd":"SetVoiceActivity","threshold_db":-40.5})", "SetVoiceActivity { threshold_db: Some(-40.5) }"},
      {R"({"cmd":"SetVoiceActivity"})", "SetVoiceActivity { threshold_db: None }"},
      {R"({"cmd":"SetNs","mode":"strong:12"})", "SetNs { mode: Strong { atten_lim_db: 12.0 } }"},
      {R"({"cmd":"PlayCue","cue":"PttOn","gain":1})", "PlayCue { cue: PttOn, gain: 1 }"},
      {R"({"cmd":"CameraOn","quality":"Hd"})", "CameraOn { quality: Hd }"},
      {R"({"cmd":"SendTextChat","channel_id":3,"text":"hi","files":[1]})",
       "SendTextChat { channel_id: 3, text: \"hi\", files: [1], reply_to: None }"},
      {R"({"cmd":"Shutdown"})", "Shutdown"},
  };
  for (const auto& [line, text] : good) {
    auto cmd = parse_command(line);
    // Fatal, since the next line reads the parsed command.
    ASSERT_TRUE(cmd) << line << ": " << cmd.error();
    EXPECT_EQ(cmd->text(), text);
  }
  const std::pair<std::string, std::string> bad[] = {
      {R"({"cmd":"Join"})", "missing field `channel_id`"},
      {R"({"cmd":"Join","channel_id":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"cmd":"Fly"})", "unknown command `Fly`"},
      {R"({"channel_id":1})", "missing field `cmd`"},
      {R"([1])", "expected an object"},
  };
  for (const auto& [line, error] : bad) {
    auto cmd = parse_command(line);
    ASSERT_FALSE(cmd) << line;
    EXPECT_EQ(cmd.error(), error) << line;
  }
}

// The "fnv" values of the lines of `out` that contain `marker`, in order.
std::vector<std::string> fnvs(const std::string& out, const std::string& marker) {
  std::vector<std::string> found;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(marker) == std::string::npos) continue;
    const auto at = line.find("\"fnv\":\"");
    // The text searched for is 7 characters long and the hash after it has 16 digits. A line with
    // the marker but no hash is passed over.
    if (at != std::string::npos) found.push_back(line.substr(at + 7, 16));
  }
  return found;
}

// A probe running with standard input from the test: it ends when told to shut down.
class RunningProbe {
 public:
  // Opened for writing, the pipe is the probe's standard input. Its output goes wherever the
  // command line redirects it, and the tests read it from that file.
  explicit RunningProbe(const std::string& command) : pipe_(::popen(command.c_str(), "w")) {}
  // Each object owns its pipe. With copies, two objects would close the same one.
  RunningProbe(const RunningProbe&) = delete;
  RunningProbe& operator=(const RunningProbe&) = delete;
  // Also ends the probe when a failed ASSERT leaves the test early, so none stays behind.
  ~RunningProbe() { (void)stop(); }

  bool running() const { return pipe_ != nullptr; }
  // Asks the probe to shut down and waits for it; answers its exit status.
  int stop() {
    // A second call, such as the destructor's after an explicit stop, finds no pipe and does
    // nothing.
    if (!pipe_) return -1;
    std::fputs("{\"cmd\":\"Shutdown\"}\n", pipe_);
    // The line must leave the buffer for the probe to see it.
    std::fflush(pipe_);
    // Closing waits for the probe to end, so after `stop` its output file is complete.
    const int status = ::pclose(pipe_);
    pipe_ = nullptr;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  std::FILE* pipe_;
};

// Waits until `done` holds for the text of `path`; a generous limit only ends a wait that would never end.
bool wait_for(const fs::path& path, const std::function<bool(const std::string&)>& done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The whole file is read again on every round, so `done` must cope with partial output. The
  // callers' lambdas also store what they find, and those variables hold the findings of the last
  // round.
  while (!done(read_file(path))) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The parsed lines of `out` whose event is `event`.
std::vector<proto::json::Value> events(const std::string& out, std::string_view event) {
  std::vector<proto::json::Value> found;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("\"event\":\"" + std::string(event) + "\"") == std::string::npos) continue;
    // A last line that is still being written does not parse yet. It is skipped here and picked up
    // on a later read.
    if (auto v = proto::json::parse(line); v && v->is_object()) found.push_back(std::move(*v));
  }
  return found;
}

// A member that is missing or not an integer reads as 0, so 0 does not prove that the member was
// there.
std::uint64_t number(const proto::json::Value& object, std::string_view name) {
  const auto* v = object.find(name);
  return v && v->is_integer() ? v->as_unsigned() : 0;
}

// What the newest "VideoReport" of `out` says of one watched camera, and of the own camera's sender.
struct VideoCounts {
  std::uint64_t delivered = 0, discarded = 0, undelivered = 0;  // the watched camera's reassembler
  std::uint64_t frames = 0, frames_dropped = 0;                 // the own camera's sender
};
VideoCounts video_counts(const std::string& out, const std::string& user_id) {
  VideoCounts c;
  const auto reports = events(out, "VideoReport");
  // Before the first report all counts are 0, which the waits below take as not ready.
  if (reports.empty()) return c;
  const auto& last = reports.back();
  c.undelivered = number(last, "undelivered");
  if (const auto* sender = last.find("camera_sender"); sender && sender->is_object()) {
    c.frames = number(*sender, "frames");
    c.frames_dropped = number(*sender, "frames_dropped");
  }
  if (const auto* cameras = last.find("cameras"); cameras && cameras->is_array()) {
    for (const auto& camera : cameras->as_array()) {
      // Ids are compared as text because the callers keep them as strings. Counts of other cameras
      // are left out.
      if (std::to_string(number(camera, "user_id")) != user_id) continue;
      c.delivered = number(camera, "delivered");
      c.discarded = number(camera, "discarded");
    }
  }
  return c;
}

// The user id a probe's "started" line names, or nothing yet.
std::string started_id(const std::string& out) {
  const auto started = events(out, "started");
  return started.empty() ? std::string() : std::to_string(number(started.front(), "user_id"));
}

// Sends a fixed number of synthetic frames through a server that drops datagrams, then compares
// the hashes of the received frames with those of the sent ones. Frames may be missing, but each
// must be accounted for, and none may be altered, repeated or out of order.
TEST_F(ProbeTest, SyntheticCameraVideoArrivesInOrderThroughALossyRelay) {
  testserver::ServerConfig config;
  // Every tenth first send of a stream is dropped. Resends pass, so a lost fragment can be
  // repaired.
  config.video_loss = *testserver::VideoLoss::parse("every:10");
  auto server = testserver::TestServer::start(std::move(config));
  ASSERT_TRUE(server) << server.error();
  const std::string addr = "127.0.0.1:" + std::to_string((*server)->port());
  const auto bob_out = dir_ / "bob.out";
  const auto ann_out = dir_ / "ann.out";
  constexpr std::size_t kFrames = 120;

  RunningProbe receiver(probe() + " --server " + addr + " --name bob --channel 1 --audio fake > " + bob_out.string() +
                        " 2>/dev/null");
  ASSERT_TRUE(receiver.running());
  // The sender starts once the receiver is in the channel, so that it sees the stream from its start.
  std::string bob_id;
  // Waits for the line that shows the receiver itself moved into channel 1. Its own id is part of
  // the text, so another user's move would not match.
  ASSERT_TRUE(wait_for(bob_out, [&](const std::string& out) {
    bob_id = started_id(out);
    return !bob_id.empty() &&
           out.find("UserMoved { user_id: " + bob_id + ", channel_id: Some(1) }") != std::string::npos;
  })) << read_file(bob_out);
  RunningProbe sender(probe() + " --server " + addr +
                      " --name ann --channel 1 --audio fake --synthetic-video camera:hd --video-frames " +
                      std::to_string(kFrames) + " > " + ann_out.string() + " 2>/dev/null");
  ASSERT_TRUE(sender.running());
  std::string ann_id;
  // Waits for both the 120 sent lines and a report that covers 120 frames, because the sender's
  // drop count is read from that same output below.
  ASSERT_TRUE(wait_for(ann_out, [&](const std::string& out) {
    ann_id = started_id(out);
    return fnvs(out, "\"event\":\"video_sent\"").size() == kFrames && video_counts(out, ann_id).frames == kFrames;
  })) << read_file(ann_out).substr(0, 2000);
  const auto ann = read_file(ann_out);
  const auto sent = fnvs(ann, "\"event\":\"video_sent\"");
  const auto sender_dropped = video_counts(ann, ann_id).frames_dropped;

  // Every frame from the first one received on is received, given up or skipped by the receiver's
  // reassembler, or discarded by the sender's backlog rule (a frame the sender discards the receiver
  // mostly counts as well, but not the frames of a jump too long to wait for): the receiver is done
  // once the counts account for all of them.
  std::vector<std::string> got;
  std::size_t from = 0;
  VideoCounts counts;
  const bool settled = wait_for(bob_out, [&](const std::string& out) {
    got = fnvs(out, "\"event\":\"VideoFrame\"");
    // There is no first frame to look up yet, and `front` needs one.
    if (got.empty()) return false;
    // The position among the sent frames of the first one received. A hash that was never sent
    // gives `sent.size()`, which the check after the wait catches.
    from = static_cast<std::size_t>(std::find(sent.begin(), sent.end(), got.front()) - sent.begin());
    counts = video_counts(out, ann_id);
    // The report must have caught up with the frame lines, and then the sum must cover the rest.
    // With 120 sent from position 0, 115 delivered, 3 discarded and 2 dropped by the sender are
    // enough. The sum may be larger, since a frame dropped by the sender can be counted by the
    // receiver too.
    return counts.delivered == got.size() && counts.delivered + counts.discarded + sender_dropped >= sent.size() - from;
  });
  EXPECT_EQ(sender.stop(), 0);
  EXPECT_EQ(receiver.stop(), 0);

  EXPECT_NE(ann.find("\"event\":\"video_sent\",\"stream\":\"Camera\",\"ts\":0,\"key\":true"), std::string::npos);
  ASSERT_FALSE(got.empty()) << read_file(bob_out).substr(0, 2000);
  ASSERT_LT(from, sent.size()) << got.front() << " was never sent";
  // Checked after both probes have stopped, so a timeout still reports the counts it got to.
  EXPECT_TRUE(settled) << got.size() << " of " << sent.size() - from << " frames received, " << counts.discarded
                       << " discarded by the receiver, " << sender_dropped << " by the sender";
  EXPECT_EQ(counts.undelivered, 0u);
  // The frames that arrive are the ones sent, whole and in order.
  ASSERT_LE(got.size(), sent.size() - from);
  auto next = sent.begin() + static_cast<std::ptrdiff_t>(from);
  // Each search starts behind the previous match. With A B C D sent, receiving A C D passes
  // because a gap is allowed, while A C B fails because B lies before the new start.
  for (std::size_t i = 0; i < got.size(); ++i) {
    const auto at = std::find(next, sent.end(), got[i]);
    ASSERT_NE(at, sent.end()) << "frame " << i << " (" << got[i] << ") was not sent after the one before it";
    next = at + 1;
  }
  std::uint64_t dropped = 0;
  for (const auto& [key, stats] : (*server)->video_stats()) dropped += stats.dropped;
  // Proves that the relay did drop something; otherwise the test could pass without any loss to
  // repair.
  EXPECT_GT(dropped, 0u);
}

}  // namespace
}  // namespace dovrin::voiceprobe

namespace dovrin::voiceprobe {
namespace {

// The value of `"name":` in a line, up to the next comma or brace.
std::string member(const std::string& line, const std::string& name) {
  const auto at = line.find("\"" + name + "\":");
  if (at == std::string::npos) return {};
  // The 3 covers the two quotes and the colon around the name.
  const auto from = at + name.size() + 3;
  // A string value keeps its quotes, which is why the checks below compare with "\"Screen\"". The
  // cut comes at the first comma or brace, so this suits numbers, booleans and simple words, not
  // nested values.
  return line.substr(from, line.find_first_of(",}", from) - from);
}

// Shares a virtual display from one probe and decodes it in another. The display is larger than
// the capture limit, so the size seen at the watcher also shows that the scaling took place.
TEST_F(ProbeTest, AScreenShareOfAnXvfbDisplayDecodesAtTheWatcherAtItsCaptureSize) {
  auto x = testing::XvfbServer::start(3024, 1964);
  ASSERT_TRUE(x) << x.error();
  (*x)->fill(0, 0, 3024, 1964, 0x3070B0);
  (*x)->fill(300, 300, 900, 500, 0xF0F0F0);
  auto server = testserver::TestServer::start({});
  ASSERT_TRUE(server) << server.error();
  const std::string addr = "127.0.0.1:" + std::to_string((*server)->port());
  std::thread sharer([&] {
    // The variable is set in front of this one command, so the watcher's probe does not get the
    // virtual display from here.
    EXPECT_EQ(run("DISPLAY=" + (*x)->display() + " " + probe() + " --server " + addr +
                  " --name ann --channel 1 --audio fake --share main --fps 30 --duration 5 < /dev/null > " +
                  (dir_ / "ann.out").string() + " 2>/dev/null"),
              0);
  });
  // The watcher watches the sharer by the id its "started" line names.
  std::string ann_id;
  // Up to 500 rounds of 10 ms, about five seconds. An empty answer means that the line is not
  // there yet.
  for (int i = 0; i < 500 && ann_id.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ann_id = member(read_file(dir_ / "ann.out"), "user_id");
  }
  if (ann_id.empty()) {
    // FAIL returns from the test, and destroying a thread that has not been joined would end the
    // whole program.
    sharer.join();
    FAIL() << "the sharer did not start: " << read_file(dir_ / "ann.out");
  }
  const std::string watch = "{\"cmd\":\"Watch\",\"user_id\":" + ann_id + "}\n";
  // The watcher can join after the share began, since Watch asks the sharer for a new key frame.
  EXPECT_EQ(run("(sleep 0.5; printf '" + watch + "'; sleep 4) | " + probe() + " --server " + addr +
                " --name bob --channel 1 --audio fake --decode --duration 4 > " + (dir_ / "bob.out").string() +
                " 2>/dev/null"),
            0);
  sharer.join();

  const auto ann = read_file(dir_ / "ann.out");
  // 3024x1964 scaled to 1080 lines is 1662 wide. The watcher's decoded frames must have the same
  // size.
  EXPECT_NE(ann.find("\"event\":\"share_started\",\"width\":1662,\"height\":1080}"), std::string::npos) << ann;
  EXPECT_EQ(ann.find("share_failed"), std::string::npos);
  std::vector<std::string> frames;
  std::istringstream lines(read_file(dir_ / "bob.out"));
  for (std::string line; std::getline(lines, line);)
    if (line.find("\"event\":\"VideoFrame\"") != std::string::npos) frames.push_back(line);
  ASSERT_FALSE(frames.empty()) << read_file(dir_ / "bob.out");
  // Decoding has to begin with a key frame, as later frames build on earlier ones.
  EXPECT_EQ(member(frames.front(), "key"), "true") << frames.front();
  for (const auto& f : frames) {
    EXPECT_EQ(member(f, "stream"), "\"Screen\"");
    EXPECT_EQ(member(f, "decoded"), "true") << f;
    EXPECT_EQ(member(f, "width"), "1662");
    EXPECT_EQ(member(f, "height"), "1080");
  }
}

TEST_F(ProbeTest, AShareWithoutAnyDisplayFailsWithTheReason) {
  auto server = testserver::TestServer::start({});
  ASSERT_TRUE(server) << server.error();
  const std::string addr = "127.0.0.1:" + std::to_string((*server)->port());
  // Both display variables are removed for this command, whatever the machine running the test has
  // set. The probe still exits with 0: a share that cannot start is reported as an event and does
  // not end the run as a failure.
  EXPECT_EQ(run("env -u DISPLAY -u WAYLAND_DISPLAY " + probe() + " --server " + addr +
                " --name ann --channel 1 --audio fake --share main --duration 2 < /dev/null > " +
                (dir_ / "ann.out").string() + " 2>/dev/null"),
            0);
  const auto ann = read_file(dir_ / "ann.out");
  EXPECT_NE(ann.find("\"event\":\"share_failed\",\"error\":\"screen recording is not allowed for this app (no X11 "
                     "display, and no screen-cast portal on the session bus)\"}"),
            std::string::npos)
      << ann;
}

}  // namespace
}  // namespace dovrin::voiceprobe

namespace dovrin::voiceprobe {
namespace {

TEST_F(ProbeTest, TheSyntheticCameraDecodesAtTheWatcherAtTheQualitysSize) {
  struct Case {
    const char* quality;
    const char* width;
    const char* height;
  };
  // Each case gets its own server and probes. The probes are declared after the server, so they
  // are destroyed, and thereby stopped, before it goes away.
  for (const Case c : {Case{"sd", "640", "360"}, Case{"hd", "1280", "720"}}) {
    auto server = testserver::TestServer::start({});
    ASSERT_TRUE(server) << server.error();
    const std::string addr = "127.0.0.1:" + std::to_string((*server)->port());
    const auto bob_out = dir_ / "bob.out";
    const auto ann_out = dir_ / "ann.out";
    // The waits below read these files: none may still hold the case before.
    fs::remove(bob_out);
    fs::remove(ann_out);
    RunningProbe watcher(probe() + " --server " + addr + " --name bob --channel 1 --audio fake --decode > " +
                         bob_out.string() + " 2>/dev/null");
    ASSERT_TRUE(watcher.running());
    // The camera starts once the watcher is in the channel, so that its first frame is the key frame.
    ASSERT_TRUE(wait_for(bob_out, [&](const std::string& out) {
      const auto bob_id = started_id(out);
      return !bob_id.empty() &&
             out.find("UserMoved { user_id: " + bob_id + ", channel_id: Some(1) }") != std::string::npos;
    })) << read_file(bob_out);
    RunningProbe camera(probe() + " --server " + addr + " --name ann --channel 1 --audio fake --camera synthetic " +
                        "--quality " + c.quality + " > " + ann_out.string() + " 2>/dev/null");
    ASSERT_TRUE(camera.running());
    constexpr std::size_t kFrames = 11;
    // Collects every VideoFrame line, whether or not decoding worked. The `decoded` member is
    // checked for each frame further down.
    const auto decoded = [](const std::string& out) {
      std::vector<std::string> frames;
      std::istringstream lines(out);
      for (std::string line; std::getline(lines, line);)
        if (line.find("\"event\":\"VideoFrame\"") != std::string::npos) frames.push_back(line);
      return frames;
    };
    // Not fatal, so that after a timeout both probes are still stopped and their exit statuses
    // checked.
    EXPECT_TRUE(wait_for(bob_out, [&](const std::string& out) { return decoded(out).size() >= kFrames; }))
        << c.quality << ": " << read_file(bob_out).substr(0, 2000);
    EXPECT_EQ(camera.stop(), 0);
    EXPECT_EQ(watcher.stop(), 0);

    const auto ann = read_file(ann_out);
    EXPECT_NE(ann.find("\"event\":\"camera_started\""), std::string::npos) << ann;
    // Read again after the watcher has ended: there may be more frames than the wait saw, and the
    // last line is now whole.
    const auto frames = decoded(read_file(bob_out));
    ASSERT_GE(frames.size(), kFrames) << c.quality;
    EXPECT_EQ(member(frames.front(), "key"), "true");
    for (const auto& f : frames) {
      EXPECT_EQ(member(f, "stream"), "\"Camera\"");
      EXPECT_EQ(member(f, "decoded"), "true") << f;
      // Both sides are text, so the number must be written in the same digits as in the case.
      EXPECT_EQ(member(f, "width"), c.width) << c.quality;
      EXPECT_EQ(member(f, "height"), c.height) << c.quality;
    }
  }
}

}  // namespace
}  // namespace dovrin::voiceprobe

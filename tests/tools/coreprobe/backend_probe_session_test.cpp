// `coreprobe backend` with a real session: the in-process test server, a private sound server with null
// devices, and a file up and down through the backend's jobs.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/support/pulse_daemon.h"
#include "tests/tools/coreprobe/probe_run.h"
#include "tools/testserver/server.h"

namespace dovrin::coreprobe::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::size_t count_of(const std::vector<std::string>& lines, std::string_view part) {
  return static_cast<std::size_t>(std::ranges::count_if(lines, [&](const auto& l) { return l.contains(part); }));
}

TEST(BackendProbeSession, AFileGoesUpAndComesBackIntoDownloadsAndTheSessionEndsWithTheInput) {
  auto pulse = dovrin::testing::PulseDaemon::start();
  if (!pulse) GTEST_SKIP() << "no sound server: " << pulse.error();
  auto server = testserver::TestServer::start({});
  ASSERT_TRUE(server) << server.error();
  const fs::path dir = fs::temp_directory_path() / ("coreprobe-backend-session-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "home/Downloads");

  const std::string address = "127.0.0.1:" + std::to_string((*server)->port());
  const std::string input = "[\"Connect\",{\"server\":\"" + address +
                            "\",\"name\":\"ann\",\"token\":\"t\",\"channel\":1}]\n"
                            "[\"poll\",2000]\n"
                            "[\"Upload\",\"a.bin\",\"application/octet-stream\",{\"len\":600000,\"fill\":7},1,1]\n"
                            "[\"poll\",3000]\n"
                            "[\"Download\",1]\n"
                            "[\"poll\",3000]\n";
  const auto run = run_probe({"HOME=" + (dir / "home").string(), "XDG_CONFIG_HOME=" + (dir / "home/.config").string(),
                              "PULSE_SERVER=" + (*pulse)->server()},
                             {"backend"}, input, dir);
  EXPECT_EQ(run.status, 0) << run.out;
  const auto lines = lines_of(run.out);
  EXPECT_EQ(count_of(lines, "\"event\":[\"Connected\","), 1u) << run.out;
  EXPECT_EQ(count_of(lines, "\"event\":[\"UploadDone\",1,{\"ok\":1}]"), 1u) << run.out;
  const fs::path saved = dir / "home/Downloads/a.bin";
  EXPECT_EQ(count_of(lines, "\"event\":[\"DownloadDone\",1,{\"ok\":\"" + saved.string() + "\"}]"), 1u) << run.out;
  // 600,000 bytes report progress at most twice each way: a report only after another 262,144 bytes.
  EXPECT_GE(count_of(lines, "\"event\":[\"UploadProgress\",1,"), 1u);
  EXPECT_LE(count_of(lines, "\"event\":[\"UploadProgress\",1,"), 2u);
  EXPECT_GE(count_of(lines, "\"event\":[\"DownloadProgress\",1,"), 1u);
  EXPECT_LE(count_of(lines, "\"event\":[\"DownloadProgress\",1,"), 2u);
  ASSERT_TRUE(fs::exists(saved));
  EXPECT_EQ(fs::file_size(saved), 600000u);

  // Every printed line is one `coreprobe replay` reads.
  const auto replayed = run_probe({}, {"replay", "--fields", "conn"}, run.out, dir);
  EXPECT_EQ(replayed.status, 0) << replayed.out;
  EXPECT_EQ(lines_of(replayed.out).size(), lines.size()) << replayed.out;

  // The end of the input stopped the session: the server lets the user go.
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (!(*server)->users().empty() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE((*server)->users().empty());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace dovrin::coreprobe::testing

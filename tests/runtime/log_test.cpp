#include "runtime/log.h"
#include "runtime/log_file.h"

#include <fstream>
#include <sstream>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace dovrin::log {
namespace {

TEST(Log, FormatsLevelTargetMessageAndFields) {
  struct Case {
    Record record;
    std::string expected;
  };
  const Case cases[] = {
      {{Level::Info, "proto::control", "connected", {}}, "INFO proto::control: connected"},
      {{Level::Warn, "client::net::media", "dropped", {{"what", "send"}, {"suppressed", 3}}},
       "WARN client::net::media: dropped what=send suppressed=3"},
      {{Level::Error, "appcore", "save failed", {{"detail", "no space left"}, {"ok", false}}},
       "ERROR appcore: save failed detail=\"no space left\" ok=false"},
      {{Level::Info, "t", "m", {{"q", "a\"b\\c\n"}, {"empty", ""}}}, "INFO t: m q=\"a\\\"b\\\\c\\n\" empty=\"\""},
      {{Level::Info, "t", "m", {{"ctl", std::string("\x01", 1)}, {"ratio", 1.5}}}, "INFO t: m ctl=\"\\x01\" ratio=1.5"},
      // A message made from a server's text: its line breaks and escape sequences neither start a
      // forged record nor reach the terminal; quotes and other text stay as they are.
      {{Level::Warn, "client::session", "server error: a\nINFO x: forged\r\x1b[31m\"q\" \xc3\xa9\x7f\t", {}},
       "WARN client::session: server error: a\\nINFO x: forged\\r\\x1b[31m\"q\" \xc3\xa9\\x7f\\t"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_record(c.record), c.expected);
}

TEST(Log, CaptureKeepsInfoAndAboveOnly) {
  CaptureSink capture;
  debug("t", "hidden");
  info("t", "shown", {{"n", 1}});
  warn("t", "warned");
  const auto records = capture.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].message, "shown");
  EXPECT_EQ(records[0].field("n"), "1");
  EXPECT_EQ(records[1].level, Level::Warn);
  EXPECT_EQ(capture.with_message("warned").size(), 1u);
}

TEST(Log, CaptureIsSafeAcrossThreads) {
  CaptureSink capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 100; ++i) info("t", "tick", {{"thread", t}});
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(capture.with_message("tick").size(), 400u);
}

TEST(Log, FileIsAppendedAcrossOpens) {
  char dir_template[] = "/tmp/dovrin-log-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::filesystem::path path = std::filesystem::path(dir_template) / "desktop.log";
  ASSERT_TRUE(log_to_file(path));
  info("t", "first run");
  ASSERT_TRUE(log_to_file(path));
  info("t", "second run", {{"k", "v"}});
  log_to_stderr();
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  EXPECT_NE(s.find("INFO t: first run\n"), std::string::npos);
  EXPECT_NE(s.find("INFO t: second run k=v\n"), std::string::npos);
  EXPECT_LT(s.find("first run"), s.find("second run"));
  std::filesystem::remove_all(dir_template);
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The log names people, channels and the server: it is the owner's alone, whatever the umask and
// whatever mode an older build left on it.
TEST(Log, FileIsOwnerOnlyWhenMadeAndWhenFound) {
  char dir_template[] = "/tmp/dovrin-log-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::filesystem::path dir(dir_template);
  const mode_t old_mask = umask(022);
  ASSERT_TRUE(log_to_file(dir / "new.log"));
  info("t", "line");
  EXPECT_EQ(mode_of(dir / "new.log"), 0600u);

  { std::ofstream(dir / "old.log") << "from an older run\n"; }
  ASSERT_EQ(chmod((dir / "old.log").c_str(), 0644), 0);
  ASSERT_TRUE(log_to_file(dir / "old.log"));
  info("t", "appended");
  EXPECT_EQ(mode_of(dir / "old.log"), 0600u);
  EXPECT_EQ(read_text(dir / "old.log").rfind("from an older run\n", 0), 0u);
  umask(old_mask);
  log_to_stderr();
  std::filesystem::remove_all(dir);
}

// A client connected for days writes a statistics line a second: the file is moved aside once it
// reaches the limit, the older part replaced at the next rotation, so the two stay bounded.
TEST(Log, FileIsRotatedOnceAtTheLimit) {
  char dir_template[] = "/tmp/dovrin-log-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::filesystem::path dir(dir_template);
  const auto path = dir / "desktop.log";
  const auto rotated = dir / "desktop.log.1";
  constexpr std::uint64_t limit = 1000;
  ASSERT_TRUE(log_to_file(path, limit));
  for (int i = 0; i < 100; ++i) info("t", "statistics", {{"n", i}, {"pad", std::string(40, 'x')}});
  log_to_stderr();

  ASSERT_TRUE(std::filesystem::exists(rotated));
  EXPECT_LE(std::filesystem::file_size(path), limit);
  EXPECT_LE(std::filesystem::file_size(rotated), limit);
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(mode_of(rotated), 0600u);
  const std::string current = read_text(path);
  const std::string older = read_text(rotated);
  EXPECT_NE(current.find(" n=99 "), std::string::npos);  // the newest line is in the current file
  EXPECT_EQ(older.find(" n=0 "), std::string::npos);     // the oldest went at a second rotation
  // The older part ends exactly where the current one begins: no line is lost or split between them.
  const auto last_older = older.rfind(" n=");
  const auto first_current = current.find(" n=");
  ASSERT_NE(last_older, std::string::npos);
  ASSERT_NE(first_current, std::string::npos);
  EXPECT_EQ(std::stoi(older.substr(last_older + 3)) + 1, std::stoi(current.substr(first_current + 3)));
  EXPECT_EQ(older.back(), '\n');

  // A new run appends to the current file and rotates it by the same rule.
  ASSERT_TRUE(log_to_file(path, limit));
  info("t", "next run");
  log_to_stderr();
  EXPECT_NE(read_text(path).find("next run"), std::string::npos);
  std::filesystem::remove_all(dir);
}

TEST(Log, UnopenableFileFallsBackToStdout) {
  // A regular file where a folder should be: the log file cannot be made there.
  char file_template[] = "/tmp/dovrin-log-file-XXXXXX";
  const int fd = mkstemp(file_template);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_FALSE(log_to_file(std::filesystem::path(file_template) / "desktop.log"));
  info("t", "still logged");
  log_to_stderr();
  std::filesystem::remove(file_template);
}

}  // namespace
}  // namespace dovrin::log

namespace {
// A record written while the process runs its exit handlers (as a detached worker may) still reaches
// standard error: the logger outlives every static object.
TEST(LogDeathTest, ARecordWrittenDuringExitIsKept) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        struct Late {
          ~Late() { dovrin::log::info("t", "late record"); }
        };
        static Late late;  // made before the logger, so destroyed after it would be
        dovrin::log::info("t", "first record");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "first record(.|\n)*late record");
}

TEST(TestFrame, EnvironmentNamesTheTrees) {
  for (const char* name : {"DOVRIN_SOURCE_DIR", "DOVRIN_BINARY_DIR", "DOVRIN_MODELS_DIR"}) {
    const char* value = std::getenv(name);
    ASSERT_NE(value, nullptr) << name;
    EXPECT_NE(std::string(value), "") << name;
  }
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(std::getenv("DOVRIN_SOURCE_DIR")) / "CMakeLists.txt"));
}
}  // namespace

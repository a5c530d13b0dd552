// The doorbell: what `latest` answers around rings, and that a puller never sees a number fall.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "desktop/doorbell/doorbell.h"
#include "desktop/shell/headless_shell.h"
#include "runtime/log.h"

namespace dovrin::desktop::doorbell {
namespace {

std::expected<void, std::string> write_text(const std::string& value, std::string& out) {
  out += value;
  return {};
}

TEST(DoorbellTest, LatestAnswersTheRecordFormOnlyForANumberItHasNotSeen) {
  HeadlessShell shell;
  Doorbell bell;
  EXPECT_EQ(latest("state", 0, bell), "null");

  ring(shell, bell.state, std::string(R"({"a":1})"), write_text);
  struct Case {
    std::string_view kind;
    std::uint64_t seen;
    std::string reply;
  };
  const Case after_one[] = {
      {"state", 0, R"({"seq":1,"value":{"a":1}})"},
      {"state", 1, "null"},
      {"state", 7, R"({"seq":1,"value":{"a":1}})"},  // inequality, not greater-than
      {"State", 0, "null"},
      {"", 0, "null"},
      {"levels", 0, "null"},  // the slots are independent
  };
  for (const Case& c : after_one) EXPECT_EQ(latest(c.kind, c.seen, bell), c.reply) << c.kind << " " << c.seen;

  // Two rings between two pulls: the second pull gets only the newer snapshot.
  ring(shell, bell.state, std::string("2"), write_text);
  ring(shell, bell.state, std::string("3"), write_text);
  EXPECT_EQ(latest("state", 1, bell), R"({"seq":3,"value":3})");

  ring(shell, bell.levels, std::string("[]"), write_text);
  EXPECT_EQ(latest("levels", 0, bell), R"({"seq":1,"value":[]})");
  EXPECT_EQ(bell.state.seq(), 3u);
}

TEST(DoorbellTest, RingStoresBeforeItEmitsAndAFailedSerializationChangesNothing) {
  HeadlessShell shell({"main", "compact"});
  Doorbell bell;
  log::CaptureSink capture;

  ring(shell, bell.levels, std::string("1"), write_text);
  const auto emitted = shell.emitted();
  ASSERT_EQ(emitted.size(), 2u);
  EXPECT_EQ(emitted[0].window, "main");
  EXPECT_EQ(emitted[1].window, "compact");
  for (const auto& e : emitted) {
    EXPECT_EQ(e.event, "levels");
    EXPECT_EQ(e.payload, R"({"seq":1,"value":1})");
  }

  ring(shell, bell.levels, 0,
       [](int, std::string&) -> std::expected<void, std::string> { return std::unexpected("non-finite number"); });
  EXPECT_EQ(bell.levels.seq(), 1u);
  EXPECT_EQ(shell.emitted().size(), 2u);
  const auto warned = capture.with_message("serialize levels: non-finite number");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].target, "dovrin_desktop::doorbell");
  EXPECT_EQ(warned[0].level, log::Level::Warn);
}

// The View is large and pulled only by pages that want it: its bell carries nothing. The levels' bell
// carries the same record a pull would get, numbered with the text it holds.
TEST(DoorbellTest, OnlyTheLevelsBellCarriesItsSnapshot) {
  HeadlessShell shell;
  Doorbell bell;
  ring(shell, bell.state, std::string(R"({"view":1})"), write_text);
  ring(shell, bell.levels, std::string("[1]"), write_text);
  ring(shell, bell.levels, std::string("[2]"), write_text);
  const auto emitted = shell.emitted();
  ASSERT_EQ(emitted.size(), 3u);
  EXPECT_EQ(emitted[0].event, "state");
  EXPECT_EQ(emitted[0].payload, "null");
  EXPECT_EQ(emitted[1].payload, R"({"seq":1,"value":[1]})");
  EXPECT_EQ(emitted[2].payload, R"({"seq":2,"value":[2]})");
  EXPECT_EQ(emitted[2].payload, latest("levels", 0, bell));
}

// A window shell whose emits fail, to see the emit warning and that the text stays for the next pull.
class RefusingShell : public HeadlessShell {
 public:
  std::expected<void, std::string> emit(std::string_view, std::string) override {
    return std::unexpected("window gone");
  }
};

TEST(DoorbellTest, AFailedEmitIsLoggedAndTheSnapshotStays) {
  RefusingShell shell;
  Doorbell bell;
  log::CaptureSink capture;
  ring(shell, bell.state, std::string("{}"), write_text);
  EXPECT_EQ(capture.with_message("emit state: window gone").size(), 1u);
  EXPECT_EQ(latest("state", 0, bell), R"({"seq":1,"value":{}})");
}

// A snapshot is written into a buffer that already has room for the last one: a large View never
// grows its text step by step, copying what was written.
TEST(DoorbellTest, TheWriterStartsWithRoomForTheLastSnapshot) {
  HeadlessShell shell;
  Doorbell bell;
  std::size_t room = 0;
  const auto write_noting_room = [&room](const std::string& value, std::string& out) {
    room = out.capacity();
    return write_text(value, out);
  };
  ring(shell, bell.state, std::string(10, 'a'), write_noting_room);
  EXPECT_GE(room, 128u);
  ring(shell, bell.state, std::string(100'000, 'b'), write_noting_room);
  EXPECT_LT(room, 100'000u);
  EXPECT_EQ(bell.state.size(), 100'000u);
  ring(shell, bell.state, std::string(100'000, 'c'), write_noting_room);
  EXPECT_GE(room, 100'000u);
}

TEST(DoorbellTest, APullerNeverSeesTheNumberFallWhileAnotherThreadRings) {
  HeadlessShell shell(std::vector<std::string>{});
  Doorbell bell;
  constexpr int kRings = 10'000;
  std::atomic<bool> done{false};
  std::thread ringer([&] {
    for (int i = 1; i <= kRings; ++i) ring(shell, bell.state, std::to_string(i), write_text);
    done = true;
  });
  std::uint64_t seen = 0;
  int pulls = 0;
  while (!done || seen < kRings) {
    const std::string reply = latest("state", seen, bell);
    if (reply == "null") continue;
    ++pulls;
    // {"seq":N,"value":N}: the number and the text were stored together.
    const auto comma = reply.find(',');
    const std::uint64_t seq = std::stoull(reply.substr(7, comma - 7));
    const std::string value = reply.substr(comma + 9, reply.size() - comma - 10);
    ASSERT_GT(seq, seen);
    ASSERT_EQ(std::to_string(seq), value);
    seen = seq;
  }
  ringer.join();
  EXPECT_EQ(seen, static_cast<std::uint64_t>(kRings));
  EXPECT_GT(pulls, 0);
}

}  // namespace
}  // namespace dovrin::desktop::doorbell

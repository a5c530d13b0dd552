#include "client/drop_log.h"

#include <gtest/gtest.h>

#include "runtime/log.h"

namespace dovrin {
namespace {

using namespace std::chrono_literals;

struct Report {
  std::string what;
  std::string detail;
  std::string suppressed;
  bool operator==(const Report&) const = default;
};

std::vector<Report> reports(const log::CaptureSink& capture) {
  std::vector<Report> out;
  for (const auto& r : capture.with_message("dropped")) {
    EXPECT_EQ(r.level, log::Level::Warn);
    EXPECT_EQ(r.target, "client::drop_log");
    out.push_back({r.field("what"), r.field("detail"), r.field("suppressed")});
  }
  return out;
}

// Ten failures within one second give one record (the first, nothing suppressed); the next failure a
// second after that record reports the nine swallowed ones, whichever site they came from.
TEST(DropLog, FirstAtOnceThenOncePerSecondWithTheSwallowedCount) {
  log::CaptureSink capture;
  rt::ManualClock clock;
  DropLog drops(clock);
  for (int i = 0; i < 10; ++i) {
    drops.note("malformed voice datagram", "packet too short: " + std::to_string(i) + " bytes");
    clock.advance(90ms);
  }
  drops.note("recv error", "connection refused");  // 900 ms after the first: swallowed too
  EXPECT_EQ(drops.suppressed(), 10u);
  clock.advance(99ms);  // 999 ms
  drops.note("recv error", "connection refused");
  EXPECT_EQ(drops.suppressed(), 11u);
  clock.advance(1ms);  // exactly one second after the first record
  drops.note("malformed voice datagram", "unsupported version 2");
  EXPECT_EQ(drops.suppressed(), 0u);

  const std::vector<Report> expected{
      {"malformed voice datagram", "packet too short: 0 bytes", "0"},
      {"malformed voice datagram", "unsupported version 2", "11"},
  };
  EXPECT_EQ(reports(capture), expected);
}

TEST(DropLog, QuietStretchesReportEveryFailureAndBackwardsTimeCounts) {
  log::CaptureSink capture;
  rt::ManualClock clock;
  DropLog drops(clock);
  drops.note("opus decode failed", "corrupted stream");
  clock.advance(5s);
  drops.note("opus decode failed", std::make_error_code(std::errc::connection_refused));
  clock.set(clock.now() - 3s);  // a clock that runs backwards never opens the budget early
  drops.note("opus decode failed", "x");

  const auto got = reports(capture);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].detail, std::make_error_code(std::errc::connection_refused).message());
  EXPECT_EQ(got[1].suppressed, "0");
  EXPECT_EQ(drops.suppressed(), 1u);
}

struct WithMessage {
  std::string message() const { return "from message()"; }
};
struct WithText {
  std::string text() const { return "from text()"; }
};

TEST(DropLog, TakesTheTextOfErrorValues) {
  log::CaptureSink capture;
  rt::ManualClock clock;
  DropLog drops(clock);
  drops.note("a", WithMessage{});
  clock.advance(std::chrono::seconds(1));
  drops.note("b", WithText{});
  const auto got = reports(capture);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].detail, "from message()");
  EXPECT_EQ(got[1].detail, "from text()");
}

// Separate owners keep separate budgets.
TEST(DropLog, EachLogHasItsOwnBudget) {
  log::CaptureSink capture;
  rt::ManualClock clock;
  DropLog a(clock);
  DropLog b(clock);
  a.note("a", "1");
  b.note("b", "1");
  a.note("a", "2");
  EXPECT_EQ(reports(capture).size(), 2u);
  EXPECT_EQ(a.suppressed(), 1u);
  EXPECT_EQ(b.suppressed(), 0u);
}

}  // namespace
}  // namespace dovrin

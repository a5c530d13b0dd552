// The statistics line against its template, and the phase means of the delay record.

#include "client/session/stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace dovrin::session {
namespace {

// Values that sit side by side, such as the in and out rates, the average and maximum, or a total
// and its added count, mostly differ, so swapped arguments would change the text. Several carry
// more digits than the line prints: 1.26 must come out as 1.3, 0.123 as 0.12 and 12.34 as 12.3.
TEST(StatsLine, FillsAllThirtyOnePlacesInOrderWithTheirPrecisions) {
  StatsFigures f;
  f.input_rate = 44100;
  f.output_rate = 48000;
  f.resample_ms = 1.26;
  f.sent = 50;
  f.played = 49;
  f.spk_dropped = 1;
  f.not_member = 2;
  // The caller joins the remotes with a comma; the square brackets come from the template. The
  // arguments are the id, lost, recovered, concealed and buffer figures, in the order they print.
  f.remotes = remote_text(5, 3, 1, 2, 4) + ", " + remote_text(9, 0, 0, 0, 3);
  f.ns = "strong:12.5";
  f.ns_delay_ms = 10;
  f.ns_mean_ms = 0.123;
  f.ns_max_ms = 1.5;
  f.encode_mean_ms = 0.25;
  f.gated = 7;
  f.encode_dropped = 0;
  f.peak_in = 0.5f;
  f.peak_out = 0.25f;
  f.mic_queue_ms = 12.34;
  f.spk_queue_ms = 20;
  f.callback_in = 441;
  f.callback_out = 480;
  f.underruns = 3;
  f.underruns_added = 1;
  f.overflow = 4;
  f.overflow_added = 0;
  f.xruns = 5;
  f.xruns_added = 2;
  f.rx_dropped = 6;
  f.rx_dropped_added = 6;
  f.send_errors = 8;
  f.rebuilds = 9;
  EXPECT_EQ(stats_line(f),
            "rates in/out 44100/48000 Hz, resample 1.3 ms | per s: sent 50 played 49 spk dropped 1 not-member 2 lost "
            "[5: +3/s fec recovered 1 plc 2 jb 4, 9: +0/s fec recovered 0 plc 0 jb 3] | ns strong:12.5 10 ms (avg/max "
            "0.12/1.50 ms per frame) enc 0.25 ms gated +7/s enc dropped +0/s | peak in/out 0.500/0.250 | queues: mic "
            "12.3 ms spk 20.0 ms | cb in/out 441/480 | totals since open: underrun 3 (+1/s) overflow 4 (+0/s) xruns 5 "
            "(+2/s) | rx dropped 6 (+6/s) send errors +8/s | rebuilds 9");
}

// Phases on a 20 ms cycle average on the circle: either side of the wrap they meet at the wrap, and
// any value counts modulo the cycle.
TEST(PhaseMean, AveragesPhasesOnTheCircle) {
  struct Case {
    const char* what;
    std::vector<double> phases;
    std::optional<double> mean;
  };
  // A plain average of 19, 1, 19.5 and 0.5 would be 10, the opposite side of the circle from the
  // expected 0. Likewise 27 - 20 and -13 + 20 are both 7.
  const std::vector<Case> cases{
      {"none", {}, std::nullopt},
      {"one", {7.0}, 7.0},
      {"close together", {6.0, 8.0}, 7.0},
      {"either side of the wrap", {19.0, 1.0, 19.5, 0.5}, 0.0},
      {"a whole cycle more or less", {27.0, -13.0}, 7.0},
      {"opposite: no mean", {0.0, 10.0}, std::nullopt},
  };
  for (const auto& c : cases) {
    PhaseMean m;
    for (double p : c.phases) m.add(p);
    const auto got = m.mean();
    ASSERT_EQ(got.has_value(), c.mean.has_value()) << c.what;
    if (!got) continue;
    // 0 and 20 are the same phase.
    EXPECT_NEAR(std::remainder(*got - *c.mean, 20.0), 0.0, 1e-9) << c.what << ": " << *got;
    // The remainder above accepts a mean that is off by whole cycles, so the range is checked
    // apart: 20 itself must come back as 0.
    EXPECT_GE(*got, 0.0) << c.what;
    EXPECT_LT(*got, 20.0) << c.what;
  }
  // 12.5 on a cycle of 10 leaves 2.5.
  PhaseMean on_ten{10.0};
  on_ten.add(12.5);
  EXPECT_NEAR(*on_ten.mean(), 2.5, 1e-9) << "a cycle of 10 ms";
}

}  // namespace
}  // namespace dovrin::session

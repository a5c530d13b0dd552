// The statistics line against its template.

#include "client/session/stats.h"

#include <gtest/gtest.h>

namespace dovrin::session {
namespace {

TEST(StatsLine, FillsAllThirtyOnePlacesInOrderWithTheirPrecisions) {
  StatsFigures f;
  f.input_rate = 44100;
  f.output_rate = 48000;
  f.resample_ms = 1.26;
  f.sent = 50;
  f.played = 49;
  f.spk_dropped = 1;
  f.not_member = 2;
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

}  // namespace
}  // namespace dovrin::session

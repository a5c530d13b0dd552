#pragma once
// The three line-driven probes behind videoprobe and its configuration-record command. Each answers
// one line per line read, on synthetic time (`t_us`, microseconds from the probe's start); frame bodies
// are the bytes i mod 251.

#include <array>
#include <string>
#include <string_view>

#include "client/video/ltr/ltr_link.h"
#include "client/video/ltr/ltr_tokens.h"
#include "client/video/reassemble/reassembler.h"
#include "client/video/send/video_sender.h"

namespace dovrin::videoprobe {

// push → {"frame","dropped"} or {"error"}; poll → {"len","ts","seq","header"} or {}; resend → {};
// stats → the sender's counters.
class SenderProbe {
 public:
  explicit SenderProbe(double rate) : sender_(rate) {}
  std::string answer(std::string_view line);

 private:
  video::VideoSender sender_;
  std::array<std::uint8_t, video::kMaxVideoPayload> buffer_{};
};

// push → {}; datagram → {"packet":{…}} (also pushed), {"malformed":true} or {"not_video":true};
// poll → {"frames","nacks":[[frame,[frags]]],"ack","keyframe","ltr_refresh"}; stats → the counters.
class ReassemblerProbe {
 public:
  std::string answer(std::string_view line);

 private:
  video::Reassembler reassembler_{rt::Instant{}};
};

// accepted (frame, ts, key, ltr, token) → {}; acked (frame) → {"tokens"}; encoder_key (ts) → {};
// request_refresh → {"refresh"}; take → {"tokens","refresh"}.
class LtrProbe {
 public:
  std::string answer(std::string_view line);

 private:
  video::LtrLink link_;
  video::LtrTokens tokens_;
};

// The configuration record of two parameter sets given in hex, in hex; "ERR refused" when none can be
// made; nothing when an argument is not hex.
std::optional<std::string> avcc_line(std::string_view sps_hex, std::string_view pps_hex);

// FNV-1a 64 of `bytes`.
std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes);

}  // namespace dovrin::videoprobe

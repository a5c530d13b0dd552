#pragma once
// An encoder backend for the encoder's rule tests: it records what it was asked, refuses what the
// test says, and reports a small well-formed access unit per frame (an IDR slice with parameter sets
// when a key frame was forced, else a P slice), with the frame's number as its token once long-term references are on.

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/video/encode/encoder_backend.h"

namespace dovrin::video::test {

struct FakeBackendScript {
  std::vector<bool> low_latency_asked;         // one entry per creation attempt
  std::int32_t low_latency_status = 0;         // not 0: refuse the low-latency backend
  std::int32_t plain_status = 0;               // not 0: refuse the plain backend
  std::map<std::string, std::int32_t> refuse;  // property key → status
  std::vector<encode::Property> properties;
  std::int32_t ltr_status = 0;
  int ltr_enabled = 0;
  std::int32_t encode_status = 0;
  bool hold_output = false;  // report frames only at complete_frames
  std::vector<encode::FrameOptions> frames;
  std::vector<std::uintptr_t> frame_refs;
  int completed = 0;
};

class FakeBackend final : public encode::EncoderBackend {
 public:
  FakeBackend(FakeBackendScript& script, encode::OutputFn output) : script_(script), output_(std::move(output)) {}

  std::int32_t set_property(const encode::Property& property) override {
    if (auto it = script_.refuse.find(encode::property_key(property)); it != script_.refuse.end()) return it->second;
    script_.properties.push_back(property);
    return 0;
  }
  std::int32_t enable_ltr() override {
    if (script_.ltr_status != 0) return script_.ltr_status;
    ++script_.ltr_enabled;
    return 0;
  }
  std::int32_t encode(const Picture&, MediaTime pts, const encode::FrameOptions& options,
                      std::uintptr_t frame_ref) override {
    if (script_.encode_status != 0) return script_.encode_status;
    script_.frames.push_back(options);
    script_.frame_refs.push_back(frame_ref);
    encode::OutputRecord r;
    const std::uint8_t nal = options.force_key ? 0x65 : 0x41;
    r.data = std::vector<std::uint8_t>{0, 0, 0, 2, nal, 0x88};
    r.has_format = true;
    r.sps = std::vector<std::uint8_t>{0x67, 0x42, 0xC0, 0x1F};
    r.pps = std::vector<std::uint8_t>{0x68, 0xCE};
    r.pts_value = pts.value;
    r.pts_timescale = pts.timescale;
    if (script_.ltr_enabled > 0) r.ltr_token = static_cast<std::int64_t>(script_.frames.size());
    r.frame_ref = frame_ref;
    if (script_.hold_output) {
      held_.push_back(std::move(r));
    } else {
      output_(r);
    }
    return 0;
  }
  void complete_frames() override {
    ++script_.completed;
    for (const auto& r : held_) output_(r);
    held_.clear();
  }

 private:
  FakeBackendScript& script_;
  encode::OutputFn output_;
  std::deque<encode::OutputRecord> held_;
};

inline encode::BackendFactory fake_factory(FakeBackendScript& script) {
  return [&script](int, int, bool low_latency,
                   encode::OutputFn output) -> std::expected<std::unique_ptr<encode::EncoderBackend>, std::int32_t> {
    script.low_latency_asked.push_back(low_latency);
    const std::int32_t status = low_latency ? script.low_latency_status : script.plain_status;
    if (status != 0) return std::unexpected(status);
    return std::make_unique<FakeBackend>(script, std::move(output));
  };
}

}  // namespace dovrin::video::test

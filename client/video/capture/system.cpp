/*
 * Stands in where nothing can be captured: queries answer no or zero, and attempts to get a target
 * fail as not allowed.
 */
#include "client/video/capture/system.h"

#include "client/video/capture/picker.h"

namespace dovrin::video::capture {

namespace {

class NoCapture final : public System {
 public:
  std::uint32_t main_display() override { return 0; }
  bool has_permission() override { return false; }
  bool request_permission() override { return false; }
  bool picker_available() override { return false; }
  std::expected<Target, CaptureError> display(std::uint32_t) override {
    return std::unexpected(CaptureError::not_allowed());
  }
  // Answers before returning, so a waiting pick ends at once instead of hanging on a picker that
  // never opens.
  void present_picker() override { answer(CaptureError::not_allowed().message()); }
  void close_picker() override {}
};

}  // namespace

std::shared_ptr<System> no_capture_system() { return std::make_shared<NoCapture>(); }

}  // namespace dovrin::video::capture

/*
 * Checks the parts of screen capture that need no real screen: the size limits, the error texts,
 * the picker's request handling and the refusals when nothing can be captured. A pick leaves its
 * callback waiting and shows the system's picker; answer later hands the choice to that callback
 * and reports whether one was waiting. Since answer takes no system, the waiting request is shared
 * by all of them, and a test that leaves one behind would disturb the tests after it.
 */
#include <gtest/gtest.h>

#include "client/video/capture/capture.h"
#include "client/video/capture/picker.h"
#include "client/video/capture/system.h"
#include "runtime/log.h"

namespace dovrin::video::capture {
namespace {

TEST(CaptureSize, AtMost1080RowsAnd3840ColumnsWithTheAspectKeptAndEvenSides) {
  struct Case {
    std::uint32_t w, h;
    Size want;
  };
  // At 3024x1964 the factor is 1080 / 1964, giving 1662.9 columns, cut to the even 1662. At
  // 15360x2160 the row limit alone would leave 7680 columns, so the column limit halves both sides
  // again, to 3840x540.
  const Case cases[] = {
      {3024, 1964, {1662, 1080}},   // a 1512 × 982-point display at twice its points
      {5120, 2880, {1920, 1080}},   //
      {10240, 2880, {3840, 1080}},  // width capped, height kept
      {15360, 2160, {3840, 540}},   // width capped, height follows
      {1280, 720, {1280, 720}},     //
      {1365, 767, {1364, 766}},     // odd sides made even
      {1, 1, {2, 2}},               // sides below 3 become 2
      {0, 0, {2, 2}},               // 0 counts as 1
      {4000, 1, {3840, 2}},         //
      {1, 4000, {2, 1080}},         //
  };
  for (const auto& c : cases) EXPECT_EQ(capture_size(c.w, c.h), c.want) << c.w << "x" << c.h;
}

TEST(CaptureErrors, TextsNameTheLinuxCause) {
  EXPECT_EQ(CaptureError::not_allowed().message(),
            "screen recording is not allowed for this app (no X11 display, and no screen-cast portal on the session "
            "bus)");
  EXPECT_EQ(CaptureError::x11("gone").message(), "X11 capture: gone");
  EXPECT_EQ(CaptureError::portal("refused").message(), "screen-cast portal: refused");
  EXPECT_EQ(CaptureError::no_answer().message(), "the screen-cast portal did not answer");
  EXPECT_EQ(CaptureError::no_display(7).message(), "no display with id 7");
  EXPECT_EQ((ShareError{EncodeError::create(-2)}).message(), "OpenH264: creating the H.264 encoder failed (-2)");
  EXPECT_EQ((ShareError{CaptureError::no_display(3)}).message(), "no display with id 3");
}

// A system whose picker only counts how often it was shown; answers come from the test.
class PickerOnly final : public System {
 public:
  std::uint32_t main_display() override { return 1; }
  bool has_permission() override { return true; }
  bool request_permission() override { return true; }
  bool picker_available() override { return true; }
  std::expected<Target, CaptureError> display(std::uint32_t id) override {
    return std::unexpected(CaptureError::no_display(id));
  }
  // Notes how many answers had come by the time of this showing, or -1 when no counter is set.
  // That turns the order of answering and showing into a value a test can compare.
  void present_picker() override { presented.push_back(answers_seen ? *answers_seen : -1); }
  void close_picker() override {}

  std::vector<int> presented;  // for each showing: how many answers the test had seen by then
  // Borrowed from the test, so the counter must live as long as the picker can be shown.
  const int* answers_seen = nullptr;
};

std::string kind(const PickAnswer& a) {
  if (std::holds_alternative<Target>(a)) return "target";
  if (std::holds_alternative<Cancelled>(a)) return "cancelled";
  return "error: " + std::get<std::string>(a);
}

TEST(Picker, ANewPickCancelsTheWaitingOneBeforeThePickerShowsAgain) {
  PickerOnly sys;
  std::vector<std::string> first, second;
  int seen = 0;
  sys.answers_seen = &seen;
  pick(sys, [&](PickAnswer a) {
    first.push_back(kind(a));
    ++seen;
  });
  pick(sys, [&](PickAnswer a) {
    second.push_back(kind(a));
    ++seen;
  });
  EXPECT_EQ(first, std::vector<std::string>{"cancelled"});
  EXPECT_EQ(sys.presented, (std::vector<int>{0, 1})) << "the older request was answered before the second showing";

  // Reaches the second callback and empties the slot, which is why the next answer returns false.
  EXPECT_TRUE(answer(Target{nullptr, {640, 480}}));
  EXPECT_EQ(second, std::vector<std::string>{"target"});
  EXPECT_FALSE(answer(Cancelled{})) << "each request is answered once";
  EXPECT_EQ(second.size(), 1u);
}

TEST(Picker, AChoiceNobodyWaitsForIsDroppedWithAWarning) {
  log::CaptureSink logs;
  EXPECT_FALSE(answer(Target{nullptr, {640, 480}}));
  EXPECT_EQ(logs.with_message("the share picker answered, but no share waits for it").size(), 1u);
  EXPECT_FALSE(answer("share picker failed"));
  // The count stays at 1: a failure text that nobody waits for is refused without repeating this
  // warning.
  EXPECT_EQ(logs.with_message("the share picker answered, but no share waits for it").size(), 1u);
}

TEST(NoCaptureSystem, EveryDisplayAndPickIsNotAllowed) {
  auto none = no_capture_system();
  EXPECT_FALSE(none->has_permission());
  EXPECT_FALSE(none->picker_available());
  EXPECT_EQ(none->display(none->main_display()).error(), CaptureError::not_allowed());
  std::vector<std::string> got;
  // The result is compared right away, so with no picker available the refusal must arrive before
  // pick returns.
  pick(*none, [&](PickAnswer a) { got.push_back(kind(a)); });
  EXPECT_EQ(got, std::vector<std::string>{"error: " + CaptureError::not_allowed().message()});
}

TEST(Capture, ATargetWithoutASourceDoesNotStart) {
  const auto started = Capture::start(Target{nullptr, {2, 2}}, 30, [](auto, MediaTime) {});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), CaptureError::not_allowed());
}

}  // namespace
}  // namespace dovrin::video::capture

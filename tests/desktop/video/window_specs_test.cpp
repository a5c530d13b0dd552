// The windows the call opens beside the main one.

#include <gtest/gtest.h>

#include "desktop/video/windows.h"

namespace dovrin::desktop::video {
namespace {

TEST(WindowSpecs, TheCallsOwnWindowsShowTheirPageWithoutTheMenuBar) {
  const shell::WindowSpec specs[] = {compact_window_spec(false), compact_window_spec(true), screen_window_spec()};
  for (const auto& spec : specs) EXPECT_FALSE(spec.menubar) << spec.label;
  EXPECT_EQ(specs[2].page, "screen.html?window=screen");
}

}  // namespace
}  // namespace dovrin::desktop::video

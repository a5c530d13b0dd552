// Rounding of published levels.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "desktop/main/levels.h"

namespace dovrin::desktop {
namespace {

TEST(LevelsTest, RoundsToThreeDecibelStepsWithAFloorBelowMinusEighty) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // A half step rounds away from zero: -1.5 / 3 is -0.5 and gives -3, while -4.4 / 3 is about
  // -1.47 and also gives -3. -80 itself is still rounded, to -81, but -80.5 already falls to -100.
  const std::pair<float, float> cases[] = {
      {-80.0f, -81.0f}, {-80.5f, -100.0f}, {-79.9f, -81.0f}, {-1.5f, -3.0f},   {1.5f, 3.0f},        {-0.5f, -0.0f},
      {0.0f, 0.0f},     {-4.4f, -3.0f},    {-4.5f, -6.0f},   {-kInf, -100.0f}, {-1000.0f, -100.0f}, {12.0f, 12.0f},
  };
  for (auto [in, out] : cases) EXPECT_EQ(round_db(in), out) << in;
  EXPECT_EQ(round_db(std::nanf("")), -100.0f);
  EXPECT_EQ(round_db(kInf), kInf);
}

}  // namespace
}  // namespace dovrin::desktop

// Which way a user walks: it tells a walker's front from its back, so a body that moves
// without stepping (sliding, carried along) must not count as walking.
#include <gtest/gtest.h>

#include "usertracker/core/UserMotion.h"

using namespace usertracker;

namespace {

// A body moving along x at `pace` mm a frame for `frames` frames. Stepping, one foot stands
// while the other swings past it at twice the pace, in turn every 15 frames; sliding, both
// feet move with the body.
const Vec3* headingAfter(float pace, int frames, bool stepping) {
  static UserMotion motion;
  motion.reset();
  const TrackerParameters parameters;
  const Vec3 up(0, 1, 0);
  Skeleton fitted;
  float feet[2] = {-100, 100};
  for (int f = 0; f < frames; ++f) {
    const float x = pace * static_cast<float>(f);
    if (stepping) {
      feet[(f / 15) % 2] += 2 * pace;
    } else {
      feet[0] = x - 100;
      feet[1] = x + 100;
    }
    fitted[kLeftAnkle].position = Vec3(feet[0], -800, 3000);
    fitted[kRightAnkle].position = Vec3(feet[1], -800, 3150);
    motion.seen(Vec3(x, 0, 3075), up, 0, true, f > 0 ? &fitted : nullptr, parameters);
  }
  return motion.heading();
}

}  // namespace

TEST(UserMotion, AWalkerStepsAndASlidingBodyDoesNot) {
  const float pace = 20;  // 0.6 m/s
  const Vec3* walking = headingAfter(pace, 30, true);
  ASSERT_NE(nullptr, walking);
  EXPECT_GT(walking->x, 0.99f);
  EXPECT_EQ(nullptr, headingAfter(pace, 30, false));
  // Standing still is no walk either way.
  EXPECT_EQ(nullptr, headingAfter(0, 30, true));
}

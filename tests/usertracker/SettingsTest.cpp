// The module's settings file: what it reads, and that bad values keep the defaults.
#include <gtest/gtest.h>

#include "usertracker/core/BodyProportions.h"
#include "usertracker/core/Settings.h"

using usertracker::BodyProportions;
using usertracker::Settings;

// Each case's text is applied to a fresh Settings. Unless the text sets a valid value, the
// expected values are the defaults: needPose false, skeleton true, lostAfterFrames 90, smoothing 0
// and workers -1.
TEST(Settings, ReadsKnownKeysAndKeepsDefaultsForBadValues) {
  struct Case {
    const char* text;
    bool needPose;
    bool skeleton;
    int lostAfter;
    float smoothing;
    // Defaults to -1, the Settings default, so cases that leave workers out expect it unchanged.
    int workers = -1;
  };
  // Only an uncommented line with a readable, in-range value changes a field. "maybe" leaves
  // needPose false, while "off" turns skeleton off; -3 and 7 are rejected, an unknown key is
  // ignored, and "12abc" is refused as a whole. Workers values of -2, 1000 and "two" all keep -1,
  // while 0 and 2 are taken.
  const Case cases[] = {
      {"", false, true, 90, 0},
      {"NeedPose = true\n", true, true, 90, 0},
      {"  NeedPose=yes   # spaces and a comment\n", true, true, 90, 0},
      {"# NeedPose = true\n", false, true, 90, 0},
      {"NeedPose = maybe\nSkeleton = off\n", false, false, 90, 0},
      {"LostAfterFrames = 12\nSmoothing = 0.5\n", false, true, 12, 0.5f},
      {"LostAfterFrames = -3\nSmoothing = 7\nUnknown = 1\n", false, true, 90, 0},
      {"LostAfterFrames = 12abc\n", false, true, 90, 0},
      {"Workers = 0\n", false, true, 90, 0, 0},
      {"Workers = 2\n", false, true, 90, 0, 2},
      {"Workers = -2\nWorkers = 1000\nWorkers = two\n", false, true, 90, 0, -1},
  };
  for (const Case& c : cases) {
    Settings s;
    s.apply(c.text);
    EXPECT_EQ(c.needPose, s.needPose) << c.text;
    EXPECT_EQ(c.skeleton, s.skeleton) << c.text;
    EXPECT_EQ(c.lostAfter, s.lostAfterFrames) << c.text;
    EXPECT_FLOAT_EQ(c.smoothing, s.smoothing) << c.text;
    EXPECT_EQ(c.workers, s.workers) << c.text;
  }
}

// The shipped config folder must ask for no pose and keep the skeleton on; loading from a path
// that does not exist must still give needPose false.
TEST(Settings, TheShippedFileSaysNoPose) {
  const Settings s = Settings::load(TRELLAN_SOURCE_DIR "/usertracker/config");
  EXPECT_FALSE(s.needPose);
  EXPECT_TRUE(s.skeleton);
  EXPECT_FALSE(Settings::load("/nonexistent").needPose);
}

// A record serialized from forHeight(1820) must parse back with the same upper arm and height to
// within 0.01. Each broken record must be refused and leave height at its default of 1750: empty
// text, text without the header, a header followed by three numbers, and a header followed by ten
// numbers that start with 99999.
TEST(BodyProportions, RoundTripAndRejectBrokenRecords) {
  const BodyProportions body = BodyProportions::forHeight(1820);
  BodyProportions read;
  ASSERT_TRUE(read.parse(body.serialize()));
  EXPECT_NEAR(body.upperArm, read.upperArm, 0.01);
  EXPECT_NEAR(1820, read.height, 0.01);
  for (const char* broken : {"", "garbage", "trellan-body-proportions 1\n1800 1 2\n",
                             "trellan-body-proportions 1\n99999 1 1 1 1 1 1 1 1 1\n"}) {
    BodyProportions b;
    EXPECT_FALSE(b.parse(broken)) << broken;
    EXPECT_EQ(1750, b.height) << "unchanged";
  }
}

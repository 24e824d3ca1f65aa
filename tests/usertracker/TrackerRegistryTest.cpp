// The tests' tracker registry: the module runs on the settings it ships with, changed
// only where a test says so, and nothing an earlier test set for the virtual camera
// carries over.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/TrackerRegistry.h"
#include "usertracker/core/Settings.h"

using trellan_test::TrackerRegistry;
using trellan_test::TrackerSettings;
using usertracker::Settings;

namespace {

// Directory of the settings the module ships with, which each registry is compared against.
const std::string kShippedDir = TRELLAN_SOURCE_DIR "/usertracker/config";

std::string textOf(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(TrackerRegistry, WritesTheShippedSettingsWithOnlyWhatTheTestChanges) {
  {
    TrackerRegistry registry;
    EXPECT_EQ(textOf(kShippedDir + "/UserTracker.ini"), textOf(registry.configDir() + "/UserTracker.ini"));
  }
  TrackerSettings settings;
  settings.calibrationFrames = 7;
  settings.skeleton = false;
  TrackerRegistry registry(settings);
  // Loading both directories with the module's own loader checks the values the module sees, not
  // only the text; keys the test left alone must match the shipped ones.
  const Settings shipped = Settings::load(kShippedDir);
  const Settings used = Settings::load(registry.configDir());
  EXPECT_EQ(7, used.calibrationFrames);
  EXPECT_FALSE(used.skeleton);
  EXPECT_EQ(shipped.needPose, used.needPose);
  EXPECT_EQ(shipped.poseDetection, used.poseDetection);
  EXPECT_EQ(shipped.lostAfterFrames, used.lostAfterFrames);
  EXPECT_EQ(shipped.calibrationTimeoutFrames, used.calibrationTimeoutFrames);
  EXPECT_EQ(shipped.smoothing, used.smoothing);
}

TEST(TrackerRegistry, ChangesTheLinesThatSetAKeyAndAddsTheOthers) {
  TrackerSettings settings;
  settings.lostAfterFrames = 5;
  settings.needPose = true;
  // Each case traces the rewrite: a line that sets a key becomes `Key = value` with any trailing
  // comment dropped, every duplicate line is rewritten, comment lines stay, and keys never set are
  // appended, NeedPose before LostAfterFrames, after a newline is added to an unterminated last
  // line.
  const struct {
    const char* shipped;
    const char* written;
  } cases[] = {
      {"LostAfterFrames = 90\nNeedPose=false  # note\n", "LostAfterFrames = 5\nNeedPose = true\n"},
      {"# LostAfterFrames = 90 is the default\nLostAfterFrames = 90\nLostAfterFrames = 60\nNeedPose = false\n",
       "# LostAfterFrames = 90 is the default\nLostAfterFrames = 5\nLostAfterFrames = 5\nNeedPose = true\n"},
      {"Smoothing = 0", "Smoothing = 0\nNeedPose = true\nLostAfterFrames = 5\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.written, trellan_test::trackerSettingsText(c.shipped, settings)) << c.shipped;
  }
}

TEST(TrackerRegistry, LeavesNoVirtualCameraSettingOfAnEarlierTest) {
  // Stale values an earlier test could have left in the environment.
  setenv("TRELLAN_VIRTUAL_SHAPE", "5", 1);
  setenv("TRELLAN_VIRTUAL_SCENE", "/elsewhere.motion", 1);
  TrackerSettings camera;
  camera.virtualCamera = true;
  {
    TrackerRegistry registry(camera);
    EXPECT_EQ(nullptr, std::getenv("TRELLAN_VIRTUAL_SHAPE"));
    EXPECT_EQ(nullptr, std::getenv("TRELLAN_VIRTUAL_SCENE"));
    // Asking for the virtual camera clears the shape and scene and sets the camera count to 1.
    EXPECT_STREQ("1", std::getenv("TRELLAN_VIRTUAL_CAMERAS"));
  }
  setenv("TRELLAN_VIRTUAL_SHAPE", "5", 1);
  // A default registry also clears the virtual camera switch and points OPEN_NI_INSTALL_PATH at
  // its own root.
  TrackerRegistry registry;
  EXPECT_EQ(nullptr, std::getenv("TRELLAN_VIRTUAL_SHAPE"));
  EXPECT_EQ(nullptr, std::getenv("TRELLAN_VIRTUAL_CAMERAS"));
  EXPECT_STREQ(registry.root().c_str(), std::getenv("OPEN_NI_INSTALL_PATH"));
}

}  // namespace

#pragma once
// The module's settings, read from "UserTracker.ini" in its configuration folder:
// lines of `key = value`, `#` starts a comment. Unknown keys are ignored.
#include <string>

namespace usertracker {

struct Settings {
  bool needPose = false;           // calibration waits for the calibration pose
  bool skeleton = true;            // offer the skeleton capability
  bool poseDetection = true;       // offer the pose-detection capability
  int lostAfterFrames = 90;        // frames out of view before a user is lost
  int calibrationFrames = 1;      // frames of a plausible body that calibration needs
  int calibrationTimeoutFrames = 60;  // frames after which a calibration attempt fails
  float smoothing = 0;             // initial skeleton smoothing
  // Threads fitting users (and a user's hypotheses) beside the caller's: 0 none, -1 as many
  // as the machine spares (one core fewer than it has, at most 3). Results never depend on it.
  int workers = -1;

  static const char* fileName() { return "UserTracker.ini"; }
  // Reads `dir`/UserTracker.ini over the defaults; a missing file leaves the defaults.
  static Settings load(const std::string& dir);
  void apply(const std::string& text);
};

}  // namespace usertracker

#pragma once
// A private OpenNI registry for one test, with the user tracker running on chosen
// settings: writes a temporary root (var/lib/ni/modules.xml listing the system's modules,
// the user tracker with its own settings folder and, if asked, the virtual camera; an
// empty licenses.xml) and points OPEN_NI_INSTALL_PATH at it. Nothing system-wide
// changes. Create it before the first OpenNI context of the test is initialised and keep
// it alive while OpenNI runs; the folder is removed when it goes.
//
// The tracker's UserTracker.ini starts as a copy of the one the module ships with
// (usertracker/config/), so tests run on the settings users get; only what a test sets
// below is changed in it.
#include <optional>
#include <string>

namespace trellan_test {

struct TrackerSettings {
  // What this test changes in the shipped settings; unset keeps the shipped value.
  std::optional<bool> needPose;                // calibration waits for the "Psi" pose
  std::optional<bool> skeleton;                // the user generator offers "User::Skeleton"
  std::optional<bool> poseDetection;           // the user generator offers "User::PoseDetection"
  std::optional<int> lostAfterFrames;          // frames out of view before a user is lost
  std::optional<int> calibrationFrames;        // frames of a plausible body a calibration needs
  std::optional<int> calibrationTimeoutFrames; // frames after which a calibration attempt fails
  // The virtual camera module (build/modules/libTrellanVirtualCamera.so) and what it shows.
  bool virtualCamera = false;
  int cameras = 1;
  std::string sceneFile;        // motion file; empty for an empty room
};

// The shipped settings text with each setting in `settings` given its value: the line
// that sets it is rewritten in place (every such line), or one is added at the end.
std::string trackerSettingsText(const std::string& shipped, const TrackerSettings& settings);

class TrackerRegistry {
 public:
  explicit TrackerRegistry(const TrackerSettings& settings = TrackerSettings());
  ~TrackerRegistry();
  TrackerRegistry(const TrackerRegistry&) = delete;
  TrackerRegistry& operator=(const TrackerRegistry&) = delete;

  const std::string& root() const { return _root; }            // OPEN_NI_INSTALL_PATH
  const std::string& configDir() const { return _configDir; }  // holds UserTracker.ini

 private:
  std::string _root;
  std::string _configDir;
};

}  // namespace trellan_test

#pragma once
// A private OpenNI registry for one test, with the user tracker running on chosen
// settings: writes a temporary root (var/lib/ni/modules.xml listing the system's modules,
// the user tracker with its own settings folder and, if asked, the virtual camera; an
// empty licenses.xml) and points OPEN_NI_INSTALL_PATH at it. Nothing system-wide
// changes. Create it before the first OpenNI context of the test is initialised and keep
// it alive while OpenNI runs; the folder is removed when it goes.
#include <string>

namespace trellan_test {

struct TrackerSettings {
  bool needPose = false;        // calibration waits for the "Psi" pose
  bool skeleton = true;         // the user generator offers "User::Skeleton"
  bool poseDetection = true;    // the user generator offers "User::PoseDetection"
  int lostAfterFrames = 90;     // frames out of view before a user is lost
  int calibrationFrames = 4;    // frames of a plausible body a calibration needs
  int calibrationTimeoutFrames = 60;  // frames after which a calibration attempt fails
  std::string extraLines;       // more `key = value` lines for the settings file
  // The virtual camera module (build/modules/libTrellanVirtualCamera.so) and what it shows.
  bool virtualCamera = false;
  int cameras = 1;
  std::string sceneFile;        // motion file; empty for an empty room
};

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

#pragma once
// A private OpenNI registry with the system's modules and the virtual camera but no
// user tracker: cameras are found, user and scene kinds have no module. Create it before
// the first context of the test and keep it while OpenNI runs; its folder goes with it.
#include <string>

namespace trellan_test {

class CameraOnlyRegistry {
 public:
  explicit CameraOnlyRegistry(int cameras = 1, const std::string& sceneFile = "");
  ~CameraOnlyRegistry();
  CameraOnlyRegistry(const CameraOnlyRegistry&) = delete;
  CameraOnlyRegistry& operator=(const CameraOnlyRegistry&) = delete;

  const std::string& root() const { return _root; }

 private:
  std::string _root;
};

}  // namespace trellan_test

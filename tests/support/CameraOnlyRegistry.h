#pragma once
// A private OpenNI registry with the system's modules and the virtual camera but no
// user tracker: cameras are found, user and scene kinds have no module. Create it before
// the first context of the test and keep it while OpenNI runs; its folder goes with it.
#include <string>

#include "tests/support/TempFolder.h"

namespace trellan_test {

class CameraOnlyRegistry {
 public:
  explicit CameraOnlyRegistry(int cameras = 1, const std::string& sceneFile = "");

  const std::string& root() const { return _root.path(); }

 private:
  TempFolder _root{"trellan-cameras"};
};

}  // namespace trellan_test

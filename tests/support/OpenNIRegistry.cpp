/*
 * Each function points OPEN_NI_INSTALL_PATH at a registry folder in the build tree and sets or
 * clears the virtual camera variables, clearing those it does not use so nothing carries over from
 * an earlier choice.
 */
#include "tests/support/OpenNIRegistry.h"

#include <cstdlib>
#include <string>

namespace trellan_test {

void usePlainRegistry() {
  setenv("OPEN_NI_INSTALL_PATH", TRELLAN_BUILD_DIR "/openni", 1);
  unsetenv("TRELLAN_VIRTUAL_CAMERAS");
  unsetenv("TRELLAN_VIRTUAL_SCENE");
  unsetenv("TRELLAN_VIRTUAL_SHAPE");
}

void useVirtualCameraRegistry(int cameras, const std::string& sceneFile) {
  setenv("OPEN_NI_INSTALL_PATH", TRELLAN_BUILD_DIR "/openni-test", 1);
  setenv("TRELLAN_VIRTUAL_CAMERAS", std::to_string(cameras).c_str(), 1);
  // An empty scene file leaves the variable unset rather than empty.
  if (sceneFile.empty()) {
    unsetenv("TRELLAN_VIRTUAL_SCENE");
  } else {
    setenv("TRELLAN_VIRTUAL_SCENE", sceneFile.c_str(), 1);
  }
  unsetenv("TRELLAN_VIRTUAL_SHAPE");
}

void useScriptedRegistry() {
  setenv("OPEN_NI_INSTALL_PATH", TRELLAN_BUILD_DIR "/openni-scripted", 1);
  unsetenv("TRELLAN_VIRTUAL_CAMERAS");
  unsetenv("TRELLAN_VIRTUAL_SCENE");
  unsetenv("TRELLAN_VIRTUAL_SHAPE");
}

std::string motionPath(const std::string& name) {
  return std::string(TRELLAN_SOURCE_DIR) + "/tests/fixtures/motions/" + name;
}

}  // namespace trellan_test

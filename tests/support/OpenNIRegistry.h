#pragma once
// Points OpenNI at one of the build tree's private module registries. Call before the
// first OpenNI context of the process is initialised.
#include <string>

namespace trellan_test {

// build/openni: the system's modules and the user tracker; no camera unless one is plugged in.
void usePlainRegistry();

// build/openni-test: the same plus the virtual camera module, showing `cameras` cameras
// that render `sceneFile` (a motion file; empty for an empty room).
void useVirtualCameraRegistry(int cameras = 1, const std::string& sceneFile = "");

// build/openni-scripted: the system's modules (mock nodes among them) and the scripted
// user module.
void useScriptedRegistry();

// A motion file shipped with the tests' fixtures, by its file name.
std::string motionPath(const std::string& name);

}  // namespace trellan_test

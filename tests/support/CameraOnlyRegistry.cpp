/*
 * Builds a private OpenNI install folder whose module list copies each module line of the system
 * registry and adds the build's virtual camera. The licence list is empty. OpenNI and the virtual
 * camera are then pointed at the folder through environment variables.
 */
#include "tests/support/CameraOnlyRegistry.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace trellan_test {

namespace {

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

CameraOnlyRegistry::CameraOnlyRegistry(int cameras, const std::string& sceneFile) {
  std::filesystem::create_directories(_root.file("var/lib/ni"));

  std::string modules = "<Modules>\n";
  // If there is no system registry, the virtual camera is the only module.
  std::ifstream system("/var/lib/ni/modules.xml");
  for (std::string line; std::getline(system, line);) {
    if (line.find("<Module ") != std::string::npos) modules += line + "\n";
  }
  modules += "    <Module path=\"" TRELLAN_BUILD_DIR "/modules/libTrellanVirtualCamera.so\" />\n";
  modules += "</Modules>\n";
  writeFile(_root.file("var/lib/ni/modules.xml"), modules);
  writeFile(_root.file("var/lib/ni/licenses.xml"), "<Licenses>\n</Licenses>\n");

  setenv("OPEN_NI_INSTALL_PATH", _root.path().c_str(), 1);
  setenv("TRELLAN_VIRTUAL_CAMERAS", std::to_string(cameras).c_str(), 1);
  // An empty scene name removes any scene left set by an earlier registry.
  if (sceneFile.empty()) {
    unsetenv("TRELLAN_VIRTUAL_SCENE");
  } else {
    setenv("TRELLAN_VIRTUAL_SCENE", sceneFile.c_str(), 1);
  }
}

}  // namespace trellan_test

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
  char pattern[] = "/tmp/trellan-cameras-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a temporary folder");
  _root = pattern;
  std::filesystem::create_directories(_root + "/var/lib/ni");

  std::string modules = "<Modules>\n";
  std::ifstream system("/var/lib/ni/modules.xml");
  for (std::string line; std::getline(system, line);) {
    if (line.find("<Module ") != std::string::npos) modules += line + "\n";
  }
  modules += "    <Module path=\"" TRELLAN_BUILD_DIR "/modules/libTrellanVirtualCamera.so\" />\n";
  modules += "</Modules>\n";
  writeFile(_root + "/var/lib/ni/modules.xml", modules);
  writeFile(_root + "/var/lib/ni/licenses.xml", "<Licenses>\n</Licenses>\n");

  setenv("OPEN_NI_INSTALL_PATH", _root.c_str(), 1);
  setenv("TRELLAN_VIRTUAL_CAMERAS", std::to_string(cameras).c_str(), 1);
  if (sceneFile.empty()) {
    unsetenv("TRELLAN_VIRTUAL_SCENE");
  } else {
    setenv("TRELLAN_VIRTUAL_SCENE", sceneFile.c_str(), 1);
  }
}

CameraOnlyRegistry::~CameraOnlyRegistry() {
  std::error_code ignored;
  std::filesystem::remove_all(_root, ignored);
}

}  // namespace trellan_test

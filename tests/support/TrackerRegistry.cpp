#include "tests/support/TrackerRegistry.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace trellan_test {

namespace {

std::string systemModuleLines() {
  std::ifstream in("/var/lib/ni/modules.xml");
  std::string line, lines;
  while (std::getline(in, line)) {
    if (line.find("<Module ") != std::string::npos) lines += line + "\n";
  }
  return lines;
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

TrackerRegistry::TrackerRegistry(const TrackerSettings& settings) {
  char pattern[] = "/tmp/trellan-tracker-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a temporary folder");
  _root = pattern;
  _configDir = _root + "/usertracker";
  std::filesystem::create_directories(_root + "/var/lib/ni");
  std::filesystem::create_directories(_configDir);

  std::ostringstream ini;
  ini << "NeedPose = " << (settings.needPose ? "true" : "false") << "\n"
      << "Skeleton = " << (settings.skeleton ? "true" : "false") << "\n"
      << "PoseDetection = " << (settings.poseDetection ? "true" : "false") << "\n"
      << "LostAfterFrames = " << settings.lostAfterFrames << "\n"
      << "CalibrationFrames = " << settings.calibrationFrames << "\n"
      << "CalibrationTimeoutFrames = " << settings.calibrationTimeoutFrames << "\n"
      << settings.extraLines << "\n";
  writeFile(_configDir + "/UserTracker.ini", ini.str());

  std::ostringstream modules;
  modules << "<Modules>\n" << systemModuleLines()
          << "    <Module path=\"" TRELLAN_BUILD_DIR "/modules/libTrellanUserTracker.so\" configDir=\""
          << _configDir << "\" />\n";
  if (settings.virtualCamera) {
    modules << "    <Module path=\"" TRELLAN_BUILD_DIR "/modules/libTrellanVirtualCamera.so\" />\n";
  }
  modules << "</Modules>\n";
  writeFile(_root + "/var/lib/ni/modules.xml", modules.str());
  writeFile(_root + "/var/lib/ni/licenses.xml", "<Licenses>\n</Licenses>\n");

  setenv("OPEN_NI_INSTALL_PATH", _root.c_str(), 1);
  if (settings.virtualCamera) {
    setenv("TRELLAN_VIRTUAL_CAMERAS", std::to_string(settings.cameras).c_str(), 1);
    if (settings.sceneFile.empty()) {
      unsetenv("TRELLAN_VIRTUAL_SCENE");
    } else {
      setenv("TRELLAN_VIRTUAL_SCENE", settings.sceneFile.c_str(), 1);
    }
  } else {
    unsetenv("TRELLAN_VIRTUAL_CAMERAS");
    unsetenv("TRELLAN_VIRTUAL_SCENE");
  }
}

TrackerRegistry::~TrackerRegistry() {
  std::error_code ignored;
  std::filesystem::remove_all(_root, ignored);
}

}  // namespace trellan_test

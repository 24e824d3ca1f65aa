/*
 * Builds a throwaway OpenNI install tree under /tmp: a modules.xml listing the system's modules
 * plus the user tracker (and the virtual camera when asked), an empty licenses file and a
 * UserTracker.ini made from the shipped one with the test's overrides, then points the environment
 * at it. trackerSettingsText does the ini merge; the destructor removes the tree.
 */
#include "tests/support/TrackerRegistry.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

namespace trellan_test {

namespace {

std::string systemModuleLines() {
  std::ifstream in("/var/lib/ni/modules.xml");
  std::string line, lines;
  // Keeps only lines holding "<Module ", so it relies on one module per line; a missing system
  // file yields no lines.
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

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  // A file that cannot be opened leaves the stream failed, which is reported here.
  if (!in) throw std::runtime_error("cannot read " + path);
  return text.str();
}

std::string trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// The key a settings line sets, as the module reads it; empty for comments and blanks.
std::string keyOf(const std::string& line) {
  // "  NeedPose = true # why" gives "NeedPose"; "# NeedPose = true" has no '=' before the comment
  // and gives the empty key.
  const std::string setting = line.substr(0, line.find('#'));
  const size_t eq = setting.find('=');
  return eq == std::string::npos ? std::string() : trimmed(setting.substr(0, eq));
}

std::vector<std::pair<std::string, std::string>> overridesOf(const TrackerSettings& s) {
  std::vector<std::pair<std::string, std::string>> out;
  auto flag = [&](const char* key, const std::optional<bool>& v) {
    if (v) out.emplace_back(key, *v ? "true" : "false");
  };
  auto number = [&](const char* key, const std::optional<int>& v) {
    if (v) out.emplace_back(key, std::to_string(*v));
  };
  // Only settings the test gave become overrides, in this fixed order.
  flag("NeedPose", s.needPose);
  flag("Skeleton", s.skeleton);
  flag("PoseDetection", s.poseDetection);
  number("LostAfterFrames", s.lostAfterFrames);
  number("CalibrationFrames", s.calibrationFrames);
  number("CalibrationTimeoutFrames", s.calibrationTimeoutFrames);
  return out;
}

}  // namespace

std::string trackerSettingsText(const std::string& shipped, const TrackerSettings& settings) {
  const auto overrides = overridesOf(settings);
  std::vector<bool> written(overrides.size(), false);
  std::istringstream in(shipped);
  std::string text, line;
  while (std::getline(in, line)) {
    const std::string key = keyOf(line);
    for (size_t i = 0; i < overrides.size(); ++i) {
      // Every line with a matching key is rewritten as "key = value", its trailing comment
      // dropped.
      if (!key.empty() && key == overrides[i].first) {
        line = key + " = " + overrides[i].second;
        written[i] = true;
      }
    }
    text += line;
    if (!in.eof()) text += "\n";  // keeps a last line without one as it is
  }
  std::string added;
  for (size_t i = 0; i < overrides.size(); ++i) {
    // Overrides the shipped file never set are appended in overridesOf's order.
    if (!written[i]) added += overrides[i].first + " = " + overrides[i].second + "\n";
  }
  // Text "A = 1" with no final newline and NeedPose missing from it gives "A = 1\nNeedPose =
  // true\n".
  if (!added.empty() && !text.empty() && text.back() != '\n') text += "\n";
  return text + added;
}

TrackerRegistry::TrackerRegistry(const TrackerSettings& settings) {
  char pattern[] = "/tmp/trellan-tracker-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a temporary folder");
  _root = pattern;
  _configDir = _root + "/usertracker";
  // The tree mirrors the system's /var/lib/ni layout, with the tracker's config folder beside it.
  std::filesystem::create_directories(_root + "/var/lib/ni");
  std::filesystem::create_directories(_configDir);

  const std::string shipped = readFile(TRELLAN_SOURCE_DIR "/usertracker/config/UserTracker.ini");
  writeFile(_configDir + "/UserTracker.ini", trackerSettingsText(shipped, settings));

  std::ostringstream modules;
  // The tracker module gets configDir, the folder holding the ini written above.
  modules << "<Modules>\n" << systemModuleLines()
          << "    <Module path=\"" TRELLAN_BUILD_DIR "/modules/libTrellanUserTracker.so\" configDir=\""
          << _configDir << "\" />\n";
  if (settings.virtualCamera) {
    modules << "    <Module path=\"" TRELLAN_BUILD_DIR "/modules/libTrellanVirtualCamera.so\" />\n";
  }
  modules << "</Modules>\n";
  writeFile(_root + "/var/lib/ni/modules.xml", modules.str());
  writeFile(_root + "/var/lib/ni/licenses.xml", "<Licenses>\n</Licenses>\n");

  // The environment is set only after every file exists; the virtual camera variables are set or
  // cleared to match settings.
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
  unsetenv("TRELLAN_VIRTUAL_SHAPE");  // people look plain unless a test says otherwise
}

TrackerRegistry::~TrackerRegistry() {
  std::error_code ignored;
  std::filesystem::remove_all(_root, ignored);
}

}  // namespace trellan_test

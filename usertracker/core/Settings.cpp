/*
 * Reads settings text over the defaults: load pulls the whole file into a string and hands it to
 * apply, which takes it line by line. Keys match exactly and case-sensitively. A value that fails
 * to parse or falls out of range leaves its field as it was, so a bad line never undoes an earlier
 * good one.
 */
#include "usertracker/core/Settings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace usertracker {

namespace {

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

bool parseBool(const std::string& v, bool fallback) {
  std::string s = v;
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  // Matching happens after lowering, so "YES" gives true, while "2" or "y" keep the fallback.
  if (s == "true" || s == "1" || s == "yes" || s == "on") return true;
  if (s == "false" || s == "0" || s == "no" || s == "off") return false;
  return fallback;
}

int parseInt(const std::string& v, int fallback, int low, int high) {
  char* end = nullptr;
  long n = std::strtol(v.c_str(), &end, 10);
  // The whole string must be the number: "12x" stops at 'x' and an empty value leaves end at the
  // start, so both give the fallback. An overflowing value clamps to the range of long and then
  // fails the bounds.
  if (end == v.c_str() || *end != '\0' || n < low || n > high) return fallback;
  return static_cast<int>(n);
}

}  // namespace

Settings Settings::load(const std::string& dir) {
  Settings s;
  std::ifstream in(dir + "/" + fileName());
  if (in) {
    std::ostringstream text;
    text << in.rdbuf();
    s.apply(text.str());
  }
  return s;
}

void Settings::apply(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Everything from the first '#' is dropped, even inside a value; a line without '#' stays
    // whole.
    line = line.substr(0, line.find('#'));
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trim(line.substr(0, eq));
    std::string value = trim(line.substr(eq + 1));
    if (key == "NeedPose") needPose = parseBool(value, needPose);
    else if (key == "Skeleton") skeleton = parseBool(value, skeleton);
    else if (key == "PoseDetection") poseDetection = parseBool(value, poseDetection);
    else if (key == "LostAfterFrames") lostAfterFrames = parseInt(value, lostAfterFrames, 1, 100000);
    else if (key == "CalibrationFrames") calibrationFrames = parseInt(value, calibrationFrames, 1, 10000);
    else if (key == "CalibrationTimeoutFrames")
      calibrationTimeoutFrames = parseInt(value, calibrationTimeoutFrames, 1, 100000);
    else if (key == "Workers") workers = parseInt(value, workers, 0, 16);
    else if (key == "Smoothing") {
      char* end = nullptr;
      float f = std::strtof(value.c_str(), &end);
      if (end != value.c_str() && *end == '\0' && f >= 0 && f <= 1) smoothing = f;
    }
  }
}

}  // namespace usertracker

/*
 * Keeps calibrations in a map of numbered slots, and writes or reads one calibration as its
 * serialized text in a file.
 */
#include "usertracker/core/CalibrationStore.h"

#include <fstream>
#include <sstream>

namespace usertracker {

bool CalibrationStore::load(unsigned slot, BodyProportions& body) const {
  auto it = _slots.find(slot);
  // A missing slot leaves `body` untouched.
  if (it == _slots.end()) return false;
  body = it->second;
  return true;
}

bool CalibrationStore::saveFile(const std::string& path, const BodyProportions& body) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out << body.serialize();
  out.close();
  // The stream is checked after close, so a failed final flush also reports false.
  return static_cast<bool>(out);
}

bool CalibrationStore::loadFile(const std::string& path, BodyProportions& body) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  return body.parse(text.str());
}

}  // namespace usertracker

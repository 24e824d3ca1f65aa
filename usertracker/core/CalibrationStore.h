#pragma once
// Calibration data kept in numbered slots in memory and in files.
#include <map>
#include <string>

#include "usertracker/core/BodyProportions.h"

namespace usertracker {

class CalibrationStore {
 public:
  void save(unsigned slot, const BodyProportions& body) { _slots[slot] = body; }
  bool load(unsigned slot, BodyProportions& body) const;
  bool has(unsigned slot) const { return _slots.count(slot) != 0; }
  void clear(unsigned slot) { _slots.erase(slot); }

  static bool saveFile(const std::string& path, const BodyProportions& body);
  static bool loadFile(const std::string& path, BodyProportions& body);

 private:
  std::map<unsigned, BodyProportions> _slots;
};

}  // namespace usertracker

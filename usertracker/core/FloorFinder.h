#pragma once
// Finds the floor: a roughly horizontal plane through many of the lower image's points
// (random sample consensus, then a least-squares refinement over its inliers).
#include <cstdint>
#include <vector>

#include "usertracker/core/Geometry.h"
#include "usertracker/core/TrackerParameters.h"

namespace usertracker {

class FloorFinder {
 public:
  // `parameters` must outlive the finder.
  explicit FloorFinder(const TrackerParameters& parameters) : _parameters(parameters.floor) {}
  // `points` holds one world point per grid cell (z 0: no reading), row by row.
  // Searches again every few calls (the parameters say how many); keeps the last plane found meanwhile.
  void update(const std::vector<Vec3>& points, int gridWidth, int gridHeight);
  bool found() const { return _found; }
  const Plane& plane() const { return _plane; }
  void reset() { _found = false; _countdown = 0; }

 private:
  bool search(const std::vector<Vec3>& points, int gridWidth, int gridHeight, Plane& out);
  std::uint32_t random();

  const TrackerParameters::Floor& _parameters;
  std::vector<Vec3> _samples;
  std::uint32_t _seed = 0x9e3779b9u;
  Plane _plane;
  bool _found = false;
  int _countdown = 0;
};

}  // namespace usertracker

#pragma once
// What one frame's depth says about one user, as the body fit reads it: a sample of the
// user's points, and for any place in the picture whether the camera sees past it (free
// space) and where the user's silhouette is nearest.
#include <cstdint>
#include <vector>

#include "usertracker/core/DepthView.h"
#include "usertracker/core/Segmenter.h"
#include "usertracker/core/TrackerParameters.h"

namespace usertracker {

class UserEvidence {
 public:
  // Allocates for the segmenter's grid; build() then allocates nothing.
  void configure(int gridWidth, int gridHeight, int targetPoints);
  void build(const Segmenter& segments, const std::vector<std::uint16_t>& labels, std::uint16_t user,
             const DepthView& depth, const Plane* floor, const TrackerParameters& parameters);

  const std::vector<Vec3>& points() const { return _points; }
  int cells() const { return _cells; }  // all the user's cells, before sampling
  // The floor the user stands on, when known.
  const Plane* floor() const { return _hasFloor ? &_floor : nullptr; }

  // Whether the camera sees past a point on the body's front: a reading clearly farther
  // than the point. Then `residual` and `direction` tell how to move the point (along
  // `direction`, by -residual) back into what the camera sees: onto the user's surface
  // behind it, or sideways onto the nearest of the user's silhouette.
  bool freeSpaceViolation(const Vec3& p, float& residual, Vec3& direction) const;

 private:
  int _gw = 0, _gh = 0;
  std::vector<Vec3> _points;
  int _cells = 0;
  const std::vector<Vec3>* _grid = nullptr;
  const std::vector<std::uint16_t>* _labels = nullptr;
  std::uint16_t _user = 0;
  DepthView _depth;
  float _tolerance = 0;  // these two as the parameters given to build() say
  float _nearFloorMm = 0;
  Plane _floor;
  bool _hasFloor = false;
  // The nearest of the user's blocks of cells for every block of the box around the user.
  static constexpr int kBlock = 1;
  // Far enough off the box that every real seed is nearer, near enough that squared
  // distances to it stay within an int.
  static constexpr std::int16_t kNoSeed = -30000;
  int _bx0 = 0, _by0 = 0, _bw = 0, _bh = 0;
  // Each block's nearest seed, in blocks from the box's corner (x negative: none), found by
  // two sweeps passing on the nearest seeds: down the box, then up.
  std::vector<std::int16_t> _nearestX, _nearestY;
  // One sweep's row: the distance of each block to its seed and under which its
  // neighbour's seed wins.
  template <int dir>
  void sweepRow(int y);
  std::vector<int> _rowDistance, _rowThreshold;
};

}  // namespace usertracker

#pragma once
// Cuts a depth frame into depth-continuous regions of foreground (the floor removed) on a
// half-resolution grid, and measures each region in real-world terms.
#include <cstdint>
#include <vector>

#include "usertracker/core/DepthView.h"
#include "usertracker/core/Geometry.h"
#include "usertracker/core/TrackerParameters.h"

namespace usertracker {

struct Region {
  int cells = 0;
  float area = 0;          // real-world area facing the camera, mm^2
  Vec3 sum;                // sum of the cells' points
  float minUp = 0, maxUp = 0;  // extent along "up" (height above the floor when known)
  float minX = 0, maxX = 0, minZ = 0, maxZ = 0;
  int minGX = 0, maxGX = 0, minGY = 0, maxGY = 0;
  float roughness = 0;     // sum of depth steps between joined neighbours
  int joins = 0;
  int nearerBorder = 0;     // neighbour cells across a depth step, nearer or farther
  int fartherBorder = 0;
  bool surface = false;     // neighbours joined well within the continuity limit: a surface, not speckle
  bool humanSized = false;
  Vec3 centre() const { return cells ? sum * (1.0f / cells) : Vec3(); }
};

class Segmenter {
 public:
  static constexpr int kStep = 2;  // grid cell = kStep by kStep depth pixels

  // `parameters` must outlive the segmenter.
  explicit Segmenter(const TrackerParameters& parameters) : _parameters(parameters.regions) {}
  // Allocates for frames of the given size; segment() then allocates nothing.
  void configure(int width, int height);
  // Both steps below; `floor` may be null when no floor is known.
  void segment(const DepthView& depth, const Plane* floor);
  // The real-world point of every cell.
  void project(const DepthView& depth);
  // The same for grid rows [fromRow, toRow) only, of a frame of the configured size: each
  // cell's point stands alone, so shares of the rows may be projected side by side.
  void projectRows(const DepthView& depth, int fromRow, int toRow);
  // Regions of the projected points, without the floor.
  void label(const DepthView& depth, const Plane* floor);

  int gridWidth() const { return _gw; }
  int gridHeight() const { return _gh; }
  const std::vector<Vec3>& points() const { return _points; }      // z 0: no reading
  const std::vector<std::int32_t>& regionOf() const { return _region; }  // -1: none
  const std::vector<Region>& regions() const { return _regions; }
  // Height of a point above the floor (or its y when no floor is known).
  float up(const Vec3& p) const { return _hasFloor ? _floor.distance(p) : p.y; }
  // Largest depth step between neighbouring cells of one surface at this depth.
  float continuityMm(float z) const { return grown(_parameters.continuityMm, _parameters.continuityGrowthMm2, z); }

 private:
  // A margin of `mm` at the camera that grows with the depth squared over `growthMm2`, as the
  // camera's steps and noise do.
  static float grown(float mm, float growthMm2, float z) { return mm + z * z / growthMm2; }
  bool humanSized(const Region& r) const;
  // A cell of the flood fill's queue: its column and row.
  static std::int32_t cellAt(int gx, int gy) { return gy << 16 | gx; }
  // For every whole millimetre of depth a reading may have: a cell's real-world area and
  // the continuity limit, worked out once rather than for every cell of every frame.
  void prepareDepthTables(const DepthView& depth);
  int tableSize() const;

  const TrackerParameters::Regions& _parameters;
  int _gw = 0, _gh = 0;
  std::vector<Vec3> _points;
  // While labelling, a foreground cell no region has reached yet holds kUnlabelled.
  static constexpr std::int32_t kUnlabelled = 0x7fffffff;
  std::vector<std::int32_t> _region;
  std::vector<std::int32_t> _queue;
  std::vector<Region> _regions;
  std::vector<float> _cellArea, _continuityOf;
  struct TableInputs {
    double xzFactor = 0;
    int width = 0;
    float continuityMm = 0, continuityGrowthMm2 = 0;
  } _tablesFor;
  Plane _floor;
  bool _hasFloor = false;
};

}  // namespace usertracker

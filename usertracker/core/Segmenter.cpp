#include "usertracker/core/Segmenter.h"

#include <algorithm>
#include <cmath>

namespace usertracker {

void Segmenter::configure(int width, int height) {
  _gw = std::max(0, width / kStep);
  _gh = std::max(0, height / kStep);
  const size_t n = static_cast<size_t>(_gw) * _gh;
  _points.assign(n, Vec3());
  _region.assign(n, -1);
  _queue.assign(n, 0);
  _regions.clear();
  _regions.reserve(n + 1);
  _cellArea.reserve(static_cast<size_t>(tableSize()));
  _continuityOf.reserve(static_cast<size_t>(tableSize()));
}

int Segmenter::tableSize() const {
  // Readings farther than farthestMm are dropped: whole millimetres up to it.
  return static_cast<int>(std::clamp(_parameters.farthestMm, 0.0f, 65535.0f)) + 1;
}

void Segmenter::segment(const DepthView& depth, const Plane* floor) {
  project(depth);
  label(depth, floor);
}

void Segmenter::project(const DepthView& depth) {
  if (depth.width / kStep != _gw || depth.height / kStep != _gh) configure(depth.width, depth.height);
  projectRows(depth, 0, _gh);
}

void Segmenter::projectRows(const DepthView& depth, int fromRow, int toRow) {
  const float nearest = _parameters.nearestMm, farthest = _parameters.farthestMm;
  for (int gy = fromRow; gy < toRow; ++gy) {
    for (int gx = 0; gx < _gw; ++gx) {
      const int i = gy * _gw + gx;
      const int x = gx * kStep, y = gy * kStep;
      std::uint16_t z = depth.at(x, y);
      if (z == 0) z = depth.at(x + 1, y + 1);
      if (z < nearest || z > farthest) {
        _points[i] = Vec3();
        continue;
      }
      _points[i] = depth.toWorld(static_cast<float>(x), static_cast<float>(y), z);
    }
  }
}

void Segmenter::label(const DepthView& depth, const Plane* floor) {
  _hasFloor = floor != nullptr;
  if (floor) _floor = *floor;
  // The margins' numbers in hand: to the compiler the bytes and cells stored below might be them.
  const float floorMargin = _parameters.floorMarginMm, floorGrowth = _parameters.floorMarginGrowthMm2;
  const int n = _gw * _gh;
  // Points this close to the floor belong to it. Every other cell with a reading starts
  // unlabelled, the rest in no region.
  for (int i = 0; i < n; ++i) {
    const bool foreground =
        _points[i].z > 0 && !(_hasFloor && _floor.distance(_points[i]) < grown(floorMargin, floorGrowth, _points[i].z));
    _region[i] = foreground ? kUnlabelled : -1;
  }

  // Connected regions of foreground cells whose depths are continuous.
  prepareDepthTables(depth);
  const float* cellArea = _cellArea.data();
  const float* continuityOf = _continuityOf.data();
  _regions.clear();
  for (int seed = 0; seed < n; ++seed) {
    if (_region[seed] != kUnlabelled) continue;
    const int id = static_cast<int>(_regions.size());
    Region r;
    const Vec3& s = _points[seed];
    r.minUp = r.maxUp = up(s);
    r.minX = r.maxX = s.x;
    r.minZ = r.maxZ = s.z;
    const int seedX = seed % _gw, seedY = seed / _gw;
    r.minGX = r.maxGX = seedX;
    r.minGY = r.maxGY = seedY;
    // The queue holds cells by their column and row, which give the index without a division.
    int head = 0, tail = 0;
    _queue[tail++] = cellAt(seedX, seedY);
    _region[seed] = id;
    while (head < tail) {
      const std::int32_t cell = _queue[head++];
      const int gx = cell & 0xffff, gy = cell >> 16;
      const int i = gy * _gw + gx;
      const Vec3& p = _points[i];
      const int mm = static_cast<int>(p.z);  // every reading is whole millimetres
      r.cells++;
      r.area += cellArea[mm];
      r.sum += p;
      const float u = up(p);
      r.minUp = std::min(r.minUp, u); r.maxUp = std::max(r.maxUp, u);
      r.minX = std::min(r.minX, p.x); r.maxX = std::max(r.maxX, p.x);
      r.minZ = std::min(r.minZ, p.z); r.maxZ = std::max(r.maxZ, p.z);
      r.minGX = std::min(r.minGX, gx); r.maxGX = std::max(r.maxGX, gx);
      r.minGY = std::min(r.minGY, gy); r.maxGY = std::max(r.maxGY, gy);
      const float limit = continuityOf[mm];
      auto visit = [&](int j, std::int32_t neighbour) {
        const std::int32_t regionOfJ = _region[j];
        if (regionOfJ < 0 || regionOfJ == id) return;
        const float step = std::fabs(_points[j].z - p.z);
        if (step > limit) {
          // What the region borders on: a person stands in front of their surroundings,
          // background seen between people lies behind them.
          (_points[j].z < p.z ? r.nearerBorder : r.fartherBorder)++;
          return;
        }
        if (regionOfJ != kUnlabelled) return;
        r.roughness += step / limit;
        r.joins++;
        _region[j] = id;
        _queue[tail++] = neighbour;
      };
      if (gx > 0) visit(i - 1, cell - 1);
      if (gx + 1 < _gw) visit(i + 1, cell + 1);
      if (gy > 0) visit(i - _gw, cell - cellAt(0, 1));
      if (gy + 1 < _gh) visit(i + _gw, cell + cellAt(0, 1));
    }
    r.surface = r.joins > 0 && r.roughness <= _parameters.roughestSurface * r.joins;
    r.humanSized = humanSized(r);
    _regions.push_back(r);
  }
}

void Segmenter::prepareDepthTables(const DepthView& depth) {
  const float continuity = _parameters.continuityMm, continuityGrowth = _parameters.continuityGrowthMm2;
  const int readings = tableSize();
  if (_tablesFor.xzFactor == depth.xzFactor && _tablesFor.width == depth.width &&
      _tablesFor.continuityMm == continuity && _tablesFor.continuityGrowthMm2 == continuityGrowth &&
      static_cast<int>(_cellArea.size()) == readings) {
    return;
  }
  _tablesFor = {depth.xzFactor, depth.width, continuity, continuityGrowth};
  _cellArea.resize(static_cast<size_t>(readings));
  _continuityOf.resize(static_cast<size_t>(readings));
  for (int mm = 0; mm < readings; ++mm) {
    const float z = static_cast<float>(mm);
    const float cellMm = static_cast<float>(kStep * z * depth.xzFactor / depth.width);
    _cellArea[mm] = cellMm * cellMm;
    _continuityOf[mm] = grown(continuity, continuityGrowth, z);
  }
}

bool Segmenter::humanSized(const Region& r) const {
  const TrackerParameters::Regions& p = _parameters;
  if (r.cells < p.personLeastCells) return false;
  const float height = r.maxUp - r.minUp;
  const float width = r.maxX - r.minX;
  const float depthSpan = r.maxZ - r.minZ;
  if (height < p.personShortestMm || height > p.personTallestMm || width > p.personWidestMm ||
      depthSpan > p.personDeepestMm) {
    return false;
  }
  if (r.area < p.personLeastAreaMm2 || r.area > p.personMostAreaMm2) return false;
  if (!r.surface) return false;
  if (r.nearerBorder > r.fartherBorder) return false;
  // A person never fills the box around them; a wall or a flat frame does.
  const float box = static_cast<float>((r.maxGX - r.minGX + 1) * (r.maxGY - r.minGY + 1));
  if (r.cells > p.personMostOfBox * box) return false;
  // Standing on the floor, or cut off by the bottom of the view.
  if (_hasFloor && r.minUp > p.personHighestBottomMm && r.maxGY < _gh - p.personCutRows) return false;
  return true;
}

}  // namespace usertracker

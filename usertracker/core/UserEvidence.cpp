#include "usertracker/core/UserEvidence.h"

#include <algorithm>
#include <cmath>

namespace usertracker {

void UserEvidence::configure(int gridWidth, int gridHeight, int targetPoints) {
  _gw = gridWidth;
  _gh = gridHeight;
  _points.reserve(static_cast<size_t>(targetPoints) * 2 + 16);
  _nearest.reserve(static_cast<size_t>(gridWidth) * gridHeight);
}

void UserEvidence::build(const Segmenter& segments, const std::vector<std::uint16_t>& labels, std::uint16_t user,
                         const DepthView& depth, const Plane* floor, const TrackerParameters& parameters) {
  if (segments.gridWidth() != _gw || segments.gridHeight() != _gh) {
    configure(segments.gridWidth(), segments.gridHeight(), parameters.targetPoints);
  }
  _grid = &segments.points();
  _labels = &labels;
  _user = user;
  _depth = depth;
  _tolerance = parameters.freeSpaceToleranceMm;
  _nearFloorMm = parameters.nearFloorMm;
  _hasFloor = floor != nullptr;
  if (floor) _floor = *floor;
  const std::vector<Vec3>& grid = segments.points();

  int x0 = _gw, y0 = _gh, x1 = -1, y1 = -1;
  _cells = 0;
  for (int y = 0; y < _gh; ++y) {
    for (int x = 0; x < _gw; ++x) {
      const int i = y * _gw + x;
      if (labels[i] != user || grid[i].z <= 0) continue;
      ++_cells;
      x0 = std::min(x0, x); x1 = std::max(x1, x);
      y0 = std::min(y0, y); y1 = std::max(y1, y);
    }
  }
  _points.clear();
  _bw = _bh = 0;
  if (_cells == 0) return;

  // An even sample over the body, about as many points as asked for (a fractional step,
  // so that the count changes smoothly as the body comes nearer).
  const float step = std::max(1.0f, std::sqrt(static_cast<float>(_cells) / parameters.targetPoints));
  for (float fy = static_cast<float>(y0); fy < y1 + 1; fy += step) {
    const int y = static_cast<int>(fy);
    for (float fx = static_cast<float>(x0); fx < x1 + 1; fx += step) {
      const int i = y * _gw + static_cast<int>(fx);
      if (labels[i] == user && grid[i].z > 0) _points.push_back(grid[i]);
    }
  }

  // The nearest of the user's cells for every cell of a box around the user, on a grid of
  // blocks of kBlock by kBlock cells (two sweeps passing on the nearest seeds).
  const int margin = parameters.freeSpaceSearchCells / kBlock;
  _bx0 = std::max(0, x0 / kBlock - margin);
  _by0 = std::max(0, y0 / kBlock - margin);
  _bw = std::min((_gw - 1) / kBlock, x1 / kBlock + margin) - _bx0 + 1;
  _bh = std::min((_gh - 1) / kBlock, y1 / kBlock + margin) - _by0 + 1;
  // Cells with no seed yet hold one so far off that any real seed is nearer: the sweeps
  // then compare without asking which cells have one.
  const Seed none{kNoSeed, kNoSeed};
  _nearest.assign(static_cast<size_t>(_bw) * _bh, none);
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      if (labels[y * _gw + x] != user) continue;
      Seed& seed = _nearest[(y / kBlock - _by0) * _bw + (x / kBlock - _bx0)];
      seed.x = static_cast<std::int16_t>(x / kBlock - _bx0);
      seed.y = static_cast<std::int16_t>(y / kBlock - _by0);
    }
  }
  // A cell's seed is replaced only by a strictly nearer one, its candidates taken in a fixed
  // order: ties keep the seed found first.
  auto distance2 = [](int x, int y, Seed s) {
    const int dx = x - s.x, dy = y - s.y;
    return dx * dx + dy * dy;
  };
  auto relax = [&](Seed& own, int& ownDistance, int x, int y, Seed candidate) {
    const int d = distance2(x, y, candidate);
    const bool nearer = d < ownDistance;
    own = nearer ? candidate : own;
    ownDistance = nearer ? d : ownDistance;
    return nearer;
  };
  // The neighbour just settled in the same row comes right after the cell's own seed, before
  // the row passed: it is weighed last here, so that only one comparison waits on the cell
  // before. It wins when strictly nearer than the own seed kept, or no farther than a seed
  // taken from the row passed (which it would have come before).
  auto settle = [&](Seed& kept, int keptDistance, bool ownKept, int x, int y, Seed neighbour) {
    const int d = distance2(x, y, neighbour);
    kept = d < keptDistance + !ownKept ? neighbour : kept;
  };
  // A row's cells in turn, each taking the seed of the one before if nearer; the seed
  // passed on stays in hand rather than read back.
  auto passAlong = [&](Seed* row, int y, int from, int to, int dir) {
    Seed before = row[from - dir];
    for (int x = from; x != to; x += dir) {
      Seed own = row[x];
      int ownDistance = distance2(x, y, own);
      relax(own, ownDistance, x, y, before);
      row[x] = before = own;
    }
  };
  // Downwards: the rows above the user's top have no seed to pass on.
  for (int y = y0 / kBlock - _by0; y < _bh; ++y) {
    Seed* row = &_nearest[y * _bw];
    const Seed* above = y > 0 ? row - _bw : nullptr;
    Seed left{};
    for (int x = 0; x < _bw; ++x) {
      Seed own = row[x];
      int ownDistance = distance2(x, y, own);
      bool moved = false;
      if (above) {
        if (x > 0) moved |= relax(own, ownDistance, x, y, above[x - 1]);
        moved |= relax(own, ownDistance, x, y, above[x]);
        if (x + 1 < _bw) moved |= relax(own, ownDistance, x, y, above[x + 1]);
      }
      if (x > 0) settle(own, ownDistance, !moved, x, y, left);
      row[x] = left = own;
    }
    if (_bw > 1) passAlong(row, y, _bw - 2, -1, -1);
  }
  for (int y = _bh - 1; y >= 0; --y) {
    Seed* row = &_nearest[y * _bw];
    const Seed* below = y + 1 < _bh ? row + _bw : nullptr;
    Seed right{};
    for (int x = _bw - 1; x >= 0; --x) {
      Seed own = row[x];
      int ownDistance = distance2(x, y, own);
      bool moved = false;
      if (below) {
        if (x + 1 < _bw) moved |= relax(own, ownDistance, x, y, below[x + 1]);
        moved |= relax(own, ownDistance, x, y, below[x]);
        if (x > 0) moved |= relax(own, ownDistance, x, y, below[x - 1]);
      }
      if (x + 1 < _bw) settle(own, ownDistance, !moved, x, y, right);
      row[x] = right = own;
    }
    if (_bw > 1) passAlong(row, y, 1, _bw, 1);
  }
}

bool UserEvidence::freeSpaceViolation(const Vec3& p, float& residual, Vec3& direction) const {
  if (_bw == 0 || p.z <= 0) return false;
  float px, py;
  _depth.toProjective(p, px, py);
  const int gx = static_cast<int>(std::floor(px / Segmenter::kStep));
  const int gy = static_cast<int>(std::floor(py / Segmenter::kStep));
  // Outside the picture nothing is known.
  if (gx < 0 || gy < 0 || gx >= _gw || gy >= _gh) return false;
  const int cell = gy * _gw + gx;
  const float measured = (*_grid)[cell].z;
  // No reading (a hole, a shadow, too far) tells nothing; a nearer one hides the point.
  if (measured <= 0 || measured <= p.z + _tolerance) return false;
  // Where a foot meets the floor, the two cannot be told apart in depth: the floor seen
  // just past the model's foot says nothing about where the foot is.
  if (_hasFloor && _floor.distance(p) < _nearFloorMm && _floor.distance((*_grid)[cell]) < _nearFloorMm) return false;
  if ((*_labels)[cell] == _user) {
    // On the user, but behind the point: back onto the surface seen.
    residual = p.z - measured;
    direction = Vec3(0, 0, 1);
    return true;
  }
  const int bx = gx / kBlock - _bx0, by = gy / kBlock - _by0;
  if (bx < 0 || by < 0 || bx >= _bw || by >= _bh) return false;
  const Seed nearest = _nearest[by * _bw + bx];
  if (nearest.x < 0) return false;
  // Sideways onto the silhouette, at the point's own depth.
  const float block = static_cast<float>(kBlock * Segmenter::kStep);
  const float nx = (nearest.x + _bx0 + 0.5f) * block;
  const float ny = (nearest.y + _by0 + 0.5f) * block;
  const Vec3 target = _depth.toWorld(nx, ny, p.z);
  const Vec3 away = p - target;
  const float length = away.length();
  if (length < 1e-3f) return false;
  residual = length;
  direction = away * (1.0f / length);
  return true;
}

}  // namespace usertracker

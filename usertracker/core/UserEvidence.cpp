#include "usertracker/core/UserEvidence.h"

#include <algorithm>
#include <cmath>

#include "usertracker/core/WideLanes.h"

namespace usertracker {

void UserEvidence::configure(int gridWidth, int gridHeight, int targetPoints) {
  _gw = gridWidth;
  _gh = gridHeight;
  _points.reserve(static_cast<size_t>(targetPoints) * 2 + 16);
  _nearestX.reserve(static_cast<size_t>(gridWidth) * gridHeight);
  _nearestY.reserve(static_cast<size_t>(gridWidth) * gridHeight);
  _rowDistance.assign(static_cast<size_t>(gridWidth), 0);
  _rowThreshold.assign(static_cast<size_t>(gridWidth), 0);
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
  const size_t boxCells = static_cast<size_t>(_bw) * _bh;
  _nearestX.assign(boxCells, kNoSeed);
  _nearestY.assign(boxCells, kNoSeed);
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      if (labels[y * _gw + x] != user) continue;
      const size_t k = static_cast<size_t>(y / kBlock - _by0) * _bw + (x / kBlock - _bx0);
      _nearestX[k] = static_cast<std::int16_t>(x / kBlock - _bx0);
      _nearestY[k] = static_cast<std::int16_t>(y / kBlock - _by0);
    }
  }
  // Downwards, then upwards; the rows above the user's top have no seed to pass down.
  for (int y = y0 / kBlock - _by0; y < _bh; ++y) sweepRow<1>(y);
  for (int y = _bh - 1; y >= 0; --y) sweepRow<-1>(y);
}

namespace {

inline int distance2(int x, int y, int seedX, int seedY) {
  const int dx = x - seedX, dy = y - seedY;
  return dx * dx + dy * dy;
}

// Every cell of row `y` against its own seed and, in the order `dir` says (the cell the
// sweep passed first, the one across, the one after), the three of the row passed: the
// nearest kept, a later one only when strictly nearer. Each cell's distance to its seed goes
// to `distance`, and to `threshold` the distance under which the cell before it in the row
// wins: strictly nearer than the own seed, or no farther than one taken from the row passed
// (which the cell before would have come ahead of). Cells stand alone: lanes side by side.
template <int dir>
[[gnu::always_inline]] inline void takeFromRowPassed(std::int16_t* __restrict xs, std::int16_t* __restrict ys,
                                          const std::int16_t* __restrict passedX,
                                          const std::int16_t* __restrict passedY, int y, int width,
                                          int* __restrict distance, int* __restrict threshold) {
  // Cell x against the passed row's cell k; `moved` gathers all ones (-1) once one was nearer.
  // Masks rather than conditions: the compiler then takes many cells at once.
  auto relax = [&](int x, int k, int& ownX, int& ownY, int& own, int& moved) {
    const int cx = passedX[k], cy = passedY[k];
    const int d = distance2(x, y, cx, cy);
    const int nearer = -static_cast<int>(d < own);
    ownX = (cx & nearer) | (ownX & ~nearer);
    ownY = (cy & nearer) | (ownY & ~nearer);
    own = (d & nearer) | (own & ~nearer);
    moved |= nearer;
  };
  auto cell = [&](int x, bool hasBefore, bool hasAfter) {
    int ownX = xs[x], ownY = ys[x];
    int own = distance2(x, y, ownX, ownY), moved = 0;
    if (hasBefore) relax(x, x - dir, ownX, ownY, own, moved);
    relax(x, x, ownX, ownY, own, moved);
    if (hasAfter) relax(x, x + dir, ownX, ownY, own, moved);
    xs[x] = static_cast<std::int16_t>(ownX);
    ys[x] = static_cast<std::int16_t>(ownY);
    distance[x] = own;
    threshold[x] = own - moved;
  };
  const bool wide = width > 1;
  cell(0, wide && dir < 0, wide && dir > 0);
  for (int x = 1; x + 1 < width; ++x) {
    int ownX = xs[x], ownY = ys[x];
    int own = distance2(x, y, ownX, ownY), moved = 0;
    relax(x, x - dir, ownX, ownY, own, moved);
    relax(x, x, ownX, ownY, own, moved);
    relax(x, x + dir, ownX, ownY, own, moved);
    xs[x] = static_cast<std::int16_t>(ownX);
    ys[x] = static_cast<std::int16_t>(ownY);
    distance[x] = own;
    threshold[x] = own - moved;
  }
  if (wide) cell(width - 1, dir > 0, dir < 0);
}

// The same for each way, built for wide lanes.
TRELLAN_WIDE_LANES void takeFromRowAbove(std::int16_t* xs, std::int16_t* ys, const std::int16_t* passedX,
                                         const std::int16_t* passedY, int y, int width, int* distance,
                                         int* threshold) {
  takeFromRowPassed<1>(xs, ys, passedX, passedY, y, width, distance, threshold);
}
TRELLAN_WIDE_LANES void takeFromRowBelow(std::int16_t* xs, std::int16_t* ys, const std::int16_t* passedX,
                                         const std::int16_t* passedY, int y, int width, int* distance,
                                         int* threshold) {
  takeFromRowPassed<-1>(xs, ys, passedX, passedY, y, width, distance, threshold);
}

TRELLAN_WIDE_LANES void measureRow(const std::int16_t* __restrict xs, const std::int16_t* __restrict ys, int y,
                                   int width, int* __restrict distance) {
  for (int x = 0; x < width; ++x) distance[x] = distance2(x, y, xs[x], ys[x]);
}

}  // namespace

template <int dir>
void UserEvidence::sweepRow(int y) {
  std::int16_t* xs = &_nearestX[static_cast<size_t>(y) * _bw];
  std::int16_t* ys = &_nearestY[static_cast<size_t>(y) * _bw];
  int* distance = _rowDistance.data();
  int* threshold = _rowThreshold.data();
  const int passed = y - dir;
  if (passed >= 0 && passed < _bh) {
    if constexpr (dir > 0) {
      takeFromRowAbove(xs, ys, xs - _bw, ys - _bw, y, _bw, distance, threshold);
    } else {
      takeFromRowBelow(xs, ys, xs + _bw, ys + _bw, y, _bw, distance, threshold);
    }
  } else {
    measureRow(xs, ys, y, _bw, distance);
    std::copy(distance, distance + _bw, threshold);
  }
  // Along the row the sweep's way, each cell taking the seed kept by the cell before when
  // under its threshold; then back the other way, each taking the seed passed on when
  // strictly nearer. A seed kept on moves one cell: its distance grows by 2 dx + 1, which
  // is all that waits on the cell before.
  auto along = [&](int from, int step, const int* under) {
    int keptX = xs[from], keptY = ys[from];
    int kept = distance[from];
    int keptDx = from - keptX;
    for (int x = from + step; x != (step > 0 ? _bw : -1); x += step) {
      const int carried = kept + 2 * step * keptDx + 1;
      const bool take = carried < under[x];
      const int ownX = xs[x];
      keptDx = take ? keptDx + step : x - ownX;
      kept = take ? carried : distance[x];
      keptX = take ? keptX : ownX;
      keptY = take ? keptY : ys[x];
      xs[x] = static_cast<std::int16_t>(keptX);
      ys[x] = static_cast<std::int16_t>(keptY);
    }
  };
  if (_bw < 2) return;
  along(dir > 0 ? 0 : _bw - 1, dir, threshold);
  measureRow(xs, ys, y, _bw, distance);
  along(dir > 0 ? _bw - 1 : 0, -dir, distance);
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
  const size_t at = static_cast<size_t>(by) * _bw + bx;
  if (_nearestX[at] < 0) return false;
  // Sideways onto the silhouette, at the point's own depth.
  const float block = static_cast<float>(kBlock * Segmenter::kStep);
  const float nx = (_nearestX[at] + _bx0 + 0.5f) * block;
  const float ny = (_nearestY[at] + _by0 + 0.5f) * block;
  const Vec3 target = _depth.toWorld(nx, ny, p.z);
  const Vec3 away = p - target;
  const float length = away.length();
  if (length < 1e-3f) return false;
  residual = length;
  direction = away * (1.0f / length);
  return true;
}

}  // namespace usertracker

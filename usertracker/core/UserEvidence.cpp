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

  // An even sample over the body, about as many points as asked for.
  const int stride = std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<float>(_cells) / parameters.targetPoints))));
  for (int y = y0; y <= y1; y += stride) {
    for (int x = x0; x <= x1; x += stride) {
      const int i = y * _gw + x;
      if (labels[i] == user && grid[i].z > 0) _points.push_back(grid[i]);
    }
  }

  // The nearest user cell of every cell in the box (two sweeps passing on nearest seeds).
  const int margin = parameters.freeSpaceSearchCells;
  _bx0 = std::max(0, x0 - margin);
  _by0 = std::max(0, y0 - margin);
  _bw = std::min(_gw - 1, x1 + margin) - _bx0 + 1;
  _bh = std::min(_gh - 1, y1 + margin) - _by0 + 1;
  _nearest.assign(static_cast<size_t>(_bw) * _bh, -1);
  for (int y = 0; y < _bh; ++y) {
    for (int x = 0; x < _bw; ++x) {
      const int cell = (y + _by0) * _gw + x + _bx0;
      if (labels[cell] == user) _nearest[y * _bw + x] = cell;
    }
  }
  auto distance2 = [&](int x, int y, std::int32_t cell) {
    const int dx = x + _bx0 - cell % _gw, dy = y + _by0 - cell / _gw;
    return dx * dx + dy * dy;
  };
  auto relax = [&](int x, int y, int nx, int ny) {
    if (nx < 0 || ny < 0 || nx >= _bw || ny >= _bh) return;
    const std::int32_t candidate = _nearest[ny * _bw + nx];
    if (candidate < 0) return;
    std::int32_t& own = _nearest[y * _bw + x];
    if (own < 0 || distance2(x, y, candidate) < distance2(x, y, own)) own = candidate;
  };
  for (int y = 0; y < _bh; ++y) {
    for (int x = 0; x < _bw; ++x) {
      relax(x, y, x - 1, y);
      relax(x, y, x - 1, y - 1);
      relax(x, y, x, y - 1);
      relax(x, y, x + 1, y - 1);
    }
    for (int x = _bw - 1; x >= 0; --x) relax(x, y, x + 1, y);
  }
  for (int y = _bh - 1; y >= 0; --y) {
    for (int x = _bw - 1; x >= 0; --x) {
      relax(x, y, x + 1, y);
      relax(x, y, x + 1, y + 1);
      relax(x, y, x, y + 1);
      relax(x, y, x - 1, y + 1);
    }
    for (int x = 0; x < _bw; ++x) relax(x, y, x - 1, y);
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
  if ((*_labels)[cell] == _user) {
    // On the user, but behind the point: back onto the surface seen.
    residual = p.z - measured;
    direction = Vec3(0, 0, 1);
    return true;
  }
  const int bx = gx - _bx0, by = gy - _by0;
  if (bx < 0 || by < 0 || bx >= _bw || by >= _bh) return false;
  const std::int32_t nearest = _nearest[by * _bw + bx];
  if (nearest < 0) return false;
  // Sideways onto the silhouette, at the point's own depth.
  const float nx = static_cast<float>((nearest % _gw) * Segmenter::kStep + 0.5 * Segmenter::kStep);
  const float ny = static_cast<float>((nearest / _gw) * Segmenter::kStep + 0.5 * Segmenter::kStep);
  const Vec3 target = _depth.toWorld(nx, ny, p.z);
  const Vec3 away = p - target;
  const float length = away.length();
  if (length < 1e-3f) return false;
  residual = length;
  direction = away * (1.0f / length);
  return true;
}

}  // namespace usertracker

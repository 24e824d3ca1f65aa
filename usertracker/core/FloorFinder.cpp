/*
 * Estimates the floor plane from a grid of world points, searching again only every few calls.
 * Each search draws random cells from the lower rows and keeps those with a depth reading. It then
 * picks the best-supported upright plane through three random samples and refits it by least
 * squares over its inliers. The random sequence carries on across calls, and the sample buffer is
 * reused.
 */
#include "usertracker/core/FloorFinder.h"

#include <cmath>

namespace usertracker {

// Xorshift generator; a nonzero seed never becomes zero.
std::uint32_t FloorFinder::random() {
  _seed ^= _seed << 13;
  _seed ^= _seed >> 17;
  _seed ^= _seed << 5;
  return _seed;
}

void FloorFinder::update(const std::vector<Vec3>& points, int gridWidth, int gridHeight) {
  // Once a plane is known, a search runs only when the countdown reaches zero: with searchFrames
  // 10, one call searches and the next nine return at once.
  if (_found && --_countdown > 0) return;
  Plane p;
  if (search(points, gridWidth, gridHeight, p)) {
    _plane = p;
    _found = true;
  }
  // The countdown is reset even after a failed search; until a plane is found, the check above
  // still lets every call search.
  _countdown = _parameters.searchFrames;
}

bool FloorFinder::search(const std::vector<Vec3>& points, int gridWidth, int gridHeight, Plane& out) {
  const TrackerParameters::Floor& f = _parameters;
  const int most = f.samples;
  if (_samples.capacity() < static_cast<size_t>(most)) _samples.reserve(most);
  _samples.clear();
  // The floor shows in the lower part of the view.
  const int top = gridHeight / f.topRowsDivisor;
  const int rows = gridHeight - top;
  if (rows <= 0 || gridWidth <= 0) return false;
  for (int i = 0; i < most * f.drawsPerSample && static_cast<int>(_samples.size()) < most; ++i) {
    int x = static_cast<int>(random() % gridWidth);
    int y = top + static_cast<int>(random() % rows);
    const Vec3& p = points[y * gridWidth + x];
    if (p.z > 0) _samples.push_back(p);
  }
  const int n = static_cast<int>(_samples.size());
  if (n < f.leastSamples) return false;

  int bestCount = 0;
  Plane best;
  for (int it = 0; it < f.tries; ++it) {
    const Vec3& a = _samples[random() % n];
    const Vec3& b = _samples[random() % n];
    const Vec3& c = _samples[random() % n];
    Vec3 normal = (b - a).cross(c - a);
    float len = normal.length();
    if (len < 1e-3f) continue;
    normal = normal * (1.0f / len);
    // The normal is turned upward so the tilt test and the comparison of d hold for every
    // candidate.
    if (normal.y < 0) normal = normal * -1.0f;
    if (normal.y < f.leastUpCosine) continue;
    Plane candidate{normal, -normal.dot(a)};
    int count = 0;
    for (const Vec3& p : _samples) {
      if (std::fabs(candidate.distance(p)) < f.inlierMm) ++count;
    }
    // Prefer the lowest of equally supported planes: a table top is not the floor.
    if (count > bestCount || (count == bestCount && count > 0 && candidate.d > best.d)) {
      bestCount = count;
      best = candidate;
    }
  }
  // The plane needs both a share of the samples and an absolute count of inliers.
  if (bestCount < f.leastInlierShare * n || bestCount < f.leastInliers) return false;

  // Refine: least squares y = ax + bz + c over the inliers.
  double sxx = 0, sxz = 0, szz = 0, sx = 0, sz = 0, sy = 0, sxy = 0, szy = 0, cnt = 0;
  for (const Vec3& p : _samples) {
    if (std::fabs(best.distance(p)) >= f.inlierMm) continue;
    sxx += p.x * p.x; sxz += p.x * p.z; szz += p.z * p.z;
    sx += p.x; sz += p.z; sy += p.y; sxy += p.x * p.y; szy += p.z * p.y; cnt += 1;
  }
  // Solve [sxx sxz sx; sxz szz sz; sx sz cnt] [a b c] = [sxy szy sy] by Cramer's rule.
  double m[3][3] = {{sxx, sxz, sx}, {sxz, szz, sz}, {sx, sz, cnt}};
  double r[3] = {sxy, szy, sy};
  auto det3 = [](double q[3][3]) {
    return q[0][0] * (q[1][1] * q[2][2] - q[1][2] * q[2][1]) -
           q[0][1] * (q[1][0] * q[2][2] - q[1][2] * q[2][0]) +
           q[0][2] * (q[1][0] * q[2][1] - q[1][1] * q[2][0]);
  };
  double det = det3(m);
  // The sampled plane stands unless the refit is solvable, finite and still upright enough.
  out = best;
  if (std::fabs(det) > 1e-9) {
    double sol[3];
    for (int k = 0; k < 3; ++k) {
      double q[3][3];
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) q[i][j] = (j == k) ? r[i] : m[i][j];
      sol[k] = det3(q) / det;
    }
    // y = ax + bz + c  <=>  -ax + y - bz - c = 0
    Vec3 normal(static_cast<float>(-sol[0]), 1.0f, static_cast<float>(-sol[1]));
    float len = normal.length();
    if (std::isfinite(len) && len > 0) {
      Plane refined{normal * (1.0f / len), static_cast<float>(-sol[2] / len)};
      if (refined.normal.y >= f.leastUpCosine) out = refined;
    }
  }
  return true;
}

}  // namespace usertracker

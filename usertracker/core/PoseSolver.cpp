#include "usertracker/core/PoseSolver.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "usertracker/core/WideLanes.h"

namespace usertracker {

namespace {

// Closest points of segments p1-q1 and p2-q2.
void closestPoints(const Vec3& p1, const Vec3& q1, const Vec3& p2, const Vec3& q2, Vec3& c1, Vec3& c2) {
  const Vec3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
  const float a = d1.dot(d1), e = d2.dot(d2), f = d2.dot(r);
  float s = 0, t = 0;
  if (a <= 1e-6f && e <= 1e-6f) {
    c1 = p1;
    c2 = p2;
    return;
  }
  if (a <= 1e-6f) {
    t = std::clamp(f / e, 0.0f, 1.0f);
  } else {
    const float c = d1.dot(r);
    if (e <= 1e-6f) {
      s = std::clamp(-c / a, 0.0f, 1.0f);
    } else {
      const float b = d1.dot(d2), denom = a * e - b * b;
      s = denom > 1e-6f ? std::clamp((b * f - c * e) / denom, 0.0f, 1.0f) : 0.0f;
      t = (b * s + f) / e;
      if (t < 0) {
        t = 0;
        s = std::clamp(-c / a, 0.0f, 1.0f);
      } else if (t > 1) {
        t = 1;
        s = std::clamp((b - c) / a, 0.0f, 1.0f);
      }
    }
  }
  c1 = p1 + d1 * s;
  c2 = p2 + d2 * t;
}

// Robust loss: quadratic near the surface, linear beyond `k`. Returns the weight of the
// residual in the normal equations and adds its loss to `cost`.
float huber(float r, float k, float& cost) {
  const float a = std::fabs(r);
  if (a <= k) {
    cost += 0.5f * r * r;
    return 1;
  }
  cost += k * (a - 0.5f * k);
  return k / a;
}

// The same, but a point farther than `cut` from the body costs no more than there and
// pulls no more: it belongs to something else.
float truncatedHuber(float r, float k, float cut, float& cost) {
  if (std::fabs(r) <= cut) return huber(r, k, cost);
  cost += k * (cut - 0.5f * k);
  return 0;
}

// A residual's update of the normal equations (lower triangle) when its row is non-zero only
// on the root's freedoms [0, kRoot) and one limb's [limb, limb + kLimb): with the sizes known
// the compiler lays out every entry's update in straight lines, instead of loops of a few
// steps each. Each entry gets the same addition as in the general case.
template <int kRoot, int kLimb>
void addRootAndLimb(double* a, double* b, const float* row, int limb, float w, float r) {
  constexpr int N = kPoseDofCount;
  double root[kRoot], own[kLimb > 0 ? kLimb : 1];
  for (int j = 0; j < kRoot; ++j) root[j] = row[j];
  for (int j = 0; j < kLimb; ++j) own[j] = row[limb + j];
  for (int i = 0; i < kRoot; ++i) {
    const double wi = static_cast<double>(w) * root[i];
    b[i] += wi * r;
    for (int j = 0; j <= i; ++j) a[i * N + j] += wi * root[j];
  }
  for (int i = 0; i < kLimb; ++i) {
    const double wi = static_cast<double>(w) * own[i];
    b[limb + i] += wi * r;
    double* line = &a[(limb + i) * N];
    for (int j = 0; j < kRoot; ++j) line[j] += wi * root[j];
    for (int j = 0; j <= i; ++j) line[limb + j] += wi * own[j];
  }
}

}  // namespace

void PoseSolver::addResidual(float r, float w, const float* row) {
  for (int i = 0; i < N; ++i) {
    if (row[i] == 0) continue;
    const double wi = static_cast<double>(w) * row[i];
    _b[i] += wi * r;
    for (int j = 0; j <= i; ++j) _a[i * N + j] += wi * row[j];
  }
}

void PoseSolver::addSparse(float r, float w, const float* row, BodyPart part) {
  // The lower triangle row by row, each over the part's runs of freedoms (dofs run root
  // first, so a row's entries are the runs before its own and its own up to the diagonal):
  // entries side by side, which the compiler updates several at once.
  const DofRun* runs = _runs[part].data();
  const int runCount = _runCount[part];
  // The body's chains: the root's freedoms (with the spine's and the neck's), then at most
  // one limb's.
  if (runCount <= 2 && runs[0].first == 0) {
    const int limb = runCount == 2 ? runs[1].first : 0;
    const int limbLength = runCount == 2 ? runs[1].end - runs[1].first : 0;
    switch (runs[0].end * 8 + limbLength) {
      case 6 * 8: return addRootAndLimb<6, 0>(_a, _b, row, limb, w, r);
      case 9 * 8: return addRootAndLimb<9, 0>(_a, _b, row, limb, w, r);
      case 12 * 8: return addRootAndLimb<12, 0>(_a, _b, row, limb, w, r);
      case 9 * 8 + 3: return addRootAndLimb<9, 3>(_a, _b, row, limb, w, r);
      case 9 * 8 + 4: return addRootAndLimb<9, 4>(_a, _b, row, limb, w, r);
      case 6 * 8 + 3: return addRootAndLimb<6, 3>(_a, _b, row, limb, w, r);
      case 6 * 8 + 4: return addRootAndLimb<6, 4>(_a, _b, row, limb, w, r);
      case 6 * 8 + 5: return addRootAndLimb<6, 5>(_a, _b, row, limb, w, r);
      default: break;
    }
  }
  double values[N];
  for (int k = 0; k < runCount; ++k) {
    for (int j = runs[k].first; j < runs[k].end; ++j) values[j] = row[j];
  }
  for (int k = 0; k < runCount; ++k) {
    for (int i = runs[k].first; i < runs[k].end; ++i) {
      const double wi = static_cast<double>(w) * values[i];
      _b[i] += wi * r;
      double* line = &_a[i * N];
      for (int m = 0; m < k; ++m) {
        for (int j = runs[m].first; j < runs[m].end; ++j) line[j] += wi * values[j];
      }
      for (int j = runs[k].first; j <= i; ++j) line[j] += wi * values[j];
    }
  }
}

const std::array<int, PoseSolver::N>& PoseSolver::jacobian(BodyPart part, const Vec3& p, const Vec3& g, float* row,
                                                           int& count) const {
  _posed.addJacobian(part, p, g, row);
  count = _chainLength[part];
  return _chain[part];
}

void PoseSolver::CapsuleAxes::set(const PosedBody& posed) {
  count = posed.capsuleCount;
  for (int c = 0; c < BodyCapsules::kMax; ++c) {
    const Capsule& capsule = posed.capsules[c];
    const Vec3 along = c < count ? capsule.b - capsule.a : Vec3();
    const float l2 = along.dot(along);
    ax[c] = capsule.a.x;
    ay[c] = capsule.a.y;
    az[c] = capsule.a.z;
    dx[c] = along.x;
    dy[c] = along.y;
    dz[c] = along.z;
    inverseLength2[c] = l2 > 1e-6f ? 1.0f / l2 : 0.0f;
    radius[c] = capsule.radius;
  }
}

// The two sweeps over all capsules run for every depth point: twice as many lanes at once
// where the processor has them.
TRELLAN_WIDE_LANES void PoseSolver::CapsuleAxes::measure(const Vec3& q) {
  // All capsules at once, padding too: a fixed count of plain lanes the compiler vectorises.
  for (int c = 0; c < BodyCapsules::kMax; ++c) {
    const float qx = q.x - ax[c], qy = q.y - ay[c], qz = q.z - az[c];
    const float along = (qx * dx[c] + qy * dy[c] + qz * dz[c]) * inverseLength2[c];
    // Clamped to [0, 1] by arithmetic, not branches, so that the loop vectorises; the same
    // value as std::clamp for any finite `along` (but for the sign of a zero, which no
    // distance below keeps).
    const float t = along * static_cast<float>((along >= 0.0f) & (along <= 1.0f)) + static_cast<float>(along > 1.0f);
    const float ex = q.x - (ax[c] + dx[c] * t), ey = q.y - (ay[c] + dy[c] * t), ez = q.z - (az[c] + dz[c] * t);
    distance2[c] = ex * ex + ey * ey + ez * ez;
  }
}

TRELLAN_WIDE_LANES std::uint32_t PoseSolver::CapsuleAxes::ruleOut(float bestDistance) const {
  // A capsule whose axis lies farther than the best surface distance plus its own radius
  // cannot be nearer; the best only falls as the search goes on, so one ruled out now stays
  // out (the search itself makes the same test, less often as its best falls).
  static_assert(BodyCapsules::kMax <= 32, "a bit for every capsule");
  std::uint32_t open = 0;
  for (int c = 0; c < BodyCapsules::kMax; ++c) {
    const float reach = bestDistance + radius[c];
    open |= static_cast<std::uint32_t>(!((reach > 0.0f) & (distance2[c] >= reach * reach))) << c;
  }
  return open;
}

Vec3 PoseSolver::CapsuleAxes::centre(int c, const Vec3& q) const {
  const float qx = q.x - ax[c], qy = q.y - ay[c], qz = q.z - az[c];
  const float t = std::clamp((qx * dx[c] + qy * dy[c] + qz * dz[c]) * inverseLength2[c], 0.0f, 1.0f);
  return Vec3(ax[c] + dx[c] * t, ay[c] + dy[c] * t, az[c] + dz[c] * t);
}

void PoseSolver::addData(const UserEvidence& evidence, float dataWeight, bool keep, float& cost) {
  _axes.set(_posed);
  const std::vector<Vec3>& points = evidence.points();
  if (_nearestOf.size() < points.size()) _nearestOf.resize(points.size(), 0);
  const bool opening = _recordOpening;
  if (opening) {
    _recordOpening = false;
    _openingAxes = _axes;
    _openingStart.assign(_nearestOf.begin(), _nearestOf.begin() + points.size());
  }
  _pointsSinceStart = std::max(_pointsSinceStart, points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    const Vec3& q = points[i];
    float bestDistance;
    const int best = nearestPart(_axes, q, _nearestOf[i], bestDistance);
    _nearestOf[i] = static_cast<std::uint8_t>(best);
    if (best < 0) continue;
    float pointCost = 0;
    const float w = truncatedHuber(bestDistance, _parameters.huberMm, _parameters.outlierMm, pointCost);
    cost += dataWeight * pointCost;
    if (w == 0) continue;
    ++_pointsPerPart[_posed.capsules[best].part];
    if (keep) _dataResiduals.push_back({static_cast<int>(i), best, bestDistance, w});
  }
  if (opening) _openingFound.assign(_nearestOf.begin(), _nearestOf.begin() + points.size());
}

void PoseSolver::addKeptResiduals(const UserEvidence& evidence, float dataWeight) {
  std::fill(_a, _a + N * N, 0.0);
  std::fill(_b, _b + N, 0.0);
  float row[N] = {};
  const std::vector<Vec3>& points = evidence.points();
  for (const DataResidual& d : _dataResiduals) {
    const Vec3& q = points[d.point];
    const Capsule& capsule = _posed.capsules[d.capsule];
    const Vec3 bestCentre = _axes.centre(d.capsule, q);
    const Vec3 normal = (q - bestCentre).normalized(Vec3(0, 0, -1));
    const Vec3 surface = bestCentre + normal * capsule.radius;
    int n;
    const auto& dofs = jacobian(capsule.part, surface, normal * -1.0f, row, n);
    addSparse(d.distance, d.weight * dataWeight, row, capsule.part);
    for (int k = 0; k < n; ++k) row[dofs[k]] = 0;
  }
  const float weight = _parameters.freeSpaceWeight;
  for (const FreeSpaceResidual& f : _freeSpaceResiduals) {
    int n;
    const auto& dofs = jacobian(f.part, f.p, f.direction, row, n);
    addSparse(f.residual, f.weight * weight, row, f.part);
    for (int k = 0; k < n; ++k) row[dofs[k]] = 0;
  }
}

int PoseSolver::nearestPart(CapsuleAxes& axes, const Vec3& q, int start, float& distance) {
  // The part remembered is tried first: it usually wins, and the others are ruled out
  // without a square root.
  axes.measure(q);
  const float* d2 = axes.distance2;
  int best = std::min(start, axes.count - 1);
  float bestDistance = std::sqrt(d2[best]) - axes.radius[best];
  // The capsules still open but the one tried first, in order: no test for the others.
  std::uint32_t open = axes.ruleOut(bestDistance) & ((1u << axes.count) - 1) & ~(1u << best);
  for (; open != 0; open &= open - 1) {
    const int c = __builtin_ctz(open);
    const float reach = bestDistance + axes.radius[c];
    if (reach > 0 && d2[c] >= reach * reach) continue;
    const float d = std::sqrt(d2[c]) - axes.radius[c];
    if (d < bestDistance) {
      bestDistance = d;
      best = c;
    }
  }
  distance = bestDistance;
  return best;
}

void PoseSolver::startFrom(const PoseSolver& other) {
  _nearestOf.assign(other._nearestOf.begin(), other._nearestOf.end());
  _walking = _startWalking = other._walking;
  _heading = _startHeading = other._heading;
  _up = _startUp = other._up;
  _walkingOwn = _walkingBorrowed = false;
  _pointsSinceStart = 0;
  _recordOpening = true;
  _openingStart.clear();
  _openingFound.clear();
}

bool PoseSolver::sameOpening(const UserEvidence& evidence, const PoseSolver& other) {
  auto same = [](const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
  if (_walkingBorrowed && (other._walking != _startWalking || !same(other._up, _startUp) ||
                           (_startWalking && !same(other._heading, _startHeading)))) {
    return false;
  }
  // Points the memories agree on start the same search; the others are searched again.
  const std::vector<Vec3>& points = evidence.points();
  for (size_t i = 0; i < _openingStart.size(); ++i) {
    const int start = i < other._nearestOf.size() ? other._nearestOf[i] : 0;
    if (start == _openingStart[i]) continue;
    float distance;
    if (nearestPart(_openingAxes, points[i], start, distance) != _openingFound[i]) return false;
  }
  return true;
}

void PoseSolver::carryOn(const PoseSolver& later) {
  const size_t written = later._pointsSinceStart;
  if (_nearestOf.size() < written) _nearestOf.resize(written, 0);
  std::copy(later._nearestOf.begin(), later._nearestOf.begin() + written, _nearestOf.begin());
  _pointsSinceStart = std::max(_pointsSinceStart, written);
  if (later._walkingOwn) {
    _walking = later._walking;
    _heading = later._heading;
    _up = later._up;
    _walkingOwn = true;
  }
}

void PoseSolver::addFreeSpace(const UserEvidence& evidence, bool keep, float& cost) {
  const float weight = _parameters.freeSpaceWeight, inset = _parameters.freeSpaceInset;
  for (int c = 0; c < _posed.capsuleCount; ++c) {
    const Capsule& capsule = _posed.capsules[c];
    const Vec3 along = capsule.b - capsule.a;
    const int steps = along.length() > _parameters.freeSpaceLongMm ? 4 : 2;
    for (int k = 0; k <= steps; ++k) {
      const Vec3 centre = capsule.a + along * (static_cast<float>(k) / steps);
      const Vec3 view = centre.normalized(Vec3(0, 0, 1));
      const Vec3 side = along.cross(view).normalized(Vec3(1, 0, 0));
      // The front of the capsule and its two edges as the camera sees them (a little
      // inside, where the depth of a silhouette is still clean).
      const Vec3 outwards[3] = {view * -1.0f, side * inset, side * -inset};
      for (const Vec3& out : outwards) {
        const Vec3 p = centre + out * capsule.radius;
        float r;
        Vec3 g;
        if (!evidence.freeSpaceViolation(p, r, g)) continue;
        float sampleCost = 0;
        const float w = huber(r, _parameters.huberMm, sampleCost);
        cost += weight * sampleCost;
        if (keep) _freeSpaceResiduals.push_back({p, g, r, w, capsule.part});
      }
    }
  }
}

void PoseSolver::addPrior(const BodyPose& pose, const BodyPose& prior, bool solve, float& cost) {
  float row[N] = {};
  auto add = [&](int dof, float r, float scale) {
    const float w = scale * scale;
    cost += 0.5f * w * r * r;
    if (!solve) return;
    row[dof] = 1;
    addResidual(r, w, row);
    row[dof] = 0;
  };
  const Vec3 move = pose.root - prior.root;
  add(kRootPosition, move.x, _parameters.priorRootMm);
  add(kRootPosition + 1, move.y, _parameters.priorRootMm);
  add(kRootPosition + 2, move.z, _parameters.priorRootMm);
  auto addTurn = [&](int first, const Mat3& now, const Mat3& before, float scale) {
    const Vec3 turn = (now * before.transposed()).rotationVector();
    add(first, turn.x, scale);
    add(first + 1, turn.y, scale);
    add(first + 2, turn.z, scale);
  };
  addTurn(kRootRotation, pose.rootRotation, prior.rootRotation, _parameters.priorRootRad);
  addTurn(kSpineDof, pose.spine, prior.spine, _parameters.priorJointRad);
  addTurn(kNeckDof, pose.neck, prior.neck, _parameters.priorJointRad);
  for (int k = 0; k < 2; ++k) {
    addTurn(kShoulderDofOf[k], pose.shoulder[k], prior.shoulder[k], _parameters.priorJointRad);
    addTurn(kHipDofOf[k], pose.hip[k], prior.hip[k], _parameters.priorJointRad);
    add(kElbowDofOf[k], pose.elbow[k] - prior.elbow[k], _parameters.priorJointRad);
    add(kKneeDofOf[k], pose.knee[k] - prior.knee[k], _parameters.priorJointRad);
    add(kAnkleDofOf[k], pose.ankle[k] - prior.ankle[k], _parameters.priorJointRad);
  }
  // Limbs the depth does not show relax, slowly, to hanging at rest.
  const Mat3 rest;
  for (int k = 0; k < 2; ++k) {
    addTurn(kShoulderDofOf[k], pose.shoulder[k], rest, _parameters.restJointRad);
    addTurn(kHipDofOf[k], pose.hip[k], rest, _parameters.restJointRad);
    add(kElbowDofOf[k], pose.elbow[k] - _parameters.restElbow, _parameters.restJointRad);
    add(kKneeDofOf[k], pose.knee[k], _parameters.restJointRad);
  }
}

void PoseSolver::addUpright(const BodyPose& pose, bool solve, float& cost) {
  const Vec3 bodyUp = pose.rootRotation.column(1);
  const Vec3 across = bodyUp.cross(_up);
  const float r = std::atan2(across.length(), bodyUp.dot(_up));
  if (r < 1e-4f) return;
  const float scale = _parameters.uprightRad;
  const float w = scale * scale;
  cost += 0.5f * w * r * r;
  if (!solve) return;
  // Turning about `across` brings the body's up towards the floor's.
  addRootTurn(r, w, across.normalized());
}

void PoseSolver::addWalking(const BodyPose& pose, bool solve, float& cost) {
  Vec3 forward = pose.rootRotation.column(2) * -1.0f;
  forward = forward - _up * forward.dot(_up);
  if (forward.length() < _parameters.walkingLeastFront) return;  // bent far over or lying: no facing to speak of
  forward = forward.normalized();
  const float r = std::atan2(forward.cross(_heading).dot(_up), forward.dot(_heading));
  const float scale = _parameters.walkingFacingRad;
  const float w = scale * scale;
  cost += 0.5f * w * r * r;
  if (!solve) return;
  addRootTurn(r, w, _up);
}

void PoseSolver::addRootTurn(float r, float w, const Vec3& axis) {
  float row[N] = {};
  row[kRootRotation] = -axis.x;
  row[kRootRotation + 1] = -axis.y;
  row[kRootRotation + 2] = -axis.z;
  addResidual(r, w, row);
}

void PoseSolver::addLimits(const BodyPose& pose, bool solve, float& cost) {
  float row[N] = {};
  const float scale = _parameters.limitWeight;
  const float w = scale * scale;
  using Range = TrackerParameters::Range;
  auto limit = [&](int dof, float value, const Range& range) {
    const float r = value < range.low ? value - range.low : value > range.high ? value - range.high : 0.0f;
    if (r == 0) return;
    cost += 0.5f * w * r * r;
    if (!solve) return;
    row[dof] = 1;
    addResidual(r, w, row);
    row[dof] = 0;
  };
  auto limitBall = [&](int first, const Mat3& turn, const Range* ranges, bool mirror) {
    const Vec3 v = turn.rotationVector();
    const float values[3] = {v.x, mirror ? -v.y : v.y, mirror ? -v.z : v.z};
    for (int k = 0; k < 3; ++k) {
      // Mirrored, the range is walked the other way: the residual keeps its sign.
      const float value = values[k];
      const float r = value < ranges[k].low ? value - ranges[k].low : value > ranges[k].high ? value - ranges[k].high : 0.0f;
      if (r == 0) continue;
      cost += 0.5f * w * r * r;
      if (!solve) continue;
      row[first + k] = (mirror && k > 0) ? -1.0f : 1.0f;
      addResidual(r, w, row);
      row[first + k] = 0;
    }
  };
  // The arm's reach about the shoulder: not far behind the back nor across the chest.
  for (int k = 0; k < 2; ++k) {
    const int first = kShoulderDofOf[k];
    const Vec3 d = pose.shoulder[k] * Vec3(0, -1, 0);  // the upper arm, in the chest's frame
    const float behind = d.z - _parameters.armBehind;
    if (behind > 0) {
      cost += 0.5f * w * behind * behind;
      if (solve) {
        row[first] = d.y;
        row[first + 1] = -d.x;
        addResidual(behind, w, row);
        row[first] = row[first + 1] = 0;
      }
    }
    const float side = k == 0 ? 1.0f : -1.0f;
    const float across = side * d.x + _parameters.armAcross;
    if (across < 0) {
      cost += 0.5f * w * across * across;
      if (solve) {
        row[first + 1] = side * d.z;
        row[first + 2] = -side * d.y;
        addResidual(across, w, row);
        row[first + 1] = row[first + 2] = 0;
      }
    }
  }
  const TrackerParameters::JointRanges& ranges = _parameters.ranges;
  limitBall(kSpineDof, pose.spine, ranges.spine, false);
  limitBall(kNeckDof, pose.neck, ranges.neck, false);
  for (int k = 0; k < 2; ++k) {
    limitBall(kHipDofOf[k], pose.hip[k], ranges.hip, k == 1);
    limit(kElbowDofOf[k], pose.elbow[k], ranges.elbow);
    limit(kKneeDofOf[k], pose.knee[k], ranges.knee);
    limit(kAnkleDofOf[k], pose.ankle[k], ranges.ankle);
  }
}

void PoseSolver::addIntersections(bool solve, float& cost) {
  float row[N];
  const float scale = _parameters.intersectionWeight;
  const float w = scale * scale;
  auto push = [&](const Capsule& one, const Capsule& other, float slack) {
    Vec3 c1, c2;
    closestPoints(one.a, one.b, other.a, other.b, c1, c2);
    const Vec3 apart = c1 - c2;
    const float d = apart.length();
    const float allowed = slack * (one.radius + other.radius);
    if (d >= allowed) return;
    const float r = d - allowed;
    cost += 0.5f * w * r * r;
    if (!solve) return;
    const Vec3 n = apart.normalized(Vec3(1, 0, 0));
    std::fill(row, row + N, 0.0f);
    int count;
    jacobian(one.part, c1, n, row, count);
    jacobian(other.part, c2, n * -1.0f, row, count);
    addResidual(r, w, row);
  };
  for (int c = 0; c < _posed.capsuleCount; ++c) {
    const Capsule& limb = _posed.capsules[c];
    // An arm may touch the trunk, not pass through it.
    const bool forearm = limb.part == kLeftForearm || limb.part == kRightForearm || limb.part == kLeftUpperArm ||
                         limb.part == kRightUpperArm;
    for (int t = 0; t < _posed.capsuleCount; ++t) {
      const Capsule& other = _posed.capsules[t];
      // The flanks touch the arms at rest: only an arm deep in one is pushed out.
      if (forearm && other.trunkMiddle) push(limb, other, _parameters.intersectionSlack);
      if (forearm && other.flank) push(limb, other, _parameters.flankSlack);
      // Left leg against right leg, left arm against right arm: two limbs never share one
      // place (an arm hidden behind the body would otherwise take the other's depth points).
      if ((limb.part == kLeftThigh && other.part == kRightThigh) || (limb.part == kLeftShin && other.part == kRightShin) ||
          ((limb.part == kLeftUpperArm || limb.part == kLeftForearm) &&
           (other.part == kRightUpperArm || other.part == kRightForearm))) {
        push(limb, other, _parameters.intersectionSlack);
      }
    }
  }
}

void PoseSolver::addFloor(const Plane& floor, bool solve, float& cost) {
  float row[N] = {};
  const float scale = _parameters.intersectionWeight;
  const float w = scale * scale;
  for (int c = 0; c < _posed.capsuleCount; ++c) {
    const Capsule& capsule = _posed.capsules[c];
    for (const Vec3& end : {capsule.a, capsule.b}) {
      // The capsule's underside may touch the floor, not sink into it.
      const float r = floor.distance(end) - _parameters.intersectionSlack * capsule.radius;
      if (r >= 0) continue;
      cost += 0.5f * w * r * r;
      if (!solve) continue;
      int n;
      const auto& dofs = jacobian(capsule.part, end, floor.normal, row, n);
      addSparse(r, w, row, capsule.part);
      for (int k = 0; k < n; ++k) row[dofs[k]] = 0;
    }
  }
}

void PoseSolver::addTargets(const JointTargets& targets, bool solve, float& cost) {
  const std::array<std::pair<Vec3, BodyPart>, kModelJointCount> joints = {{
      {_posed.head, kHeadPart},
      {_posed.neck, kChestPart},
      {_posed.shoulder[0], kChestPart},
      {_posed.shoulder[1], kChestPart},
      {_posed.elbow[0], kLeftUpperArm},
      {_posed.elbow[1], kRightUpperArm},
      {_posed.hand[0], kLeftForearm},
      {_posed.hand[1], kRightForearm},
      {_posed.hip[0], kPelvisPart},
      {_posed.hip[1], kPelvisPart},
      {_posed.knee[0], kLeftThigh},
      {_posed.knee[1], kRightThigh},
      {_posed.ankle[0], kLeftShin},
      {_posed.ankle[1], kRightShin},
      {_posed.pelvis, kPelvisPart},
  }};
  float row[N] = {};
  for (int j = 0; j < kModelJointCount; ++j) {
    const float scale = targets.weight[j];
    if (scale <= 0) continue;
    const Vec3 e = joints[j].first - targets.position[j];
    const float w = scale * scale;
    const Vec3 axes[3] = {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)};
    const float values[3] = {e.x, e.y, e.z};
    const BodyPart part = joints[j].second;
    for (int k = 0; k < 3; ++k) {
      cost += 0.5f * w * values[k] * values[k];
      if (!solve) continue;
      int n;
      const auto& dofs = jacobian(part, joints[j].first, axes[k], row, n);
      addSparse(values[k], w, row, part);
      for (int i = 0; i < n; ++i) row[dofs[i]] = 0;
    }
  }
}

float PoseSolver::evaluate(const BodyShape& shape, const BodyCapsules& capsules, const UserEvidence& evidence,
                           const BodyPose& pose, const BodyPose& prior, const JointTargets* targets,
                           float dataWeight, Build build) {
  if (!_chainsReady) {
    for (int p = 0; p < kBodyPartCount; ++p) {
      _chainLength[p] = PosedBody::dofsMoving(static_cast<BodyPart>(p), _chain[p]);
      int runs = 0;
      for (int k = 0; k < _chainLength[p]; ++k) {
        const int dof = _chain[p][k];
        if (runs == 0 || _runs[p][runs - 1].end != dof) _runs[p][runs++] = DofRun{dof, dof};
        _runs[p][runs - 1].end = dof + 1;
      }
      _runCount[p] = runs;
    }
    _chainsReady = true;
  }
  _posed.pose(shape, capsules, pose);
  _walkingBorrowed = _walkingBorrowed || !_walkingOwn;
  _pointsPerPart.fill(0);
  _dataResiduals.clear();
  _freeSpaceResiduals.clear();
  const bool keep = build != Build::kCost, solve = build == Build::kNormalEquations;
  float cost = 0;
  // Each term adds to the objective and the normal equations on its own, so the residuals
  // found first are added to the equations after: each sum keeps its order.
  if (dataWeight > 0) addData(evidence, dataWeight, keep, cost);
  addFreeSpace(evidence, keep, cost);
  if (solve) addKeptResiduals(evidence, dataWeight);
  _priorCost = addPoseTerms(evidence, pose, prior, targets, solve, cost);
  return cost;
}

void PoseSolver::solveKept(const UserEvidence& evidence, const BodyPose& pose, const BodyPose& prior,
                           const JointTargets* targets, float dataWeight) {
  addKeptResiduals(evidence, dataWeight);
  float cost = 0;  // known already
  addPoseTerms(evidence, pose, prior, targets, true, cost);
}

float PoseSolver::addPoseTerms(const UserEvidence& evidence, const BodyPose& pose, const BodyPose& prior,
                               const JointTargets* targets, bool solve, float& cost) {
  const float beforePrior = cost;
  addPrior(pose, prior, solve, cost);
  addUpright(pose, solve, cost);
  if (_walking) addWalking(pose, solve, cost);
  const float priorCost = cost - beforePrior;
  addLimits(pose, solve, cost);
  addIntersections(solve, cost);
  if (evidence.floor()) addFloor(*evidence.floor(), solve, cost);
  if (targets) addTargets(*targets, solve, cost);
  return priorCost;
}

bool PoseSolver::step(float* delta, double dampingScale) {
  // Damped normal equations (the lower triangle holds them), solved by Cholesky.
  double m[N * N];
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j <= i; ++j) m[i * N + j] = _a[i * N + j];
    m[i * N + i] += dampingScale * (_parameters.damping * _a[i * N + i] + _parameters.dampingFloor);
    // Freedoms held still: so stiff they do not move.
    if (_moveCount > 0 && (i < _moveFirst || i >= _moveFirst + _moveCount)) m[i * N + i] += 1e12;
  }
  for (int j = 0; j < N; ++j) {
    double d = m[j * N + j];
    for (int k = 0; k < j; ++k) d -= m[j * N + k] * m[j * N + k];
    if (!(d > 0)) return false;
    d = std::sqrt(d);
    m[j * N + j] = d;
    for (int i = j + 1; i < N; ++i) {
      double s = m[i * N + j];
      for (int k = 0; k < j; ++k) s -= m[i * N + k] * m[j * N + k];
      m[i * N + j] = s / d;
    }
  }
  double y[N];
  for (int i = 0; i < N; ++i) {
    double s = -_b[i];
    for (int k = 0; k < i; ++k) s -= m[i * N + k] * y[k];
    y[i] = s / m[i * N + i];
  }
  for (int i = N - 1; i >= 0; --i) {
    double s = y[i];
    for (int k = i + 1; k < N; ++k) s -= m[k * N + i] * delta[k];
    delta[i] = static_cast<float>(s / m[i * N + i]);
    if (!std::isfinite(delta[i])) return false;
  }
  // Small steps: the linearisation holds only near the pose.
  auto clampBlock = [&](int first, int count, float most) {
    float length = 0;
    for (int k = 0; k < count; ++k) length += delta[first + k] * delta[first + k];
    length = std::sqrt(length);
    if (length <= most) return;
    for (int k = 0; k < count; ++k) delta[first + k] *= most / length;
  };
  clampBlock(kRootPosition, 3, _parameters.maxStepMm);
  clampBlock(kRootRotation, 3, _parameters.maxStepRad);
  for (int first : {kSpineDof, kNeckDof, kLeftShoulderDof, kRightShoulderDof, kLeftHipDof, kRightHipDof}) {
    clampBlock(first, 3, _parameters.maxStepRad);
  }
  for (int k = 0; k < 2; ++k) {
    for (int dof : {kElbowDofOf[k], kKneeDofOf[k], kAnkleDofOf[k]}) clampBlock(dof, 1, _parameters.maxStepRad);
  }
  return true;
}

float PoseSolver::fit(const BodyShape& shape, const BodyCapsules& capsules, const UserEvidence& evidence,
                      BodyPose& pose, const BodyPose& prior, int iterations, const JointTargets* targets,
                      float dataWeight) {
  const float cost = advance(shape, capsules, evidence, pose, prior, iterations, targets, dataWeight);
  // The last pose evaluated is the one kept, unless its step was turned down.
  if (_lastEvaluatedKept) return cost;
  return evaluate(shape, capsules, evidence, pose, prior, targets, dataWeight, Build::kCost);
}

float PoseSolver::advance(const BodyShape& shape, const BodyCapsules& capsules, const UserEvidence& evidence,
                          BodyPose& pose, const BodyPose& prior, int iterations, const JointTargets* targets,
                          float dataWeight) {
  float delta[N];
  float kept = evaluate(shape, capsules, evidence, pose, prior, targets, dataWeight, Build::kNormalEquations);
  _lastEvaluatedKept = true;
  double dampingScale = 1;
  for (int it = 0; it < iterations; ++it) {
    if (!step(delta, dampingScale)) break;
    // A step is taken only when it lowers the cost: a limb the depth does not hold (hidden
    // behind the body) would otherwise follow a linearisation that no longer holds far off.
    // After the last step no further one is solved for: its pose needs only its cost. The
    // others build their normal equations only once kept; the kept pose's stay until then.
    const bool another = it + 1 < iterations;
    BodyPose trial = pose;
    trial.apply(delta);
    const float cost = evaluate(shape, capsules, evidence, trial, prior, targets, dataWeight,
                                another ? Build::kKeptResiduals : Build::kCost);
    if (cost <= kept) {
      // Before the pose moves: the prior may be the pose itself.
      if (another) solveKept(evidence, trial, prior, targets, dataWeight);
      pose = trial;
      kept = cost;
      _lastEvaluatedKept = true;
      dampingScale = std::max(1.0, dampingScale * _parameters.dampingEased);
    } else {
      _lastEvaluatedKept = false;
      dampingScale *= _parameters.dampingRaised;
    }
  }
  return kept;
}

float PoseSolver::cost(const BodyShape& shape, const BodyCapsules& capsules, const UserEvidence& evidence,
                       const BodyPose& pose, const BodyPose& prior) {
  return evaluate(shape, capsules, evidence, pose, prior, nullptr, 1, Build::kCost);
}

}  // namespace usertracker

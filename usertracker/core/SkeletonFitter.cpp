#include "usertracker/core/SkeletonFitter.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace usertracker {

namespace {

constexpr float kInfinity = std::numeric_limits<float>::max();
constexpr float kPi = 3.14159265f;
constexpr float kSeen = 1;
constexpr float kEstimated = 0.5f;  // placed from the body's shape and the last frame, not seen

float wrapAngle(float a) { return a - 2 * kPi * std::round(a / (2 * kPi)); }

void setJoint(Skeleton& s, int joint, const Vec3& p, float confidence) {
  s[joint].position = p;
  s[joint].positionConfidence = confidence;
}

// The middle joint of a limb from its two ends and bone lengths, bent towards `hint`
// (where the surface suggests the joint is).
Vec3 middleJoint(const Vec3& root, const Vec3& end, float first, float second, const Vec3& hint) {
  const Vec3 axis = end - root;
  const float d = axis.length();
  if (d < 1e-3f) return hint;
  const Vec3 dir = axis * (1.0f / d);
  if (d >= first + second) return root + dir * (d * first / (first + second));
  const float along = std::clamp((first * first - second * second + d * d) / (2 * d), 0.0f, first);
  const float out = std::sqrt(std::max(0.0f, first * first - along * along));
  Vec3 side = hint - root;
  side = side - dir * side.dot(dir);
  return root + dir * along + side.normalized(Vec3(0, 0, -1)) * out;
}

}  // namespace

void SkeletonFitter::configure(int gridWidth, int gridHeight) {
  const int spacing = _detector.nodeSpacing;
  _gw = gridWidth;
  _gh = gridHeight;
  _nw = (gridWidth + spacing - 1) / spacing;
  _nh = (gridHeight + spacing - 1) / spacing;
  const size_t n = static_cast<size_t>(_nw) * _nh;
  _nodeOf.assign(n, -1);
  _nodes.reserve(n);
  _root.reserve(n);
  _parent.reserve(n);
  _dist.reserve(n);
  _heap.reserve(8 * n + 16);
  _band.reserve(n);
  _extremes.reserve(_detector.extremes);
  _extremePoints.reserve(_detector.extremes);
}

// A point on the trunk's axis (upright through the chest joint) at `height` above the floor.
Vec3 SkeletonFitter::axisAt(const Segmenter& segments, const Reading& r, float height) const {
  return r.chest + r.up * (height - segments.up(r.chest));
}

Vec3 SkeletonFitter::behind(const Vec3& surface, float depth) const {
  return surface + surface.normalized(Vec3(0, 0, 1)) * depth;
}

// A depth step between neighbours larger than this parts two surfaces (a hand in front of
// the chest): the camera's steps grow with the square of the distance.
float SkeletonFitter::jumpMm(float z) const { return _detector.jumpMm + z * z / _detector.jumpGrowthMm2; }

void SkeletonFitter::dijkstra(bool fromScratch) {
  // The heap holds (distance, node) with the smallest distance on top.
  auto cmp = std::greater<std::pair<float, std::int32_t>>();
  std::vector<float>& dist = fromScratch ? _root : _dist;
  while (!_heap.empty()) {
    std::pop_heap(_heap.begin(), _heap.end(), cmp);
    const auto [d, i] = _heap.back();
    _heap.pop_back();
    if (d > dist[i]) continue;
    const Node& a = _nodes[i];
    const int nx = a.cell % _nw, ny = a.cell / _nw;
    const float jump = jumpMm(a.p.z);
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if (!dx && !dy) continue;
        const int x = nx + dx, y = ny + dy;
        if (x < 0 || y < 0 || x >= _nw || y >= _nh) continue;
        const int j = _nodeOf[y * _nw + x];
        if (j < 0) continue;
        const Node& b = _nodes[j];
        float w = (b.p - a.p).length();
        if (std::fabs(b.p.z - a.p.z) > jump) w = w * _detector.jumpCostFactor + _detector.jumpCostMm;
        if (d + w < dist[j]) {
          dist[j] = d + w;
          if (fromScratch) _parent[j] = i;
          _heap.emplace_back(d + w, j);
          std::push_heap(_heap.begin(), _heap.end(), cmp);
        }
      }
    }
  }
}

// Walks from `node` towards the chest until `length` away from `from` in a straight line
// (lengths along the surface grow with the depth noise; straight ones do not).
int SkeletonFitter::pathPoint(int node, const Vec3& from, float length) const {
  int i = node;
  while (_parent[i] >= 0 && (_nodes[i].p - from).length() < length) i = _parent[i];
  return i;
}

// The middle of a limb's end: the nodes within `radius` of its tip that lie as far along
// the body (not those of a limb behind it).
Vec3 SkeletonFitter::tipCentre(int node, float radius) const {
  const Vec3& tip = _nodes[node].p;
  const float r2 = radius * radius;
  const float spread = _detector.tipSpread * radius;
  Vec3 sum;
  int count = 0;
  for (size_t j = 0; j < _nodes.size(); ++j) {
    const Vec3 d = _nodes[j].p - tip;
    if (d.dot(d) > r2 || std::fabs(_root[j] - _root[node]) > spread) continue;
    sum += _nodes[j].p;
    ++count;
  }
  return count ? sum * (1.0f / count) : tip;
}

bool SkeletonFitter::fit(const Segmenter& segments, const std::vector<std::uint16_t>& labels,
                         std::uint16_t user, const Plane* floor, const BodyProportions* body,
                         const Fit* previous, const Vec3* heading, Fit& out) {
  if (segments.gridWidth() != _gw || segments.gridHeight() != _gh) {
    configure(segments.gridWidth(), segments.gridHeight());
  }
  out.plausible = false;
  _extremePoints.clear();
  Reading r;
  if (!buildGraph(segments, labels, user, r)) return false;
  measureStance(floor, body, r);
  if (!readChest(r)) return false;
  followFacing(previous, heading, r);
  placeChest(r);
  findExtremes(r);
  pickHead(segments, r);
  measureProportions(segments, body, r, out);
  buildTrunk(segments, previous, r, out.skeleton);
  pickHandsAndFeet(out.skeleton, r);
  sortLeftAndRight(previous, r);
  placeLegs(segments, floor, heading, r, out.skeleton);
  placeArms(previous, heading, r, out.skeleton);
  placeJointsBetween(r, out.skeleton);
  judge(heading, r, out);
  return true;
}

// The user's cells on the node grid, every few cells: paths over them follow the body's
// surface, and a coarser grid is cheaper to search.
bool SkeletonFitter::buildGraph(const Segmenter& segments, const std::vector<std::uint16_t>& labels,
                                std::uint16_t user, Reading& r) {
  const int spacing = _detector.nodeSpacing;
  std::fill(_nodeOf.begin(), _nodeOf.end(), -1);
  _nodes.clear();
  const std::vector<Vec3>& points = segments.points();
  float top = -kInfinity, low = kInfinity;
  for (int ny = 0; ny < _nh; ++ny) {
    for (int nx = 0; nx < _nw; ++nx) {
      const int cell = (spacing * ny) * _gw + spacing * nx;
      if (spacing * ny >= _gh || spacing * nx >= _gw || labels[cell] != user || points[cell].z <= 0) continue;
      Node n{points[cell], segments.up(points[cell]), ny * _nw + nx};
      _nodeOf[n.cell] = static_cast<std::int32_t>(_nodes.size());
      _nodes.push_back(n);
      top = std::max(top, n.up);
      low = std::min(low, n.up);
    }
  }
  r.count = static_cast<int>(_nodes.size());
  r.top = top;
  r.low = low;
  return r.count >= _detector.minNodes;
}

// How tall the body is (calibrated, or as high as it reaches for now) and how tall it
// stands now: lower than its height when crouching or squatting.
void SkeletonFitter::measureStance(const Plane* floor, const BodyProportions* body, Reading& r) const {
  r.bottom = floor ? 0.0f : r.low;
  r.up = floor ? floor->normal : Vec3(0, 1, 0);
  r.height = std::clamp(r.top - r.bottom, _detector.shortestMm, _detector.tallestMm);
  if (body) r.height = body->height;
  r.stance = std::clamp(r.top - r.bottom, _detector.lowestStance * r.height, r.height);
}

// The chest: the middle of the band between belly and shoulders, and the slope of its
// surface across the view, which tells the body's turn.
bool SkeletonFitter::readChest(Reading& r) {
  _band.clear();
  const float bandLow = r.bottom + _detector.chestBandLow * r.stance;
  const float bandHigh = r.bottom + _detector.chestBandHigh * r.stance;
  for (const Node& n : _nodes) {
    if (n.up >= bandLow && n.up <= bandHigh) _band.push_back(n.p.x);
  }
  if (_band.size() < static_cast<size_t>(_detector.minChestNodes)) return false;
  std::nth_element(_band.begin(), _band.begin() + _band.size() / 2, _band.end());
  const float middleX = _band[_band.size() / 2];
  const float halfWidth = _detector.chestHalfWidth * r.height;
  double sx = 0, sz = 0, sxx = 0, sxz = 0, m = 0;
  Vec3 chestSum;
  for (const Node& n : _nodes) {
    if (n.up < bandLow || n.up > bandHigh || std::fabs(n.p.x - middleX) > halfWidth) continue;
    sx += n.p.x; sz += n.p.z; sxx += n.p.x * n.p.x; sxz += n.p.x * n.p.z; m += 1;
    chestSum += n.p;
  }
  if (m < _detector.minChestNodes) return false;
  r.chestSurface = chestSum * static_cast<float>(1.0 / m);
  double denominator = m * sxx - sx * sx;
  float slope = denominator > 1e-6 ? static_cast<float>((m * sxz - sx * sz) / denominator) : 0.0f;
  slope = std::clamp(slope, -_detector.steepestChest, _detector.steepestChest);
  r.measuredYaw = std::atan(slope);  // radians from facing the camera, up to a half turn
  // Side-on the chest band is as narrow as the ribs are deep.
  const float spread = static_cast<float>(std::sqrt(std::max(0.0, sxx / m - (sx / m) * (sx / m))));
  r.readable = spread >= _detector.sideOnSpread * r.height;
  return true;
}

// The chest's surface shows which way the body faces only up to a half turn (a back
// looks like a front) and only while it is not too far side-on (then the visible
// surface is the side of the ribs, whose slope says little). So the facing is followed
// over time: someone new is taken to face the camera; after that the reading nearest
// the prediction from the last frame wins, and while side-on the turn carries on at
// the rate it had, fading out.
void SkeletonFitter::followFacing(const Fit* previous, const Vec3* heading, Reading& r) const {
  const float measured = r.measuredYaw;
  float yaw = measured, turnRate = 0;
  int turnSense = 0;
  float turnTrend = 0;
  if (heading) {
    // People walk forwards: their left is then known whatever the chest shows.
    const Vec3 left = heading->cross(r.up);
    yaw = std::atan2(left.z, left.x);
  } else if (previous) {
    const float predicted = previous->yaw + previous->turnRate;
    if (r.readable) {
      yaw = measured + kPi * std::round((predicted - measured) / kPi);
      // Coming out of side-on, the reading lags the turn and is half a turn ambiguous: a
      // body that went in turning comes out on the side it was turning to.
      if (previous->sideOn && previous->turnSense != 0 && wrapAngle(yaw - previous->yaw) * previous->turnSense < 0) {
        yaw += previous->turnSense * kPi;
      }
      const float step = std::clamp(wrapAngle(yaw - previous->yaw), -_detector.fastestTurn, _detector.fastestTurn);
      turnRate = _detector.turnRateKept * previous->turnRate + _detector.turnRateStep * step;
      turnTrend = _detector.turnTrendKept * previous->turnTrend + _detector.turnTrendStep * step;
    } else {
      // Too narrow to read. Turning into it, the body is side-on: of the two ways to be
      // side-on, the one nearer the prediction. (A slim body standing still facing the
      // camera can be this narrow too: that one stays as it was. One that was turning is
      // further round than the readings showed: a chest going side-on reads as less turned.)
      const bool turning = std::fabs(previous->turnTrend) > _detector.turning;
      yaw = predicted;
      if (std::fabs(std::cos(predicted)) < _detector.turnedFar || turning) {
        const float sideOn = kPi / 2 + kPi * std::round((predicted - kPi / 2) / kPi);
        yaw += _detector.sideOnPull * wrapAngle(sideOn - predicted);
      }
      turnRate = _detector.sideOnTurnKept * previous->turnRate;
      turnTrend = previous->turnTrend;
      turnSense = previous->sideOn ? previous->turnSense : turning ? (previous->turnTrend > 0 ? 1 : -1) : 0;
    }
  }
  r.yaw = wrapAngle(yaw);
  r.turnRate = turnRate;
  r.turnTrend = turnTrend;
  r.turnSense = turnSense;
  const Vec3 lateral(std::cos(r.yaw), 0, std::sin(r.yaw));
  r.lateral = (lateral - r.up * lateral.dot(r.up)).normalized(Vec3(1, 0, 0));
  r.forward = r.up.cross(r.lateral);
}

// The chest joint lies half the torso's depth behind its surface, or half its width
// for someone seen from the side.
void SkeletonFitter::placeChest(Reading& r) const {
  const float sideOn = std::fabs(r.lateral.dot(r.chestSurface.normalized(Vec3(0, 0, 1))));
  r.chest = behind(r.chestSurface, (_detector.chestDepth + _detector.chestDepthSideOn * sideOn) * r.height);
}

// Head, hands and feet are the far ends of paths over the body from the chest: the
// farthest node, then the one farthest from the chest and every far end found so far.
void SkeletonFitter::findExtremes(const Reading& r) {
  int rootNode = 0;
  float nearest = kInfinity;
  for (int i = 0; i < r.count; ++i) {
    const float d = (_nodes[i].p - r.chestSurface).length();
    if (d < nearest) { nearest = d; rootNode = i; }
  }
  _root.assign(r.count, kInfinity);
  _parent.assign(r.count, -1);
  _root[rootNode] = 0;
  _heap.clear();
  _heap.emplace_back(0.0f, rootNode);
  dijkstra(true);

  _dist.assign(_root.begin(), _root.end());
  _extremes.clear();
  for (int k = 0; k < _detector.extremes; ++k) {
    int far = -1;
    float farthest = _detector.extremeNearest * r.height;
    for (int i = 0; i < r.count; ++i) {
      if (_dist[i] != kInfinity && _dist[i] > farthest) { farthest = _dist[i]; far = i; }
    }
    if (far < 0) break;
    _extremes.push_back(Extreme{far, _root[far], false});
    _dist[far] = 0;
    _heap.clear();
    _heap.emplace_back(0.0f, far);
    dijkstra(false);
  }
  for (const Extreme& e : _extremes) _extremePoints.push_back(_nodes[e.node].p);
}

// The head: the far end highest over the chest and nearest the trunk's axis. A head bent
// towards the chest (squatting, bowing) is no far end; it is still the highest part of
// the body above the chest.
void SkeletonFitter::pickHead(const Segmenter& segments, Reading& r) {
  const float above = _detector.headAboveChest * r.height, offAxis = _detector.headOffAxis * r.height;
  int head = -1;
  float headScore = -kInfinity;
  for (size_t e = 0; e < _extremes.size(); ++e) {
    const Vec3 rel = _nodes[_extremes[e].node].p - r.chest;
    const float hUp = rel.dot(r.up), hSide = std::fabs(rel.dot(r.lateral));
    if (hUp < above || hSide > offAxis) continue;
    const float score = hUp - _detector.headSidePenalty * hSide;
    if (score > headScore) { headScore = score; head = static_cast<int>(e); }
  }
  if (head >= 0) {
    _extremes[head].used = true;
    r.headNode = _extremes[head].node;
    return;
  }
  float highest = segments.up(r.chest) + above;
  for (int i = 0; i < r.count; ++i) {
    const Vec3 rel = _nodes[i].p - r.chest;
    if (_nodes[i].up > highest && std::fabs(rel.dot(r.lateral)) < offAxis) {
      highest = _nodes[i].up;
      r.headNode = i;
    }
  }
}

// The head joint; with the head seen, the body's height is known (unless calibrated),
// and with it the lengths of its bones.
void SkeletonFitter::measureProportions(const Segmenter& segments, const BodyProportions* body, Reading& r,
                                        Fit& out) const {
  Vec3 headPosition;
  r.coreConfidence = kEstimated;
  out.seenHeight = 0;
  if (r.headNode >= 0) {
    const float tipUp = _nodes[r.headNode].up;
    out.seenHeight = std::clamp(tipUp - r.bottom, _detector.shortestMm, _detector.tallestMm);
    if (!body) r.height = std::clamp(tipUp - r.bottom, _detector.shortestMm, _detector.tallestMm);
    headPosition = behind(tipCentre(r.headNode, _detector.headRadius * r.height), _detector.headDepth * r.height);
    headPosition += r.up * ((tipUp - _detector.headBelowTop * r.height) - segments.up(headPosition));
    r.coreConfidence = kSeen;
  } else {
    headPosition = axisAt(segments, r, r.bottom + _detector.unseenHead * r.height);
  }
  r.proportions = body ? *body : BodyProportions::forHeight(r.height);
  setJoint(out.skeleton, kHead, headPosition, r.coreConfidence);
}

// Neck, torso, shoulders and hips hang from the head down the trunk's axis by the body's
// proportions: the trunk is seen whole far more often than its joints can be told apart.
void SkeletonFitter::buildTrunk(const Segmenter& segments, const Fit* previous, Reading& r, Skeleton& s) const {
  const BodyProportions& proportions = r.proportions;
  const float height = r.height;
  const Vec3 underHead = s[kHead].position - r.up * proportions.headToNeck;
  const Vec3 neck = lerp(underHead, axisAt(segments, r, segments.up(underHead)), _detector.neckOnAxis);
  // Squatting or crouching, the trunk leans forward over the knees and the pelvis goes
  // back: the lower the stance, the more.
  const float lean = _detector.squatLean * std::max(0.0f, 1.0f - r.stance / height - _detector.uprightSag);
  const Vec3 downTrunk = r.up * -std::cos(lean) - r.forward * std::sin(lean);
  const Vec3 torso = axisAt(segments, r, segments.up(neck) - std::cos(lean) * proportions.neckToTorso) -
                     r.forward * (std::sin(lean) * proportions.neckToTorso);
  const Vec3 pelvis = torso + downTrunk * proportions.torsoToPelvis;
  // `previous` may be the fit being written: its shoulders are kept before they are overwritten.
  if (previous) r.oldShoulders[0] = previous->skeleton[kLeftShoulder].position;
  if (previous) r.oldShoulders[1] = previous->skeleton[kRightShoulder].position;
  const float c = r.coreConfidence;
  setJoint(s, kNeck, neck, c);
  setJoint(s, kTorso, torso, c);
  const Vec3 shoulders = neck - r.up * (_detector.shouldersBelowNeck * height);
  setJoint(s, kLeftShoulder, shoulders + r.lateral * (0.5f * proportions.shoulderWidth), c);
  setJoint(s, kRightShoulder, shoulders - r.lateral * (0.5f * proportions.shoulderWidth), c);
  setJoint(s, kLeftHip, pelvis + r.lateral * (0.5f * proportions.hipWidth), c);
  setJoint(s, kRightHip, pelvis - r.lateral * (0.5f * proportions.hipWidth), c);
  r.neck = neck;
  r.torso = torso;
  r.pelvis = pelvis;
}

// Feet: the far ends near the floor. Hands: far ends within an arm's reach of a shoulder
// (a knee or a fold of the clothes can be a far end too). Feet are taken first: crouching,
// a foot can be within an arm's reach of a shoulder too.
void SkeletonFitter::pickHandsAndFeet(const Skeleton& s, Reading& r) {
  for (int& foot : r.feet) foot = takeFoot(r);
  for (int& hand : r.hands) hand = takeHand(s, r);
}

// Far along the body and low (the back of a knee or a heel raised behind is far too, but
// higher up).
int SkeletonFitter::takeFoot(const Reading& r) {
  int best = -1;
  float bestScore = -kInfinity;
  for (size_t e = 0; e < _extremes.size(); ++e) {
    if (_extremes[e].used) continue;
    const float u = _nodes[_extremes[e].node].up - r.bottom;
    if (u > _detector.footHighest * r.height) continue;
    const float score = _extremes[e].geodesic - _detector.footHeightPenalty * u;
    if (score > bestScore) { bestScore = score; best = static_cast<int>(e); }
  }
  if (best >= 0) _extremes[best].used = true;
  return best;
}

// The farthest along the body of the far ends a hand can be.
int SkeletonFitter::takeHand(const Skeleton& s, const Reading& r) {
  // The far end of an arm is the fingertips: a little beyond the hand.
  const float reach = _detector.handReach * (r.proportions.upperArm + r.proportions.forearm);
  int best = -1;
  float bestGeodesic = _detector.handFromChest * r.height;
  for (size_t e = 0; e < _extremes.size(); ++e) {
    if (_extremes[e].used) continue;
    const Vec3& p = _nodes[_extremes[e].node].p;
    const float toShoulder = std::min((p - s[kLeftShoulder].position).length(),
                                      (p - s[kRightShoulder].position).length());
    if (toShoulder > reach || toShoulder < _detector.handFromShoulder * r.proportions.forearm) continue;
    // A fold of the chest or belly (seen side-on) is a far end too, but lies close to the
    // torso's axis, where no hand below the neck reaches.
    const Vec3 fromAxis = p - r.torso;
    const Vec3 across = fromAxis - r.up * fromAxis.dot(r.up);
    if (across.length() < _detector.foldNearAxis * r.height && fromAxis.dot(r.up) < (r.neck - r.torso).dot(r.up)) {
      continue;
    }
    if (_extremes[e].geodesic > bestGeodesic) { bestGeodesic = _extremes[e].geodesic; best = static_cast<int>(e); }
  }
  if (best >= 0) _extremes[best].used = true;
  return best;
}

// Left or right: by side, unless the two are too close sideways to tell (crossed, or
// seen side-on); then whichever continues the last frame.
void SkeletonFitter::sortLeftAndRight(const Fit* previous, Reading& r) const {
  sortPair(r.hands, kLeftHand, kRightHand, previous, r);
  sortPair(r.feet, kLeftFoot, kRightFoot, previous, r);
}

void SkeletonFitter::sortPair(int pair[2], int leftJoint, int rightJoint, const Fit* previous,
                              const Reading& r) const {
  int left = -1, right = -1;
  const int a = pair[0], b = pair[1];
  auto side = [&](int e) { return (_nodes[_extremes[e].node].p - r.chest).dot(r.lateral); };
  auto distanceTo = [&](int e, int joint) {
    return (_nodes[_extremes[e].node].p - previous->skeleton[joint].position).length();
  };
  const bool usePrevious = previous && previous->skeleton[leftJoint].positionConfidence >= kSeen &&
                           previous->skeleton[rightJoint].positionConfidence >= kSeen;
  if (a >= 0 && b >= 0) {
    bool aLeft = side(a) > side(b);
    if (usePrevious && std::fabs(side(a) - side(b)) < _detector.pairApart * r.height) {
      aLeft = distanceTo(a, leftJoint) + distanceTo(b, rightJoint) <
              distanceTo(a, rightJoint) + distanceTo(b, leftJoint);
    }
    left = aLeft ? a : b;
    right = aLeft ? b : a;
  } else if (a >= 0) {
    bool isLeft = side(a) > 0;
    if (usePrevious && std::fabs(side(a)) < _detector.singleOffCentre * r.height) {
      isLeft = distanceTo(a, leftJoint) < distanceTo(a, rightJoint);
    }
    (isLeft ? left : right) = a;
  }
  pair[0] = left;
  pair[1] = right;
}

// Foot and knee on the path of a foot found; a leg not found hangs straight down.
void SkeletonFitter::placeLegs(const Segmenter& segments, const Plane* floor, const Vec3* heading, const Reading& r,
                               Skeleton& s) const {
  const BodyProportions& proportions = r.proportions;
  const float height = r.height;
  const int footJoint[2] = {kLeftFoot, kRightFoot}, kneeJoint[2] = {kLeftKnee, kRightKnee};
  const int hipJoint[2] = {kLeftHip, kRightHip};
  for (int k = 0; k < 2; ++k) {
    const Vec3 hip = s[hipJoint[k]].position;
    if (r.feet[k] < 0) {
      const Vec3 knee = hip - r.up * proportions.thigh;
      setJoint(s, kneeJoint[k], knee, kEstimated);
      setJoint(s, footJoint[k], knee - r.up * proportions.shin, kEstimated);
      continue;
    }
    const int node = _extremes[r.feet[k]].node;
    Vec3 foot;
    if (heading) {
      // A walker's foot is seen from the side, its far end the toes or the heel as the
      // step goes: the joint is a little way back along the foot from there, and off the
      // floor when the heel lifts.
      const Vec3 tip = _nodes[node].p;
      foot = behind(_nodes[pathPoint(node, tip, _detector.toesToFoot * height)].p, _detector.footDepth * height);
      if (floor) foot += r.up * std::max(0.0f, _detector.footAboveFloor * height - segments.up(foot));
    } else {
      // The toes face the camera; the foot joint is over the heel, near the floor.
      foot = behind(tipCentre(node, _detector.toesRadius * height), _detector.footDepth * height) -
             r.forward * (_detector.heelBehindToes * height);
      if (floor) foot += r.up * (_detector.footAboveFloor * height - segments.up(foot));
    }
    setJoint(s, footJoint[k], foot, kSeen);
    Vec3 knee = behind(_nodes[pathPoint(node, foot, proportions.shin)].p, _detector.kneeDepth * height);
    const Vec3 thigh = knee - hip;
    if (thigh.length() > _detector.longestThigh * proportions.thigh) {
      knee = hip + thigh.normalized() * proportions.thigh;
    }
    setJoint(s, kneeJoint[k], knee, kSeen);
  }
}

// Hand and elbow on the path of a hand found. An arm not found swings against its leg
// while walking, keeps last frame's place by the shoulder when it was seen then, and
// else hangs relaxed at the side.
void SkeletonFitter::placeArms(const Fit* previous, const Vec3* heading, const Reading& r, Skeleton& s) const {
  const BodyProportions& proportions = r.proportions;
  const float height = r.height;
  const Vec3& up = r.up;
  const Vec3& forward = r.forward;
  const Vec3& lateral = r.lateral;
  const int handJoint[2] = {kLeftHand, kRightHand}, elbowJoint[2] = {kLeftElbow, kRightElbow};
  const int shoulderJoint[2] = {kLeftShoulder, kRightShoulder};
  const int kneeJoint[2] = {kLeftKnee, kRightKnee}, hipJoint[2] = {kLeftHip, kRightHip};
  for (int k = 0; k < 2; ++k) {
    const Vec3 shoulder = s[shoulderJoint[k]].position;
    const float sideSign = k == 0 ? 1.0f : -1.0f;
    if (r.hands[k] >= 0) {
      const int node = _extremes[r.hands[k]].node;
      const Vec3 tip = behind(tipCentre(node, _detector.fingersRadius * height), _detector.fingersDepth * height);
      const int forearmNode = pathPoint(node, _nodes[node].p, proportions.forearm + _detector.handLength * height);
      const Vec3 onPath = behind(_nodes[forearmNode].p, _detector.forearmDepth * height);
      // The far end is the fingertips; the hand joint sits a hand's length back.
      const Vec3 hand = tip + (onPath - tip).normalized() * (_detector.handLength * height);
      const Vec3 elbow = middleJoint(shoulder, hand, proportions.upperArm, proportions.forearm, onPath);
      setJoint(s, handJoint[k], hand, kSeen);
      setJoint(s, elbowJoint[k], elbow, kSeen);
    } else if (heading) {
      // A walker's arms swing against the legs: an arm unseen goes back as its leg goes
      // forward.
      const Vec3 thigh = s[kneeJoint[k]].position - s[hipJoint[k]].position;
      const float legAngle = std::atan2(thigh.dot(forward), -thigh.dot(up));
      const float upperAngle = -_detector.armSwing * legAngle, foreAngle = upperAngle + _detector.swingElbowBend;
      const Vec3 elbow = shoulder + (forward * std::sin(upperAngle) - up * std::cos(upperAngle)) * proportions.upperArm +
                         lateral * (sideSign * _detector.swingElbowOut * height);
      setJoint(s, elbowJoint[k], elbow, kEstimated);
      setJoint(s, handJoint[k], elbow + (forward * std::sin(foreAngle) - up * std::cos(foreAngle)) * proportions.forearm,
               kEstimated);
    } else if (previous && previous->skeleton[handJoint[k]].positionConfidence >= kSeen) {
      const Vec3& oldShoulder = r.oldShoulders[k];
      setJoint(s, elbowJoint[k], shoulder + (previous->skeleton[elbowJoint[k]].position - oldShoulder), kEstimated);
      setJoint(s, handJoint[k], shoulder + (previous->skeleton[handJoint[k]].position - oldShoulder), kEstimated);
    } else {
      const Vec3 elbow = shoulder - up * (_detector.hangingUpperArm * proportions.upperArm) +
                         lateral * (sideSign * _detector.hangingElbowOut * height) +
                         forward * (_detector.hangingElbowForward * height);
      setJoint(s, elbowJoint[k], elbow, kEstimated);
      setJoint(s, handJoint[k],
               elbow - up * (_detector.hangingForearm * proportions.forearm) +
                   lateral * (sideSign * _detector.hangingHandOut * height) +
                   forward * (_detector.hangingHandForward * height),
               kEstimated);
    }
  }
}

// Joints between the ones placed, along their bones; each as sure as the less sure end.
void SkeletonFitter::placeJointsBetween(const Reading& r, Skeleton& s) const {
  auto between = [&](int joint, int a, int b, float t) {
    setJoint(s, joint, lerp(s[a].position, s[b].position, t),
             std::min(s[a].positionConfidence, s[b].positionConfidence));
  };
  setJoint(s, kWaist, lerp(r.torso, r.pelvis, 0.5f), r.coreConfidence);
  between(kLeftCollar, kNeck, kLeftShoulder, 0.5f);
  between(kRightCollar, kNeck, kRightShoulder, 0.5f);
  between(kLeftWrist, kLeftElbow, kLeftHand, _detector.wristAlongForearm);
  between(kRightWrist, kRightElbow, kRightHand, _detector.wristAlongForearm);
  between(kLeftFingertip, kLeftElbow, kLeftHand, _detector.fingertipAlongForearm);
  between(kRightFingertip, kRightElbow, kRightHand, _detector.fingertipAlongForearm);
  between(kLeftAnkle, kLeftKnee, kLeftFoot, _detector.ankleAlongShin);
  between(kRightAnkle, kRightKnee, kRightFoot, _detector.ankleAlongShin);
}

// The orientations, the facing carried to the next frame, the body measured, and whether
// it is a whole, upright body of human proportions: only such a fit may calibrate a user.
void SkeletonFitter::judge(const Vec3* heading, const Reading& r, Fit& out) const {
  computeOrientations(out.skeleton, r.coreConfidence);
  out.lateral = r.lateral;
  out.yaw = r.yaw;
  out.turnRate = r.turnRate;
  out.sideOn = !r.readable && !heading;
  out.turnSense = r.turnSense;
  out.turnTrend = r.turnTrend;
  out.measured = r.proportions;
  out.measured.height = r.height;
  out.plausible = r.headNode >= 0 && r.height > _detector.plausibleShortestMm &&
                  r.height < _detector.plausibleTallestMm && r.count >= _detector.plausibleMinNodes;
}

void computeOrientations(Skeleton& s, float confidence) {
  const Vec3 up = (s[kNeck].position - s[kTorso].position).normalized();
  Vec3 left = (s[kLeftShoulder].position - s[kRightShoulder].position).normalized(Vec3(1, 0, 0));
  left = (left - up * left.dot(up)).normalized(Vec3(1, 0, 0));
  const Vec3 back = left.cross(up);
  auto frame = [&](int joint, const Mat3& m, float c) {
    s[joint].orientation = m;
    s[joint].orientationConfidence = c;
  };
  const Mat3 torsoFrame = Mat3::fromAxes(left, up, back);
  for (int j : {kTorso, kWaist, kNeck, kLeftCollar, kRightCollar, kLeftHip, kRightHip}) {
    frame(j, torsoFrame, confidence);
  }
  // Head: up from the neck.
  {
    const Vec3 y = (s[kHead].position - s[kNeck].position).normalized(up);
    const Vec3 x = (left - y * left.dot(y)).normalized(left);
    frame(kHead, Mat3::fromAxes(x, y, x.cross(y)), confidence);
  }
  // Arms: x along the bone, pointing away from the body on the left, towards it on the right.
  auto limbX = [&](int joint, int from, int to, float sign) {
    const Vec3 x = ((s[to].position - s[from].position) * sign).normalized(left);
    const Vec3 y = (up - x * up.dot(x)).normalized(back.cross(x));
    frame(joint, Mat3::fromAxes(x, y, x.cross(y)),
          std::min(s[from].positionConfidence, s[to].positionConfidence));
  };
  limbX(kLeftShoulder, kLeftShoulder, kLeftElbow, 1);
  limbX(kLeftElbow, kLeftElbow, kLeftHand, 1);
  limbX(kLeftWrist, kLeftElbow, kLeftHand, 1);
  limbX(kLeftHand, kLeftElbow, kLeftHand, 1);
  limbX(kLeftFingertip, kLeftElbow, kLeftHand, 1);
  limbX(kRightShoulder, kRightShoulder, kRightElbow, -1);
  limbX(kRightElbow, kRightElbow, kRightHand, -1);
  limbX(kRightWrist, kRightElbow, kRightHand, -1);
  limbX(kRightHand, kRightElbow, kRightHand, -1);
  limbX(kRightFingertip, kRightElbow, kRightHand, -1);
  // Legs: y along the bone, pointing up.
  auto limbY = [&](int joint, int upper, int lower) {
    const Vec3 y = (s[upper].position - s[lower].position).normalized(up);
    const Vec3 x = (left - y * left.dot(y)).normalized(left);
    frame(joint, Mat3::fromAxes(x, y, x.cross(y)),
          std::min(s[upper].positionConfidence, s[lower].positionConfidence));
  };
  limbY(kLeftHip, kLeftHip, kLeftKnee);
  limbY(kLeftKnee, kLeftKnee, kLeftFoot);
  limbY(kLeftAnkle, kLeftKnee, kLeftFoot);
  limbY(kLeftFoot, kLeftKnee, kLeftFoot);
  limbY(kRightHip, kRightHip, kRightKnee);
  limbY(kRightKnee, kRightKnee, kRightFoot);
  limbY(kRightAnkle, kRightKnee, kRightFoot);
  limbY(kRightFoot, kRightKnee, kRightFoot);
}

}  // namespace usertracker

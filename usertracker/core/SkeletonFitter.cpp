#include "usertracker/core/SkeletonFitter.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace usertracker {

namespace {

constexpr float kInfinity = std::numeric_limits<float>::max();
constexpr int kMaxExtremes = 6;
constexpr float kPi = 3.14159265f;
constexpr float kMaxTurn = 0.2f;  // radians per frame: a fast spin
constexpr float kTurning = 0.01f;  // radians per frame
constexpr float kTurnedFar = 0.75f;  // cosine of the turn from facing or back
constexpr float kSideOnPull = 0.3f;  // per frame, of the way to side-on once the chest reads so
constexpr float kSquatLean = 2.0f;  // radians of forward lean per share of the height crouched
constexpr float kUprightSag = 0.05f;  // of the height: lower than this is still standing (a step's bob)
constexpr float kSideOnSpread = 0.05f;  // of the height: the chest band's spread across the view

float wrapAngle(float a) { return a - 2 * kPi * std::round(a / (2 * kPi)); }

float jumpMm(float z) { return 40.0f + z * z / 100000.0f; }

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
  _gw = gridWidth;
  _gh = gridHeight;
  _nw = (gridWidth + 1) / 2;
  _nh = (gridHeight + 1) / 2;
  const size_t n = static_cast<size_t>(_nw) * _nh;
  _nodeOf.assign(n, -1);
  _nodes.reserve(n);
  _root.reserve(n);
  _parent.reserve(n);
  _dist.reserve(n);
  _heap.reserve(8 * n + 16);
  _band.reserve(n);
  _extremes.reserve(kMaxExtremes);
  _extremePoints.reserve(kMaxExtremes);
}

Vec3 SkeletonFitter::behind(const Vec3& surface, float depth) const {
  return surface + surface.normalized(Vec3(0, 0, 1)) * depth;
}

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
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if (!dx && !dy) continue;
        const int x = nx + dx, y = ny + dy;
        if (x < 0 || y < 0 || x >= _nw || y >= _nh) continue;
        const int j = _nodeOf[y * _nw + x];
        if (j < 0) continue;
        const Node& b = _nodes[j];
        float w = (b.p - a.p).length();
        if (std::fabs(b.p.z - a.p.z) > jumpMm(a.p.z)) w = w * 2 + 50;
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

Vec3 SkeletonFitter::tipCentre(int node, float radius) const {
  const Vec3& tip = _nodes[node].p;
  const float r2 = radius * radius;
  Vec3 sum;
  int count = 0;
  for (size_t j = 0; j < _nodes.size(); ++j) {
    const Vec3 d = _nodes[j].p - tip;
    if (d.dot(d) > r2 || std::fabs(_root[j] - _root[node]) > 1.5f * radius) continue;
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
  std::fill(_nodeOf.begin(), _nodeOf.end(), -1);
  _nodes.clear();
  const std::vector<Vec3>& points = segments.points();
  float top = -kInfinity, low = kInfinity;
  for (int ny = 0; ny < _nh; ++ny) {
    for (int nx = 0; nx < _nw; ++nx) {
      const int cell = (2 * ny) * _gw + 2 * nx;
      if (2 * ny >= _gh || 2 * nx >= _gw || labels[cell] != user || points[cell].z <= 0) continue;
      Node n{points[cell], segments.up(points[cell]), ny * _nw + nx};
      _nodeOf[n.cell] = static_cast<std::int32_t>(_nodes.size());
      _nodes.push_back(n);
      top = std::max(top, n.up);
      low = std::min(low, n.up);
    }
  }
  if (_nodes.size() < 30) return false;
  const int count = static_cast<int>(_nodes.size());
  const float bottom = floor ? 0.0f : low;
  const Vec3 up = floor ? floor->normal : Vec3(0, 1, 0);
  float height = std::clamp(top - bottom, 900.0f, 2400.0f);
  if (body) height = body->height;
  // How tall the body stands now: lower than its height when crouching or squatting.
  const float stance = std::clamp(top - bottom, 0.5f * height, height);

  // The chest: the middle of the band between belly and shoulders, and its turn.
  _band.clear();
  const float bandLow = bottom + 0.55f * stance, bandHigh = bottom + 0.75f * stance;
  for (const Node& n : _nodes) {
    if (n.up >= bandLow && n.up <= bandHigh) _band.push_back(n.p.x);
  }
  if (_band.size() < 5) return false;
  std::nth_element(_band.begin(), _band.begin() + _band.size() / 2, _band.end());
  const float middleX = _band[_band.size() / 2];
  double sx = 0, sz = 0, sxx = 0, sxz = 0, m = 0;
  Vec3 chestSum;
  for (const Node& n : _nodes) {
    if (n.up < bandLow || n.up > bandHigh || std::fabs(n.p.x - middleX) > 0.14f * height) continue;
    sx += n.p.x; sz += n.p.z; sxx += n.p.x * n.p.x; sxz += n.p.x * n.p.z; m += 1;
    chestSum += n.p;
  }
  if (m < 5) return false;
  const Vec3 chestSurface = chestSum * static_cast<float>(1.0 / m);
  double denominator = m * sxx - sx * sx;
  float slope = denominator > 1e-6 ? static_cast<float>((m * sxz - sx * sz) / denominator) : 0.0f;
  slope = std::clamp(slope, -1.7f, 1.7f);
  // The chest's surface shows which way the body faces only up to a half turn (a back
  // looks like a front) and only while it is not too far side-on (then the visible
  // surface is the side of the ribs, whose slope says little). So the facing is followed
  // over time: someone new is taken to face the camera; after that the reading nearest
  // the prediction from the last frame wins, and while side-on the turn carries on at
  // the rate it had, fading out.
  const float measured = std::atan(slope);  // radians from facing the camera, up to a half turn
  // Side-on the chest band is as narrow as the ribs are deep.
  const float spread = static_cast<float>(std::sqrt(std::max(0.0, sxx / m - (sx / m) * (sx / m))));
  const bool readable = spread >= kSideOnSpread * height;
  float yaw = measured, turnRate = 0;
  int turnSense = 0;
  float turnTrend = 0;
  if (heading) {
    // People walk forwards: their left is then known whatever the chest shows.
    const Vec3 left = heading->cross(up);
    yaw = std::atan2(left.z, left.x);
  } else if (previous) {
    const float predicted = previous->yaw + previous->turnRate;
    if (readable) {
      yaw = measured + kPi * std::round((predicted - measured) / kPi);
      // Coming out of side-on, the reading lags the turn and is half a turn ambiguous: a
      // body that went in turning comes out on the side it was turning to.
      if (previous->sideOn && previous->turnSense != 0 && wrapAngle(yaw - previous->yaw) * previous->turnSense < 0) {
        yaw += previous->turnSense * kPi;
      }
      const float step = std::clamp(wrapAngle(yaw - previous->yaw), -kMaxTurn, kMaxTurn);
      turnRate = 0.5f * previous->turnRate + 0.5f * step;
      turnTrend = 0.85f * previous->turnTrend + 0.15f * step;
    } else {
      // Too narrow to read. Turning into it, the body is side-on: of the two ways to be
      // side-on, the one nearer the prediction. (A slim body standing still facing the
      // camera can be this narrow too: that one stays as it was. One that was turning is
      // further round than the readings showed: a chest going side-on reads as less turned.)
      yaw = predicted;
      if (std::fabs(std::cos(predicted)) < kTurnedFar || std::fabs(previous->turnTrend) > kTurning) {
        const float sideOn = kPi / 2 + kPi * std::round((predicted - kPi / 2) / kPi);
        yaw += kSideOnPull * wrapAngle(sideOn - predicted);
      }
      turnRate = 0.9f * previous->turnRate;
      turnTrend = previous->turnTrend;
      turnSense = previous->sideOn ? previous->turnSense
                  : std::fabs(previous->turnTrend) > kTurning ? (previous->turnTrend > 0 ? 1 : -1)
                                                               : 0;
    }
  }
  yaw = wrapAngle(yaw);
  Vec3 lateral(std::cos(yaw), 0, std::sin(yaw));
  lateral = (lateral - up * lateral.dot(up)).normalized(Vec3(1, 0, 0));
  const Vec3 forward = up.cross(lateral);
  // The chest joint lies half the torso's depth behind its surface, or half its width
  // for someone seen from the side.
  const float sideOn = std::fabs(lateral.dot(chestSurface.normalized(Vec3(0, 0, 1))));
  const Vec3 chest = behind(chestSurface, (0.055f + 0.06f * sideOn) * height);
  auto axisAt = [&](float h) { return chest + up * (h - segments.up(chest)); };

  // Geodesic distances from the chest.
  int rootNode = 0;
  float nearest = kInfinity;
  for (int i = 0; i < count; ++i) {
    const float d = (_nodes[i].p - chestSurface).length();
    if (d < nearest) { nearest = d; rootNode = i; }
  }
  _root.assign(count, kInfinity);
  _parent.assign(count, -1);
  _root[rootNode] = 0;
  _heap.clear();
  _heap.emplace_back(0.0f, rootNode);
  dijkstra(true);

  // Extremes: the farthest node, then the farthest from the chest and every extreme so far.
  _dist.assign(_root.begin(), _root.end());
  _extremes.clear();
  for (int k = 0; k < kMaxExtremes; ++k) {
    int far = -1;
    float farthest = 0.12f * height;
    for (int i = 0; i < count; ++i) {
      if (_dist[i] != kInfinity && _dist[i] > farthest) { farthest = _dist[i]; far = i; }
    }
    if (far < 0) break;
    _extremes.push_back(Extreme{far, _root[far], false});
    _dist[far] = 0;
    _heap.clear();
    _heap.emplace_back(0.0f, far);
    dijkstra(false);
  }

  _extremePoints.clear();
  for (const Extreme& e : _extremes) _extremePoints.push_back(_nodes[e.node].p);

  // Which extreme is which.
  int head = -1;
  float headScore = -kInfinity;
  for (size_t e = 0; e < _extremes.size(); ++e) {
    const Vec3 rel = _nodes[_extremes[e].node].p - chest;
    const float hUp = rel.dot(up), hSide = std::fabs(rel.dot(lateral));
    if (hUp < 0.12f * height || hSide > 0.12f * height) continue;
    const float score = hUp - 2 * hSide;
    if (score > headScore) { headScore = score; head = static_cast<int>(e); }
  }
  if (head >= 0) _extremes[head].used = true;
  BodyProportions proportions;
  Skeleton& s = out.skeleton;
  Vec3 headPosition;
  float coreConfidence = 0.5f;
  // A head bent towards the chest (squatting, bowing) is no extreme; it is still the
  // highest part of the body above the chest.
  int headNode = head >= 0 ? _extremes[head].node : -1;
  if (headNode < 0) {
    float highest = segments.up(chest) + 0.12f * height;
    for (int i = 0; i < count; ++i) {
      const Vec3 rel = _nodes[i].p - chest;
      if (_nodes[i].up > highest && std::fabs(rel.dot(lateral)) < 0.12f * height) {
        highest = _nodes[i].up;
        headNode = i;
      }
    }
  }
  out.seenHeight = 0;
  if (headNode >= 0) {
    const int node = headNode;
    const float tipUp = _nodes[node].up;
    out.seenHeight = std::clamp(tipUp - bottom, 900.0f, 2400.0f);
    if (!body) height = std::clamp(tipUp - bottom, 900.0f, 2400.0f);
    headPosition = behind(tipCentre(node, 0.07f * height), 0.04f * height);
    headPosition += up * ((tipUp - 0.06f * height) - segments.up(headPosition));
    coreConfidence = 1;
  } else {
    headPosition = axisAt(bottom + 0.935f * height);
  }
  proportions = body ? *body : BodyProportions::forHeight(height);
  setJoint(s, kHead, headPosition, coreConfidence);

  Vec3 neck = headPosition - up * proportions.headToNeck;
  neck = lerp(neck, axisAt(segments.up(neck)), 0.5f);
  // Squatting or crouching, the trunk leans forward over the knees and the pelvis goes
  // back: the lower the stance, the more.
  const float lean = kSquatLean * std::max(0.0f, 1.0f - stance / height - kUprightSag);
  const Vec3 downTrunk = up * -std::cos(lean) - forward * std::sin(lean);
  const Vec3 torso = axisAt(segments.up(neck) - std::cos(lean) * proportions.neckToTorso) -
                     forward * (std::sin(lean) * proportions.neckToTorso);
  const Vec3 pelvis = torso + downTrunk * proportions.torsoToPelvis;
  // `previous` may be `out` itself: what is needed of it is kept before it is overwritten.
  Vec3 oldShoulders[2];
  if (previous) oldShoulders[0] = previous->skeleton[kLeftShoulder].position;
  if (previous) oldShoulders[1] = previous->skeleton[kRightShoulder].position;
  setJoint(s, kNeck, neck, coreConfidence);
  setJoint(s, kTorso, torso, coreConfidence);
  const Vec3 shoulders = neck - up * (0.018f * height);
  setJoint(s, kLeftShoulder, shoulders + lateral * (0.5f * proportions.shoulderWidth), coreConfidence);
  setJoint(s, kRightShoulder, shoulders - lateral * (0.5f * proportions.shoulderWidth), coreConfidence);
  setJoint(s, kLeftHip, pelvis + lateral * (0.5f * proportions.hipWidth), coreConfidence);
  setJoint(s, kRightHip, pelvis - lateral * (0.5f * proportions.hipWidth), coreConfidence);

  // Feet: the far extremes near the floor. Hands: far extremes within an arm's reach of
  // a shoulder (a knee or a fold of the clothes can be an extreme too).
  int feet[2] = {-1, -1}, hands[2] = {-1, -1};
  // The extreme of an arm is the fingertips: a little beyond the hand.
  const float reach = 1.3f * (proportions.upperArm + proportions.forearm);
  for (int pass = 0; pass < 2; ++pass) {
    for (int slot = 0; slot < 2; ++slot) {
      int best = -1;
      float bestGeodesic = pass == 0 ? -kInfinity : 0.2f * height;
      for (size_t e = 0; e < _extremes.size(); ++e) {
        if (_extremes[e].used) continue;
        const Vec3& p = _nodes[_extremes[e].node].p;
        const float u = _nodes[_extremes[e].node].up - bottom;
        if (pass == 0 && u > 0.25f * height) continue;
        if (pass == 1) {
          const float toShoulder = std::min((p - s[kLeftShoulder].position).length(),
                                            (p - s[kRightShoulder].position).length());
          if (toShoulder > reach || toShoulder < 0.9f * proportions.forearm) continue;
          // A fold of the chest or belly (seen side-on) is an extreme too, but lies close
          // to the torso's axis, where no hand below the neck reaches.
          const Vec3 fromAxis = p - torso;
          const Vec3 across = fromAxis - up * fromAxis.dot(up);
          if (across.length() < 0.08f * height && fromAxis.dot(up) < (neck - torso).dot(up)) continue;
        }
        // Feet: far along the body and low (the back of a knee or a heel raised behind is
        // far too, but higher up).
        const float score = pass == 0 ? _extremes[e].geodesic - 2 * u : _extremes[e].geodesic;
        if (score > bestGeodesic) { bestGeodesic = score; best = static_cast<int>(e); }
      }
      if (best < 0) continue;
      _extremes[best].used = true;
      (pass == 0 ? feet : hands)[slot] = best;
    }
  }

  // Left or right: continue from the last frame where there is one, else by side.
  auto assign = [&](int pair[2], int leftJoint, int rightJoint) {
    int left = -1, right = -1;
    const int a = pair[0], b = pair[1];
    auto side = [&](int e) { return (_nodes[_extremes[e].node].p - chest).dot(lateral); };
    auto distanceTo = [&](int e, int joint) {
      return (_nodes[_extremes[e].node].p - previous->skeleton[joint].position).length();
    };
    const bool usePrevious = previous && previous->skeleton[leftJoint].positionConfidence >= 1 &&
                             previous->skeleton[rightJoint].positionConfidence >= 1;
    if (a >= 0 && b >= 0) {
      bool aLeft = side(a) > side(b);
      // Clearly apart sideways: that decides; else whichever continues the last frame.
      if (usePrevious && std::fabs(side(a) - side(b)) < 0.06f * height) {
        aLeft = distanceTo(a, leftJoint) + distanceTo(b, rightJoint) <
                distanceTo(a, rightJoint) + distanceTo(b, leftJoint);
      }
      left = aLeft ? a : b;
      right = aLeft ? b : a;
    } else if (a >= 0) {
      bool isLeft = side(a) > 0;
      if (usePrevious && std::fabs(side(a)) < 0.1f * height) {
        isLeft = distanceTo(a, leftJoint) < distanceTo(a, rightJoint);
      }
      (isLeft ? left : right) = a;
    }
    pair[0] = left;
    pair[1] = right;
  };
  assign(hands, kLeftHand, kRightHand);
  assign(feet, kLeftFoot, kRightFoot);

  const int footJoint[2] = {kLeftFoot, kRightFoot}, kneeJoint[2] = {kLeftKnee, kRightKnee};
  const int hipJoint[2] = {kLeftHip, kRightHip};
  for (int k = 0; k < 2; ++k) {
    const Vec3 hip = s[hipJoint[k]].position;
    if (feet[k] >= 0) {
      const int node = _extremes[feet[k]].node;
      Vec3 foot;
      if (heading) {
        // A walker's foot is seen from the side, its far end the toes or the heel as the
        // step goes: the joint is a little way back along the foot from there, and off the
        // floor when the heel lifts.
        const Vec3 tip = _nodes[node].p;
        foot = behind(_nodes[pathPoint(node, tip, 0.05f * height)].p, 0.02f * height);
        if (floor) foot += up * std::max(0.0f, 0.025f * height - segments.up(foot));
      } else {
        // The toes face the camera; the foot joint is over the heel, near the floor.
        foot = behind(tipCentre(node, 0.04f * height), 0.02f * height) - forward * (0.07f * height);
        if (floor) foot += up * (0.025f * height - segments.up(foot));
      }
      setJoint(s, footJoint[k], foot, 1);
      Vec3 knee = behind(_nodes[pathPoint(node, foot, proportions.shin)].p, 0.03f * height);
      const Vec3 thigh = knee - hip;
      if (thigh.length() > 1.4f * proportions.thigh) knee = hip + thigh.normalized() * proportions.thigh;
      setJoint(s, kneeJoint[k], knee, 1);
    } else {
      const Vec3 knee = hip - up * proportions.thigh;
      setJoint(s, kneeJoint[k], knee, 0.5f);
      setJoint(s, footJoint[k], knee - up * proportions.shin, 0.5f);
    }
  }

  const int handJoint[2] = {kLeftHand, kRightHand}, elbowJoint[2] = {kLeftElbow, kRightElbow};
  const int shoulderJoint[2] = {kLeftShoulder, kRightShoulder};
  for (int k = 0; k < 2; ++k) {
    const Vec3 shoulder = s[shoulderJoint[k]].position;
    const float sideSign = k == 0 ? 1.0f : -1.0f;
    if (hands[k] >= 0) {
      const int node = _extremes[hands[k]].node;
      const Vec3 tip = behind(tipCentre(node, 0.045f * height), 0.02f * height);
      const Vec3 onPath =
          behind(_nodes[pathPoint(node, _nodes[node].p, proportions.forearm + 0.05f * height)].p, 0.025f * height);
      // The extreme is the fingertips; the hand joint sits a hand's length back.
      const Vec3 hand = tip + (onPath - tip).normalized() * (0.05f * height);
      const Vec3 elbow = middleJoint(shoulder, hand, proportions.upperArm, proportions.forearm, onPath);
      setJoint(s, handJoint[k], hand, 1);
      setJoint(s, elbowJoint[k], elbow, 1);
    } else if (heading) {
      // A walker's arms swing against the legs: an arm unseen goes back as its leg goes
      // forward.
      const Vec3 thigh = s[kneeJoint[k]].position - s[hipJoint[k]].position;
      const float legAngle = std::atan2(thigh.dot(forward), -thigh.dot(up));
      const float upperAngle = -0.8f * legAngle, foreAngle = upperAngle + 0.35f;
      const Vec3 elbow = shoulder + (forward * std::sin(upperAngle) - up * std::cos(upperAngle)) * proportions.upperArm +
                         lateral * (sideSign * 0.02f * height);
      setJoint(s, elbowJoint[k], elbow, 0.5f);
      setJoint(s, handJoint[k], elbow + (forward * std::sin(foreAngle) - up * std::cos(foreAngle)) * proportions.forearm,
               0.5f);
    } else if (previous && previous->skeleton[handJoint[k]].positionConfidence >= 1) {
      const Vec3& oldShoulder = oldShoulders[k];
      setJoint(s, elbowJoint[k], shoulder + (previous->skeleton[elbowJoint[k]].position - oldShoulder), 0.5f);
      setJoint(s, handJoint[k], shoulder + (previous->skeleton[handJoint[k]].position - oldShoulder), 0.5f);
    } else {
      // Arms hanging relaxed at the sides.
      const Vec3 elbow = shoulder - up * (0.98f * proportions.upperArm) + lateral * (sideSign * 0.025f * height) +
                         forward * (0.03f * height);
      setJoint(s, elbowJoint[k], elbow, 0.5f);
      setJoint(s, handJoint[k], elbow - up * (0.88f * proportions.forearm) + lateral * (sideSign * 0.03f * height) +
                                    forward * (0.065f * height), 0.5f);
    }
  }

  // Joints between the ones fitted.
  auto between = [&](int joint, int a, int b, float t) {
    setJoint(s, joint, lerp(s[a].position, s[b].position, t),
             std::min(s[a].positionConfidence, s[b].positionConfidence));
  };
  setJoint(s, kWaist, lerp(torso, pelvis, 0.5f), coreConfidence);
  between(kLeftCollar, kNeck, kLeftShoulder, 0.5f);
  between(kRightCollar, kNeck, kRightShoulder, 0.5f);
  between(kLeftWrist, kLeftElbow, kLeftHand, 0.85f);
  between(kRightWrist, kRightElbow, kRightHand, 0.85f);
  between(kLeftFingertip, kLeftElbow, kLeftHand, 1.3f);
  between(kRightFingertip, kRightElbow, kRightHand, 1.3f);
  between(kLeftAnkle, kLeftKnee, kLeftFoot, 0.92f);
  between(kRightAnkle, kRightKnee, kRightFoot, 0.92f);

  computeOrientations(s, coreConfidence);
  out.lateral = lateral;
  out.yaw = yaw;
  out.turnRate = turnRate;
  out.sideOn = !readable && !heading;
  out.turnSense = turnSense;
  out.turnTrend = turnTrend;
  out.measured = proportions;
  out.measured.height = height;
  out.plausible = headNode >= 0 && height > 1000 && height < 2300 && count >= 60;
  return true;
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

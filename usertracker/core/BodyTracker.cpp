#include "usertracker/core/BodyTracker.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "usertracker/core/SkeletonFitter.h"

namespace usertracker {

namespace {

// The pose moved on by `share` of the step from `before` to `now`.
BodyPose extrapolate(const BodyPose& now, const BodyPose& before, float share) {
  BodyPose out = now;
  auto on = [&](Mat3& m, const Mat3& a, const Mat3& b) {
    m = (Mat3::rotation((a * b.transposed()).rotationVector() * share) * a).orthonormalized();
  };
  out.root = now.root + (now.root - before.root) * share;
  on(out.rootRotation, now.rootRotation, before.rootRotation);
  on(out.spine, now.spine, before.spine);
  on(out.neck, now.neck, before.neck);
  for (int k = 0; k < 2; ++k) {
    on(out.shoulder[k], now.shoulder[k], before.shoulder[k]);
    on(out.hip[k], now.hip[k], before.hip[k]);
    out.elbow[k] = now.elbow[k] + (now.elbow[k] - before.elbow[k]) * share;
    out.knee[k] = now.knee[k] + (now.knee[k] - before.knee[k]) * share;
    out.ankle[k] = now.ankle[k] + (now.ankle[k] - before.ankle[k]) * share;
  }
  return out;
}

// The joints of a posed body with left and right exchanged.
JointTargets mirroredTargets(const PosedBody& b) {
  JointTargets t;
  auto set = [&](ModelJoint j, const Vec3& p) {
    t.position[j] = p;
    t.weight[j] = 1;
  };
  set(kModelHead, b.head);
  set(kModelNeck, b.neck);
  set(kModelPelvis, b.pelvis);
  set(kModelShoulderL, b.shoulder[1]);
  set(kModelShoulderR, b.shoulder[0]);
  set(kModelElbowL, b.elbow[1]);
  set(kModelElbowR, b.elbow[0]);
  set(kModelHandL, b.hand[1]);
  set(kModelHandR, b.hand[0]);
  set(kModelHipL, b.hip[1]);
  set(kModelHipR, b.hip[0]);
  set(kModelKneeL, b.knee[1]);
  set(kModelKneeR, b.knee[0]);
  set(kModelAnkleL, b.ankle[1]);
  set(kModelAnkleR, b.ankle[0]);
  return t;
}

struct Hypothesis {
  BodyPose pose;
  float cost = 0;
  std::array<int, kBodyPartCount> seen{};
};

}  // namespace

void BodyTracker::setShape(const BodyProportions& body) {
  if (_hasShape && body.height == _proportions.height && body.upperArm == _proportions.upperArm &&
      body.thigh == _proportions.thigh && body.neckToTorso == _proportions.neckToTorso) {
    return;
  }
  _proportions = body;
  _shape = BodyShape::fromProportions(body);
  _capsules.build(_shape);
  _hasShape = true;
}

JointTargets BodyTracker::targetsFrom(const Skeleton& d) {
  JointTargets t;
  const std::pair<ModelJoint, int> pairs[] = {
      {kModelHead, kHead},          {kModelNeck, kNeck},          {kModelShoulderL, kLeftShoulder},
      {kModelShoulderR, kRightShoulder}, {kModelElbowL, kLeftElbow}, {kModelElbowR, kRightElbow},
      {kModelHandL, kLeftHand},     {kModelHandR, kRightHand},    {kModelHipL, kLeftHip},
      {kModelHipR, kRightHip},      {kModelKneeL, kLeftKnee},     {kModelKneeR, kRightKnee},
      {kModelAnkleL, kLeftAnkle},    {kModelAnkleR, kRightAnkle}};
  for (const auto& [model, joint] : pairs) {
    if (d[joint].positionConfidence < 1) continue;
    t.position[model] = d[joint].position;
    t.weight[model] = 1;
  }
  return t;
}

void BodyTracker::start(PoseSolver& solver, const TrackerParameters& parameters, const UserEvidence& evidence,
                        const Skeleton* detected, const Vec3& up) {
  BodyPose pose;
  if (detected) {
    const Skeleton& d = *detected;
    const Vec3 pelvis = lerp(d[kLeftHip].position, d[kRightHip].position, 0.5f);
    const Vec3 bodyUp = (d[kNeck].position - pelvis).normalized(up);
    Vec3 left = (d[kLeftShoulder].position - d[kRightShoulder].position) + (d[kLeftHip].position - d[kRightHip].position);
    left = (left - bodyUp * left.dot(bodyUp)).normalized(Vec3(1, 0, 0));
    pose.root = pelvis;
    pose.rootRotation = Mat3::fromAxes(left, bodyUp, left.cross(bodyUp));
  } else {
    Vec3 sum;
    for (const Vec3& p : evidence.points()) sum += p;
    pose.root = sum * (1.0f / static_cast<float>(std::max<size_t>(1, evidence.points().size()))) + Vec3(0, 0, 100);
  }
  if (detected) {
    const JointTargets targets = targetsFrom(*detected);
    solver.fit(_shape, _capsules, evidence, pose, pose, parameters.firstFitIterations, &targets, 0.1f);
  }
  const BodyPose start = pose;
  solver.fit(_shape, _capsules, evidence, pose, start, parameters.firstFitIterations);
  _seen = solver.pointsPerPart();
  _pose = _before = pose;
  _hasPose = true;
}

void BodyTracker::track(PoseSolver& solver, const TrackerParameters& parameters, const UserEvidence& evidence,
                        const Skeleton* detected, const Vec3& up) {
  if (!_hasShape || evidence.points().empty()) return;
  if (!_hasPose) {
    start(solver, parameters, evidence, detected, up);
    return;
  }
  const BodyPose predicted = extrapolate(_pose, _before, parameters.velocityKept);
  // The depth decides between the hypotheses; the prior only shapes each of them.
  auto fitOne = [&](Hypothesis& h, int iterations, const JointTargets* targets) {
    if (targets) solver.fit(_shape, _capsules, evidence, h.pose, predicted, iterations, targets, 0.2f);
    h.cost = solver.fit(_shape, _capsules, evidence, h.pose, predicted, iterations) - solver.priorCost();
    h.seen = solver.pointsPerPart();
  };
  Hypothesis best{predicted};
  fitOne(best, parameters.iterations, nullptr);
  if (std::getenv("TRELLAN_FIT_DEBUG")) std::fprintf(stderr, "points %zu cells %d predicted %.0f", evidence.points().size(), evidence.cells(), best.cost);
  if (detected) {
    const JointTargets targets = targetsFrom(*detected);
    Hypothesis h{predicted};
    fitOne(h, parameters.alternativeIterations, &targets);
    if (std::getenv("TRELLAN_FIT_DEBUG")) std::fprintf(stderr, " detected %.0f", h.cost);
    if (h.cost < best.cost) best = h;
  }
  {
    // Turned the other way round, with each limb pulled onto where the other one is.
    PosedBody posed;
    posed.pose(_shape, _capsules, best.pose);
    JointTargets targets = mirroredTargets(posed);
    Hypothesis h{best.pose.mirrored(up)};
    fitOne(h, parameters.alternativeIterations, &targets);
    if (std::getenv("TRELLAN_FIT_DEBUG")) std::fprintf(stderr, " mirrored %.0f\n", h.cost);
    if (h.cost < best.cost) best = h;
  }
  if (std::getenv("TRELLAN_FIT_DEBUG")) {
    std::fprintf(stderr, "costs:");
  }
  _before = _pose;
  _pose = best.pose;
  _seen = best.seen;
}

void BodyTracker::writeSkeleton(Skeleton& out) const {
  PosedBody posed;
  posed.pose(_shape, _capsules, _pose);
  posed.writeJoints(_shape, out);
  auto seen = [&](BodyPart part) { return _seen[part] >= 6 ? 1.0f : 0.5f; };
  const float trunk = std::max(seen(kChestPart), seen(kPelvisPart));
  for (int j : {kNeck, kTorso, kWaist, kLeftCollar, kRightCollar, kLeftShoulder, kRightShoulder, kLeftHip, kRightHip}) {
    out[j].positionConfidence = trunk;
  }
  out[kHead].positionConfidence = seen(kHeadPart);
  const int elbow[2] = {kLeftElbow, kRightElbow}, wrist[2] = {kLeftWrist, kRightWrist};
  const int hand[2] = {kLeftHand, kRightHand}, tip[2] = {kLeftFingertip, kRightFingertip};
  const int knee[2] = {kLeftKnee, kRightKnee}, ankle[2] = {kLeftAnkle, kRightAnkle}, foot[2] = {kLeftFoot, kRightFoot};
  for (int k = 0; k < 2; ++k) {
    out[elbow[k]].positionConfidence = seen(kUpperArmOf[k]);
    const float forearm = seen(kForearmOf[k]);
    out[wrist[k]].positionConfidence = forearm;
    out[hand[k]].positionConfidence = forearm;
    out[tip[k]].positionConfidence = forearm;
    out[knee[k]].positionConfidence = seen(kThighOf[k]);
    const float lower = std::max(seen(kShinOf[k]), seen(kFootOf[k]));
    out[ankle[k]].positionConfidence = lower;
    out[foot[k]].positionConfidence = lower;
  }
  computeOrientations(out, trunk);
}

}  // namespace usertracker

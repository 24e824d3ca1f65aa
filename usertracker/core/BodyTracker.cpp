#include "usertracker/core/BodyTracker.h"

#include <algorithm>

#include "usertracker/core/SkeletonFitter.h"

namespace usertracker {

namespace {

constexpr int kMostEnds = 16;  // far ends of the body and gatherings of stray points tried per frame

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

// Limbs 0 and 1 the left and right arm, 2 and 3 the legs.
void copyLimb(BodyPose& to, const BodyPose& from, int limb) {
  const int k = limb % 2;
  if (limb < 2) {
    to.shoulder[k] = from.shoulder[k];
    to.elbow[k] = from.elbow[k];
  } else {
    to.hip[k] = from.hip[k];
    to.knee[k] = from.knee[k];
    to.ankle[k] = from.ankle[k];
  }
}

// A two-bone limb from `root` reaching for `end` (or as far towards it as it goes): where its
// middle joint and end land, the middle on the side the limb bends to now.
void reachFor(const Vec3& root, const Vec3& middleNow, const Vec3& end, float first, float second, Vec3& middle,
              Vec3& reached) {
  const Vec3 line = end - root;
  const Vec3 along = line.normalized(Vec3(0, -1, 0));
  const float d = std::clamp(line.length(), 0.05f * (first + second), 0.999f * (first + second));
  const float toFoot = (first * first - second * second + d * d) / (2 * d);
  const float out = std::sqrt(std::max(0.0f, first * first - toFoot * toFoot));
  Vec3 side = middleNow - root;
  side = (side - along * side.dot(along)).normalized(Vec3(0, 0, -1));
  middle = root + along * toFoot + side * out;
  reached = root + along * d;
}

// Whether a point lies within `distance` of the surface of a posed body (the first part near
// enough answers: the stray-point search asks this of every depth point).
bool nearSurface(const PosedBody& body, const Vec3& p, float distance) {
  for (int c = 0; c < body.capsuleCount; ++c) {
    const Capsule& capsule = body.capsules[c];
    const Vec3 axis = capsule.b - capsule.a;
    const float l2 = axis.dot(axis);
    const float t = l2 > 1e-6f ? std::clamp((p - capsule.a).dot(axis) / l2, 0.0f, 1.0f) : 0.0f;
    if ((p - (capsule.a + axis * t)).length() - capsule.radius < distance) return true;
  }
  return false;
}

// Each leg of `m` on the other leg's knee and ankle in `from`, turning about its hip in `placed`.
void crossLegs(const PosedBody& placed, const PosedBody& from, const BodyPose& pose, BodyPose& m) {
  for (int k = 0; k < 2; ++k) {
    aimLimb(placed.rotation[kPelvisPart], placed.hip[k], from.knee[1 - k], from.ankle[1 - k], false, m.hip[k], m.knee[k]);
    m.ankle[k] = pose.ankle[1 - k];
  }
}

// Evidence gathered over tries (per depth point) that another start fits better than the
// best: one try alone adds only so much, since a fast move can favour any start once.
float gathered(float evidenceSoFar, float bestCost, float tryCost, size_t points, const TrackerParameters& parameters,
               float enough) {
  const float perPoint = std::min((bestCost - tryCost) / static_cast<float>(points), parameters.facingTryMost * enough);
  return parameters.facingMemory * evidenceSoFar + perPoint;
}

struct Hypothesis {
  BodyPose pose;
  float cost = 0;
  std::array<int, kBodyPartCount> seen{};
};

}  // namespace

void BodyTracker::setShape(const BodyProportions& body, const TrackerParameters& parameters) {
  if (_hasShape && body == _proportions) return;
  _proportions = body;
  _shape = BodyShape::fromProportions(body, parameters);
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
    pose.root = sum * (1.0f / static_cast<float>(std::max<size_t>(1, evidence.points().size()))) +
                Vec3(0, 0, parameters.startBehindMm);
  }
  if (detected) {
    const JointTargets targets = targetsFrom(*detected);
    solver.advance(_shape, _capsules, evidence, pose, pose, parameters.firstFitIterations, &targets,
                   parameters.firstPullDepthWeight);
  }
  const BodyPose start = pose;
  solver.fit(_shape, _capsules, evidence, pose, start, parameters.firstFitIterations);
  _seen = solver.pointsPerPart();
  _pose = _before = pose;
  _hasPose = true;
  _otherWayRound = 0;
  _legsCrossed = 0;
}

BodyPose BodyTracker::turnedRound(const BodyPose& pose, const Vec3& up, float uprightCosine) const {
  BodyPose m = pose;
  // Half round about the pelvis's own up: a bent or leaning body keeps its lean in the
  // picture, and so do the spine and neck (their bends are the same seen from behind).
  // A body far from upright (lying, upside down) turns about the floor's up as before.
  if (pose.rootRotation.column(1).dot(up) > uprightCosine) {
    const Mat3 half = Mat3::rotation(Vec3(0, 3.14159265f, 0));
    m.rootRotation = pose.rootRotation * half;
    m.spine = half.transposed() * pose.spine * half;
    m.neck = half.transposed() * pose.neck * half;
  } else {
    m.rootRotation = Mat3::rotation(up * 3.14159265f) * pose.rootRotation;
  }
  PosedBody before, after;
  before.pose(_shape, _capsules, pose);
  after.pose(_shape, _capsules, m);
  for (int k = 0; k < 2; ++k) {
    const int other = 1 - k;
    aimLimb(after.rotation[kChestPart], after.shoulder[k], before.elbow[other], before.hand[other], true, m.shoulder[k],
            m.elbow[k]);
  }
  crossLegs(after, before, pose, m);
  return m;
}

void BodyTracker::track(PoseSolver& solver, PoseSolver& beside, WorkerPool& pool, const TrackerParameters& parameters,
                        const UserEvidence& evidence, const Cues& cues) {
  const Skeleton* detected = cues.detected;
  const Vec3& up = cues.up;
  const Vec3* heading = cues.heading;
  const std::vector<Vec3>* extremes = cues.extremes;
  if (!_hasShape || evidence.points().empty()) return;
  if (!_hasPose) {
    start(solver, parameters, evidence, detected, up);
    return;
  }
  const BodyPose predicted = extrapolate(_pose, _before, parameters.velocityKept);
  solver.setWalking(heading, up);
  // The depth decides between the hypotheses; the prior only shapes each of them.
  auto fitOn = [&](PoseSolver& on, Hypothesis& h, int iterations, const JointTargets* targets) {
    if (targets) {
      on.advance(_shape, _capsules, evidence, h.pose, predicted, parameters.pullIterations, targets,
                 parameters.pullDepthWeight);
    }
    h.cost = on.fit(_shape, _capsules, evidence, h.pose, predicted, iterations) - on.priorCost();
    h.seen = on.pointsPerPart();
  };
  auto fitOne = [&](Hypothesis& h, int iterations, const JointTargets* targets) {
    fitOn(solver, h, iterations, targets);
  };
  // A start that is no prediction (the other way round, the legs crossed, another size):
  // fitted with its own placing as the prior.
  auto fitAsPlacedOn = [&](PoseSolver& on, Hypothesis& h, int iterations, const BodyShape& shape,
                           const BodyCapsules& capsules) {
    const BodyPose placed = h.pose;
    h.cost = on.fit(shape, capsules, evidence, h.pose, placed, iterations) - on.priorCost();
    h.seen = on.pointsPerPart();
  };
  auto fitAsPlaced = [&](Hypothesis& h, int iterations, const BodyShape& shape, const BodyCapsules& capsules) {
    fitAsPlacedOn(solver, h, iterations, shape, capsules);
  };
  Hypothesis best{predicted};
  bool facedAbout = false;
  JointTargets targets;
  if (detected) targets = targetsFrom(*detected);
  Hypothesis pulled{predicted};
  if (detected && pool.workers() > 0) {
    // The prediction and the pull onto the detected joints both start from the prediction:
    // fitted side by side, the pull on a solver of its own, started from what this one
    // remembers and checked against what it remembers after the prediction's fit.
    beside.startFrom(solver);
    beside.setWalking(heading, up);
    auto fitHypothesis = [&](int k) {
      if (k == 0) fitOn(solver, best, parameters.iterations, nullptr);
      else fitOn(beside, pulled, parameters.alternativeIterations, &targets);
    };
    pool.run(2, fitHypothesis);
    if (!beside.sameOpening(evidence, solver)) {
      beside.startFrom(solver);
      pulled = Hypothesis{predicted};
      fitOn(beside, pulled, parameters.alternativeIterations, &targets);
    }
    solver.carryOn(beside);
  } else {
    fitOne(best, parameters.iterations, nullptr);
    if (detected) fitOne(pulled, parameters.alternativeIterations, &targets);
  }
  if (detected) {
    // Limb by limb: one may have followed a fast move that the other missed.
    Hypothesis mixed = pulled.cost < best.cost ? pulled : best;
    const Hypothesis& other = pulled.cost < best.cost ? best : pulled;
    bool changed = false;
    for (int limb = 0; limb < 4; ++limb) {
      BodyPose trial = mixed.pose;
      copyLimb(trial, other.pose, limb);
      const float cost = solver.cost(_shape, _capsules, evidence, trial, predicted) - solver.priorCost();
      if (cost < mixed.cost) {
        mixed.pose = trial;
        mixed.cost = cost;
        changed = true;
      }
    }
    if (changed) fitOne(mixed, parameters.alternativeIterations, nullptr);
    best = mixed;
  }
  if (extremes) {
    // Limb by limb, its end on each far end of the body within its reach: a limb that
    // lost its way in a fast move finds it again.
    PosedBody posed;
    posed.pose(_shape, _capsules, best.pose);
    const float armReach = _shape.upperArm + _shape.forearm + _shape.handReach;
    const float legReach = _shape.thigh + _shape.shin + _shape.footLength;
    const std::array<Vec3, 4> roots = {posed.shoulder[0], posed.shoulder[1], posed.hip[0], posed.hip[1]};
    const std::array<float, 4> reaches = {armReach, armReach, legReach, legReach};
    // Besides the far ends, where depth points that no part explains gather within a limb's
    // reach (their middle, and the one farthest out): a forearm held in front of the chest
    // is no far end of the body.
    std::array<Vec3, kMostEnds> ends;
    int endCount = 0;
    for (const Vec3& e : *extremes) {
      if (endCount < kMostEnds - 8) ends[endCount++] = e;
    }
    {
      std::array<Vec3, 4> sum{}, farthest{};
      std::array<float, 4> farthestDistance{};
      std::array<int, 4> count{};
      for (const Vec3& p : evidence.points()) {
        if (nearSurface(posed, p, parameters.strayMm)) continue;
        for (int limb = 0; limb < 4; ++limb) {
          const float d = (p - roots[limb]).length();
          if (d > reaches[limb]) continue;
          sum[limb] += p;
          ++count[limb];
          if (d > farthestDistance[limb]) {
            farthestDistance[limb] = d;
            farthest[limb] = p;
          }
        }
      }
      for (int limb = 0; limb < 4; ++limb) {
        if (count[limb] < parameters.strayPoints) continue;
        ends[endCount++] = sum[limb] * (1.0f / static_cast<float>(count[limb]));
        ends[endCount++] = farthest[limb];
      }
    }
    bool changed = false;
    for (int limb = 0; limb < 4; ++limb) {
      const int k = limb % 2;
      const bool arm = limb < 2;
      const Vec3 root = arm ? posed.shoulder[k] : posed.hip[k];  // posed again after each limb taken
      const Vec3 end = arm ? posed.hand[k] : posed.ankle[k];
      const float reach = reaches[limb];
      for (int endIndex = 0; endIndex < endCount; ++endIndex) {
        const Vec3& e = ends[endIndex];
        const Vec3 out = e - root;
        const float d = out.length();
        if (d > parameters.proposalReach * reach || (e - end).length() < parameters.proposalNearMm) continue;
        // A limb the depth shows tries only ends the body does not reach yet; one that hides
        // unseen (behind the body, say) tries them all.
        const int seenPoints = arm ? best.seen[kUpperArmOf[k]] + best.seen[kForearmOf[k]]
                                   : best.seen[kThighOf[k]] + best.seen[kShinOf[k]];
        if (seenPoints >= parameters.seenPointsPerPart && nearSurface(posed, e, parameters.proposalUnexplainedMm)) {
          continue;
        }
        const Vec3 target = e - out * ((arm ? _shape.handReach : 0.5f * _shape.footLength) / std::max(1.0f, d));
        JointTargets targets;
        const ModelJoint joint = arm ? (k == 0 ? kModelHandL : kModelHandR) : (k == 0 ? kModelAnkleL : kModelAnkleR);
        targets.position[joint] = target;
        targets.weight[joint] = 1;
        Hypothesis h{best.pose};
        // Bent straight there first: the fit alone turns a limb only so far in a few steps.
        Vec3 middle, reached;
        reachFor(root, arm ? posed.elbow[k] : posed.knee[k], target, arm ? _shape.upperArm : _shape.thigh,
                 arm ? _shape.forearm : _shape.shin, middle, reached);
        if (arm) {
          aimLimb(posed.rotation[kChestPart], root, middle, reached, true, h.pose.shoulder[k], h.pose.elbow[k]);
        } else {
          aimLimb(posed.rotation[kPelvisPart], root, middle, reached, false, h.pose.hip[k], h.pose.knee[k]);
        }
        const int first = arm ? kShoulderDofOf[k] : kHipDofOf[k];
        solver.onlyMove(first, arm ? 4 : 5);
        solver.advance(_shape, _capsules, evidence, h.pose, predicted, parameters.proposalIterations, &targets, 0);
        solver.moveAll();
        h.cost = solver.cost(_shape, _capsules, evidence, h.pose, predicted) - solver.priorCost();
        if (h.cost < best.cost) {
          h.seen = solver.pointsPerPart();
          best = h;
          changed = true;
          posed.pose(_shape, _capsules, best.pose);
        }
      }
    }
    if (changed) fitOne(best, parameters.alternativeIterations, nullptr);
  }
  if (++_sinceFacingCheck >= parameters.facingCheckFrames) {
    _sinceFacingCheck = 0;
    // Each leg on the other's joints: seen from the side, the near and the far leg pass
    // each other at every step, and the depth tells them apart only over frames.
    Hypothesis crossed{best.pose};
    {
      PosedBody posed;
      posed.pose(_shape, _capsules, best.pose);
      crossLegs(posed, posed, best.pose, crossed.pose);
    }
    // Turned the other way round, each limb on the other one's joints.
    // Depth tells the two apart only by small things (which way the knees and elbows
    // bend, the feet point), so the evidence is gathered over frames before turning.
    const BodyPose turned = turnedRound(best.pose, up, parameters.turnUprightCosine);
    Hypothesis h{turned};
    // Both fitted side by side, as with the prediction and the pull above; the turn is
    // fitted again, after the legs, when they took the place of the best.
    bool turnFitted = false;
    if (pool.workers() > 0) {
      beside.startFrom(solver);
      beside.setWalking(heading, up);
      auto fitChecks = [&](int k) {
        if (k == 0) fitAsPlaced(crossed, parameters.alternativeIterations, _shape, _capsules);
        else fitAsPlacedOn(beside, h, parameters.iterations, _shape, _capsules);
      };
      pool.run(2, fitChecks);
      turnFitted = true;
    } else {
      fitAsPlaced(crossed, parameters.alternativeIterations, _shape, _capsules);
    }
    _legsCrossed =
        gathered(_legsCrossed, best.cost, crossed.cost, evidence.points().size(), parameters, parameters.facingEvidence);
    if (_legsCrossed > parameters.facingEvidence) {
      best = crossed;
      _legsCrossed = 0;
      h = Hypothesis{turnedRound(best.pose, up, parameters.turnUprightCosine)};
      turnFitted = false;
    } else if (turnFitted) {
      if (!beside.sameOpening(evidence, solver)) {
        beside.startFrom(solver);
        h = Hypothesis{turned};
        fitAsPlacedOn(beside, h, parameters.iterations, _shape, _capsules);
      }
      solver.carryOn(beside);
    }
    if (!turnFitted) fitAsPlaced(h, parameters.iterations, _shape, _capsules);
    {
      // The same facing with the limbs as the other way round found them: what was better
      // there may be only the limbs (a twist the fit could not undo), not the facing.
      Hypothesis back{turnedRound(h.pose, up, parameters.turnUprightCosine)};
      fitAsPlaced(back, parameters.iterations, _shape, _capsules);
      if (back.cost < best.cost) best = back;
    }
    _otherWayRound =
        gathered(_otherWayRound, best.cost, h.cost, evidence.points().size(), parameters, parameters.facingEvidence);
    // People walk forwards: a body that would be walking backwards faces the other way,
    // unless the depth plainly disagrees.
    const Vec3 forward = best.pose.rootRotation.column(2) * -1.0f;
    const bool backwards = heading && forward.dot(*heading) < -parameters.backwardsCosine &&
                           h.cost < best.cost * parameters.backwardsCostRatio;
    if (_otherWayRound > parameters.facingEvidence || backwards) {
      best = h;
      _otherWayRound = 0;
      facedAbout = true;
    }
  }
  bool paceLost = facedAbout;
  if (cues.sizeMeasured && ++_sinceSizeCheck >= parameters.sizeCheckFrames) {
    _sinceSizeCheck = 0;
    // A bigger body, then a smaller one: measured crouching, bowing or half hidden, a body
    // reads short, and every bone of the model is then short. Only when many tries favour
    // the other size does the body change.
    const float factor = _tryBigger ? 1 + parameters.sizeStep : 1 - parameters.sizeStep;
    const BodyProportions resized = _proportions.scaled(factor);
    const BodyShape shape = BodyShape::fromProportions(resized, parameters);
    BodyCapsules capsules;
    capsules.build(shape);
    Hypothesis h{best.pose};
    fitAsPlaced(h, parameters.alternativeIterations, shape, capsules);
    float& evidenceFor = _tryBigger ? _bigger : _smaller;
    evidenceFor = gathered(evidenceFor, best.cost, h.cost, evidence.points().size(), parameters, parameters.sizeEvidence);
    if (evidenceFor > parameters.sizeEvidence) {
      best = h;
      _proportions = resized;
      _shape = shape;
      _capsules = capsules;
      _resize *= factor;
      _bigger = _smaller = 0;
      paceLost = true;
    }
    _tryBigger = !_tryBigger;
  }
  // Turned round or resized, the body's pace so far no longer applies to it.
  _before = paceLost ? best.pose : _pose;
  _pose = best.pose;
  _seen = best.seen;
}

void BodyTracker::coast() {
  if (!_hasPose) return;
  const Vec3 step = _pose.root - _before.root;
  _before = _pose;
  _pose.root += step;
  _seen.fill(0);
}

void BodyTracker::writeSkeleton(Skeleton& out, const TrackerParameters& parameters) const {
  PosedBody posed;
  posed.pose(_shape, _capsules, _pose);
  posed.writeJoints(_shape, out);
  auto seen = [&](BodyPart part) { return _seen[part] >= parameters.seenPointsPerPart ? 1.0f : 0.5f; };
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

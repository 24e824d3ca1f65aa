#pragma once
// Fits a body's pose to one user's depth by damped Gauss-Newton steps on the pose's
// freedoms. The objective:
// - data: every depth point lies on the surface of the body part nearest to it
//   (articulated ICP), with a robust loss so that stray points do not drag a limb;
// - free space: no part of the body's front stands where the camera sees past it;
// - prior: the pose stays near a given one (the last frame's, or its prediction), which is
//   what holds the limbs the camera does not see;
// - joint limits, forearms kept out of the trunk, legs out of each other and the whole
//   body above the floor.
#include <array>
#include <cstdint>
#include <vector>

#include "usertracker/core/BodyModel.h"
#include "usertracker/core/TrackerParameters.h"
#include "usertracker/core/UserEvidence.h"

namespace usertracker {

// Joints of the model a pose may be pulled towards (to start from a detected skeleton).
enum ModelJoint {
  kModelHead, kModelNeck, kModelShoulderL, kModelShoulderR, kModelElbowL, kModelElbowR, kModelHandL,
  kModelHandR, kModelHipL, kModelHipR, kModelKneeL, kModelKneeR, kModelAnkleL, kModelAnkleR, kModelPelvis,
  kModelJointCount
};

struct JointTargets {
  std::array<Vec3, kModelJointCount> position{};
  std::array<float, kModelJointCount> weight{};  // 0: no target
};

class PoseSolver {
 public:
  // Holds room for the most points a user's evidence samples, so fitting allocates nothing.
  explicit PoseSolver(const TrackerParameters& parameters) : _parameters(parameters) {
    const size_t points = static_cast<size_t>(parameters.targetPoints) * 2 + 16;
    _nearestOf.reserve(points);
    _openingStart.reserve(points);
    _openingFound.reserve(points);
    _dataResiduals.reserve(points);
    _freeSpaceResiduals.reserve(static_cast<size_t>(BodyCapsules::kMax) * kFreeSpaceSamplesPerCapsule);
  }

  // Runs `iterations` steps from `pose` and returns the objective at the end. With
  // `targets`, the listed joints are pulled towards them too (and the depth points then
  // weigh as much as `dataWeight` says).
  float fit(const BodyShape& shape, const BodyCapsules& capsules, const UserEvidence& evidence, BodyPose& pose,
            const BodyPose& prior, int iterations, const JointTargets* targets = nullptr, float dataWeight = 1);
  // The same steps; returns the cost of the pose reached (which the last evaluation may not
  // have been of: see fit()).
  float advance(const BodyShape& shape, const BodyCapsules& capsules, const UserEvidence& evidence, BodyPose& pose,
               const BodyPose& prior, int iterations, const JointTargets* targets = nullptr, float dataWeight = 1);
  // The way the user walks (level, unit length) and up, or null: people walk facing forwards.
  void setWalking(const Vec3* heading, const Vec3& up) {
    _walking = heading != nullptr;
    if (heading) _heading = *heading;
    _up = up;
    _walkingOwn = true;
  }
  // Only these freedoms move in fit() until cleared (to place one limb, say).
  void onlyMove(int first, int count) {
    _moveFirst = first;
    _moveCount = count;
  }
  void moveAll() { _moveCount = 0; }
  // The objective of a pose, without moving it.
  float cost(const BodyShape& shape, const BodyCapsules& capsules, const UserEvidence& evidence,
             const BodyPose& pose, const BodyPose& prior);

  // After fit() or cost(): the depth points each part took, and the posed body.
  const std::array<int, kBodyPartCount>& pointsPerPart() const { return _pointsPerPart; }
  const PosedBody& posed() const { return _posed; }
  // The prior's share of the last objective.
  float priorCost() const { return _priorCost; }

  // Each depth point remembers the part it was nearest to at the last evaluation: the
  // search starts there, and of two parts exactly as near keeps that one. So a fit's result
  // depends on the fits this solver ran before it (and on the walking last set, for a fit
  // run before setWalking()). Fits run side by side, each on its own solver, start from a
  // copy of what one solver running them all in turn would remember, and are checked
  // against it afterwards.
  // Takes what `other` remembers and records this solver's next evaluation of depth points.
  void startFrom(const PoseSolver& other);
  // Whether that evaluation would have found the same parts starting from what `other`
  // remembers instead, and the fits before setWalking() had the same walking (then
  // everything fitted since is the same too).
  bool sameOpening(const UserEvidence& evidence, const PoseSolver& other);
  // Remembers what `later`, started from this solver's memory, has found since.
  void carryOn(const PoseSolver& later);

 private:
  static constexpr int N = kPoseDofCount;
  // The posed capsules' axes by coordinate, for the nearest-part search over every point.
  struct CapsuleAxes {
    alignas(32) float ax[BodyCapsules::kMax], ay[BodyCapsules::kMax], az[BodyCapsules::kMax];
    alignas(32) float dx[BodyCapsules::kMax], dy[BodyCapsules::kMax], dz[BodyCapsules::kMax];
    alignas(32) float inverseLength2[BodyCapsules::kMax], radius[BodyCapsules::kMax];
    alignas(32) float distance2[BodyCapsules::kMax];  // from the last point measured
    int count = 0;
    void set(const PosedBody& posed);
    // Squared distance from `q` to every capsule's axis, into distance2.
    void measure(const Vec3& q);
    // Which capsules may still be nearer than `bestDistance` (surface to point): bit c for
    // capsule c.
    std::uint32_t ruleOut(float bestDistance) const;
    // The point of capsule `c`'s axis nearest to `q`.
    Vec3 centre(int c, const Vec3& q) const;
  };
  // What an evaluation builds besides the objective.
  enum class Build {
    kCost,              // nothing
    kKeptResiduals,     // keeps the depth points' and free-space residuals: see solveKept()
    kNormalEquations,
  };
  // Returns the objective at `pose`, building what `build` says.
  float evaluate(const BodyShape& shape, const BodyCapsules& capsules, const UserEvidence& evidence,
                 const BodyPose& pose, const BodyPose& prior, const JointTargets* targets, float dataWeight,
                 Build build);
  // The normal equations at the pose evaluated last (with kKeptResiduals; the same
  // arguments): the same as kNormalEquations would have built, without a second search
  // of every depth point's part.
  void solveKept(const UserEvidence& evidence, const BodyPose& pose, const BodyPose& prior,
                 const JointTargets* targets, float dataWeight);
  // The prior, limits, contacts and targets, in that order; returns the prior's share of `cost`.
  float addPoseTerms(const UserEvidence& evidence, const BodyPose& pose, const BodyPose& prior,
                     const JointTargets* targets, bool solve, float& cost);
  // d(g . p)/d(freedom) for a point of `part`, into `row`; returns the freedoms touched.
  const std::array<int, N>& jacobian(BodyPart part, const Vec3& p, const Vec3& g, float* row, int& count) const;
  void addResidual(float r, float w, const float* row);
  // A residual that turning the pelvis about `axis` (unit length) takes away.
  void addRootTurn(float r, float w, const Vec3& axis);
  // A residual whose row is non-zero only on the freedoms that move `part`.
  void addSparse(float r, float w, const float* row, BodyPart part);
  // The objective's depth and free-space terms; each residual that pulls is kept when `keep`
  // is set. addKeptResiduals() then starts the normal equations with them, in that order.
  void addData(const UserEvidence& evidence, float dataWeight, bool keep, float& cost);
  void addFreeSpace(const UserEvidence& evidence, bool keep, float& cost);
  void addKeptResiduals(const UserEvidence& evidence, float dataWeight);
  void addPrior(const BodyPose& pose, const BodyPose& prior, bool solve, float& cost);
  void addWalking(const BodyPose& pose, bool solve, float& cost);
  void addUpright(const BodyPose& pose, bool solve, float& cost);
  void addLimits(const BodyPose& pose, bool solve, float& cost);
  void addIntersections(bool solve, float& cost);
  void addFloor(const Plane& floor, bool solve, float& cost);
  void addTargets(const JointTargets& targets, bool solve, float& cost);
  bool step(float* delta, double dampingScale);

  // The part nearest to `q` (the axes measured to it), the search started from `start`;
  // its surface distance into `distance`.
  static int nearestPart(CapsuleAxes& axes, const Vec3& q, int start, float& distance);

  const TrackerParameters& _parameters;
  PosedBody _posed;
  std::array<int, kBodyPartCount> _pointsPerPart{};
  std::array<std::array<int, N>, kBodyPartCount> _chain{};
  std::array<int, kBodyPartCount> _chainLength{};
  // The same freedoms as runs of consecutive ones (a link's freedoms are): [first, end).
  struct DofRun {
    int first = 0, end = 0;
  };
  std::array<std::array<DofRun, N>, kBodyPartCount> _runs{};
  std::array<int, kBodyPartCount> _runCount{};
  int _moveFirst = 0, _moveCount = 0;  // 0: all freedoms move
  bool _walking = false;
  Vec3 _heading, _up{0, 1, 0};
  // Since startFrom(): whether setWalking() was called, and whether a fit ran on the
  // walking taken over before that.
  bool _walkingOwn = false, _walkingBorrowed = false;
  bool _startWalking = false;
  Vec3 _startHeading, _startUp;
  bool _chainsReady = false;
  float _priorCost = 0;
  CapsuleAxes _axes;
  std::vector<std::uint8_t> _nearestOf;  // per depth point: the capsule nearest last time
  size_t _pointsSinceStart = 0;          // entries of _nearestOf written since startFrom()
  // The first evaluation of depth points since startFrom(): the capsules' axes, and for
  // each point the part the search started from and the one it found.
  bool _recordOpening = false;
  CapsuleAxes _openingAxes;
  std::vector<std::uint8_t> _openingStart, _openingFound;
  // The residuals of the last evaluation that keeps them: a depth point on its nearest
  // capsule, a free-space sample of a part.
  struct DataResidual {
    int point;
    int capsule;
    float distance, weight;
  };
  struct FreeSpaceResidual {
    Vec3 p, direction;
    float residual, weight;
    BodyPart part;
  };
  static constexpr int kFreeSpaceSamplesPerCapsule = 15;  // five places along it, three round it
  std::vector<DataResidual> _dataResiduals;
  std::vector<FreeSpaceResidual> _freeSpaceResiduals;
  double _a[N * N];
  double _b[N];
  bool _lastEvaluatedKept = true;
};

}  // namespace usertracker

#pragma once
// Follows one user's body from frame to frame by fitting the body model to the user's
// depth, in named stages:
//   initialise hypotheses - the last pose moved on at its pace (the prediction), a pose
//                           pulled onto the skeleton the detector found in this frame,
//                           and the prediction seen from the other side (left and right
//                           exchanged, which depth alone can confuse);
//   fit                   - a few solver steps on each;
//   choose                - the one the depth explains best;
//   derive joints         - the 24 joints, seen (1) or estimated (0.5).
// A frame missed in between is only a bigger step for the hypotheses to bridge.
#include "usertracker/core/BodyModel.h"
#include "usertracker/core/PoseSolver.h"
#include "usertracker/core/Skeleton.h"
#include "usertracker/core/TrackerParameters.h"
#include "usertracker/core/UserEvidence.h"

namespace usertracker {

class BodyTracker {
 public:
  void reset() { _hasPose = false; }
  bool hasPose() const { return _hasPose; }
  // The body's measurements (calibrated, or as seen so far); keeps the pose.
  void setShape(const BodyProportions& body);
  const BodyShape& shape() const { return _shape; }
  const BodyPose& pose() const { return _pose; }

  // One frame of the user. `detected`: the detector's skeleton of this frame (joints with
  // confidence 1 were seen), or null when it found none; `up`: out of the floor.
  void track(PoseSolver& solver, const TrackerParameters& parameters, const UserEvidence& evidence,
             const Skeleton* detected, const Vec3& up);
  // The joints of the pose, with confidences, and their orientations.
  void writeSkeleton(Skeleton& out) const;

 private:
  void start(PoseSolver& solver, const TrackerParameters& parameters, const UserEvidence& evidence,
             const Skeleton* detected, const Vec3& up);
  static JointTargets targetsFrom(const Skeleton& detected);

  BodyProportions _proportions;
  BodyShape _shape;
  BodyCapsules _capsules;
  bool _hasShape = false;
  bool _hasPose = false;
  BodyPose _pose, _before;
  PosedBody _posed;
  std::array<int, kBodyPartCount> _seen{};
};

}  // namespace usertracker

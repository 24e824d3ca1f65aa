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
#include <vector>

#include "usertracker/core/BodyModel.h"
#include "usertracker/core/PoseSolver.h"
#include "usertracker/core/Skeleton.h"
#include "usertracker/core/TrackerParameters.h"
#include "usertracker/core/UserEvidence.h"
#include "usertracker/core/WorkerPool.h"

namespace usertracker {

class BodyTracker {
 public:
  void reset() {
    _hasPose = false;
    _otherWayRound = 0;
    _legsCrossed = 0;
    _bigger = _smaller = 0;
    _resize = 1;
  }
  bool hasPose() const { return _hasPose; }
  // The body's measurements (calibrated, or as seen so far); keeps the pose.
  void setShape(const BodyProportions& body, const TrackerParameters& parameters);
  const BodyShape& shape() const { return _shape; }
  const BodyPose& pose() const { return _pose; }

  // What else is known of the user in this frame, besides the depth.
  struct Cues {
    const Skeleton* detected = nullptr;  // the detector's skeleton (joints seen: confidence 1), or null
    const std::vector<Vec3>* extremes = nullptr;  // the far ends of the body it found, or null
    Vec3 up{0, 1, 0};                    // out of the floor
    const Vec3* heading = nullptr;       // the way the user walks, or null when not walking
    bool sizeMeasured = false;           // the shape is the user's calibrated one: its size is checked
  };
  // One frame of the user. With workers in `pool`, the hypotheses that start alike are
  // fitted side by side, the second on `beside`; the results are the same either way.
  void track(PoseSolver& solver, PoseSolver& beside, WorkerPool& pool, const TrackerParameters& parameters,
             const UserEvidence& evidence, const Cues& cues);
  // A frame in which the body is there but too little of it shows to fit: it carries on
  // at its pace, every part unseen.
  void coast();
  // How many times its size the body was found to be since last asked (1: the same); the
  // shape has changed already, and the measurements it is given next are taken as scaled.
  float takeResize() {
    const float resize = _resize;
    _resize = 1;
    return resize;
  }
  // The joints of the pose, with confidences, and their orientations.
  void writeSkeleton(Skeleton& out, const TrackerParameters& parameters) const;

 private:
  void start(PoseSolver& solver, const TrackerParameters& parameters, const UserEvidence& evidence,
             const Skeleton* detected, const Vec3& up);
  static JointTargets targetsFrom(const Skeleton& detected);
  // The same body seen from the other side: turned half round about its own up (about
  // `up` when it leans farther from it than `uprightCosine` says), each limb through the
  // joints of the other.
  BodyPose turnedRound(const BodyPose& pose, const Vec3& up, float uprightCosine) const;

  BodyProportions _proportions;
  BodyShape _shape;
  BodyCapsules _capsules;
  bool _hasShape = false;
  bool _hasPose = false;
  BodyPose _pose, _before;
  PosedBody _posed;
  std::array<int, kBodyPartCount> _seen{};
  float _otherWayRound = 0;  // gathered evidence (per depth point) that the body faces the other way
  float _legsCrossed = 0;    // and that each leg is where the other one is taken to be
  int _sinceFacingCheck = 0;
  float _bigger = 0, _smaller = 0;  // gathered evidence that a bigger or a smaller body fits better
  bool _tryBigger = true;
  int _sinceSizeCheck = 0;
  float _resize = 1;
};

}  // namespace usertracker

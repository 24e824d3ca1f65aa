/*
 * Decides whether a detected skeleton holds the calibration pose: both hands seen with full
 * confidence, and each hand above its shoulder and out to its side by set fractions of the
 * shoulder width.
 */
#include "usertracker/core/PoseDetector.h"

namespace usertracker {

bool inCalibrationPose(const Skeleton& s, const Vec3& up, const TrackerParameters& parameters) {
  if (s[kLeftHand].positionConfidence < 1 || s[kRightHand].positionConfidence < 1) return false;
  const Vec3 left = (s[kLeftShoulder].position - s[kRightShoulder].position).normalized(Vec3(1, 0, 0));
  const float shoulderWidth = (s[kLeftShoulder].position - s[kRightShoulder].position).length();
  const int hands[2] = {kLeftHand, kRightHand}, shoulders[2] = {kLeftShoulder, kRightShoulder};
  for (int k = 0; k < 2; ++k) {
    const Vec3 rel = s[hands[k]].position - s[shoulders[k]].position;
    // The left axis runs from the right shoulder to the left one, so the right hand's offset is
    // negated to make outward positive.
    const float sideways = rel.dot(left) * (k == 0 ? 1.0f : -1.0f);
    // Hands above the shoulders and out beyond them, but not stretched straight up.
    if (rel.dot(up) < parameters.users.poseHandsAbove * shoulderWidth ||
        sideways < parameters.users.poseHandsOut * shoulderWidth) {
      return false;
    }
  }
  return true;
}

}  // namespace usertracker

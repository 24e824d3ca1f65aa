/*
 * Membership rests on the Joint numbering: upper is head through right fingertip, lower is torso,
 * waist and left hip onwards. kProfileNone, unknown profiles and joints outside 1..24 give false.
 */
#include "usertracker/core/Skeleton.h"

namespace usertracker {

bool jointInProfile(int joint, int profile) {
  if (joint < 1 || joint > kJointCount) return false;
  switch (profile) {
    case kProfileAll:
      return true;
    case kProfileUpper:
      return joint <= kRightFingertip;
    case kProfileLower:
      return joint == kTorso || joint == kWaist || joint >= kLeftHip;
    case kProfileHeadHands:
      return joint == kHead || joint == kLeftHand || joint == kRightHand;
    default:
      return false;
  }
}

}  // namespace usertracker

#pragma once
// The 24 joints the tracker reports, numbered as OpenNI numbers them (1 = head ... 24 = right foot).
#include <array>

#include "usertracker/core/Geometry.h"

namespace usertracker {

enum Joint {
  kHead = 1, kNeck, kTorso, kWaist,
  kLeftCollar, kLeftShoulder, kLeftElbow, kLeftWrist, kLeftHand, kLeftFingertip,
  kRightCollar, kRightShoulder, kRightElbow, kRightWrist, kRightHand, kRightFingertip,
  kLeftHip, kLeftKnee, kLeftAnkle, kLeftFoot,
  kRightHip, kRightKnee, kRightAnkle, kRightFoot
};
constexpr int kJointCount = 24;

struct JointState {
  Vec3 position;
  float positionConfidence = 0;
  Mat3 orientation;
  float orientationConfidence = 0;
};

struct Skeleton {
  std::array<JointState, kJointCount + 1> joints{};  // index by Joint; entry 0 unused
  JointState& operator[](int joint) { return joints[joint]; }
  const JointState& operator[](int joint) const { return joints[joint]; }
};

// Skeleton profiles, numbered as OpenNI numbers them.
enum Profile { kProfileNone = 1, kProfileAll = 2, kProfileUpper = 3, kProfileLower = 4, kProfileHeadHands = 5 };

// Whether a joint belongs to a profile.
bool jointInProfile(int joint, int profile);

}  // namespace usertracker

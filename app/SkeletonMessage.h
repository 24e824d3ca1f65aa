#pragma once
// The "/ram/skeleton" OSC message: one tracked user's 24 OpenNI joints turned into 23
// named joints, each a position in centimetres and a rotation as angle and axis.
#include <vector>

#include "kit/Quaternion.h"
#include "kit/Vector.h"
#include "kit/osc/OscBundle.h"
#include "kit/osc/OscMessage.h"
#include "kit/osc/OscSender.h"

namespace trel {

// The axis sent for a rotation with no usable axis (parallel or zero-length bones):
// its angle is sent as 0.
const cinder::Vec3f kZeroRotationAxis(1.0f, 0.0f, 0.0f);

// Angle (radians) and unit axis of a unit quaternion with w >= 0. An identity
// rotation (w >= 1 after rounding) or any non-finite result gives angle 0 and
// kZeroRotationAxis, so the stream never carries NaN or infinity.
void angleAxis(const cinder::Quatf& rotation, float* angle, cinder::Vec3f* axis);

// The 15 bone rotations of the message, from a mirrored copy of the 24 joints.
std::vector<cinder::Quatf> boneRotations(const std::vector<cinder::Vec3f>& mirrored);

// Builds the message for user `id` from its 24 joints (entry k is OpenNI joint k + 1,
// real-world millimetres). `positions` is taken by value: x is mirrored in the copy.
// `center` is subtracted from every position; `seconds` is the time argument.
cinder::osc::Message skeletonMessage(int id, std::vector<cinder::Vec3f> positions,
                                     const cinder::Vec3f& center, float seconds);

// Sends the message as one bundle on `sender`.
void sendSkeleton(int id, const std::vector<cinder::Vec3f>& positions, const cinder::Vec3f& center,
                  double seconds, cinder::osc::Sender& sender);

}  // namespace trel

/*
 * Turns one tracked user's 24 OpenNI joint positions into the "/ram/skeleton" OSC message.
 * skeletonMessage mirrors x in its own copy, finds the lowest y and computes the 15 bone
 * rotations. For each of the 23 joints it then writes the name, a centred position scaled by 0.1,
 * and a rotation as angle and axis. The JointTables arrays choose each joint's source position and
 * rotation, and sendSkeleton wraps the message in a single bundle.
 */
#include "app/SkeletonMessage.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include <boost/lexical_cast.hpp>

#include "app/JointTables.h"

namespace trel {

using cinder::Quatf;
using cinder::Vec3f;

namespace {

// Joint id j lives in entry j - 1.
inline const Vec3f& joint(const std::vector<Vec3f>& p, int id) { return p[id - 1]; }

}  // namespace

void angleAxis(const Quatf& r, float* angle, Vec3f* axis) {
  // At w = 1, sqrt(1 - w²) is zero and k would be infinite, so the identity goes straight to the
  // fallback. For example, w = 0.5 gives angle 2·acos(0.5) ≈ 2.094 rad and k = 1/sqrt(0.75) ≈
  // 1.155.
  if (r.w < 1.0f) {
    float a = 2.0f * std::acos(r.w);
    float k = 1.0f / std::sqrt(1.0f - r.w * r.w);
    Vec3f v(r.x * k, r.y * k, r.z * k);
    // A w below -1 makes acos NaN, and w = -1 makes k infinite; both cases end in the fallback
    // below.
    if (std::isfinite(a) && std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) {
      *angle = a;
      *axis = v;
      return;
    }
  }
  *angle = 0.0f;
  *axis = kZeroRotationAxis;
}

// Each dN is a bone vector between two joint ids. set(from, to) stores the rotation that turns the
// first vector into the second.
std::vector<Quatf> boneRotations(const std::vector<Vec3f>& p) {
  const Vec3f d1 = joint(p, 2) - joint(p, 3);
  const Vec3f d2 = joint(p, 17) - joint(p, 3);
  const Vec3f d3 = joint(p, 21) - joint(p, 3);
  const Vec3f d4 = joint(p, 3) - joint(p, 2);
  const Vec3f d5 = joint(p, 12) - joint(p, 2);
  const Vec3f d6 = joint(p, 2) - joint(p, 1);
  const Vec3f d7 = joint(p, 7) - joint(p, 6);
  const Vec3f d8 = joint(p, 9) - joint(p, 7);
  const Vec3f d9 = joint(p, 13) - joint(p, 12);
  const Vec3f d10 = joint(p, 15) - joint(p, 13);
  const Vec3f d11 = joint(p, 18) - joint(p, 17);
  const Vec3f d12 = joint(p, 20) - joint(p, 18);
  const Vec3f d13 = joint(p, 22) - joint(p, 21);
  const Vec3f d14 = joint(p, 24) - joint(p, 22);

  std::vector<Quatf> r(15);
  r[0].set(d1, d3);
  r[1].set(d4, d5);
  r[2].set(d6, d5);
  r[3].set(d7, d5);
  r[4].set(d8, d7);
  // Entries 5, 8, 11 and 14 copy the entry before them, so two message joints share one bone's
  // rotation.
  r[5] = r[4];
  r[6].set(d9, d5);
  r[7].set(d10, d9);
  r[8] = r[7];
  r[9].set(d11, d2);
  r[10].set(d12, d11);
  r[11] = r[10];
  r[12].set(d13, d3);
  r[13].set(d14, d13);
  r[14] = r[13];
  return r;
}

cinder::osc::Message skeletonMessage(int id, std::vector<Vec3f> positions, const Vec3f& center,
                                     float seconds) {
  // The check comes before any joint(p, 24) read, which would otherwise index past the end.
  if (positions.size() < 24) throw std::invalid_argument("skeleton needs 24 joints");
  // Mirror x (the camera sees the user as in a mirror) and find the lowest joint.
  float floor = positions[0].y;
  for (Vec3f& p : positions) {
    p.x = -p.x;
    if (p.y < floor) floor = p.y;
  }

  // Rotations are taken from the mirrored positions, so they match the sent coordinates.
  const std::vector<Quatf> rotations = boneRotations(positions);

  cinder::osc::Message message;
  message.setAddress("/ram/skeleton");
  // 2 leading arguments, 8 per joint (name, 3 position, angle, 3 axis) and 1 trailing time give
  // 187 arguments.
  message.reserveArgs(2 + 8 * kRamJointCount + 1);
  message.addStringArg("Actor " + boost::lexical_cast<std::string>(id));
  message.addIntArg(kRamJointCount);

  const float toCentimetres = 0.1f;
  for (int i = 0; i < kRamJointCount; ++i) {
    Vec3f p;
    if (i == 0) {
      const Vec3f& left = joint(positions, 17);
      const Vec3f& right = joint(positions, 21);
      p = Vec3f((left.x + right.x) * 0.5f, (left.y + right.y) * 0.5f, (left.z + right.z) * 0.5f);
    } else {
      p = joint(positions, jointMappingNew[i]);
    }
    float angle;
    Vec3f axis;
    angleAxis(rotations[jointMapping[i]], &angle, &axis);

    message.addStringArg(ramJointName[i]);
    // Millimetres become centimetres: x = -250 with center.x = 0 is sent as -25.0.
    message.addFloatArg((p.x - center.x) * toCentimetres);
    message.addFloatArg(((p.y - center.y) - floor) * toCentimetres);
    message.addFloatArg((p.z - center.z) * toCentimetres);
    message.addFloatArg(angle);
    message.addFloatArg(axis.x);
    message.addFloatArg(axis.y);
    message.addFloatArg(axis.z);
  }
  message.addFloatArg(seconds);
  return message;
}

void sendSkeleton(int id, const std::vector<Vec3f>& positions, const Vec3f& center, double seconds,
                  cinder::osc::Sender& sender) {
  cinder::osc::Bundle bundle;
  // The time is narrowed from double to float here.
  bundle.addMessage(skeletonMessage(id, positions, center, static_cast<float>(seconds)));
  sender.sendBundle(bundle);
}

}  // namespace trel

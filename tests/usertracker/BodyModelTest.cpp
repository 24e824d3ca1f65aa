// The body model's derivatives: the solver steers every freedom of the pose by them, so a
// wrong axis or sign would send a limb the wrong way however good the fit.
#include <gtest/gtest.h>

#include <random>

#include "usertracker/core/BodyModel.h"

using namespace usertracker;

namespace {

Mat3 randomTurn(std::mt19937& random, float most) {
  std::uniform_real_distribution<float> angle(-most, most);
  return Mat3::rotation(Vec3(angle(random), angle(random), angle(random)));
}

BodyPose randomPose(std::mt19937& random) {
  std::uniform_real_distribution<float> bend(0.1f, 2.0f), ankle(-0.6f, 0.4f), offset(-400, 400);
  BodyPose p;
  p.root = Vec3(offset(random), offset(random), 2500 + offset(random));
  p.rootRotation = randomTurn(random, 3.1f);
  p.spine = randomTurn(random, 0.5f);
  p.neck = randomTurn(random, 0.6f);
  for (int k = 0; k < 2; ++k) {
    p.shoulder[k] = randomTurn(random, 1.5f);
    p.hip[k] = randomTurn(random, 0.8f);
    p.elbow[k] = bend(random);
    p.knee[k] = bend(random);
    p.ankle[k] = ankle(random);
  }
  return p;
}

PosedBody posed(const BodyShape& shape, const BodyCapsules& capsules, BodyPose pose, int dof = -1, float step = 0) {
  if (dof >= 0) {
    float delta[kPoseDofCount] = {};
    delta[dof] = step;
    pose.apply(delta);
  }
  PosedBody body;
  body.pose(shape, capsules, pose);
  return body;
}

}  // namespace

// Each capsule end moves with each freedom as central differences of the posed body say,
// along each axis; freedoms that do not carry its part leave it still.
TEST(BodyModel, JacobianMatchesFiniteDifferencesOfThePosedBody) {
  std::mt19937 random(14);
  std::uniform_real_distribution<float> height(1500, 1950);
  const Vec3 axes[3] = {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)};
  for (int trial = 0; trial < 5; ++trial) {
    SCOPED_TRACE("pose " + std::to_string(trial));
    const BodyShape shape = BodyShape::fromProportions(BodyProportions::forHeight(height(random)), TrackerParameters());
    BodyCapsules capsules;
    capsules.build(shape);
    const BodyPose pose = randomPose(random);
    const PosedBody body = posed(shape, capsules, pose);
    ASSERT_GT(body.capsuleCount, 0);
    std::array<bool, kBodyPartCount> seen{};
    for (int dof = 0; dof < kPoseDofCount; ++dof) {
      // Millimetres for the pelvis's position, radians for every turn.
      const float step = dof < kRootRotation ? 1.0f : 1e-3f;
      const PosedBody plus = posed(shape, capsules, pose, dof, step);
      const PosedBody minus = posed(shape, capsules, pose, dof, -step);
      for (int c = 0; c < body.capsuleCount; ++c) {
        const Capsule& capsule = body.capsules[c];
        seen[capsule.part] = true;
        for (int end = 0; end < 2; ++end) {
          const Vec3& p = end == 0 ? capsule.a : capsule.b;
          const Vec3 moved = (end == 0 ? plus.capsules[c].a - minus.capsules[c].a : plus.capsules[c].b - minus.capsules[c].b) *
                             (0.5f / step);
          for (const Vec3& g : axes) {
            float row[kPoseDofCount] = {};
            body.addJacobian(capsule.part, p, g, row);
            const float expected = g.dot(moved);
            EXPECT_NEAR(expected, row[dof], 0.5f + 2e-3f * std::abs(expected))
                << "freedom " << dof << ", capsule " << c << " (part " << capsule.part << "), end " << end;
          }
        }
      }
    }
    for (int part = 0; part < kBodyPartCount; ++part) EXPECT_TRUE(seen[part]) << "part " << part << " has no capsule";
  }
}

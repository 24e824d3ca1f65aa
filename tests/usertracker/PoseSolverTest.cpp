// The body fit's objective beyond the depth: what it charges a pose for itself. A body at
// rest must cost nothing, or the fit pushes a limb that no depth holds (an arm hidden behind
// the body) away from where it hangs.
#include <gtest/gtest.h>

#include "usertracker/core/BodyModel.h"
#include "usertracker/core/PoseSolver.h"
#include "usertracker/core/UserEvidence.h"

using namespace usertracker;

namespace {

// Standing upright 2.5 m in front of the camera, facing it; every joint as the model's zero.
BodyPose standingAtRest() {
  BodyPose pose;
  pose.root = Vec3(0, 0, 2500);
  pose.rootRotation = Mat3::rotation(Vec3(0, 3.14159265f, 0));
  return pose;
}

}  // namespace

TEST(PoseSolver, ABodyAtRestCostsNothingOfItsOwn) {
  const TrackerParameters parameters;
  const UserEvidence nothingSeen;
  for (float height : {1500.0f, 1750.0f, 1950.0f}) {
    SCOPED_TRACE("height " + std::to_string(height));
    const BodyShape shape = BodyShape::fromProportions(BodyProportions::forHeight(height), parameters);
    BodyCapsules capsules;
    capsules.build(shape);
    PoseSolver solver(parameters);
    const BodyPose pose = standingAtRest();
    // Joint limits, the arms against the trunk, the legs against each other: all at rest.
    EXPECT_FLOAT_EQ(0.0f, solver.cost(shape, capsules, nothingSeen, pose, pose) - solver.priorCost());
  }
}

TEST(PoseSolver, AnArmThroughTheTrunkIsPushedOut) {
  TrackerParameters parameters, noIntersections;
  noIntersections.intersectionWeight = 0;
  const UserEvidence nothingSeen;
  const BodyShape shape = BodyShape::fromProportions(BodyProportions::forHeight(1750), parameters);
  BodyCapsules capsules;
  capsules.build(shape);
  BodyPose pose = standingAtRest();
  // The left upper arm swung across, through the chest to the other side.
  pose.shoulder[0] = Mat3::rotation(Vec3(0, 0, -1.4f));
  auto ownCost = [&](const TrackerParameters& p) {
    PoseSolver solver(p);
    return solver.cost(shape, capsules, nothingSeen, pose, pose) - solver.priorCost();
  };
  EXPECT_GT(ownCost(parameters), ownCost(noIntersections) + 1000);
}

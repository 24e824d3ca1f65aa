// Scenes posed in code: people stand where they are put, on the floor, in the pose asked,
// and each size of picture shows them where their joints project.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "tests/fixtures/scene/SceneRenderer.h"
#include "tests/fixtures/scene/StillScene.h"

namespace {

using namespace trellan::scene;

// Two people are posed: the first in the default stance, with hands below the torso, and the
// second in Stance::Psi, with both hands above the head; the x and z given to person() come back
// as the torso joint's x and z.
TEST(StillScene, PeopleStandWhereTheyArePutAndEverySizeShowsThem) {
  const StillScene scene = StillScene().person(-400, 2500).person(600, 3000, Stance::Psi);
  const auto people = scene.people();
  ASSERT_EQ(2u, people.size());
  const Skeleton& down = people.at(1);
  const Skeleton& psi = people.at(2);
  EXPECT_FLOAT_EQ(-400, joint(down, TORSO).x);
  EXPECT_FLOAT_EQ(2500, joint(down, TORSO).z);
  EXPECT_FLOAT_EQ(3000, joint(psi, TORSO).z);
  EXPECT_LT(joint(down, LEFT_HAND).y, joint(down, TORSO).y);
  EXPECT_GT(joint(psi, LEFT_HAND).y, joint(psi, HEAD).y);
  EXPECT_GT(joint(psi, RIGHT_HAND).y, joint(psi, HEAD).y);
  for (const Skeleton* s : {&down, &psi}) {
    // The y axis grows upward, as the hand checks above show, so both feet joints sit about 31
    // units above the floor level, give or take 1, whatever the stance.
    EXPECT_NEAR(StillScene::kFloorY + 31, joint(*s, LEFT_FOOT).y, 1);
    EXPECT_NEAR(StillScene::kFloorY + 31, joint(*s, RIGHT_FOOT).y, 1);
  }

  for (int width : {640, 320, 160}) {
    SCOPED_TRACE(width);
    // step converts full-size projective coordinates into pixels of the smaller picture, and the
    // torso's projected point is divided by it before it is looked up.
    const int height = width * 3 / 4, step = Camera::kWidth / width;
    const std::vector<uint16_t> depth = scene.depth(width, height);
    ASSERT_EQ(static_cast<size_t>(width * height), depth.size());
    for (const Skeleton* s : {&down, &psi}) {
      const Vec3 torso = Camera::toProjective(joint(*s, TORSO));
      const int u = static_cast<int>(std::lround(torso.x / step)), v = static_cast<int>(std::lround(torso.y / step));
      const float seen = depth[v * width + u];
      EXPECT_LT(seen, torso.z);
      // The depth seen at the torso's pixel must be nearer than the torso joint itself but within
      // 250 of it.
      EXPECT_GT(seen, torso.z - 250) << "the trunk's front, not the room behind";
    }
    EXPECT_EQ(kWallDepth, depth[0]) << "the wall at the top left";
  }
  // A size of 300 by 200 is refused with invalid_argument.
  EXPECT_THROW(scene.depth(300, 200), std::invalid_argument);

  std::vector<uint16_t> room(Camera::kWidth * Camera::kHeight);
  SceneRenderer().render(0, room.data(), nullptr, nullptr);
  // A scene with nobody in it, at its default size, matches frame 0 of a SceneRenderer built with
  // no motion, with the colour and IR outputs left null.
  EXPECT_EQ(room, StillScene().depth());
}

}  // namespace

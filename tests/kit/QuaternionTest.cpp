// Shortest-arc rotations: exact float results, since receivers compare streamed values.
#include <gtest/gtest.h>

#include "kit/Quaternion.h"

using cinder::Quatf;
using cinder::Vec3f;

namespace {

struct ArcCase {
  const char* name;
  Vec3f from, to;
  Quatf expected;
};

class ShortestArc : public ::testing::TestWithParam<ArcCase> {};

TEST_P(ShortestArc, GivesExactQuaternion) {
  const ArcCase& c = GetParam();
  Quatf q;
  q.set(c.from, c.to);
  EXPECT_EQ(q.x, c.expected.x);
  EXPECT_EQ(q.y, c.expected.y);
  EXPECT_EQ(q.z, c.expected.z);
  EXPECT_EQ(q.w, c.expected.w);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShortestArc,
    ::testing::Values(
        // A quarter turn about -z.
        ArcCase{"quarterTurn", Vec3f(0, 1, 0), Vec3f(1, 0, 0), Quatf(0, 0, -0.70710677f, 0.70710677f)},
        // Lengths do not matter, only directions.
        ArcCase{"unnormalisedInputs", Vec3f(0, 250, 0), Vec3f(3, 0, 0), Quatf(0, 0, -0.70710677f, 0.70710677f)},
        // Opposite directions, |from.z| not above |from.x|: axis (from.y, -from.x, 0).
        ArcCase{"oppositeAlongX", Vec3f(1, 0, 0), Vec3f(-1, 0, 0), Quatf(0, -1, 0, 0)},
        // Opposite directions with from.z dominating: axis (0, from.z, -from.y).
        ArcCase{"oppositeAlongZ", Vec3f(0, 0, 2), Vec3f(0, 0, -5), Quatf(0, 1, 0, 0)},
        // Parallel vectors and zero-length vectors give the identity.
        ArcCase{"parallel", Vec3f(0, 2, 0), Vec3f(0, 7, 0), Quatf(0, 0, 0, 1)},
        ArcCase{"zeroFrom", Vec3f(0, 0, 0), Vec3f(1, 2, 3), Quatf(0, 0, 0, 1)},
        ArcCase{"bothZero", Vec3f(0, 0, 0), Vec3f(0, 0, 0), Quatf(0, 0, 0, 1)}),
    [](const ::testing::TestParamInfo<ArcCase>& info) { return std::string(info.param.name); });

TEST(Quaternion, ResultIsUnitWithNonNegativeW) {
  const Vec3f dirs[] = {Vec3f(1, 2, 3), Vec3f(-4, 0.5f, 2), Vec3f(0, -1, 0), Vec3f(-1, -2, -3), Vec3f(1e-3f, 0, 0)};
  for (const Vec3f& a : dirs) {
    for (const Vec3f& b : dirs) {
      Quatf q;
      q.set(a, b);
      EXPECT_NEAR(q.lengthSquared(), 1.0f, 1e-6f);
      EXPECT_GE(q.w, 0.0f);
    }
  }
}

TEST(Quaternion, NormalizeTurnsZeroIntoIdentity) {
  Quatf q(0, 0, 0, 0);
  q.normalize();
  EXPECT_EQ(q, Quatf(0, 0, 0, 1));
  Quatf r(0, 3, 0, 4);
  r.normalize();
  EXPECT_EQ(r, Quatf(0, 0.6f, 0, 0.8f));
}

}  // namespace

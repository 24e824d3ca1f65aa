// People's looks: reproducible from the seed, different between seeds and between the
// people of a scene, and never a change to the truth.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "tests/fixtures/scene/BodyLook.h"
#include "tests/fixtures/scene/SceneRenderer.h"
#include "tests/support/OpenNIRegistry.h"

namespace {

using namespace trellan::scene;

constexpr int W = Camera::kWidth, H = Camera::kHeight;

// Each picture buffer holds one value per camera pixel, W * H, and colour holds three bytes per
// pixel.
struct Pictures {
  std::vector<uint16_t> depth = std::vector<uint16_t>(W * H), labels = std::vector<uint16_t>(W * H);
  std::vector<uint8_t> rgb = std::vector<uint8_t>(W * H * 3);
};

Pictures render(const Motion& motion, uint32_t shape, int frame, bool noise = false) {
  // A fresh renderer on every call, so repeated renders share no state.
  SceneRenderer renderer(motion);
  renderer.setShape(shape);
  renderer.setNoise(noise);
  Pictures p;
  renderer.render(frame, p.depth.data(), p.rgb.data(), p.labels.data());
  return p;
}

// Pixels that belong to a person in one picture and not in the other.
int silhouetteDifference(const Pictures& a, const Pictures& b) {
  int differing = 0;
  // Counts pixels where exactly one of the two pictures has a nonzero label; which user a label
  // names is ignored.
  for (int p = 0; p < W * H; ++p) differing += (a.labels[p] != 0) != (b.labels[p] != 0);
  return differing;
}

TEST(BodyLook, SameSeedSamePixelsOtherSeedsOtherBodiesSameTruth) {
  const Motion motion = loadMotion(trellan_test::motionPath("walk-psi-wave-turn-squat.motion"));
  const int frame = 150;  // standing, facing the camera
  // Even with noise on, the same seed must give identical depth, colour and labels.
  const Pictures first = render(motion, 7, frame, true), again = render(motion, 7, frame, true);
  EXPECT_EQ(first.depth, again.depth);
  EXPECT_EQ(first.rgb, again.rgb);
  EXPECT_EQ(first.labels, again.labels);

  std::vector<Pictures> seeds;
  for (uint32_t seed : {0u, 1u, 2u, 3u}) seeds.push_back(render(motion, seed, frame));
  int personPixels = 0;
  for (uint16_t l : seeds[0].labels) personPixels += l != 0;
  for (size_t a = 0; a < seeds.size(); ++a) {
    for (size_t b = a + 1; b < seeds.size(); ++b) {
      // Each pair of seeds must differ on more than 5% of seed 0's person pixels: with 4000 of
      // them, on more than 200.
      EXPECT_GT(silhouetteDifference(seeds[a], seeds[b]), personPixels / 20) << "seeds " << a << " and " << b;
    }
  }
  SceneRenderer plain(motion), shaped(motion);
  shaped.setShape(3);
  // Shape 3 may change the pixels, but each frame's people and joint positions must match the
  // plain renderer exactly.
  for (int i = 0; i < motion.frameCount(); ++i) {
    ASSERT_EQ(plain.people(i).size(), shaped.people(i).size());
    for (const auto& [user, joints] : plain.people(i)) {
      for (int k = 0; k < kJointCount; ++k) {
        ASSERT_EQ(joints[k].x, shaped.people(i).at(user)[k].x);
        ASSERT_EQ(joints[k].y, shaped.people(i).at(user)[k].y);
        ASSERT_EQ(joints[k].z, shaped.people(i).at(user)[k].z);
      }
    }
  }
}

// Over many seeds every build and piece of clothing turns up, within its range, and the
// two people of one scene look different.
TEST(BodyLook, SeedsCoverTheVariety) {
  std::set<int> legwear;
  int coats = 0, longHair = 0, bald = 0, bellies = 0, wideSleeves = 0, darkShirts = 0, samePair = 0;
  float thinnest = 2, broadest = 0;
  // Over 300 seeds each counted trait must turn up between 21 and 199 times, and girth must reach
  // below 0.85 and above 1.25 while staying inside [0.8, 1.3].
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    const BodyLook look = BodyLook::of(seed, 1), other = BodyLook::of(seed, 2);
    ASSERT_GE(look.girth, 0.8f);
    ASSERT_LE(look.girth, 1.3f);
    thinnest = std::min(thinnest, look.girth);
    broadest = std::max(broadest, look.girth);
    legwear.insert(look.legwear);
    coats += look.coat;
    longHair += look.longHair;
    bald += look.hair == 0;
    bellies += look.belly > 0;
    wideSleeves += look.sleeves > 0;
    darkShirts += look.absorbs[SHIRT] > 0;
    // The two people of one seed must never share a girth.
    samePair += look.girth == other.girth;
  }
  EXPECT_LT(thinnest, 0.85f);
  EXPECT_GT(broadest, 1.25f);
  EXPECT_EQ(3u, legwear.size());
  for (int count : {coats, longHair, bald, bellies, wideSleeves, darkShirts}) {
    EXPECT_GT(count, 20);
    EXPECT_LT(count, 200);
  }
  EXPECT_EQ(0, samePair);
}

TEST(BodyLook, SeedsAreReadAsWholeNumbers) {
  // Starts at 9 so that a successful read is seen to overwrite it.
  uint32_t seed = 9;
  EXPECT_TRUE(readLookSeed("0", seed));
  EXPECT_EQ(0u, seed);
  // 4294967295 is the largest uint32 and is accepted; one more overflows and is refused.
  EXPECT_TRUE(readLookSeed("4294967295", seed));
  EXPECT_EQ(4294967295u, seed);
  // Refused: empty text, signs, overflow, fractions, and leading or trailing characters.
  for (const char* bad : {"", "-1", "4294967296", "1.5", "2x", " 2", "99999999999"}) {
    EXPECT_FALSE(readLookSeed(bad, seed)) << bad;
  }
}

}  // namespace

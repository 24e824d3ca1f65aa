// The renderer's pictures agree with the room, with each other and with the truth.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/scene/CameraQuirks.h"
#include "tests/fixtures/scene/DepthNoise.h"
#include "tests/fixtures/scene/SceneRenderer.h"
#include "tests/support/OpenNIRegistry.h"

namespace {

using namespace trellan::scene;

constexpr int W = Camera::kWidth, H = Camera::kHeight;

struct Frame {
  std::vector<uint16_t> depth = std::vector<uint16_t>(W * H), labels = std::vector<uint16_t>(W * H);
  std::vector<uint8_t> rgb = std::vector<uint8_t>(W * H * 3);
  Frame(const SceneRenderer& r, int i) { r.render(i, depth.data(), rgb.data(), labels.data()); }
  uint16_t depthAt(Vec3 p) const { return depth[index(p)]; }
  uint16_t labelAt(Vec3 p) const { return labels[index(p)]; }
  static int index(Vec3 p) { return static_cast<int>(std::lround(p.y)) * W + static_cast<int>(std::lround(p.x)); }
};

bool inView(Vec3 p) { return p.x > -0.5f && p.x < W - 0.5f && p.y > -0.5f && p.y < H - 0.5f; }

// People facing the camera at x = 0, each at its own distance, user ids from 1, in a room
// given by header lines.
Motion inLine(std::vector<float> distances, const std::string& room = "") {
  std::ostringstream text;
  text << "# fps 30\n" << room << "# joints HEAD NECK TORSO LEFT_SHOULDER LEFT_ELBOW LEFT_HAND RIGHT_SHOULDER RIGHT_ELBOW "
          "RIGHT_HAND LEFT_HIP LEFT_KNEE LEFT_FOOT RIGHT_HIP RIGHT_KNEE RIGHT_FOOT\n";
  // x, y and how far nearer the camera than the person's distance (the balls of the feet
  // are ahead of the ankles).
  const float xyz[15][3] = {{0, 650, 0},     {0, 480, 0},     {0, 200, 0},      {170, 450, 0},  {200, 170, 0},
                            {210, -60, 0},   {-170, 450, 0},  {-200, 170, 0},   {-210, -60, 0}, {95, 0, 0},
                            {100, -430, 0},  {100, -860, 130}, {-95, 0, 0},     {-100, -430, 0}, {-100, -860, 130}};
  for (size_t i = 0; i < distances.size(); ++i) {
    const float z = distances[i];
    text << "0 " << i + 1;
    for (auto& j : xyz) text << ' ' << j[0] << ' ' << j[1] << ' ' << z - j[2];
    text << '\n';
  }
  std::istringstream in(text.str());
  return parseMotion(in, "two");
}

TEST(SceneRenderer, EmptyRoomHasWallAndFloor) {
  const SceneRenderer room;
  const Frame f(room, 0);
  EXPECT_EQ(kWallDepth, f.depth[240 * W + 320]);
  // The floor seen through the bottom row: y = floor where the ray meets it.
  const float expected = kEmptyRoomFloor / static_cast<float>((H / 2 - (H - 1)) / Camera::focalY());
  EXPECT_NEAR(expected, f.depth[(H - 1) * W + 100], 1);
  EXPECT_EQ(std::vector<uint16_t>(W * H, 0), f.labels);
  EXPECT_TRUE(room.people(0).empty());
}

TEST(SceneRenderer, RoomIsSeenByThePitchedCamera) {
  auto at = [](const Room& room, int u, int v) {
    Motion m;
    m.room = room;
    return Frame(SceneRenderer(m), 0).depth[v * W + u];
  };
  Room room;
  room.floorY = -1000;
  room.wallZ = 4800;
  EXPECT_EQ(4800, at(room, W / 2, H / 2));
  const float bottomRay = static_cast<float>((H / 2 - (H - 1)) / Camera::focalY());
  EXPECT_NEAR(-1000 / bottomRay, at(room, W / 2, H - 1), 1);
  // Without a wall nothing is in range above the horizon; the floor still is.
  room.wallZ = 0;
  EXPECT_EQ(0, at(room, W / 2, 0));
  EXPECT_NEAR(-1000 / bottomRay, at(room, W / 2, H - 1), 1);
  // Pitched down by 20 degrees the centre of the picture looks at the floor.
  room.pitchDegrees = 20;
  const float a = 20 * 3.14159265f / 180;
  EXPECT_NEAR(1000 / std::sin(a), at(room, W / 2, H / 2), 1);
  EXPECT_NEAR(-1000 / (bottomRay * std::cos(a) - std::sin(a)), at(room, W / 2, H - 1), 1);
}

TEST(SceneRenderer, BoxHidesWhatIsBehindItAndIsNoUser) {
  // A low box in front of the legs, and one beside the person.
  const Motion m = inLine({3000}, "# box -400 -890 2000 400 -200 2200\n# box 600 -890 2800 1000 -200 3200\n");
  const Frame f(SceneRenderer(m), 0);
  const Skeleton& s = m.frames[0].at(1);
  const Vec3 knee = Camera::toProjective(joint(s, LEFT_KNEE)), torso = Camera::toProjective(joint(s, TORSO));
  EXPECT_EQ(0, f.labelAt(knee));
  EXPECT_EQ(2000, f.depthAt(knee)) << "the box's front face";
  EXPECT_EQ(1, f.labelAt(torso)) << "above the box the person shows";
  const Vec3 side = Camera::toProjective({800, -500, 2800});
  EXPECT_EQ(0, f.labelAt(side));
  EXPECT_EQ(2800, f.depthAt(side));

  Motion without = m;
  without.room.boxes.clear();
  EXPECT_EQ(1, Frame(SceneRenderer(without), 0).labelAt(knee));
}

TEST(SceneRenderer, NearerPersonHidesTheOneBehind) {
  const SceneRenderer both(inLine({2200, 3400}));
  const Frame f(both, 0);
  const Vec3 torso = Camera::toProjective(joint(both.people(0).at(1), TORSO));
  const Vec3 farHead = Camera::toProjective(joint(both.people(0).at(2), HEAD));
  EXPECT_EQ(1, f.labelAt(torso));
  EXPECT_NEAR(2200 - 110, f.depthAt(torso), 10) << "the front of the nearer torso";
  EXPECT_EQ(1, f.labelAt(farHead));

  // Where the nearer one stood, the farther one shows.
  Motion farOnly = both.motion();
  farOnly.frames[0].erase(1);
  const Frame g(SceneRenderer(farOnly), 0);
  EXPECT_EQ(2, g.labelAt(torso));
  EXPECT_NEAR(3400 - 110, g.depthAt(torso), 10);
  // Colour: people differ from the wall and from each other.
  const int t = Frame::index(torso) * 3;
  EXPECT_NE(std::vector<uint8_t>(f.rgb.begin() + t, f.rgb.begin() + t + 3), std::vector<uint8_t>(g.rgb.begin() + t, g.rgb.begin() + t + 3));
  EXPECT_NE(std::vector<uint8_t>(f.rgb.begin() + t, f.rgb.begin() + t + 3), std::vector<uint8_t>(f.rgb.begin(), f.rgb.begin() + 3));
}

// Every joint of the clips that is in view lands on its person's pixels, unless another
// person stands in front; the surface seen there is never behind the joint. Also with a
// pitched camera: the truth is what that camera sees.
TEST(SceneRenderer, JointsLandOnTheirPersonsPixels) {
  for (const char* name : {"walk-psi-wave-turn-squat.motion", "two-people-crossing.motion", "office-stand-walk-towards.motion"}) {
    const SceneRenderer r(loadMotion(trellan_test::motionPath(name)));
    int checked = 0;
    for (int i = 0; i < r.frameCount(); i += 9) {
      const Frame f(r, i);
      for (const auto& [user, joints] : r.people(i)) {
        for (int id = 1; id <= kJointCount; ++id) {
          const Vec3 p = Camera::toProjective(joint(joints, id));
          if (!inView(p)) continue;
          ++checked;
          const int label = f.labelAt(p);
          EXPECT_LE(f.depthAt(p), joint(joints, id).z) << name << " frame " << i << " " << jointName(id);
          if (label != user) {
            EXPECT_NE(0, label) << name << " frame " << i << " user " << user << " " << jointName(id);
          }
        }
      }
    }
    EXPECT_GT(checked, 500) << name;
  }
}

TEST(SceneRenderer, BodyProportionsFollowTheJoints) {
  // From the top of the head (about 110 mm above its centre) to the floor under the feet.
  const Skeleton& s = SceneRenderer(inLine({2500})).people(0).at(1);
  EXPECT_NEAR(650 + 110 + 890, statureOf(s), 40);
  const Frame f(SceneRenderer(inLine({2500})), 0);
  // Silhouette width across the chest: a little wider than the shoulders (340 mm apart).
  const int row = static_cast<int>(Camera::toProjective({0, 350, 2500}).y);
  int left = W, right = -1;
  for (int u = 0; u < W; ++u) {
    if (f.labels[row * W + u] == 1) {
      left = std::min(left, u);
      right = std::max(right, u);
    }
  }
  const float width = (right - left + 1) * 2500 / static_cast<float>(Camera::focalX());
  EXPECT_GT(width, 380);
  EXPECT_LT(width, 560);
}

TEST(DepthNoise, FollowsTheCamerasLimits) {
  struct Case {
    uint16_t clean;
    float maxError;  // quantisation plus three standard deviations
  };
  for (const Case c : {Case{400, 0}, Case{1000, 10}, Case{2000, 30}, Case{4000, 110}, Case{7900, 430}, Case{9000, 0}}) {
    std::vector<uint16_t> depth(W * H, c.clean);
    addDepthNoise(depth.data(), 7);
    std::vector<uint16_t> again(W * H, c.clean);
    addDepthNoise(again.data(), 7);
    EXPECT_EQ(depth, again) << "the same seed gives the same noise";
    int differing = 0;
    for (uint16_t d : depth) {
      if (c.maxError == 0) {
        ASSERT_EQ(0, d) << "no reading at " << c.clean;
      } else {
        ASSERT_NEAR(c.clean, d, c.maxError) << c.clean;
        differing += d != c.clean;
      }
    }
    if (c.maxError > 0) {
      EXPECT_GT(differing, W * H / 4) << c.clean;
    }
  }
}

TEST(DepthNoise, SilhouettesLoseReadingsAndCastAShadowToTheLeft) {
  // A near square in front of a wall.
  std::vector<uint16_t> depth(W * H, 4000);
  for (int v = 200; v < 280; ++v) {
    for (int u = 300; u < 380; ++u) depth[v * W + u] = 2000;
  }
  addDepthNoise(depth.data(), 1);
  const int shadow = static_cast<int>(Camera::focalX() * 75 * (1 / 2000.0 - 1 / 4000.0));  // about 10 px
  for (int v = 200; v < 280; ++v) {
    for (int u = 300 - shadow + 1; u < 299; ++u) ASSERT_EQ(0, depth[v * W + u]) << u << "," << v;
    EXPECT_NE(0, depth[v * W + 300 - shadow - 3]);
  }
  int edgeHoles = 0;
  for (int v = 200; v < 280; ++v) edgeHoles += depth[v * W + 379] == 0;
  EXPECT_GT(edgeHoles, 10);
  EXPECT_LT(edgeHoles, 70);
}

// Each case: a flat surface at 2 m, how it swallows the pattern and how it faces the
// camera, and the share of readings it keeps (away from the invalid band).
TEST(CameraQuirks, LoseReadingsOnDarkSurfacesAndAtGrazingAngles) {
  struct Case {
    const char* what;
    uint8_t absorbs, facing;
    float keptMin, keptMax;
  };
  for (const Case c : {Case{"matte, facing the camera", 0, 255, 1, 1}, Case{"half dark", 128, 255, 0.3f, 0.7f},
                       Case{"black", 255, 255, 0, 0}, Case{"turned 60 degrees", 0, 128, 1, 1},
                       Case{"turned 80 degrees", 0, 44, 0.3f, 0.7f}, Case{"edge on", 0, 0, 0, 0}}) {
    std::vector<uint8_t> absorbs(W * H, c.absorbs), facing(W * H, c.facing);
    std::vector<uint16_t> depth(W * H, 2000);
    addCameraQuirks(depth.data(), {absorbs.data(), facing.data()}, 3);
    std::vector<uint16_t> again(W * H, 2000), other(W * H, 2000);
    addCameraQuirks(again.data(), {absorbs.data(), facing.data()}, 3);
    addCameraQuirks(other.data(), {absorbs.data(), facing.data()}, 4);
    EXPECT_EQ(depth, again) << c.what << ": the same seed gives the same holes";
    if (c.keptMin < 1 && c.keptMax > 0) EXPECT_NE(depth, other) << c.what;

    int kept = 0, lost = 0, lostBesideLost = 0;
    for (int v = 0; v < H; ++v) {
      for (int u = 0; u < W; ++u) {
        const uint16_t d = depth[v * W + u];
        if (u >= W - kInvalidBandColumns) {
          ASSERT_EQ(0, d) << c.what << ": the invalid band, column " << u;
          continue;
        }
        ASSERT_TRUE(d == 0 || d == 2000) << c.what;
        kept += d != 0;
        if (d == 0 && u + 1 < W - kInvalidBandColumns) {
          ++lost;
          lostBesideLost += depth[v * W + u + 1] == 0;
        }
      }
    }
    const float share = static_cast<float>(kept) / ((W - kInvalidBandColumns) * H);
    EXPECT_GE(share, c.keptMin) << c.what;
    EXPECT_LE(share, c.keptMax) << c.what;
    // Dark surfaces lose readings in blots; grazing ones pixel by pixel.
    if (c.absorbs == 128) EXPECT_GT(lostBesideLost, 0.8 * lost) << c.what;
    if (c.facing == 44) EXPECT_LT(lostBesideLost, 0.7 * lost) << c.what;
  }
}

// With noise on, the renderer hands the quirks what it drew: the shoes lose readings, the
// middle of the chest keeps them, the right edge has none.
TEST(CameraQuirks, FollowWhatTheRendererDrew) {
  SceneRenderer r(inLine({2500}));
  r.setNoise(true);
  const Frame f(r, 0);
  const Skeleton& s = r.people(0).at(1);
  auto holesAround = [&](int id) {
    const Vec3 c = Camera::toProjective(joint(s, id));
    int holes = 0, pixels = 0;
    for (int v = static_cast<int>(c.y) - 6; v <= c.y + 6; ++v) {
      for (int u = static_cast<int>(c.x) - 6; u <= c.x + 6; ++u) {
        if (f.labels[v * W + u] != 1) continue;
        ++pixels;
        holes += f.depth[v * W + u] == 0;
      }
    }
    return static_cast<float>(holes) / std::max(1, pixels);
  };
  EXPECT_GT(holesAround(LEFT_FOOT) + holesAround(RIGHT_FOOT), 0.3f);
  EXPECT_EQ(0, holesAround(TORSO));
  EXPECT_EQ(0, f.depth[240 * W + W - 1]);
}

}  // namespace

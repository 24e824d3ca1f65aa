// Furniture in a rendered room is background: played through OpenNI and the user tracker,
// no pixel of a box is ever labelled as a user, also with a person standing beside it.
#include <XnCppWrapper.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fixtures/scene/SceneRecording.h"
#include "tests/fixtures/scene/SceneRenderer.h"
#include "tests/support/OpenNIRegistry.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace trellan::scene;

constexpr int W = Camera::kWidth, H = Camera::kHeight;

// Pixels where `mask` holds everywhere within `radius` pixels (a mask shrunk by radius).
std::vector<bool> shrunk(const std::vector<bool>& mask, int radius) {
  std::vector<bool> out(W * H, false);
  for (int v = radius; v < H - radius; ++v) {
    for (int u = radius; u < W - radius; ++u) {
      bool all = true;
      for (int dv = -radius; all && dv <= radius; ++dv) {
        for (int du = -radius; all && du <= radius; ++du) all = mask[(v + dv) * W + u + du];
      }
      out[v * W + u] = all;
    }
  }
  return out;
}

TEST(Furniture, IsNeverLabelledAsAUser) {
  trellan_test::usePlainRegistry();
  trellan_test::TempFolder folder("furniture");
  const Motion motion = loadMotion(trellan_test::motionPath("office-stand-walk-towards.motion"));
  ASSERT_FALSE(motion.room.boxes.empty());
  const std::string oni = folder.file("office.oni");
  recordMotion(motion, oni, true, true);

  // Where the boxes are the nearest surface of the empty room: the room with and without them.
  Motion room, bare;
  room.room = motion.room;
  bare.room = motion.room;
  bare.room.boxes.clear();
  std::vector<uint16_t> withBoxes(W * H), withoutBoxes(W * H), labels(W * H);
  SceneRenderer(room).render(0, withBoxes.data(), nullptr, nullptr);
  SceneRenderer(bare).render(0, withoutBoxes.data(), nullptr, nullptr);
  std::vector<bool> box(W * H);
  for (int p = 0; p < W * H; ++p) box[p] = withBoxes[p] + 100 < withoutBoxes[p];
  box = shrunk(box, 3);  // edges are the noisy camera's to blur
  ASSERT_GT(std::count(box.begin(), box.end(), true), 10000);

  xn::Context context;
  ASSERT_EQ(XN_STATUS_OK, context.Init());
  xn::Player player;
  ASSERT_EQ(XN_STATUS_OK, context.OpenFileRecording(oni.c_str(), player));
  player.SetRepeat(FALSE);
  player.SetPlaybackSpeed(XN_PLAYBACK_SPEED_FASTEST);
  xn::DepthGenerator depth;
  xn::UserGenerator users;
  ASSERT_EQ(XN_STATUS_OK, context.FindExistingNode(XN_NODE_TYPE_DEPTH, depth));
  ASSERT_EQ(XN_STATUS_OK, users.Create(context));
  ASSERT_EQ(XN_STATUS_OK, context.StartGeneratingAll());
  const SceneRenderer renderer(motion);
  int framesWithAUser = 0;
  for (XnUInt32 last = 0; context.WaitOneUpdateAll(depth) == XN_STATUS_OK && depth.GetFrameID() != last;) {
    last = depth.GetFrameID();
    const int frame = static_cast<int>(last) - 1;
    renderer.render(frame, nullptr, nullptr, labels.data());
    // Not where the person is in front of a box, or beside it by a few pixels.
    auto nearThePerson = [&](int u, int v) {
      for (int y = std::max(0, v - 3); y <= std::min(H - 1, v + 3); ++y) {
        for (int x = std::max(0, u - 3); x <= std::min(W - 1, u + 3); ++x) {
          if (labels[y * W + x] != 0) return true;
        }
      }
      return false;
    };
    xn::SceneMetaData scene;
    ASSERT_EQ(XN_STATUS_OK, users.GetUserPixels(0, scene));
    int onBoxes = 0, onUsers = 0;
    for (int p = 0; p < W * H; ++p) {
      if (scene.Data()[p] == 0) continue;
      ++onUsers;
      onBoxes += box[p] && !nearThePerson(p % W, p / W);
    }
    EXPECT_EQ(0, onBoxes) << "frame " << frame;
    framesWithAUser += onUsers > 0;
    if (player.IsEOF()) break;
  }
  EXPECT_GT(framesWithAUser, motion.frameCount() * 9 / 10) << "the person is found";
  context.Release();
}

}  // namespace

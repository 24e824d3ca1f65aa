// Joint squares and bone lines on real pixels (Mesa), with OpenGL's feedback mode to
// count and place the primitives exactly.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "tests/support/ConsoleCapture.h"
#include "tests/support/TrackingRig.h"
#include "tests/support/GLContext.h"
#include "tracking/OpenNIUser.h"

using Sensa::OpenNIUser;
using trellan_scripted::ScriptedUser;
using trellan_test::ConsoleCapture;
using trellan_test::Feedback;
using trellan_test::GLContext;
using trellan_test::Pixel;
using trellan_test::TrackingRig;

namespace {

const Pixel kWhite = {255, 255, 255};
const Pixel kBlack = {0, 0, 0};
const Pixel kGreen = {0, 255, 0};

// The application's overlay arguments.
const float kWidth = 270, kHeight = 180, kDepthScale = 1, kHalfSize = 3;

struct DrawingRig : TrackingRig {
  DrawingRig() : TrackingRig(Sensa::NODE_TYPE_DEPTH | Sensa::NODE_TYPE_USER) {
    // Calibration stays off, so a user is tracked only when the scripted user set through track()
    // says it is.
    device()._autoCalibrate = false;
  }

  // Every joint at projective `at`, except the neck at `neck`; read by `user`.
  void track(OpenNIUser& user, XnPoint3D at, XnPoint3D neck) {
    // Entry k holds joint k + 1, so the neck goes at index JOINT_NECK - 1; every other joint, HEAD
    // included, sits at `at`.
    XnPoint3D joints[24];
    for (XnPoint3D& j : joints) j = at;
    joints[Sensa::JOINT_NECK - 1] = neck;
    // The order matters: the script is set, the nodes are updated so OpenNI hands it out, and only
    // then does the user read its frame.
    setUser(userAtProjective(user._id, joints));
    updateNodes();
    user.update();
  }
};

// Feedback reports window coordinates with y rising from the bottom of the 240-pixel canvas, while
// pixel rows count from the top; for example, row 93 becomes window y 147.
float windowY(const GLContext&, float y) { return 240 - y; }

}  // namespace

// A depth pixel at (320, 240) maps to (320 * 270 / 640, 240 * 180 / 480) = (135, 90); half size 3
// gives the square 132..138 by 87..93, which is 6 by 6 = 36 pixels.
TEST(UserDrawing, JointSquareLandsAtTheWorkedCoordinates) {
  DrawingRig rig;
  GLContext canvas(320, 240);
  canvas.clearToWindow();
  OpenNIUser user(1, &rig.device());
  rig.track(user, {320, 240, 2000}, {320, 240, 2000});

  user.renderJoints(kWidth, kHeight, kDepthScale, kHalfSize, false);
  EXPECT_EQ(36, canvas.count(132, 87, 138, 93, kWhite));
  // The bones here have zero length and are drawn in user 1's cyan, so they add no white pixels.
  EXPECT_EQ(36, canvas.countAll(kWhite)) << "nothing outside (132, 87)-(138, 93)";

  // The same call is repeated in feedback mode, which records the primitives and their exact
  // vertices instead of filling pixels.
  Feedback drawn = canvas.feedback([&] { user.renderJoints(kWidth, kHeight, kDepthScale, kHalfSize, false); });
  ASSERT_FALSE(drawn.polygons.empty());
  float minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
  for (const auto& polygon : drawn.polygons) {
    for (const Feedback::Vertex& v : polygon) {
      minX = std::min(minX, v.x), maxX = std::max(maxX, v.x);
      minY = std::min(minY, v.y), maxY = std::max(maxY, v.y);
      EXPECT_FLOAT_EQ(0.5f, v.z) << "z 0 without depth";
    }
  }
  EXPECT_NEAR(132, minX, 1e-3);
  EXPECT_NEAR(138, maxX, 1e-3);
  // Flipped through windowY, row 93 becomes the lowest window y (147) and row 87 the highest
  // (153).
  EXPECT_NEAR(windowY(canvas, 93), minY, 1e-3);
  EXPECT_NEAR(windowY(canvas, 87), maxY, 1e-3);

  // The far corner of the depth image is the far corner of the target.
  canvas.clearToWindow();
  // 640 * 270 / 640 = 270 and 480 * 180 / 480 = 180, so the square spans 267..273 by 177..183.
  rig.track(user, {640, 480, 2000}, {640, 480, 2000});
  user.renderJoints(kWidth, kHeight, kDepthScale, kHalfSize, false);
  EXPECT_EQ(36, canvas.count(267, 177, 273, 183, kWhite));
}

TEST(UserDrawing, TwentyFourWhiteSquaresAndTwentyOneBonesInTheUsersColour) {
  DrawingRig rig;
  GLContext canvas(320, 240);
  canvas.clearToWindow();
  OpenNIUser user(2, &rig.device());
  // Head and the rest at one point, the neck straight below: four bones run to the neck.
  rig.track(user, {320, 100, 2000}, {320, 400, 2000});

  user.renderJoints(kWidth, kHeight, kDepthScale, kHalfSize, false);
  // The upper point maps to (135, 100 * 180 / 480 = 37.5), so its square covers 132..138 by
  // 34.5..40.5. The neck maps to y 150, so its square covers 147..153.
  EXPECT_EQ(kWhite, canvas.pixel(133, 36));     // corner of the upper square
  EXPECT_EQ(kWhite, canvas.pixel(137, 152));    // corner of the neck square
  // The bones run straight down x 135 from y 37.5 to 150, so rows 100..101 next to that column
  // must hold green, while x 150 stays black.
  EXPECT_GE(canvas.count(133, 100, 138, 101, kGreen), 1) << "user 2's bones are green";
  EXPECT_EQ(kBlack, canvas.pixel(150, 100));

  Feedback drawn = canvas.feedback([&] { user.renderJoints(kWidth, kHeight, kDepthScale, kHalfSize, false); });
  float area = 0;
  for (const auto& polygon : drawn.polygons) {
    // The product is 1 only if all of r, g, b and a are 1, meaning every square vertex is opaque
    // white.
    for (const Feedback::Vertex& v : polygon) EXPECT_EQ(1.0f, v.r * v.g * v.b * v.a);
    // This is the shoelace formula per polygon. Overlapping squares still add their full area, and
    // the sign depends on the winding, which is why std::abs is taken below.
    for (size_t k = 0; k < polygon.size(); ++k) {
      const Feedback::Vertex& a = polygon[k];
      const Feedback::Vertex& b = polygon[(k + 1) % polygon.size()];
      area += (a.x * b.y - b.x * a.y) / 2;
    }
  }
  EXPECT_NEAR(24 * 36, std::abs(area), 1e-2) << "24 squares of 6 by 6";
  // 24 joints but only 21 bones are drawn. With user id 2, every line vertex must be pure green.
  EXPECT_EQ(21u, drawn.lines.size());
  for (const auto& line : drawn.lines) {
    for (const Feedback::Vertex& v : line) {
      EXPECT_EQ(0.0f, v.r);
      EXPECT_EQ(1.0f, v.g);
      EXPECT_EQ(0.0f, v.b);
    }
  }
}

TEST(UserDrawing, DepthScaleSetsZOnlyWhenAskedFor) {
  DrawingRig rig;
  GLContext canvas(320, 240);
  canvas.clearToWindow();
  OpenNIUser user(1, &rig.device());
  rig.track(user, {320, 100, 2000}, {320, 400, 2000});
  // glOrtho over z -10..10 puts z 2 at window depth 0.4 and z 0 at 0.5.
  for (bool useDepth : {true, false}) {
    // With depth scale 0.001, a joint at 2000 mm gets z = 2000 * 0.001 = 2, which maps to window
    // depth 0.4; without useDepth, z stays 0.
    Feedback drawn = canvas.feedback([&] { user.renderJoints(kWidth, kHeight, 0.001f, kHalfSize, useDepth); });
    ASSERT_FALSE(drawn.polygons.empty());
    ASSERT_FALSE(drawn.lines.empty());
    const float expected = useDepth ? 0.4f : 0.5f;
    // Both the first square and the first bone carry the same z, so the squares and the lines use
    // the same depth rule.
    EXPECT_NEAR(expected, drawn.polygons[0][0].z, 1e-5);
    EXPECT_NEAR(expected, drawn.lines[0][0].z, 1e-5);
  }
}

TEST(UserDrawing, BoneEndsAreNotRaisedToZeroLikeTheSquares) {
  DrawingRig rig;
  GLContext canvas(320, 240);
  canvas.clearToWindow();
  OpenNIUser user(1, &rig.device());
  // Projective x -10 maps to -10 * 270 / 640 = -4.21875 on the target; the neck at 300 maps to
  // 126.5625.
  rig.track(user, {-10, 240, 2000}, {300, 240, 2000});
  // The shift moves the drawing 50 to the right, so parts left of x 0 stay inside the view volume
  // and are not clipped out of the feedback buffer.
  glTranslatef(50, 0, 0);
  Feedback drawn = canvas.feedback([&] { user.renderJoints(kWidth, kHeight, kDepthScale, kHalfSize, false); });
  float squareLeft = 1e9;
  for (const auto& polygon : drawn.polygons) {
    for (const Feedback::Vertex& v : polygon) squareLeft = std::min(squareLeft, v.x);
  }
  // The square is centred on x 0 rather than on -4.21875, so its left edge is 50 - 3 = 47.
  EXPECT_NEAR(47, squareLeft, 1e-3) << "square centred on x 0";
  float lineLeft = 1e9;
  for (const auto& line : drawn.lines) {
    for (const Feedback::Vertex& v : line) lineLeft = std::min(lineLeft, v.x);
  }
  // The bone end keeps the unclamped -4.21875, giving 45.78125.
  EXPECT_NEAR(50 - 4.21875, lineLeft, 1e-3);
}

TEST(UserDrawing, UserThatIsNotTrackingDrawsAndPrintsNothing) {
  DrawingRig rig;
  GLContext canvas(320, 240);
  canvas.clearToWindow();
  OpenNIUser user(1, &rig.device());
  ConsoleCapture console;
  for (bool withDepth : {true, false}) {
    // The test switches between the real depth generator and none; an untracked user must stay
    // silent in both cases, so the tracking check comes before the generator check.
    rig.device()._depthGenerator = withDepth ? &rig.manager()._depthGenerators[0] : nullptr;
    user.renderJoints(kWidth, kHeight, kDepthScale, kHalfSize, false);
    user.renderBone(1, 2, kWidth, kHeight, kDepthScale, true, false);
    user.renderJointsRealWorld(kHalfSize, 1);
  }
  EXPECT_EQ("", console.text());
  EXPECT_EQ(320 * 240, canvas.countAll(kBlack));
}

TEST(UserDrawing, MissingDepthGeneratorOrBonesPrintTheirLinesAndDrawNothing) {
  DrawingRig rig;
  GLContext canvas(320, 240);
  canvas.clearToWindow();
  OpenNIUser user(7, &rig.device());
  {
    ConsoleCapture quiet;
    rig.track(user, {320, 100, 2000}, {320, 400, 2000});
  }
  // The generator pointer is saved so that the last case can put it back after the earlier cases
  // set it to null.
  xn::DepthGenerator* depth = rig.device()._depthGenerator;
  struct Case {
    const char* name;
    bool withDepth;
    std::function<void()> draw;
    std::string printed;
  } cases[] = {
      {"renderJoints", false, [&] { user.renderJoints(kWidth, kHeight, kDepthScale, kHalfSize, false); },
       "(renderJoints)  Failed to get depth generator on user: '7'\n"},
      {"renderBone", false, [&] { user.renderBone(1, 2, kWidth, kHeight, kDepthScale, true, false); },
       "(renderBone)  Failed to get depth generator on user: '7'\n"},
      {"renderJointsRealWorld", false, [&] { user.renderJointsRealWorld(kHalfSize, 1); },
       "(renderJointsRealWorld)  Failed to get depth generator on user: '7'\n"},
      {"renderBone without bones", true,
       [&] {
         // Swapping takes the user's bones out without copying them and hands the same pointers
         // back afterwards, so the user's remaining bones are unchanged.
         std::vector<Sensa::OpenNIBone*> bones;
         bones.swap(user._boneList);
         user.renderBone(1, 2, kWidth, kHeight, kDepthScale, true, false);
         bones.swap(user._boneList);
       },
       "(renderBone)  Bone count is zero on user: '7'\n"},
  };
  for (const Case& c : cases) {
    rig.device()._depthGenerator = c.withDepth ? depth : nullptr;
    ConsoleCapture console;
    c.draw();
    // The second call must print again, so the message is not printed once and then suppressed.
    c.draw();
    EXPECT_EQ(c.printed + c.printed, console.text()) << c.name;
    EXPECT_EQ(320 * 240, canvas.countAll(kBlack)) << c.name;
  }
}

TEST(UserDrawing, RealWorldDrawingNeedsTheMinimumMeanConfidence) {
  DrawingRig rig;
  GLContext canvas(320, 240);
  canvas.clearToWindow();
  OpenNIUser user(1, &rig.device());
  {
    ConsoleCapture quiet;
    rig.track(user, {320, 100, 2000}, {320, 400, 2000});
  }
  canvas.clearToWindow(10000);
  // Centred on the canvas with y flipped, at 0.2 pixel per millimetre; the argument 10 gives 20 mm
  // squares, which become 4 pixels wide and 16 square pixels each.
  glTranslatef(160, 120, 0);
  glScalef(0.2f, -0.2f, 0.2f);
  struct Case {
    float confidence;
    size_t squares, lines;
  } cases[] = {{0.4f, 0, 0}, {0.5f, 24, 19}, {1, 24, 19}};
  for (const Case& c : cases) {
    // The mean is set directly between cases, with no new frame read.
    user._avgPosConfidence = c.confidence;
    Feedback drawn = canvas.feedback([&] { user.renderJointsRealWorld(10, 1); });
    float area = 0;
    for (const auto& polygon : drawn.polygons) {
      for (size_t k = 0; k < polygon.size(); ++k) {
        const Feedback::Vertex& a = polygon[k];
        const Feedback::Vertex& b = polygon[(k + 1) % polygon.size()];
        area += (a.x * b.y - b.x * a.y) / 2;
      }
    }
    // Squares of 20 mm at a fifth of a pixel per millimetre.
    EXPECT_NEAR(c.squares * 16.0f, std::abs(area), 0.5) << c.confidence;
    EXPECT_EQ(c.lines, drawn.lines.size()) << c.confidence;
  }
}

TEST(UserDrawing, ManagerDrawsEveryTrackingUserOfItsList) {
  DrawingRig rig;
  GLContext canvas(320, 240);
  canvas.clearToWindow();
  // Only user 2 is tracked below; user 3 stays idle and must add no lines.
  auto tracked = rig.manager().addUser(nullptr, 2);
  auto idle = rig.manager().addUser(nullptr, 3);
  rig.track(*tracked, {320, 100, 2000}, {320, 400, 2000});
  Feedback drawn = canvas.feedback([&] { rig.manager().renderJoints(kWidth, kHeight, kDepthScale, kHalfSize, false); });
  EXPECT_EQ(21u, drawn.lines.size());
  for (const auto& line : drawn.lines) EXPECT_EQ(1.0f, line[0].g) << "only user 2 (green) draws";
  // The mean confidence is raised so that user 2 passes the threshold of the real-world drawing.
  tracked->_avgPosConfidence = 1;
  canvas.clearToWindow(10000);
  glTranslatef(160, 120, 0);
  glScalef(0.1f, -0.1f, 0.1f);
  drawn = canvas.feedback([&] { rig.manager().renderJointsWS(kHalfSize, 1); });
  EXPECT_EQ(19u, drawn.lines.size());
}

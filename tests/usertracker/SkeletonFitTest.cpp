// Skeletons fitted to synthetic people in typical poses, without OpenNI: joints near the
// truth and on the right side of the body.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/support/CapsuleBody.h"
#include "usertracker/core/FloorFinder.h"
#include "usertracker/core/Segmenter.h"
#include "usertracker/core/SkeletonFitter.h"
#include "usertracker/core/Tracker.h"
#include "usertracker/core/UserRoster.h"

using namespace usertracker;
using trellan_test::Arms;
using trellan_test::BodyJoints;

namespace {

// One 640 by 480 frame through the tracker; every new user goes straight to calibration
// and, once calibrated, to tracking.
void trackFrame(Tracker& tracker, const std::vector<std::uint16_t>& depth) {
  DepthView v;
  v.depth = depth.data();
  v.width = 640;
  v.height = 480;
  tracker.processFrame(v);
  std::vector<Event> events;
  tracker.takeEvents(events);
  for (const Event& e : events) {
    if (e.type == EventType::NewUser) tracker.requestCalibration(e.user, true);
    if (e.type == EventType::CalibrationComplete && e.status == 0) tracker.startTracking(e.user);
  }
}

struct PoseCase {
  std::string name;
  Arms arms;
  float yaw;
  float trunkMm;  // head, neck, torso, shoulders, hips
  float limbMm;   // elbows, hands, knees, feet
};

TEST(SkeletonFit, JointsNearTheTruthInTypicalPoses) {
  const PoseCase cases[] = {
      {"facing, arms down", Arms::Down, 0, 80, 160},
      {"facing, Psi pose", Arms::Psi, 0, 80, 160},
      {"arms held out in front of the body", Arms::Forward, 0, 90, 220},
      {"turned 30 degrees", Arms::Down, 30, 100, 200},
  };
  const int trunk[] = {kHead, kNeck, kTorso, kLeftShoulder, kRightShoulder, kLeftHip, kRightHip};
  const int limbs[] = {kLeftElbow, kLeftHand, kRightElbow, kRightHand, kLeftKnee, kRightKnee, kLeftFoot, kRightFoot};
  for (const PoseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const BodyJoints truth = trellan_test::standingBody(100, 2600, -1000, 1750, c.arms, c.yaw);
    std::vector<std::uint16_t> depth;
    trellan_test::renderDepth(trellan_test::Room(), {truth}, depth);
    Tracker tracker{Settings()};
    for (int f = 0; f < 20; ++f) trackFrame(tracker, depth);
    const Skeleton* s = tracker.skeleton(1);
    ASSERT_NE(nullptr, s);
    auto error = [&](int j) {
      const auto& t = truth[j];
      return ((*s)[j].position - Vec3(t.x, t.y, t.z)).length();
    };
    for (int j : trunk) EXPECT_LT(error(j), c.trunkMm) << "joint " << j;
    for (int j : limbs) EXPECT_LT(error(j), c.limbMm) << "joint " << j;
    // Left is the body's own left: on the image's right for someone facing the camera.
    EXPECT_GT((*s)[kLeftHand].position.x, (*s)[kRightHand].position.x);
    EXPECT_GT((*s)[kLeftFoot].position.x, (*s)[kRightFoot].position.x);
  }
}

// From the depth alone a back looks like a front: only the turn itself tells them apart.
TEST(SkeletonFit, TurningRoundKeepsLeftAndRight) {
  Tracker tracker{Settings()};
  std::vector<std::uint16_t> depth;
  BodyJoints truth;
  auto show = [&](float yaw) {
    truth = trellan_test::standingBody(100, 2600, -1000, 1750, Arms::Down, yaw);
    trellan_test::renderDepth(trellan_test::Room(), {truth}, depth);
    trackFrame(tracker, depth);
  };
  for (int f = 0; f < 15; ++f) show(0);
  // Half a turn at a brisk 5 degrees a frame, then standing with the back to the camera.
  for (int f = 1; f <= 36; ++f) show(5.0f * f);
  for (int f = 0; f < 10; ++f) show(180);
  const Skeleton* s = tracker.skeleton(1);
  ASSERT_NE(nullptr, s);
  for (int j : {kLeftShoulder, kRightShoulder, kLeftHip, kRightHip, kLeftHand, kRightHand}) {
    const auto& t = truth[j];
    EXPECT_LT(((*s)[j].position - Vec3(t.x, t.y, t.z)).length(), 120) << "joint " << j;
  }
  // The body's left is now on the image's left.
  EXPECT_LT((*s)[kLeftHand].position.x, (*s)[kRightHand].position.x);
  EXPECT_LT((*s)[kLeftShoulder].position.x, (*s)[kRightShoulder].position.x);
}

// Turning briskly to side-on, the chest reads as less turned than it is until it is too
// narrow to read at all: a body that was turning is then taken further round, towards
// side-on; one standing still keeps its facing.
TEST(SkeletonFit, ChestTooNarrowToReadMovesATurningBodyTowardsSideOn) {
  std::vector<std::uint16_t> depth;
  trellan_test::renderDepth(trellan_test::Room(), {trellan_test::standingBody(100, 2600, -1000, 1750, Arms::Down, 90)},
                            depth);
  DepthView v;
  v.depth = depth.data();
  v.width = 640;
  v.height = 480;
  Segmenter segments;
  segments.configure(640, 480);
  UserRoster roster;
  roster.configure(segments.gridWidth(), segments.gridHeight());
  std::vector<RosterChange> changes;
  FloorFinder floor;
  // Someone becomes a user after a few frames in view.
  for (int f = 0; f < 10; ++f) {
    segments.project(v);
    floor.update(segments.points(), segments.gridWidth(), segments.gridHeight());
    segments.label(v, floor.found() ? &floor.plane() : nullptr);
    roster.update(segments, changes);
  }
  ASSERT_TRUE(floor.found());
  ASSERT_EQ(1u, roster.users().size());
  const float degree = 3.14159265f / 180;
  struct Case {
    const char* name;
    float trend;
    float lowest, highest;  // the yaw fitted, in degrees
  } cases[] = {{"turning towards side-on", 3 * degree, -140, -95}, {"standing still", 0, -152, -148}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fit previous;
    previous.yaw = -150 * degree;
    previous.turnTrend = c.trend;
    SkeletonFitter fitter;
    Fit out;
    ASSERT_TRUE(fitter.fit(segments, roster.labels(), roster.users()[0].id, &floor.plane(), nullptr, &previous, nullptr, out));
    ASSERT_TRUE(out.sideOn);  // too narrow to read
    EXPECT_GT(out.yaw / degree, c.lowest);
    EXPECT_LT(out.yaw / degree, c.highest);
  }
}

// Someone walking out at the side of the picture: the slice still in view is no body to
// fit, but the skeleton keeps pace with the walk until the torso is gone.
TEST(SkeletonFit, WalkingOutAtTheSideKeepsPace) {
  Tracker tracker{Settings()};
  std::vector<std::uint16_t> depth;
  const float z = 2600;
  const float sideOfView = z * std::tan(0.5f * static_cast<float>(trellan_test::Room().hFov));
  float worst = 0;
  for (float x = 300; x < sideOfView + 300; x += 30) {
    const BodyJoints truth = trellan_test::standingBody(x, z, -1000, 1750, Arms::Down, 90);
    trellan_test::renderDepth(trellan_test::Room(), {truth}, depth);
    trackFrame(tracker, depth);
    const Skeleton* s = tracker.skeleton(1);
    // From a few steps into the walk (the heading known) until the torso leaves the view.
    if (!s || x < 700 || truth[kTorso].x > sideOfView) continue;
    for (int j : {kHead, kTorso, kLeftHip, kRightHip}) {
      const auto& t = truth[j];
      worst = std::max(worst, ((*s)[j].position - Vec3(t.x, t.y, t.z)).length());
    }
  }
  EXPECT_LT(worst, 150);
}

// Someone walking past in front hides most of a person standing further back; what is
// left in view is no body to fit, so that person's skeleton stays where it was.
TEST(SkeletonFit, PersonHiddenByAPasserByStaysPut) {
  Tracker tracker{Settings()};
  std::vector<std::uint16_t> depth;
  const BodyJoints behind = trellan_test::standingBody(0, 3400, -1000, 1750, Arms::Down, 0);
  std::uint16_t behindId = 0;
  float worst = 0;
  for (int f = 0; f < 75; ++f) {
    // The passer-by waits out at the side, then walks across in front.
    const float x = f < 25 ? -1500 : -1500 + 60 * (f - 25);
    const BodyJoints passer = trellan_test::standingBody(x, 2300, -1000, 1750, Arms::Down, 90);
    trellan_test::renderDepth(trellan_test::Room(), {behind, passer}, depth);
    trackFrame(tracker, depth);
    if (f == 20) {
      for (const RosterUser& u : tracker.users()) {
        Vec3 c;
        if (tracker.centreOfMass(u.id, c) && c.z > 3000) behindId = u.id;
      }
      ASSERT_NE(0, behindId);
    }
    const Skeleton* s = behindId ? tracker.skeleton(behindId) : nullptr;
    if (!s) continue;
    for (int j : {kHead, kTorso, kLeftShoulder, kRightShoulder, kLeftHip, kRightHip}) {
      const auto& t = behind[j];
      worst = std::max(worst, ((*s)[j].position - Vec3(t.x, t.y, t.z)).length());
    }
  }
  EXPECT_LT(worst, 150);
}

// A limb is held back for a frame or two when it leaps (most likely a misfit), but an
// arm that really moved that fast is followed within a few frames.
TEST(SkeletonFit, ArmsFlungUpAreFollowedWithinAFewFrames) {
  Tracker tracker{Settings()};
  std::vector<std::uint16_t> depth;
  BodyJoints truth;
  auto show = [&](Arms arms) {
    truth = trellan_test::standingBody(100, 2600, -1000, 1750, arms, 0);
    trellan_test::renderDepth(trellan_test::Room(), {truth}, depth);
    trackFrame(tracker, depth);
  };
  for (int f = 0; f < 15; ++f) show(Arms::Down);
  for (int f = 0; f < 6; ++f) show(Arms::Psi);
  const Skeleton* s = tracker.skeleton(1);
  ASSERT_NE(nullptr, s);
  for (int j : {kLeftElbow, kLeftHand, kRightElbow, kRightHand}) {
    const auto& t = truth[j];
    EXPECT_LT(((*s)[j].position - Vec3(t.x, t.y, t.z)).length(), 160) << "joint " << j;
  }
}

}  // namespace

// Someone calibrated while still coming in at the side of the picture: the height
// measured then is replaced by one taken once the whole body is in view.
TEST(SkeletonFit, CalibrationOnABodyCutAtTheSideIsMeasuredAgainWhole) {
  Tracker tracker{Settings()};
  std::vector<Event> events;
  std::vector<std::uint16_t> depth;
  const float z = 3300, height = 1750;
  const float sideOfView = z * std::tan(0.5f * static_cast<float>(trellan_test::Room().hFov));
  std::uint16_t id = 0;
  float atCalibration = 0;
  for (int f = 0; f < 100; ++f) {
    // In from beyond the left side, then standing in the middle.
    const float x = std::min(0.0f, -sideOfView - 150 + 30 * f);
    trellan_test::renderDepth(trellan_test::Room(), {trellan_test::standingBody(x, z, -1000, height, Arms::Down, 90)},
                              depth);
    DepthView v;
    v.depth = depth.data();
    v.width = 640;
    v.height = 480;
    tracker.processFrame(v);
    tracker.takeEvents(events);
    for (const Event& e : events) {
      if (e.type == EventType::NewUser) tracker.requestCalibration(id = e.user, true);
      if (e.type == EventType::CalibrationComplete && e.status == 0) {
        BodyProportions b;
        ASSERT_TRUE(tracker.calibration(e.user, b));
        atCalibration = b.height;
      }
    }
  }
  ASSERT_NE(0, id);
  BodyProportions body;
  ASSERT_TRUE(tracker.calibration(id, body));
  // The body was cut when calibrated (else this shows nothing); the head's crown sits a
  // little below the height given.
  EXPECT_LT(atCalibration, 0.93f * height);
  EXPECT_NEAR(0.97f * height, body.height, 0.02f * height);
}

// Someone walking in at the side of the picture is side-on from the first skeleton on,
// before their pace is known: the shoulders one behind the other, not side by side.
TEST(SkeletonFit, WalkingInAtTheSideIsSideOnFromTheStart) {
  Tracker tracker{Settings()};
  std::vector<std::uint16_t> depth;
  const float z = 2600;
  const float sideOfView = z * std::tan(0.5f * static_cast<float>(trellan_test::Room().hFov));
  float worst = 0;
  int seen = 0;
  for (int f = 0; f < 40; ++f) {
    const BodyJoints truth = trellan_test::standingBody(-sideOfView - 150 + 40 * f, z, -1000, 1750, Arms::Down, 90);
    trellan_test::renderDepth(trellan_test::Room(), {truth}, depth);
    trackFrame(tracker, depth);
    const Skeleton* s = tracker.skeleton(1);
    if (!s || (*s)[kTorso].positionConfidence <= 0) continue;
    // The first skeletons, while the body may still be cut at the side.
    if (++seen > 8) break;
    for (int j : {kLeftShoulder, kRightShoulder}) {
      const auto& t = truth[j];
      worst = std::max(worst, ((*s)[j].position - Vec3(t.x, t.y, t.z)).length());
    }
  }
  ASSERT_GT(seen, 0);
  EXPECT_LT(worst, 130);
}

// In a deep squat the pelvis goes back and the trunk leans forward: the hips are not
// under the chest.
TEST(SkeletonFit, SquattingPutsTheHipsBack) {
  Tracker tracker{Settings()};
  std::vector<std::uint16_t> depth;
  const BodyJoints squat = trellan_test::squattingBody(0, 2600);
  for (int f = 0; f < 40; ++f) {
    // Calibrated standing, then squatting.
    const BodyJoints body = f < 25 ? trellan_test::standingBody(0, 2600) : squat;
    trellan_test::renderDepth(trellan_test::Room(), {body}, depth);
    trackFrame(tracker, depth);
  }
  const Skeleton* s = tracker.skeleton(1);
  ASSERT_NE(nullptr, s);
  for (int j : {kLeftHip, kRightHip}) {
    const auto& t = squat[j];
    EXPECT_LT(((*s)[j].position - Vec3(t.x, t.y, t.z)).length(), 120) << j;
  }
}

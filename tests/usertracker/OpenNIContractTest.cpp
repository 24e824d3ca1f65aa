// The module through real OpenNI: a mock depth camera shows a synthetic person, and the
// user generator reports, calibrates and tracks them.
#include <XnCppWrapper.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/fixtures/scene/StillScene.h"
#include "tests/support/MockDepthRig.h"
#include "tests/support/TrackerRegistry.h"

using namespace trellan_test;
using trellan::scene::Skeleton;
using trellan::scene::Stance;
using trellan::scene::StillScene;

namespace {

// State shared by all callbacks through their cookie: events records strings such as "new 1" in
// arrival order, so tests can check both presence and order; users lets the pose callback reach
// the skeleton capability; autoCalibrate and usePose decide what onNew does with a new user.
struct Log {
  std::vector<std::string> events;
  xn::UserGenerator* users = nullptr;
  bool autoCalibrate = true;
  bool usePose = false;
};

// With autoCalibrate on, a new user either has the search for the "Psi" pose started (usePose) or
// has calibration requested at once. With it off, only the event is logged, and calibration is
// left to the test.
void XN_CALLBACK_TYPE onNew(xn::UserGenerator& g, XnUserID id, void* c) {
  auto* log = static_cast<Log*>(c);
  log->events.push_back("new " + std::to_string(id));
  if (!log->autoCalibrate) return;
  if (log->usePose) {
    g.GetPoseDetectionCap().StartPoseDetection("Psi", id);
  } else {
    g.GetSkeletonCap().RequestCalibration(id, TRUE);
  }
}
void XN_CALLBACK_TYPE onLost(xn::UserGenerator&, XnUserID id, void* c) {
  static_cast<Log*>(c)->events.push_back("lost " + std::to_string(id));
}
void XN_CALLBACK_TYPE onExit(xn::UserGenerator&, XnUserID id, void* c) {
  static_cast<Log*>(c)->events.push_back("exit " + std::to_string(id));
}
void XN_CALLBACK_TYPE onReEnter(xn::UserGenerator&, XnUserID id, void* c) {
  static_cast<Log*>(c)->events.push_back("reenter " + std::to_string(id));
}
void XN_CALLBACK_TYPE onCalibrationStart(xn::SkeletonCapability&, XnUserID id, void* c) {
  static_cast<Log*>(c)->events.push_back("calibration start " + std::to_string(id));
}
// Logs "calibration ok N" or "calibration failed N"; only success starts tracking, so a failed
// user stays untracked until calibration is requested again.
void XN_CALLBACK_TYPE onCalibrationComplete(xn::SkeletonCapability& s, XnUserID id, XnCalibrationStatus status,
                                            void* c) {
  auto* log = static_cast<Log*>(c);
  log->events.push_back("calibration " + std::string(status == XN_CALIBRATION_STATUS_OK ? "ok " : "failed ") +
                        std::to_string(id));
  if (status == XN_CALIBRATION_STATUS_OK) s.StartTracking(id);
}
// Stops watching this user for the pose, then requests calibration through log->users, which start
// sets before any frame is pushed; this is what puts "pose Psi N" before "calibration start N" in
// the log.
void XN_CALLBACK_TYPE onPose(xn::PoseDetectionCapability& p, const XnChar* pose, XnUserID id, void* c) {
  auto* log = static_cast<Log*>(c);
  log->events.push_back(std::string("pose ") + pose + " " + std::to_string(id));
  p.StopPoseDetection(id);
  log->users->GetSkeletonCap().RequestCalibration(id, TRUE);
}

bool has(const Log& log, const std::string& event) {
  for (const auto& e : log.events) {
    if (e == event) return true;
  }
  return false;
}

// Gives the position of the first occurrence, or -1 when the event is absent, so order checks
// compare first occurrences only.
int indexOf(const Log& log, const std::string& event) {
  for (size_t i = 0; i < log.events.size(); ++i) {
    if (log.events[i] == event) return static_cast<int>(i);
  }
  return -1;
}

class OpenNIContract : public ::testing::Test {
 protected:
  // Builds the registry from the settings and keeps it for the whole test, then the rig, then the
  // user generator on the rig's context. All callbacks are registered before StartGeneratingAll,
  // so no event from the first pushed frames is missed. An ASSERT failing here only returns from
  // start, and the remaining steps are skipped.
  void start(const TrackerSettings& settings) {
    registry = std::make_unique<TrackerRegistry>(settings);
    rig = std::make_unique<MockDepthRig>();
    ASSERT_EQ(XN_STATUS_OK, rig->initStatus());
    ASSERT_EQ(XN_STATUS_OK, users.Create(rig->context()));
    log.users = &users;
    XnCallbackHandle h;
    users.RegisterUserCallbacks(onNew, onLost, &log, h);
    users.RegisterToUserExit(onExit, &log, h);
    users.RegisterToUserReEnter(onReEnter, &log, h);
    // Skeleton and pose callbacks are registered only when the capability is reported, because
    // CapabilitiesFollowTheSettingsFile turns both off.
    if (users.IsCapabilitySupported(XN_CAPABILITY_SKELETON)) {
      users.GetSkeletonCap().RegisterToCalibrationStart(onCalibrationStart, &log, h);
      users.GetSkeletonCap().RegisterToCalibrationComplete(onCalibrationComplete, &log, h);
    }
    if (users.IsCapabilitySupported(XN_CAPABILITY_POSE_DETECTION)) {
      users.GetPoseDetectionCap().RegisterToPoseDetected(onPose, &log, h);
    }
    ASSERT_EQ(XN_STATUS_OK, rig->context().StartGeneratingAll());
  }

  // Keeps the map in the member `frame` and pushes that same map `frames` times; a failed push
  // returns from show early.
  void show(const StillScene& scene, int frames) {
    frame = scene.depth();
    for (int k = 0; k < frames; ++k) ASSERT_EQ(XN_STATUS_OK, rig->push(frame));
  }

  // The generator is released before the rig, and with it the context, goes away.
  void TearDown() override {
    users.Release();
    rig.reset();
  }

  std::vector<std::uint16_t> frame;
  std::unique_ptr<TrackerRegistry> registry;
  std::unique_ptr<MockDepthRig> rig;
  xn::UserGenerator users;
  Log log;
};

TEST_F(OpenNIContract, PersonIsFoundCalibratedTrackedAndLost) {
  TrackerSettings settings;
  // The 25 empty frames at the end exceed this limit of 20, so the user is both exited and lost.
  settings.lostAfterFrames = 20;
  start(settings);
  const StillScene person = StillScene().person(0, 2500);
  // The truth skeleton of the single person placed, stored under key 1.
  const Skeleton truth = person.people().at(1);
  // Three frames of the bare scene must raise no event at all.
  show(StillScene(), 3);
  EXPECT_TRUE(log.events.empty());
  show(person, 10);
  ASSERT_TRUE(has(log, "new 1")) << ::testing::PrintToString(log.events);
  EXPECT_EQ(1, users.GetNumberOfUsers());
  XnPoint3D com;
  ASSERT_EQ(XN_STATUS_OK, users.GetCoM(1, com));
  // The centre of mass must lie within 150 mm of x 0 and within 250 mm of z 2500, where person(0,
  // 2500) stands.
  EXPECT_NEAR(0, com.X, 150);
  EXPECT_NEAR(2500, com.Z, 250);

  // The extra frames give time for the calibration that onNew requested.
  show(person, 30);
  ASSERT_TRUE(has(log, "calibration start 1")) << ::testing::PrintToString(log.events);
  ASSERT_TRUE(has(log, "calibration ok 1")) << ::testing::PrintToString(log.events);
  EXPECT_LT(indexOf(log, "new 1"), indexOf(log, "calibration start 1"));
  ASSERT_TRUE(users.GetSkeletonCap().IsTracking(1));

  // Every joint is delivered; the core ones near where the body has them.
  for (int j = 1; j <= 24; ++j) {
    // Loops over every XnSkeletonJoint value, 1 to 24; each must be returned with a confidence
    // above 0.
    XnSkeletonJointPosition p;
    ASSERT_EQ(XN_STATUS_OK, users.GetSkeletonCap().GetSkeletonJointPosition(1, static_cast<XnSkeletonJoint>(j), p));
    EXPECT_GT(p.fConfidence, 0.0f) << "joint " << j;
  }
  // The same enum values index the scene's truth skeleton, so each listed joint is compared with
  // its own true position by straight-line distance.
  for (int j : {1, 2, 3, 6, 12, 17, 21}) {
    XnSkeletonJointPosition p;
    users.GetSkeletonCap().GetSkeletonJointPosition(1, static_cast<XnSkeletonJoint>(j), p);
    const trellan::scene::Vec3 t = trellan::scene::joint(truth, j);
    const float d = std::sqrt(std::pow(p.position.X - t.x, 2) + std::pow(p.position.Y - t.y, 2) +
                              std::pow(p.position.Z - t.z, 2));
    EXPECT_LT(d, 150) << "joint " << j;
  }

  // The scene analyzer labels the person's pixels with their id.
  xn::SceneMetaData scene;
  // Counts pixels labelled with user id 1 over the whole XRes*YRes map; a body at 2.5 m must cover
  // more than 5000 of them.
  ASSERT_EQ(XN_STATUS_OK, users.GetUserPixels(1, scene));
  int labelled = 0;
  for (XnUInt32 i = 0; i < scene.XRes() * scene.YRes(); ++i) labelled += scene.Data()[i] == 1;
  EXPECT_GT(labelled, 5000);

  // Once the person is gone, the exit must come before the loss, and the user count must drop to
  // 0.
  show(StillScene(), 25);
  EXPECT_TRUE(has(log, "exit 1"));
  EXPECT_TRUE(has(log, "lost 1")) << ::testing::PrintToString(log.events);
  EXPECT_LT(indexOf(log, "exit 1"), indexOf(log, "lost 1"));
  EXPECT_EQ(0, users.GetNumberOfUsers());
}

}  // namespace

namespace {

// needPose makes the skeleton capability demand a pose. usePose can be set after start because
// onNew reads it only when a user appears, which needs pushed frames.
TEST_F(OpenNIContract, PoseRoadCalibratesAfterPsi) {
  TrackerSettings settings;
  settings.needPose = true;
  start(settings);
  log.usePose = true;
  ASSERT_TRUE(users.GetSkeletonCap().NeedPoseForCalibration());
  XnChar pose[XN_MAX_NAME_LENGTH] = "";
  ASSERT_EQ(XN_STATUS_OK, users.GetSkeletonCap().GetCalibrationPose(pose));
  EXPECT_STREQ("Psi", pose);

  show(StillScene(), 2);
  show(StillScene().person(0, 2500), 30);
  ASSERT_TRUE(has(log, "new 1"));
  // For 30 frames the person stands with arms down: they are found, but the pose is not detected
  // and calibration does not start.
  EXPECT_FALSE(has(log, "pose Psi 1")) << "arms down is not the pose";
  EXPECT_FALSE(has(log, "calibration start 1"));

  // Once the person is in the Psi stance, the pose is detected and onPose requests calibration, so
  // the pose event comes before calibration starts.
  show(StillScene().person(0, 2500, Stance::Psi), 40);
  ASSERT_TRUE(has(log, "pose Psi 1")) << ::testing::PrintToString(log.events);
  EXPECT_LT(indexOf(log, "pose Psi 1"), indexOf(log, "calibration start 1"));
  EXPECT_TRUE(has(log, "calibration ok 1")) << ::testing::PrintToString(log.events);
}

// With calibration over 4 frames and a timeout of 8, the 10 frames pushed below are enough for an
// attempt to end. autoCalibrate is off, so only the explicit requests below calibrate.
TEST_F(OpenNIContract, CalibrationFailsWithoutAPlausibleBodyAndCanBeRetried) {
  TrackerSettings settings;
  settings.calibrationFrames = 4;
  settings.calibrationTimeoutFrames = 8;
  start(settings);
  log.autoCalibrate = false;
  show(StillScene(), 2);
  show(StillScene().person(0, 2500), 6);
  ASSERT_TRUE(has(log, "new 1"));
  // Only the legs in view, the upper rows blank: no head, so no calibration.
  ASSERT_EQ(XN_STATUS_OK, users.GetSkeletonCap().RequestCalibration(1, TRUE));
  frame = StillScene().person(0, 2500).depth();
  // Zeroes the top 300 of the 480 rows, leaving only the lower body with depth.
  std::fill(frame.begin(), frame.begin() + 640 * 300, 0);
  for (int k = 0; k < 10; ++k) rig->push(frame);
  EXPECT_TRUE(has(log, "calibration start 1"));
  EXPECT_TRUE(has(log, "calibration failed 1")) << ::testing::PrintToString(log.events);
  EXPECT_FALSE(has(log, "calibration ok 1"));

  // Retried with the whole body in view, it succeeds.
  users.GetSkeletonCap().RequestCalibration(1, TRUE);
  // A full-body view for 20 frames lets the second request succeed.
  show(StillScene().person(0, 2500), 20);
  EXPECT_TRUE(has(log, "calibration ok 1")) << ::testing::PrintToString(log.events);
}

// With a loss limit of 5, the 8 empty frames below are enough to lose user 1.
TEST_F(OpenNIContract, CalibrationDataInSlotsAndFilesLetANewUserTrackAtOnce) {
  TrackerSettings settings;
  settings.lostAfterFrames = 5;
  start(settings);
  xn::SkeletonCapability skeleton = users.GetSkeletonCap();
  show(StillScene(), 2);
  show(StillScene().person(0, 2500), 30);
  ASSERT_TRUE(skeleton.IsCalibrated(1));
  // Slot 0 must be empty before the save and filled after it.
  EXPECT_FALSE(skeleton.IsCalibrationData(0));
  ASSERT_EQ(XN_STATUS_OK, skeleton.SaveCalibrationData(1, 0));
  EXPECT_TRUE(skeleton.IsCalibrationData(0));
  const std::string file = registry->configDir() + "/user1.calibration";
  ASSERT_EQ(XN_STATUS_OK, skeleton.SaveCalibrationDataToFile(1, file.c_str()));
  // A folder that does not exist must make both saving and loading report an error.
  EXPECT_NE(XN_STATUS_OK, skeleton.SaveCalibrationDataToFile(1, "/nonexistent-folder/x.calibration"));
  EXPECT_NE(XN_STATUS_OK, skeleton.LoadCalibrationDataFromFile(1, "/nonexistent-folder/x.calibration"));

  // The user leaves and is lost; the next person loads the data and is tracked at once.
  show(StillScene(), 8);
  ASSERT_TRUE(has(log, "lost 1"));
  // Auto calibration is switched off so that the next person can only be calibrated from slot 0.
  log.autoCalibrate = false;
  show(StillScene().person(300, 2300), 6);
  ASSERT_EQ(1, users.GetNumberOfUsers());
  // GetUsers writes at most n = 1 ids, so the new person's id is read rather than assumed.
  XnUserID id = 0;
  XnUInt16 n = 1;
  users.GetUsers(&id, n);
  EXPECT_FALSE(skeleton.IsCalibrated(id));
  ASSERT_EQ(XN_STATUS_OK, skeleton.LoadCalibrationData(id, 0));
  ASSERT_EQ(XN_STATUS_OK, skeleton.StartTracking(id));
  // One more frame after StartTracking is needed for joints to be produced.
  show(StillScene().person(300, 2300), 1);
  EXPECT_TRUE(skeleton.IsTracking(id));
  XnSkeletonJointPosition head;
  skeleton.GetSkeletonJointPosition(id, XN_SKEL_HEAD, head);
  EXPECT_EQ(1.0f, head.fConfidence);

  // Reset drops the calibration and loading the file restores it; clearing slot 0 afterwards makes
  // the later load from that slot fail.
  ASSERT_EQ(XN_STATUS_OK, skeleton.Reset(id));
  EXPECT_FALSE(skeleton.IsCalibrated(id));
  ASSERT_EQ(XN_STATUS_OK, skeleton.LoadCalibrationDataFromFile(id, file.c_str()));
  EXPECT_TRUE(skeleton.IsCalibrated(id));
  ASSERT_EQ(XN_STATUS_OK, skeleton.ClearCalibrationData(0));
  EXPECT_FALSE(skeleton.IsCalibrationData(0));
  EXPECT_NE(XN_STATUS_OK, skeleton.LoadCalibrationData(id, 0));
}

TEST_F(OpenNIContract, CapabilitiesFollowTheSettingsFile) {
  TrackerSettings settings;
  // With both capabilities off, start registers no skeleton or pose callbacks, yet user events
  // must still arrive.
  settings.skeleton = false;
  settings.poseDetection = false;
  start(settings);
  EXPECT_FALSE(users.IsCapabilitySupported(XN_CAPABILITY_SKELETON));
  EXPECT_FALSE(users.IsCapabilitySupported(XN_CAPABILITY_POSE_DETECTION));
  // Users are still reported.
  log.autoCalibrate = false;
  show(StillScene(), 2);
  show(StillScene().person(0, 2500), 6);
  EXPECT_TRUE(has(log, "new 1"));
}

TEST_F(OpenNIContract, ProfileAndSmoothingReachTheJoints) {
  start(TrackerSettings());
  xn::SkeletonCapability skeleton = users.GetSkeletonCap();
  show(StillScene(), 2);
  show(StillScene().person(0, 2500), 30);
  ASSERT_TRUE(skeleton.IsTracking(1));
  // The head-and-hands profile keeps the head active but not the knee: reading the inactive knee
  // must fail with confidence 0. The profile goes back to ALL so the torso can be read below.
  ASSERT_EQ(XN_STATUS_OK, skeleton.SetSkeletonProfile(XN_SKEL_PROFILE_HEAD_HANDS));
  EXPECT_TRUE(skeleton.IsJointActive(XN_SKEL_HEAD));
  EXPECT_FALSE(skeleton.IsJointActive(XN_SKEL_LEFT_KNEE));
  XnSkeletonJointPosition knee;
  EXPECT_NE(XN_STATUS_OK, skeleton.GetSkeletonJointPosition(1, XN_SKEL_LEFT_KNEE, knee));
  EXPECT_EQ(0.0f, knee.fConfidence);
  ASSERT_EQ(XN_STATUS_OK, skeleton.SetSkeletonProfile(XN_SKEL_PROFILE_ALL));

  // Heavy smoothing: a jump of the body shows only partly in the next frame.
  ASSERT_EQ(XN_STATUS_OK, skeleton.SetSmoothing(0.8f));
  // 0.8 is accepted and 1.5 rejected.
  EXPECT_NE(XN_STATUS_OK, skeleton.SetSmoothing(1.5f));
  XnSkeletonJointPosition before, after;
  skeleton.GetSkeletonJointPosition(1, XN_SKEL_TORSO, before);
  // The body moves 200 mm along x; after one frame the torso may show only part of that, more than
  // 10 mm but less than 120 mm.
  show(StillScene().person(200, 2500), 1);
  skeleton.GetSkeletonJointPosition(1, XN_SKEL_TORSO, after);
  EXPECT_GT(after.position.X - before.position.X, 10);
  EXPECT_LT(after.position.X - before.position.X, 120);

  // Orientation matrices are rotations (orthonormal columns).
  XnSkeletonJointOrientation o;
  ASSERT_EQ(XN_STATUS_OK, skeleton.GetSkeletonJointOrientation(1, XN_SKEL_TORSO, o));
  // Reads elements as a row-major 3x3 matrix, so m[a], m[3+a] and m[6+a] form column a, and d is
  // the dot product of columns a and b: it must be about 1 on the diagonal and 0 elsewhere.
  const float* m = o.orientation.elements;
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) {
      const float d = m[a] * m[b] + m[3 + a] * m[3 + b] + m[6 + a] * m[6 + b];
      EXPECT_NEAR(a == b ? 1.0f : 0.0f, d, 1e-3) << a << "," << b;
    }
  }
  EXPECT_GT(o.fConfidence, 0.0f);
}

TEST_F(OpenNIContract, UsersAreLostWhenTheDepthStops) {
  TrackerSettings settings;
  settings.lostAfterFrames = 3;
  start(settings);
  show(StillScene(), 2);
  show(StillScene().person(0, 2500), 6);
  ASSERT_TRUE(has(log, "new 1"));
  // No more frames: updates without new depth still lose the user in time.
  for (int k = 0; k < 40 && !has(log, "lost 1"); ++k) {
    xnOSSleep(10);
    rig->context().WaitNoneUpdateAll();
  }
  EXPECT_TRUE(has(log, "exit 1"));
  EXPECT_TRUE(has(log, "lost 1")) << ::testing::PrintToString(log.events);
}

TEST_F(OpenNIContract, SceneAnalyzerGivesLabelsAndFloor) {
  start(TrackerSettings());
  xn::SceneAnalyzer scene;
  ASSERT_EQ(XN_STATUS_OK, scene.Create(rig->context()));
  scene.StartGenerating();
  xn::SceneMetaData md;
  scene.GetMetaData(md);
  // The metadata must already point at data right after creation, before any frame arrives.
  ASSERT_NE(nullptr, md.Data()) << "valid from creation on";
  show(StillScene(), 2);
  show(StillScene().person(0, 2500), 6);
  scene.GetMetaData(md);
  ASSERT_EQ(640u, md.XRes());
  // The centre pixel (row 240, column 320) of the 640x480 map lies on the person at x 0 and must
  // carry label 1; pixel 10 of the top row is background and must be 0.
  const int centre = 240 * 640 + 320;
  EXPECT_EQ(1, md.Data()[centre]);
  EXPECT_EQ(0, md.Data()[10]);
  XnPlane3D floor;
  ASSERT_EQ(XN_STATUS_OK, scene.GetFloor(floor));
  // The floor normal must point up (Y within 0.02 of 1), and the floor point must lie within 30 mm
  // of the scene's floor height.
  EXPECT_NEAR(1.0, floor.vNormal.Y, 0.02);
  EXPECT_NEAR(StillScene::kFloorY, floor.ptPoint.Y, 30);
  scene.Release();
}

}  // namespace

namespace {

// Other depth resolutions: the person is found and the label map has the depth's size.
TEST(OpenNIResolutions, PersonFoundAtOtherSizes) {
  // For each smaller size, a fresh registry, rig and pair of nodes is made. One bare frame is
  // followed by 8 with the person; the label map must have width w, and its centre pixel must be
  // labelled 1.
  for (auto [w, h] : {std::pair{320, 240}, std::pair{160, 120}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    TrackerRegistry registry;
    MockDepthRig rig(w, h);
    ASSERT_EQ(XN_STATUS_OK, rig.initStatus());
    xn::UserGenerator users;
    xn::SceneAnalyzer scene;
    ASSERT_EQ(XN_STATUS_OK, users.Create(rig.context()));
    ASSERT_EQ(XN_STATUS_OK, scene.Create(rig.context()));
    rig.context().StartGeneratingAll();
    rig.push(StillScene().depth(w, h));
    const std::vector<std::uint16_t> person = StillScene().person(0, 2500).depth(w, h);
    for (int k = 0; k < 8; ++k) rig.push(person);
    EXPECT_EQ(1, users.GetNumberOfUsers());
    xn::SceneMetaData md;
    scene.GetMetaData(md);
    EXPECT_EQ(static_cast<XnUInt32>(w), md.XRes());
    EXPECT_EQ(1, md.Data()[(h / 2) * w + w / 2]);
    scene.Release();
    users.Release();
  }
}

// A depth node announcing maps no tracker could hold: both nodes refuse to be made on
// it with OpenNI's status instead of throwing through OpenNI; one that only later turns
// to such a size gives a label map of the one pixel it reports, and reads nothing.
TEST(OpenNIResolutions, SizeTheTrackerCannotHoldIsRefused) {
  // Both dimensions are set to the same huge value, at 30 frames per second.
  const XnMapOutputMode absurd{2147483647u, 2147483647u, 30};
  TrackerRegistry registry;
  {
    MockDepthRig rig;
    ASSERT_EQ(XN_STATUS_OK, rig.initStatus());
    ASSERT_EQ(XN_STATUS_OK, rig.depth().SetMapOutputMode(absurd));
    xn::UserGenerator users;
    xn::SceneAnalyzer scene;
    EXPECT_EQ(XN_STATUS_BAD_PARAM, users.Create(rig.context()));
    EXPECT_EQ(XN_STATUS_BAD_PARAM, scene.Create(rig.context()));
  }
  MockDepthRig rig;
  xn::UserGenerator users;
  xn::SceneAnalyzer scene;
  ASSERT_EQ(XN_STATUS_OK, users.Create(rig.context()));
  ASSERT_EQ(XN_STATUS_OK, scene.Create(rig.context()));
  rig.context().StartGeneratingAll();
  // The second rig gets the huge mode only after both nodes exist and generation has started.
  // Pushing an ordinary 640x480 frame must still succeed, and the label map must then be 1x1, 2
  // bytes for one 16-bit label, with no user found.
  ASSERT_EQ(XN_STATUS_OK, rig.depth().SetMapOutputMode(absurd));
  EXPECT_EQ(XN_STATUS_OK, rig.push(std::vector<std::uint16_t>(640 * 480, 1500)));
  xn::SceneMetaData md;
  scene.GetMetaData(md);
  EXPECT_EQ(1u, md.XRes());
  EXPECT_EQ(1u, md.YRes());
  EXPECT_EQ(2u, md.DataSize());
  EXPECT_EQ(0, users.GetNumberOfUsers());
  scene.Release();
  users.Release();
}

}  // namespace

namespace {

// A person out of view for a moment exits and re-enters with the same id; only a long
// absence loses them.
TEST_F(OpenNIContract, BriefAbsenceIsExitAndReEnter) {
  TrackerSettings settings;
  // A loss limit of 30 frames outlasts the 8 empty frames, so the person exits but is not lost.
  settings.lostAfterFrames = 30;
  start(settings);
  log.autoCalibrate = false;
  show(StillScene(), 2);
  show(StillScene().person(0, 2500), 6);
  ASSERT_TRUE(has(log, "new 1"));
  show(StillScene(), 8);
  EXPECT_TRUE(has(log, "exit 1"));
  EXPECT_FALSE(has(log, "lost 1"));
  EXPECT_EQ(1, users.GetNumberOfUsers()) << "still known while out of view";
  XnPoint3D com;
  EXPECT_EQ(XN_STATUS_OK, users.GetCoM(1, com));
  // GetCoM still returns OK for a user out of view, but the centre of mass it gives has z 0.
  EXPECT_EQ(0, com.Z) << "no centre of mass while out of view";
  // The person comes back 150 mm to the side; they must re-enter under id 1 rather than become
  // user 2.
  show(StillScene().person(150, 2500), 3);
  EXPECT_TRUE(has(log, "reenter 1")) << ::testing::PrintToString(log.events);
  EXPECT_FALSE(has(log, "new 2"));
  EXPECT_LT(indexOf(log, "exit 1"), indexOf(log, "reenter 1"));
}

}  // namespace

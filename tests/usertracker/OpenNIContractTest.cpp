// The module through real OpenNI: a mock depth camera shows a synthetic person, and the
// user generator reports, calibrates and tracks them.
#include <XnCppWrapper.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/CapsuleBody.h"
#include "tests/support/MockDepthRig.h"
#include "tests/support/TrackerRegistry.h"

using namespace trellan_test;

namespace {

struct Log {
  std::vector<std::string> events;
  xn::UserGenerator* users = nullptr;
  bool autoCalibrate = true;
  bool usePose = false;
};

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
void XN_CALLBACK_TYPE onCalibrationComplete(xn::SkeletonCapability& s, XnUserID id, XnCalibrationStatus status,
                                            void* c) {
  auto* log = static_cast<Log*>(c);
  log->events.push_back("calibration " + std::string(status == XN_CALIBRATION_STATUS_OK ? "ok " : "failed ") +
                        std::to_string(id));
  if (status == XN_CALIBRATION_STATUS_OK) s.StartTracking(id);
}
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

int indexOf(const Log& log, const std::string& event) {
  for (size_t i = 0; i < log.events.size(); ++i) {
    if (log.events[i] == event) return static_cast<int>(i);
  }
  return -1;
}

class OpenNIContract : public ::testing::Test {
 protected:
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
    if (users.IsCapabilitySupported(XN_CAPABILITY_SKELETON)) {
      users.GetSkeletonCap().RegisterToCalibrationStart(onCalibrationStart, &log, h);
      users.GetSkeletonCap().RegisterToCalibrationComplete(onCalibrationComplete, &log, h);
    }
    if (users.IsCapabilitySupported(XN_CAPABILITY_POSE_DETECTION)) {
      users.GetPoseDetectionCap().RegisterToPoseDetected(onPose, &log, h);
    }
    ASSERT_EQ(XN_STATUS_OK, rig->context().StartGeneratingAll());
  }

  void show(const std::vector<BodyJoints>& bodies, int frames) {
    renderDepth(room, bodies, frame);
    for (int k = 0; k < frames; ++k) ASSERT_EQ(XN_STATUS_OK, rig->push(frame));
  }

  void TearDown() override {
    users.Release();
    rig.reset();
  }

  Room room;
  std::vector<std::uint16_t> frame;
  std::unique_ptr<TrackerRegistry> registry;
  std::unique_ptr<MockDepthRig> rig;
  xn::UserGenerator users;
  Log log;
};

TEST_F(OpenNIContract, PersonIsFoundCalibratedTrackedAndLost) {
  TrackerSettings settings;
  settings.lostAfterFrames = 20;
  start(settings);
  const BodyJoints truth = standingBody(0, 2500);
  show({}, 3);
  EXPECT_TRUE(log.events.empty());
  show({truth}, 10);
  ASSERT_TRUE(has(log, "new 1")) << ::testing::PrintToString(log.events);
  EXPECT_EQ(1, users.GetNumberOfUsers());
  XnPoint3D com;
  ASSERT_EQ(XN_STATUS_OK, users.GetCoM(1, com));
  EXPECT_NEAR(0, com.X, 150);
  EXPECT_NEAR(2500, com.Z, 250);

  show({truth}, 30);
  ASSERT_TRUE(has(log, "calibration start 1")) << ::testing::PrintToString(log.events);
  ASSERT_TRUE(has(log, "calibration ok 1")) << ::testing::PrintToString(log.events);
  EXPECT_LT(indexOf(log, "new 1"), indexOf(log, "calibration start 1"));
  ASSERT_TRUE(users.GetSkeletonCap().IsTracking(1));

  // Every joint is delivered; the core ones near where the body has them.
  for (int j = 1; j <= 24; ++j) {
    XnSkeletonJointPosition p;
    ASSERT_EQ(XN_STATUS_OK, users.GetSkeletonCap().GetSkeletonJointPosition(1, static_cast<XnSkeletonJoint>(j), p));
    EXPECT_GT(p.fConfidence, 0.0f) << "joint " << j;
  }
  for (int j : {1, 2, 3, 6, 12, 17, 21}) {
    XnSkeletonJointPosition p;
    users.GetSkeletonCap().GetSkeletonJointPosition(1, static_cast<XnSkeletonJoint>(j), p);
    const float d = std::sqrt(std::pow(p.position.X - truth[j].x, 2) + std::pow(p.position.Y - truth[j].y, 2) +
                              std::pow(p.position.Z - truth[j].z, 2));
    EXPECT_LT(d, 150) << "joint " << j;
  }

  // The scene analyzer labels the person's pixels with their id.
  xn::SceneMetaData scene;
  ASSERT_EQ(XN_STATUS_OK, users.GetUserPixels(1, scene));
  int labelled = 0;
  for (XnUInt32 i = 0; i < scene.XRes() * scene.YRes(); ++i) labelled += scene.Data()[i] == 1;
  EXPECT_GT(labelled, 5000);

  show({}, 25);
  EXPECT_TRUE(has(log, "exit 1"));
  EXPECT_TRUE(has(log, "lost 1")) << ::testing::PrintToString(log.events);
  EXPECT_LT(indexOf(log, "exit 1"), indexOf(log, "lost 1"));
  EXPECT_EQ(0, users.GetNumberOfUsers());
}

}  // namespace

// The module on the project's virtual camera (what the program's own tests run on): a
// rendered person is found and tracked in real time.
#include <XnCppWrapper.h>
#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/OpenNIRegistry.h"
#include "tests/support/TrackerRegistry.h"

namespace {

// Calibration is requested as soon as a user appears, without waiting for a pose; the TRUE asks
// OpenNI to force a fresh calibration.
void XN_CALLBACK_TYPE onNew(xn::UserGenerator& g, XnUserID id, void*) { g.GetSkeletonCap().RequestCalibration(id, TRUE); }
void XN_CALLBACK_TYPE onLost(xn::UserGenerator&, XnUserID, void*) {}
// A failed calibration is requested again at once, so a user keeps retrying until one succeeds and
// tracking starts.
void XN_CALLBACK_TYPE onCalibrated(xn::SkeletonCapability& s, XnUserID id, XnCalibrationStatus status, void*) {
  if (status == XN_CALIBRATION_STATUS_OK) {
    s.StartTracking(id);
  } else {
    s.RequestCalibration(id, TRUE);
  }
}

TEST(VirtualCamera, PersonIsTrackedLive) {
  trellan_test::TrackerSettings settings;
  settings.virtualCamera = true;
  settings.sceneFile = trellan_test::motionPath("standing.motion");
  trellan_test::TrackerRegistry registry(settings);
  xn::Context context;
  ASSERT_EQ(XN_STATUS_OK, context.Init());
  xn::DepthGenerator depth;
  ASSERT_EQ(XN_STATUS_OK, depth.Create(context));
  xn::UserGenerator users;
  ASSERT_EQ(XN_STATUS_OK, users.Create(context));
  XnCallbackHandle h;
  users.RegisterUserCallbacks(onNew, onLost, nullptr, h);
  users.GetSkeletonCap().RegisterToCalibrationComplete(onCalibrated, nullptr, h);
  ASSERT_EQ(XN_STATUS_OK, context.StartGeneratingAll());
  // Frames are pulled for at most ten seconds, and the loop stops as soon as the condition below
  // holds.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool tracked = false;
  while (!tracked && std::chrono::steady_clock::now() < end) {
    context.WaitAndUpdateAll();
    // Only user id 1 is checked, so the rendered scene must give exactly one person, and that
    // person must get id 1.
    tracked = users.GetNumberOfUsers() == 1 && users.GetSkeletonCap().IsTracking(1);
  }
  EXPECT_TRUE(tracked);
  XnSkeletonJointPosition head;
  users.GetSkeletonCap().GetSkeletonJointPosition(1, XN_SKEL_HEAD, head);
  // OpenNI real-world coordinates are in millimetres, so the head must be more than a metre from
  // the camera.
  EXPECT_GT(head.fConfidence, 0.5f);
  EXPECT_GT(head.position.Z, 1000);
  // The generators are released before the context that created them.
  users.Release();
  depth.Release();
  context.Release();
}

}  // namespace

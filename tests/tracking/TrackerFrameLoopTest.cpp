// The frame loop on rendered people: the virtual camera shows a motion file, the user
// tracker module finds and tracks the person, and the manager's update admits the user
// through OpenNI's callbacks and fills the joint position map while it is tracked.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "tests/support/ConsoleCapture.h"
#include "tests/support/OpenNIRegistry.h"
#include "tracking/OpenNIDevice.h"
#include "tracking/OpenNIDeviceManager.h"
#include "tracking/OpenNIUser.h"

using trellan_test::ConsoleCapture;

namespace {

float distance(const cinder::Vec3f& a, float x, float y, float z) {
  return std::sqrt((a.x - x) * (a.x - x) + (a.y - y) * (a.y - y) + (a.z - z) * (a.z - z));
}

}  // namespace

TEST(TrackerFrameLoop, StandingPersonIsAdmittedTrackedAndMapped) {
  trellan_test::useVirtualCameraRegistry(1, trellan_test::motionPath("standing.motion"));
  Sensa::OpenNIDeviceManager& m = Sensa::OpenNIDeviceManager::_singletonPointer;
  ConsoleCapture console;
  ASSERT_TRUE(m.createDevices(1, 0x3a, 4, 4));
  boost::shared_ptr<Sensa::OpenNIDevice> device = m.getDevice(0);
  ASSERT_TRUE(device);

  Sensa::JointPositionMap positions;
  bool mappedBeforeTracking = false;
  boost::shared_ptr<Sensa::OpenNIUser> user;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    m.update();
    m.updatePositions(positions);
    user = m.getFirstUser();
    if (user && !user->isTracking() && !positions.empty()) mappedBeforeTracking = true;
    if (user && user->isTracking()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(user && user->isTracking()) << console.text();
  const int id = int(user->_id);

  // The person (about 2.8 m away) is in the depth map the device copied, shifted by 3.
  const uint16_t* depth = device->getDepthMap();
  int person = 0;
  for (int k = 0; k < 640 * 480; ++k) {
    if (depth[k] > (2500 << 3) && depth[k] < (3100 << 3)) ++person;
  }
  EXPECT_GT(person, 2000);

  EXPECT_NE(std::string::npos, console.text().find("New User '" + std::to_string(id) + "' / '1'\n"));
  EXPECT_FALSE(mappedBeforeTracking);
  ASSERT_EQ(1u, positions.size());
  ASSERT_EQ(24u, positions[id].size());
  // Entry k holds joint k + 1: HEAD first, TORSO third (the motion stands near x 0, 2.8 m away).
  EXPECT_LT(distance(positions[id][Sensa::JOINT_HEAD - 1], 0, 670, 2790), 200) << positions[id][0].y;
  EXPECT_LT(distance(positions[id][Sensa::JOINT_TORSO - 1], 0, 210, 2800), 200);
  EXPECT_GT(positions[id][Sensa::JOINT_HEAD - 1].y, positions[id][Sensa::JOINT_RIGHT_FOOT - 1].y + 1000);

  // Once OpenNI stops tracking the skeleton, the entry keeps the last tracked frame.
  const std::vector<cinder::Vec3f> last = positions[id];
  m._userGenerators[0].GetSkeletonCap().StopTracking(XnUserID(id));
  m.update();
  m.updatePositions(positions);
  EXPECT_FALSE(user->isTracking());
  EXPECT_EQ(last, positions[id]);

  user.reset();
  device.reset();
  m.Release();
}

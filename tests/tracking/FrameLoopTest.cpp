// The manager's frame cycle without a thread: generation start, the wait, frame reads,
// users admitted through OpenNI's callbacks, the joint position map and the user list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ConsoleCapture.h"
#include "tests/support/TrackingRig.h"
#include "tracking/OpenNIUser.h"

using trellan_scripted::ScriptedUser;
using trellan_test::ConsoleCapture;
using trellan_test::TrackingRig;

namespace {

ScriptedUser standingUser(XnUInt32 id, float z) {
  ScriptedUser user;
  user.id = id;
  for (int k = 0; k < 24; ++k) {
    user.position[k].position = {float(k) * 10, 1000 - float(k) * 40, z};
    user.position[k].fConfidence = 1;
  }
  return user;
}

std::string lineWithoutTime(const std::string& text, const std::string& marker) {
  const size_t at = text.find(marker);
  if (at == std::string::npos) return "";
  return text.substr(at, text.find('\n', at) + 1 - at);
}

}  // namespace

TEST(FrameLoop, FirstUpdateStartsGenerationAndReadsTheFrame) {
  TrackingRig rig(Sensa::NODE_TYPE_DEPTH | Sensa::NODE_TYPE_IMAGE);
  Sensa::OpenNIDeviceManager& m = rig.manager();
  ASSERT_FALSE(m._isGenerating);
  rig.setDepth({500, 600}, 2, 1);
  rig.setImage({1, 2, 3, 4, 5, 6}, 2, 1);
  ConsoleCapture console;
  m.update();
  EXPECT_TRUE(m._isGenerating);
  EXPECT_TRUE(rig.depth.IsGenerating());
  EXPECT_EQ(4000, rig.device().getDepthMap()[0]);
  EXPECT_EQ(6, rig.device().getColorMap()[5]);

  // No new data: the update does not wait and the same frame is copied again.
  rig.device().getDepthMap()[0] = 1;
  m.update();
  EXPECT_EQ(4000, rig.device().getDepthMap()[0]);
  EXPECT_EQ("", console.text());
  EXPECT_FALSE(m._thread);
}

TEST(FrameLoop, StartWithoutThreadPrintsNothingAndCanRepeat) {
  TrackingRig rig(Sensa::NODE_TYPE_DEPTH);
  ConsoleCapture console;
  rig.manager().start();
  rig.manager().start();
  EXPECT_EQ("", console.text());
  EXPECT_FALSE(rig.manager()._thread);
  EXPECT_FALSE(rig.manager()._isRunning);
  EXPECT_TRUE(rig.manager()._isGenerating);
}

// Waiting on a primary generator that never gets new data times out; the frames of the
// other generators are read all the same.
TEST(FrameLoop, FailedWaitPrintsItsStatusAndStillReadsFrames) {
  TrackingRig rig(Sensa::NODE_TYPE_DEPTH | Sensa::NODE_TYPE_IMAGE);
  Sensa::OpenNIDeviceManager& m = rig.manager();
  m.start();
  m.SetPrimaryBuffer(0, Sensa::NODE_TYPE_DEPTH);
  rig.setImage({1, 2, 3, 4, 5, 6}, 2, 1);
  ConsoleCapture console;
  m.update();
  EXPECT_EQ(std::string("WaitAndUpdateAll: '") + xnGetStatusString(XN_STATUS_WAIT_DATA_TIMEOUT) + "'\n",
            console.text());
  EXPECT_EQ(6, rig.device().getColorMap()[5]);
}

// A primary generator without a node: OpenNI refuses to wait on it, the refusal is
// printed every frame, and the other generators still bring their new frames.
TEST(FrameLoop, PrimaryGeneratorWithoutANodePrintsTheRefusedWait) {
  TrackingRig rig(Sensa::NODE_TYPE_DEPTH);
  Sensa::OpenNIDeviceManager& m = rig.manager();
  m._imageGenerators.emplace_back();
  m.SetPrimaryBuffer(0, Sensa::NODE_TYPE_IMAGE);
  ASSERT_EQ(&m._imageGenerators[0], m._primaryGenerator);
  const std::string refused = "WaitAndUpdateAll: 'Input pointer is null!'\n";
  for (XnDepthPixel depth : {500, 700}) {
    rig.setDepth({depth, depth}, 2, 1);
    ConsoleCapture console;
    m.update();
    EXPECT_EQ(refused, console.text());
    EXPECT_EQ(depth << 3, rig.device().getDepthMap()[0]);
  }
}

TEST(FrameLoop, UsersComeThroughTheCallbacksAndFillTheMapOnlyWhileTracking) {
  TrackingRig rig(Sensa::NODE_TYPE_DEPTH | Sensa::NODE_TYPE_USER);
  Sensa::OpenNIDeviceManager& m = rig.manager();
  Sensa::JointPositionMap positions;

  // Frame 1: OpenNI reports the user; it is admitted and sent to calibration.
  rig.setUser(standingUser(3, 2000));
  ConsoleCapture newUser;
  m.update();
  EXPECT_EQ("New User '3' / '1'\n", lineWithoutTime(newUser.text(), "New User"));
  ASSERT_TRUE(m.hasUsers());
  ASSERT_EQ(1u, m.getNumOfUsers());
  EXPECT_FALSE(m.getFirstUser()->isTracking());
  m.updatePositions(positions);
  EXPECT_TRUE(positions.empty());

  // Frame 2: calibration completes inside the wait, tracking starts, the user reads its joints.
  m.update();
  ASSERT_TRUE(m.getUser(3)->isTracking());
  m.updatePositions(positions);
  ASSERT_EQ(1u, positions.size());
  ASSERT_EQ(24u, positions[3].size());
  EXPECT_EQ(cinder::Vec3f(0, 1000, 2000), positions[3][0]);
  EXPECT_EQ(cinder::Vec3f(230, 80, 2000), positions[3][23]);

  // Frame 3: tracking stops; the entry keeps the last tracked frame.
  ScriptedUser stopped = standingUser(3, 2500);
  rig.setUser(stopped);
  rig.users.GetSkeletonCap().StopTracking(3);
  m.update();
  m.updatePositions(positions);
  EXPECT_FALSE(m.getUser(3)->isTracking());
  EXPECT_EQ(2000, positions[3][0].z);

  // Frame 4: OpenNI loses the user; the manager drops it, the entry stays.
  rig.loseUser(3);
  ConsoleCapture lost;
  m.update();
  const std::string text = lost.text();
  EXPECT_NE(std::string::npos, text.find("DESTRUCTOR USER ID: 3\n"));
  EXPECT_EQ("Lost User '3'.     Total: '0'\n", lineWithoutTime(text, "Lost User"));
  EXPECT_FALSE(m.hasUsers());
  EXPECT_EQ(1u, positions.count(3));
}

TEST(FrameLoop, UserQueriesFollowTheListOrder) {
  TrackingRig rig(Sensa::NODE_TYPE_DEPTH);
  Sensa::OpenNIDeviceManager& m = rig.manager();
  EXPECT_FALSE(m.getFirstUser());
  EXPECT_FALSE(m.getSecondUser());
  EXPECT_FALSE(m.getLastUser());
  EXPECT_FALSE(m.hasUsers());
  m.removeUser(1);  // empty list: nothing happens

  auto one = m.addUser(nullptr, 1);
  EXPECT_EQ(&rig.device(), one->_device);
  EXPECT_EQ(one, m.getFirstUser());
  EXPECT_EQ(one, m.getLastUser());
  EXPECT_FALSE(m.getSecondUser());

  auto two = m.addUser(nullptr, 2);
  auto duplicate = m.addUser(nullptr, 1);
  EXPECT_EQ(two, m.getSecondUser());
  EXPECT_EQ(duplicate, m.getLastUser());
  EXPECT_EQ(one, m.getUser(1)) << "the earlier of two users with one id";
  EXPECT_TRUE(m.hasUser(2));
  EXPECT_FALSE(m.hasUser(9));
  EXPECT_FALSE(m.getUser(9));
  EXPECT_EQ(3u, m.getNumOfUsers());

  m.removeUser(9);
  EXPECT_EQ(3u, m.getNumOfUsers());
  {
    ConsoleCapture console;
    one.reset();
    m.removeUser(1);
    EXPECT_EQ("DESTRUCTOR USER ID: 1\n", console.text());
  }
  EXPECT_EQ(duplicate, m.getUser(1));
  EXPECT_EQ((std::list<boost::shared_ptr<Sensa::OpenNIUser>>{two, duplicate}), m.getUserList());
  EXPECT_EQ(2u, m.getNumOfUsers());
}

TEST(FrameLoop, AddUserWithoutDevicesGivesNothing) {
  trellan_test::useScriptedRegistry();
  EXPECT_FALSE(Sensa::OpenNIDeviceManager::_singletonPointer.addUser(nullptr, 1));
  EXPECT_FALSE(Sensa::OpenNIDeviceManager::_singletonPointer.hasUsers());
}

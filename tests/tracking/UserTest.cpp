// Users: colours, bones, the per-frame joint read and the joint position map, through
// real OpenNI nodes (a mock depth node for the projective conversion, the scripted user
// module for exact joints).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/support/ConsoleCapture.h"
#include "tests/support/TrackingRig.h"
#include "tracking/OpenNIUser.h"

using Sensa::OpenNIBone;
using Sensa::OpenNIUser;
using trellan_scripted::ScriptedUser;
using trellan_test::ConsoleCapture;
using trellan_test::TrackingRig;

namespace {

// Depth and scripted users; users are tracked only when the script says so.
struct UserRig : TrackingRig {
  UserRig() : TrackingRig(Sensa::NODE_TYPE_DEPTH | Sensa::NODE_TYPE_USER) {
    device()._autoCalibrate = false;
  }
};

// Joint j at (10 j, -20 j, 1000 + j) mm, confidence 1, orientation elements j + e / 10.
ScriptedUser numberedUser(XnUInt32 id) {
  // Joint 7, the left elbow, gets (70, -140, 1007), and its orientation element 3 is 7 + 3 / 10 =
  // 7.3.
  ScriptedUser user;
  user.id = id;
  user.tracking = 1;
  for (int k = 0; k < 24; ++k) {
    const float j = float(k + 1);
    user.position[k].position = {10 * j, -20 * j, 1000 + j};
    user.position[k].fConfidence = 1;
    for (int e = 0; e < 9; ++e) user.orientation[k].orientation.elements[e] = j + e / 10.0f;
    // The orientation confidence is kept apart from the position confidence of 1, so a mix-up
    // between the two would show.
    user.orientation[k].fConfidence = 0.5f;
  }
  return user;
}

// EXPECT_FLOAT_EQ allows only a few ULPs of difference, so these positions must come through
// without any arithmetic that changes them.
void expectVec(const cinder::Vec3f& v, float x, float y, float z) {
  EXPECT_FLOAT_EQ(x, v.x);
  EXPECT_FLOAT_EQ(y, v.y);
  EXPECT_FLOAT_EQ(z, v.z);
}

}  // namespace

TEST(User, ColourComesFromTheIdCyclingThroughTenEntries) {
  struct Case {
    int id;
    float r, g, b;
  } cases[] = {{1, 0, 1, 1}, {5, 1, 0.5f, 0}, {10, 1, 1, 1}, {11, 0, 1, 1}, {2, 0, 1, 0}, {22, 0, 1, 0}};
  for (const Case& c : cases) {
    OpenNIUser user(c.id, nullptr);
    EXPECT_EQ(c.r, user._userColor[0]) << "id " << c.id;
    EXPECT_EQ(c.g, user._userColor[1]) << "id " << c.id;
    EXPECT_EQ(c.b, user._userColor[2]) << "id " << c.id;
  }
  // No id from 1 to 40 may give pure blue.
  for (int id = 1; id <= 40; ++id) {
    OpenNIUser user(id, nullptr);
    bool blue = user._userColor[0] == 0 && user._userColor[1] == 0 && user._userColor[2] == 1;
    EXPECT_FALSE(blue) << "id " << id;
  }
}

TEST(User, NewUserIsIdleWithTwentyFourZeroBonesInJointOrder) {
  OpenNIUser user(3, nullptr);
  EXPECT_EQ(0, user._userState);
  EXPECT_FALSE(user.isTracking());
  EXPECT_EQ(0.0f, user._avgPosConfidence);
  ASSERT_EQ(24u, user._boneList.size());
  for (int k = 0; k < 24; ++k) {
    const OpenNIBone* bone = user._boneList[k];
    EXPECT_EQ(k + 1, bone->id);
    EXPECT_TRUE(bone->active);
    EXPECT_EQ(cinder::Vec3f(), bone->position);
    EXPECT_EQ(cinder::Vec3f(), bone->positionProjective);
    for (float e : bone->orientation) EXPECT_EQ(0.0f, e);
    EXPECT_EQ(0.0f, bone->positionConfidence);
    EXPECT_EQ(0.0f, bone->orientationConfidence);
  }
  // getBone takes the joint id from 1 to 24; 0 and 25 lie outside that range and return null.
  EXPECT_EQ(Sensa::JOINT_HEAD, user.getBone(1)->id);
  EXPECT_EQ(Sensa::JOINT_RIGHT_FOOT, user.getBone(24)->id);
  EXPECT_EQ(nullptr, user.getBone(0));
  EXPECT_EQ(nullptr, user.getBone(25));
  EXPECT_EQ(user._boneList, user.getBoneList());
}

TEST(User, DestructionPrintsItsId) {
  ConsoleCapture console;
  { OpenNIUser user(3, nullptr); }
  EXPECT_EQ("DESTRUCTOR USER ID: 3\n", console.text());
}

TEST(User, TrackedReadFillsBonesAndTheMapEntry) {
  UserRig rig;
  OpenNIUser user(4, &rig.device());
  Sensa::JointPositionMap positions;

  // Before the first tracked frame, updatePositions adds nothing to the map.
  user.updatePositions(positions);
  EXPECT_TRUE(positions.empty()) << "a user never tracked makes no entry";

  rig.setUser(numberedUser(4));
  rig.updateNodes();
  user.update();
  ASSERT_TRUE(user.isTracking());
  // Every scripted position confidence is 1, so the mean is 1.
  EXPECT_FLOAT_EQ(1.0f, user._avgPosConfidence);
  const OpenNIBone* elbow = user.getBone(Sensa::JOINT_LEFT_ELBOW);
  expectVec(elbow->position, 70, -140, 1007);
  EXPECT_FLOAT_EQ(7.3f, elbow->orientation[3]);
  EXPECT_FLOAT_EQ(1.0f, elbow->positionConfidence);
  EXPECT_FLOAT_EQ(0.5f, elbow->orientationConfidence);
  XnPoint3D projective = {70, -140, 1007};
  // The expected projective point comes from the same mock depth node, converted in place.
  rig.depth.ConvertRealWorldToProjective(1, &projective, &projective);
  expectVec(elbow->positionProjective, projective.X, projective.Y, projective.Z);

  user.updatePositions(positions);
  ASSERT_EQ(1u, positions.count(4));
  const std::vector<cinder::Vec3f>& joints = positions[4];
  ASSERT_EQ(24u, joints.size());
  // Map index k holds joint k + 1, so index 0 is joint 1 and index 23 is joint 24.
  expectVec(joints[0], 10, -20, 1001);    // HEAD
  expectVec(joints[2], 30, -60, 1003);    // TORSO
  expectVec(joints[23], 240, -480, 1024);  // RIGHT_FOOT

  // One joint at a time, into the existing entry only.
  positions[4][5] = cinder::Vec3f();
  // The argument is the list index, not the joint id: index 5 is joint 6, at (60, -120, 1006).
  user.updatePosition(5, positions);
  expectVec(positions[4][5], 60, -120, 1006);
  // Index 24 is one past the last bone, and index 0 into a map with no entry for user 4 must not
  // create one.
  user.updatePosition(24, positions);
  Sensa::JointPositionMap empty;
  user.updatePosition(0, empty);
  EXPECT_TRUE(empty.empty());

  // An entry the caller left short is grown to all 24 joints, not written past.
  positions[4].assign(3, cinder::Vec3f());
  user.updatePositions(positions);
  ASSERT_EQ(24u, positions[4].size());
  expectVec(positions[4][23], 240, -480, 1024);
}

TEST(User, ProjectiveComponentsBelowZeroAreStoredAsZero) {
  UserRig rig;
  OpenNIUser user(1, &rig.device());
  ScriptedUser script = numberedUser(1);
  // Projective x -12.5 lies left of the image; realWorldOf turns that point into millimetres for
  // the script.
  const XnPoint3D leftOfImage = rig.realWorldOf(-12.5f, 100, 2000);
  script.position[0].position = leftOfImage;
  rig.setUser(script);
  rig.updateNodes();
  user.update();

  const OpenNIBone* head = user.getBone(Sensa::JOINT_HEAD);
  // Only the stored projective x is raised to 0; y and z pass through, and the real-world x stays
  // negative.
  EXPECT_EQ(0.0f, head->positionProjective.x);
  EXPECT_NEAR(100.0f, head->positionProjective.y, 1e-3);
  EXPECT_NEAR(2000.0f, head->positionProjective.z, 1e-3);
  expectVec(head->position, leftOfImage.X, leftOfImage.Y, leftOfImage.Z);
  EXPECT_LT(head->position.x, 0.0f);
}

TEST(User, MeanConfidenceDividesByAllTwentyFourBones) {
  struct Case {
    float used, unused, mean;
  } cases[] = {{1, 0, 0.625f}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}, {0, 1, 0.375f}};
  UserRig rig;
  OpenNIUser user(1, &rig.device());
  // One user serves every case, so each update replaces the previous mean.
  for (const Case& c : cases) {
    ScriptedUser script = numberedUser(1);
    for (int k = 0; k < 24; ++k) script.position[k].fConfidence = c.unused;
    for (int joint : Sensa::g_UsedBoneIndexArray) script.position[joint - 1].fConfidence = c.used;
    rig.setUser(script);
    rig.updateNodes();
    user.update();
    EXPECT_FLOAT_EQ(c.mean, user._avgPosConfidence) << c.used << " / " << c.unused;
  }
}

TEST(User, WhenTrackingStopsBonesAndMapKeepTheLastTrackedFrame) {
  UserRig rig;
  OpenNIUser user(2, &rig.device());
  Sensa::JointPositionMap positions;
  rig.setUser(numberedUser(2));
  rig.updateNodes();
  user.update();
  user.updatePositions(positions);

  ScriptedUser moved = numberedUser(2);
  // The moved positions arrive with tracking off, so they must be ignored entirely.
  moved.tracking = 0;
  for (auto& p : moved.position) p.position = {1, 2, 3};
  rig.setUser(moved);
  rig.updateNodes();
  user.update();
  user.updatePositions(positions);

  EXPECT_FALSE(user.isTracking());
  EXPECT_EQ(0, user._userState);
  expectVec(user.getBone(1)->position, 10, -20, 1001);
  expectVec(positions[2][0], 10, -20, 1001);
  expectVec(positions[2][23], 240, -480, 1024);
}

// OpenNI need not deliver every joint; one that is not delivered must neither take the
// values of the joint read before it nor lose its own last values.
TEST(User, JointThatIsNotDeliveredKeepsItsLastValuesAndGoesInactive) {
  UserRig rig;
  OpenNIUser user(1, &rig.device());
  Sensa::JointPositionMap positions;

  ScriptedUser script = numberedUser(1);
  // Bit j - 1 marks joint j as delivered, and the 24 low bits cover every joint.
  script.delivered = 0xFFFFFF & ~(1u << (Sensa::JOINT_LEFT_COLLAR - 1));  // never delivered
  rig.setUser(script);
  rig.updateNodes();
  user.update();
  const OpenNIBone* collar = user.getBone(Sensa::JOINT_LEFT_COLLAR);
  EXPECT_FALSE(collar->active);
  expectVec(collar->position, 0, 0, 0);
  EXPECT_EQ(0.0f, collar->positionConfidence);
  EXPECT_EQ(0.0f, collar->orientation[0]);
  // The collar is never delivered, so it adds 0 to the sum while still counting in the 24; the 23
  // delivered joints give 23 / 24.
  EXPECT_FLOAT_EQ(23.0f / 24.0f, user._avgPosConfidence);

  // The waist is delivered once, then no more while every other joint moves.
  script.delivered = 0xFFFFFF & ~(1u << (Sensa::JOINT_WAIST - 1));
  for (auto& p : script.position) p.position.Z += 500;
  rig.setUser(script);
  rig.updateNodes();
  user.update();
  user.updatePositions(positions);
  const OpenNIBone* waist = user.getBone(Sensa::JOINT_WAIST);
  EXPECT_FALSE(waist->active);
  // The waist, joint 4, keeps its first-frame values even though every delivered joint moved 500
  // mm in Z.
  expectVec(waist->position, 40, -80, 1004);
  EXPECT_FLOAT_EQ(4.0f, waist->orientation[0]);
  expectVec(positions[1][Sensa::JOINT_WAIST - 1], 40, -80, 1004);
  expectVec(user.getBone(Sensa::JOINT_TORSO)->position, 30, -60, 1503);
  EXPECT_TRUE(user.getBone(Sensa::JOINT_LEFT_COLLAR)->active);
  // The collar is delivered this time, so it becomes active with joint 5's moved values.
  expectVec(user.getBone(Sensa::JOINT_LEFT_COLLAR)->position, 50, -100, 1505);
}

TEST(User, UpVectorPointsFromTorsoToNeck) {
  struct Case {
    XnPoint3D torso, neck;
    float x, y, z;
  } cases[] = {{{0, 0, 2000}, {0, 300, 2000}, 0, 1, 0},
               {{100, 100, 2000}, {100, 100, 2000}, 0, 0, 0},
               {{0, 0, 2000}, {300, 0, 1600}, 0.6f, 0, -0.8f}};
  UserRig rig;
  OpenNIUser user(1, &rig.device());
  for (const Case& c : cases) {
    ScriptedUser script = numberedUser(1);
    script.position[Sensa::JOINT_TORSO - 1].position = c.torso;
    script.position[Sensa::JOINT_NECK - 1].position = c.neck;
    rig.setUser(script);
    // The vector is read right after setUser, with no updateNodes or user.update in between.
    expectVec(user.GetUpVector(), c.x, c.y, c.z);
  }
  // A user with id 0 gets the zero vector.
  OpenNIUser background(0, &rig.device());
  expectVec(background.GetUpVector(), 0, 0, 0);
}

TEST(User, CentreOfMassInRealWorldOrProjective) {
  UserRig rig;
  OpenNIUser user(1, &rig.device());
  ScriptedUser script = numberedUser(1);
  // The centre of mass is placed at projective (320, 240, 2500), so getCenterOfMass(true) must
  // convert it back to those numbers.
  script.centerOfMass = rig.realWorldOf(320, 240, 2500);
  rig.setUser(script);
  expectVec(user.getCenterOfMass(false), script.centerOfMass.X, script.centerOfMass.Y,
            script.centerOfMass.Z);
  const cinder::Vec3f& projective = user.getCenterOfMass(true);
  EXPECT_NEAR(320, projective.x, 1e-3);
  EXPECT_NEAR(240, projective.y, 1e-3);
  EXPECT_NEAR(2500, projective.z, 1e-3);
  EXPECT_FALSE(user.getUserPosition()) << "the mock depth node has no user position";
}

TEST(User, CalibrationFilesSaveLoadAndReportRefusals) {
  UserRig rig;
  OpenNIUser first(1, &rig.device());
  OpenNIUser second(2, &rig.device());
  ScriptedUser untracked = numberedUser(2);
  untracked.tracking = 0;
  {
    ConsoleCapture quiet;
    rig.setUser(numberedUser(1));  // tracking, hence calibrated
    rig.setUser(untracked);
    rig.updateNodes();
  }
  // The process id keeps concurrent test runs from sharing one file.
  const std::string file = ::testing::TempDir() + "calibration-" + std::to_string(getpid()) + ".bin";
  const std::string missing = ::testing::TempDir() + "no-such-dir/calibration.bin";
  const std::string refused = xnGetStatusString(XN_STATUS_OS_FILE_OPEN_FAILED);

  ConsoleCapture console;
  // A directory that does not exist makes the save print the open-failure status.
  first.saveCalibrationDataToFile(missing);
  second.saveCalibrationDataToFile(file);  // not calibrated: nothing happens
  // A failed load prints the same status and leaves user 2 idle.
  second.loadCalibrationDataToFile(missing);
  EXPECT_EQ(0, second._userState);
  first.saveCalibrationDataToFile(file);
  second.loadCalibrationDataToFile(file);
  EXPECT_EQ("OpenNIUser::saveCalibrationDataToFile(): '" + refused + "'\n" +
                "OpenNIUser::loadCalibrationDataToFile(): '" + refused + "'\n",
            console.text());
  // After a good load, user 2 reaches state 5 and OpenNI tracks it.
  EXPECT_EQ(5, second._userState);
  EXPECT_TRUE(rig.users.GetSkeletonCap().IsTracking(2));
  std::remove(file.c_str());
}

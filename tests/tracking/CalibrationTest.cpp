// Users through the user tracker on rendered scenes: admission, the calibration roads,
// saved calibration, and the lines and announcements on the way.
#include <XnCppWrapper.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/scene/SceneRecording.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/OpenNIRegistry.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TrackerRegistry.h"
#include "tests/support/TrackingRig.h"
#include "tracking/OpenNIDevice.h"
#include "tracking/OpenNIDeviceManager.h"
#include "tracking/OpenNIUser.h"

using Sensa::OpenNIDeviceManager;
using trellan_test::ConsoleCapture;
using trellan_test::TrackerSettings;

namespace {

OpenNIDeviceManager& manager() { return OpenNIDeviceManager::_singletonPointer; }

struct Recorded : Sensa::UserListener {
  std::vector<std::string> events;
  void onNewUser(Sensa::UserEvent e) override { add("new", e); }
  void onLostUser(Sensa::UserEvent e) override { add("lost", e); }
  void onCalibrationStart(Sensa::UserEvent e) override { add("start", e); }
  void onCalibrationComplete(Sensa::UserEvent e) override { add("complete", e); }
  void onUserExit(Sensa::UserEvent e) override { add("exit", e); }
  void onUserReEnter(Sensa::UserEvent e) override { add("reenter", e); }
  void add(const char* what, const Sensa::UserEvent& e) {
    EXPECT_FALSE(e.device || e.user);
    events.push_back(std::string(what) + " " + std::to_string(e.id));
  }
  bool heard(const std::string& event) const {
    return std::find(events.begin(), events.end(), event) != events.end();
  }
};

class Calibration : public ::testing::Test {
 protected:
  void TearDown() override { manager().Release(); }

  // Opens the virtual camera showing `motion` with the tracker on `settings`.
  std::string open(TrackerSettings settings, const std::string& motion) {
    settings.virtualCamera = true;
    settings.sceneFile = trellan_test::motionPath(motion);
    _registry.reset(new trellan_test::TrackerRegistry(settings));
    ConsoleCapture console;
    _opened = manager().createDevices(1, 0x3a, 4, 4);
    std::string text = console.text();
    EXPECT_TRUE(_opened) << text;
    if (_opened) manager().getDevice(0)->_listeners.push_back(&listener);
    return text;
  }

  // Runs the frame update until `done` holds or the time is up; returns what it printed.
  std::string runUntil(const std::function<bool()>& done, double seconds = 15) {
    ConsoleCapture console;
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    bool reached = false;
    while (_opened && std::chrono::steady_clock::now() < end) {
      manager().update();
      if (done()) {
        reached = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::string text = console.text();
    EXPECT_TRUE(reached) << text;
    return text;
  }

  // Runs the frame update for a while; returns what it printed.
  std::string runFor(double seconds) {
    ConsoleCapture console;
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (_opened && std::chrono::steady_clock::now() < end) {
      manager().update();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return console.text();
  }

  bool tracking(unsigned id) {
    auto user = manager().getUser(int(id));
    return user && user->isTracking();
  }

  std::unique_ptr<trellan_test::TrackerRegistry> _registry;
  bool _opened = false;
  Recorded listener;
};

const std::string kEpoch = "[0-9]+ ";

}  // namespace

TEST_F(Calibration, NoPoseRoadCalibratesThenTracks) {
  std::string init = open(TrackerSettings(), "standing.motion");
  EXPECT_EQ(std::string::npos, init.find("pose name"));
  std::string text = runUntil([&] { return tracking(1); });
  EXPECT_TRUE(std::regex_search(text, std::regex("^" + kEpoch + "New User '1' / '1'\n")))
      << text;
  ASSERT_GE(listener.events.size(), 2u);
  EXPECT_EQ("new 1", listener.events[0]);
  EXPECT_EQ("complete 1", listener.events[1]);
  EXPECT_FALSE(listener.heard("start 1"));
  EXPECT_EQ(1u, manager().getNumOfUsers());

  Sensa::JointPositionMap positions;
  manager().update();
  manager().updatePositions(positions);
  ASSERT_EQ(1u, positions.count(1));
  EXPECT_EQ(24u, positions[1].size());
  EXPECT_GT(positions[1][2].z, 1000.0f);  // the torso, in front of the camera
}

TEST_F(Calibration, PoseRoadWaitsForThePose) {
  TrackerSettings settings;
  settings.needPose = true;
  std::string init = open(settings, "standing-psi.motion");
  EXPECT_EQ("--> User pose name: 'Psi'\n", init.substr(init.find("-->")));
  EXPECT_TRUE(Sensa::g_bNeedPose);
  EXPECT_STREQ("Psi", Sensa::g_strPose);
  runUntil([&] { return tracking(1); }, 20);
  ASSERT_GE(listener.events.size(), 2u);
  EXPECT_EQ("new 1", listener.events[0]);
  EXPECT_EQ("complete 1", listener.events[1]);
}

// Admission stops at the limit: the second person is refused, no listener hears of it,
// and losing the refused person removes nobody.
TEST_F(Calibration, LimitOfOneRefusesTheSecondPerson) {
  TrackerSettings settings;
  settings.lostAfterFrames = 30;
  open(settings, "two-people-crossing.motion");
  manager()._maxUsers = 1;
  std::string text = runUntil([&] { return listener.heard("lost 2"); }, 25);
  EXPECT_TRUE(std::regex_search(text, std::regex(kEpoch + "New User '1' / '1'\n"))) << text;
  EXPECT_NE(std::string::npos, text.find("NO MORE USERS ALLOWED. MAX: '1 of 1'\n")) << text;
  EXPECT_FALSE(listener.heard("new 2"));
  // The refused user's loss removes nobody: the count is the admitted users'.
  std::smatch lost;
  ASSERT_TRUE(std::regex_search(text, lost, std::regex(kEpoch + "Lost User '2'.     Total: '([0-9]+)'\n")))
      << text;
  EXPECT_EQ(std::to_string(manager().getNumOfUsers()), lost[1].str()) << text;
}

TEST_F(Calibration, LimitOfZeroRefusesEveryone) {
  open(TrackerSettings(), "standing.motion");
  manager()._maxUsers = 0;
  std::string text = runFor(3);
  EXPECT_NE(std::string::npos, text.find("NO MORE USERS ALLOWED. MAX: '0 of 0'\n")) << text;
  EXPECT_EQ(std::string::npos, text.find("New User")) << text;
  EXPECT_TRUE(listener.events.empty());
  EXPECT_EQ(0u, manager().getNumOfUsers());
}

TEST_F(Calibration, SkeletonMissing) {
  TrackerSettings settings;
  settings.skeleton = false;
  std::string init = open(settings, "standing.motion");
  EXPECT_TRUE(_opened);
  EXPECT_NE(std::string::npos, init.find("Supplied user generator doesn't support skeleton\n"));
}

TEST_F(Calibration, PoseNeededWithoutPoseDetection) {
  TrackerSettings settings;
  settings.needPose = true;
  settings.poseDetection = false;
  std::string init = open(settings, "standing.motion");
  EXPECT_TRUE(_opened);
  EXPECT_NE(std::string::npos, init.find("Pose required, but not supported\n"));
  EXPECT_EQ(std::string::npos, init.find("-->"));
  EXPECT_TRUE(Sensa::g_bNeedPose);
}

// The first successful calibration is kept in slot 0; people who come after it are
// given that calibration and track at once, without a calibration of their own.
TEST(CalibrationScripted, SavedCalibrationServesLaterUsers) {
  trellan_test::TrackingRig rig(0x3a);
  Recorded listener;
  rig.device()._listeners.push_back(&listener);
  rig.device()._useSavedCalibration = true;
  trellan_scripted::ScriptedUser user;
  user.id = 1;
  rig.setUser(user);
  ConsoleCapture console;
  for (int i = 0; i < 3; i++) rig.manager().update();
  EXPECT_TRUE(rig.device()._isCalibrationSaved);
  user.id = 2;
  rig.setUser(user);
  for (int i = 0; i < 3; i++) rig.manager().update();
  std::string text = console.text();
  EXPECT_EQ((std::vector<std::string>{"new 1", "complete 1", "new 2"}), listener.events);
  EXPECT_NE(std::string::npos, text.find("Loaded Calibration Data For User: '2'  Slot: 0\n")) << text;
  EXPECT_EQ(std::string::npos, text.find("Loaded Calibration Data For User: '1'")) << text;
  EXPECT_TRUE(rig.manager().getUser(1)->isTracking());
  EXPECT_TRUE(rig.manager().getUser(2)->isTracking());
}

// A failed calibration is asked for again, as often as it fails (scripted users, so the
// outcome of every calibration is chosen).
TEST(CalibrationScripted, FailedCalibrationIsRequestedAgainWithoutLimit) {
  trellan_test::TrackingRig rig(0x3a);
  Recorded listener;
  rig.device()._listeners.push_back(&listener);
  rig.setCalibrationResult(XN_CALIBRATION_STATUS_POSE);
  trellan_scripted::ScriptedUser user;
  user.id = 1;
  rig.setUser(user);
  {
    ConsoleCapture quiet;
    for (int i = 0; i < 20; i++) rig.manager().update();
  }
  EXPECT_EQ(std::vector<std::string>{"new 1"}, listener.events);
  EXPECT_FALSE(rig.manager().getUser(1)->isTracking());

  rig.setCalibrationResult(XN_CALIBRATION_STATUS_OK);
  {
    ConsoleCapture quiet;
    for (int i = 0; i < 3; i++) rig.manager().update();
  }
  EXPECT_EQ((std::vector<std::string>{"new 1", "complete 1"}), listener.events);
  EXPECT_TRUE(rig.manager().getUser(1)->isTracking());
}

// People refused at the limit wait their turn: a place freed by a lost user, or by a
// higher limit, goes to the earliest refused person still there, with the arrival's
// lines, calibration and announcements. Someone lost while waiting is never taken up.
TEST(CalibrationScripted, RefusedPeopleAreTakenUpWhenAPlaceFrees) {
  trellan_test::TrackingRig rig(Sensa::NODE_TYPE_DEPTH | Sensa::NODE_TYPE_USER);
  Sensa::OpenNIDeviceManager& m = rig.manager();
  Recorded listener;
  rig.device()._listeners.push_back(&listener);
  m._maxUsers = 1;
  auto frame = [&] {
    ConsoleCapture console;
    m.update();
    return std::regex_replace(console.text(), std::regex("(^|\n)" + kEpoch), "$1");
  };
  trellan_scripted::ScriptedUser user;
  for (XnUInt32 id : {1, 2, 3}) {
    user.id = id;
    rig.setUser(user);
  }
  EXPECT_EQ(
      "New User '1' / '1'\n"
      "NO MORE USERS ALLOWED. MAX: '1 of 1'\n"
      "NO MORE USERS ALLOWED. MAX: '1 of 1'\n",
      frame());

  rig.loseUser(1);
  EXPECT_EQ("DESTRUCTOR USER ID: 1\nLost User '1'.     Total: '0'\nNew User '2' / '1'\n", frame());
  frame();
  EXPECT_TRUE(m.getUser(2)->isTracking()) << "calibrated as on arrival";
  EXPECT_FALSE(m.hasUser(3));

  m._maxUsers = 2;
  EXPECT_EQ("New User '3' / '2'\n", frame());

  user.id = 4;
  rig.setUser(user);
  EXPECT_EQ("NO MORE USERS ALLOWED. MAX: '2 of 2'\n", frame());
  rig.loseUser(4);
  EXPECT_EQ("Lost User '4'.     Total: '2'\n", frame());
  rig.loseUser(2);
  EXPECT_EQ("DESTRUCTOR USER ID: 2\nLost User '2'.     Total: '1'\n", frame());
  frame();
  EXPECT_EQ((std::vector<std::string>{"new 1", "complete 1", "lost 1", "new 2", "complete 2", "new 3",
                                      "complete 3", "lost 4", "lost 2"}),
            listener.events);
}

// Losing the last user prints the total 0; exit and re-enter reach the listeners only.
TEST(CalibrationScripted, LosingTheLastUser) {
  trellan_test::TrackingRig rig(0x3a);
  Recorded listener;
  rig.device()._listeners.push_back(&listener);
  trellan_scripted::ScriptedUser user;
  user.id = 4;
  rig.setUser(user);
  ConsoleCapture console;
  rig.manager().update();
  rig.loseUser(4);
  rig.manager().update();
  rig.manager().update();
  std::string text = console.text();
  EXPECT_TRUE(std::regex_search(text, std::regex(kEpoch + "Lost User '4'.     Total: '0'\n")))
      << text;
  EXPECT_EQ(0u, rig.manager().getNumOfUsers());
  EXPECT_EQ("lost 4", listener.events.back());
}

// A person who steps out of view and comes back before being lost: exit and re-enter
// reach the listeners, and nothing is printed for them.
TEST(CalibrationRecorded, ExitAndReEnterArePassedOnQuietly) {
  trellan_test::TempFolder folder("trellan-exit");
  const std::string motion = folder.file("away.motion"), take = folder.file("away.oni");
  {
    std::ifstream in(trellan_test::motionPath("standing.motion"));
    std::ofstream out(motion);
    for (std::string line; std::getline(in, line);) {
      int frame = -1;
      if (line.empty() || line[0] == '#' || sscanf(line.c_str(), "%d", &frame) != 1) {
        out << line << "\n";
      } else if (frame < 30 || (frame >= 50 && frame < 90)) {
        out << line << "\n";  // frames 30 to 49: out of view
      }
    }
  }
  trellan::scene::recordMotion(trellan::scene::loadMotion(motion), take, false, true);
  trellan_test::TrackerRegistry registry;
  Recorded listener;
  ConsoleCapture console;
  bool opened = manager().createDevice(take.c_str(), 0x3a, 0);
  if (opened) {
    manager().getDevice(0)->_listeners.push_back(&listener);
    manager()._player.SetPlaybackSpeed(XN_PLAYBACK_SPEED_FASTEST);
    manager().start();
    // Up to a few frames before the end, where everybody leaves.
    for (int i = 0; i < 90 && manager()._depthGenerators[0].GetFrameID() < 80; i++) {
      if (manager()._context.WaitOneUpdateAll(manager()._depthGenerators[0]) != XN_STATUS_OK) break;
      manager().update();
    }
  }
  std::string text = console.text();
  manager().Release();
  ASSERT_TRUE(opened) << text;
  EXPECT_TRUE(listener.heard("exit 1")) << text;
  EXPECT_TRUE(listener.heard("reenter 1")) << text;
  EXPECT_FALSE(listener.heard("lost 1"));
  // Only the new-user line besides the three count lines and the locked-mode lines.
  std::regex known("(\\+\\+\\+ .*|setResolution: .*|\\(setResolution\\) .*|" +
                   kEpoch + "New User '1' / '1'|)");
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) EXPECT_TRUE(std::regex_match(line, known)) << line;
}

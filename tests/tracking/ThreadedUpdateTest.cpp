// Threaded mode: the manager's own update thread, its start and stop lines, and the
// locking between the update thread, user admission and readers of the user list.
// ThreadSanitizer checks the locking in a build folder of its own:
//   cmake -S . -B build-tsan -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
//     -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
//   cmake --build build-tsan --target test_tracking TrellanScriptedUser
//   build-tsan/tests/test_tracking --gtest_filter='ThreadedUpdate.*:FrameLoop.*'
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/ConsoleCapture.h"
#include "tests/support/TrackingRig.h"
#include "tracking/OpenNIUser.h"

using trellan_test::ConsoleCapture;
using trellan_test::TrackingRig;

namespace {

struct ThreadedRig : TrackingRig {
  ThreadedRig() : TrackingRig(Sensa::NODE_TYPE_DEPTH | Sensa::NODE_TYPE_USER) {}
  ~ThreadedRig() { manager().Release(); }
};

class ThreadedUpdate : public ::testing::Test {
 protected:
  void SetUp() override { Sensa::OpenNIDeviceManager::USE_THREAD = true; }
  void TearDown() override { Sensa::OpenNIDeviceManager::USE_THREAD = false; }
};

// Waits (bounded) until the update thread has copied a depth frame starting with `value`.
bool waitForDepth(TrackingRig& rig, uint16_t value) {
  for (int i = 0; i < 2000; ++i) {
    {
      boost::lock_guard<boost::mutex> lock(rig.manager()._mutex);
      if (rig.device().getDepthMap()[0] == value) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace

TEST_F(ThreadedUpdate, ThreadRunsUpdatesUntilReleaseJoinsIt) {
  ThreadedRig rig;
  Sensa::OpenNIDeviceManager& m = rig.manager();
  // Mock nodes are fed only while no update runs: they are not made for a second thread.
  rig.setDepth({100}, 1, 1);
  ConsoleCapture console;
  m.start();
  ASSERT_TRUE(m._thread);
  EXPECT_TRUE(m._isRunning);
  EXPECT_TRUE(waitForDepth(rig, 800));
  m.Release();
  EXPECT_EQ(
      "Starting thread on device manager\n"
      "Stop running thread on device manager\n"
      "Wait for thread to be done\n"
      "Delete thread's memory\n",
      console.text());
  EXPECT_FALSE(m._thread);
  EXPECT_FALSE(m._isRunning);
}

TEST_F(ThreadedUpdate, SecondStartWhileTheThreadRunsStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ThreadedRig rig;
        rig.manager().start();
        rig.manager().start();
      },
      "!_thread");
}

// Users are added and removed (as the callbacks do) while the update thread updates them
// and a reader walks the user list under the manager's mutex.
TEST_F(ThreadedUpdate, AddingAndRemovingUsersWhileReadingTheListUnderTheMutex) {
  ThreadedRig rig;
  Sensa::OpenNIDeviceManager& m = rig.manager();
  {
    ConsoleCapture quiet;
    m.start();
  }
  std::atomic<bool> done(false);
  std::atomic<long> reads(0);
  std::thread reader([&] {
    while (!done) {
      boost::lock_guard<boost::mutex> lock(m._mutex);
      uint32_t seen = 0;
      for (const auto& user : m.getUserList()) {
        EXPECT_GE(user->getId(), 1u);
        user->isTracking();
        ++seen;
      }
      EXPECT_EQ(seen, m.getNumOfUsers());
      EXPECT_EQ(seen != 0, m.hasUsers());
      ++reads;
    }
  });

  ConsoleCapture quiet;  // the users' destructor lines
  for (unsigned round = 0; round < 300; ++round) {
    const unsigned id = 1 + round % 5;
    m.addUser(&m._userGenerators[0], id);
    m.addUser(&m._userGenerators[0], id + 5);
    m.removeUser(id);
    if (round % 3 == 0) m.removeUser(id + 5);
  }
  done = true;
  reader.join();
  quiet.text();

  EXPECT_GT(reads.load(), 0);
  // Each round leaves its second user unless it was a third round.
  EXPECT_EQ(200u, m.getNumOfUsers());
  m.Release();
  EXPECT_FALSE(m._thread);
}

// A recording played through the manager's frame loop as the application plays it: one
// recorded frame per update at the recording's own pace, and what happens where it
// stops (its end, or a damaged record).
#include <XnCppWrapper.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/scene/SceneRecording.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/OpenNIRegistry.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TrackerRegistry.h"
#include "tracking/OpenNIDevice.h"
#include "tracking/OpenNIDeviceManager.h"

using Sensa::OpenNIDeviceManager;
using trellan_test::ConsoleCapture;

namespace {

OpenNIDeviceManager& manager() { return OpenNIDeviceManager::_singletonPointer; }

typedef std::chrono::steady_clock Clock;

struct Heard : Sensa::UserListener {
  std::vector<std::string> events;
  void onNewUser(Sensa::UserEvent e) override { events.push_back("new " + std::to_string(e.id)); }
  void onLostUser(Sensa::UserEvent e) override { events.push_back("lost " + std::to_string(e.id)); }
  void onUserExit(Sensa::UserEvent e) override { events.push_back("exit " + std::to_string(e.id)); }
};

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class RecordingPlayback : public ::testing::Test {
 protected:
  void TearDown() override { manager().Release(); }

  // The first `frames` frames of a person standing, recorded at 30 frames a second.
  std::string record(int frames, const std::string& name = "standing.oni") {
    trellan::scene::Motion motion =
        trellan::scene::loadMotion(trellan_test::motionPath("standing.motion"));
    motion.frames.resize(size_t(frames));
    const std::string path = _folder.file(name);
    trellan::scene::recordMotion(motion, path, false, true);
    return path;
  }

  // Opens the recording as the application does and listens to device 0.
  void open(const std::string& path) {
    ConsoleCapture quiet;
    ASSERT_TRUE(manager().createDevice(path.c_str(), 0x3a, 0)) << quiet.text();
    _device = manager().getDevice(0);
    _device->_listeners.push_back(&_heard);
    manager().start();
  }

  // Runs the frame loop at 30 updates a second for `seconds`.
  template <typename EachUpdate>
  void play(double seconds, EachUpdate each) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    auto next = Clock::now();
    while (Clock::now() < end) {
      next += std::chrono::microseconds(33333);
      manager().update();
      each();
      std::this_thread::sleep_until(next);
    }
  }

  std::unique_ptr<trellan_test::TrackerRegistry> _registry{new trellan_test::TrackerRegistry};
  trellan_test::TempFolder _folder{"trellan-playback-loop"};
  boost::shared_ptr<Sensa::OpenNIDevice> _device;
  Heard _heard;
};

}  // namespace

// Depth and image are recorded as two records per frame; each update still brings the
// next depth frame and the image recorded with it, never two depth frames, and the
// whole recording plays in about its own length.
TEST_F(RecordingPlayback, EachUpdateBringsTheNextDepthFrameWithItsImage) {
  const int frames = 45;
  open(record(frames));
  std::vector<XnUInt32> depthIds, imageIds;
  ConsoleCapture console;
  play(2.0, [&] {
    depthIds.push_back(_device->_depthMetaData.FrameID());
    imageIds.push_back(_device->_imageMetaData.FrameID());
  });
  const std::string text = console.text();

  int updatesWithAFrame = 0, updatesWithout = 0;
  XnUInt32 last = 0;
  for (size_t i = 0; i < depthIds.size(); ++i) {
    ASSERT_LE(depthIds[i], last + 1) << "update " << i << " skipped a depth frame";
    if (depthIds[i] == last + 1) {
      ++updatesWithAFrame;
      EXPECT_EQ(depthIds[i], imageIds[i]) << "update " << i;
    } else if (depthIds[i] < XnUInt32(frames)) {
      ++updatesWithout;
    }
    last = depthIds[i];
  }
  EXPECT_EQ(frames, updatesWithAFrame) << text;
  // 45 frames at 30 a second, played by an update loop of the same rate: an update now
  // and then may come before its frame is due (more so on a busy machine), not every
  // other one.
  EXPECT_LE(updatesWithout, frames / 5);
}

// At the end the console says so once, the people in the recording leave, and the
// frame loop goes on quietly on the last frame.
TEST_F(RecordingPlayback, EndSaysSoOnceAndThePeopleLeave) {
  open(record(60));
  ConsoleCapture console;
  bool trackedAtTheEnd = false;
  play(3.0, [&] {
    if (!manager()._player.IsEOF()) trackedAtTheEnd = manager().hasUsers();
  });
  const std::string text = console.text();
  ASSERT_TRUE(trackedAtTheEnd) << text;
  EXPECT_EQ(1u, count(text, std::string("WaitAndUpdateAll: '") + xnGetStatusString(XN_STATUS_EOF) + "'\n"))
      << text;
  EXPECT_FALSE(manager().hasUsers());
  ASSERT_GE(_heard.events.size(), 3u);
  EXPECT_EQ("exit 1", _heard.events[_heard.events.size() - 2]);
  EXPECT_EQ("lost 1", _heard.events.back());
  EXPECT_EQ(60u, _device->_depthMetaData.FrameID());
}

// A record that cannot be read in the middle stops playback with one line; the people
// leave once the tracker's time for a stalled stream (here a second) has passed.
TEST_F(RecordingPlayback, DamagedRecordSaysSoOnceAndThePeopleLeave) {
  trellan_test::TrackerSettings settings;
  settings.lostAfterFrames = 30;
  _registry.reset();
  _registry.reset(new trellan_test::TrackerRegistry(settings));
  const std::string good = record(60);
  std::ifstream in(good, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // OpenNI's records start with "NIR\0" and their type; new-data records are type 10.
  // The kind of the 90th of them (depth or image of frame 45) is spoilt.
  int dataRecords = 0;
  size_t at = 0;
  for (at = bytes.find(std::string("NIR\0", 4)); at != std::string::npos;
       at = bytes.find(std::string("NIR\0", 4), at + 4)) {
    uint32_t type = 0;
    std::memcpy(&type, bytes.data() + at + 4, 4);
    if (type == 10 && ++dataRecords == 90) break;
  }
  ASSERT_NE(std::string::npos, at);
  const uint32_t spoilt = 0x7fffffff;
  bytes.replace(at + 4, 4, reinterpret_cast<const char*>(&spoilt), 4);
  const std::string damaged = _folder.file("damaged.oni");
  std::ofstream(damaged, std::ios::binary) << bytes;

  open(damaged);
  ConsoleCapture console;
  bool tracked = false;
  play(3.0, [&] { tracked = tracked || manager().hasUsers(); });
  const std::string text = console.text();
  EXPECT_EQ(1u, count(text, std::string("Recording stopped at a damaged record: '") +
                                xnGetStatusString(XN_STATUS_CORRUPT_FILE) + "'\n"))
      << text;
  EXPECT_EQ(0u, count(text, "WaitAndUpdateAll")) << text;
  EXPECT_LT(_device->_depthMetaData.FrameID(), 50u);
  ASSERT_TRUE(tracked) << text;
  EXPECT_FALSE(manager().hasUsers());
  ASSERT_FALSE(_heard.events.empty());
  EXPECT_EQ("lost 1", _heard.events.back());
}

// Recordings made with the recorder on the virtual camera, played back as device 0.
#include <XnCppWrapper.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/ConsoleCapture.h"
#include "tests/support/OpenNIRegistry.h"
#include "tests/fixtures/scene/SceneRecording.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TrackerRegistry.h"
#include "tracking/OpenNIDevice.h"
#include "tracking/OpenNIDeviceManager.h"
#include "tracking/OpenNIRecorder.h"
#include "tracking/OpenNIUser.h"

using Sensa::OpenNIDevice;
using Sensa::OpenNIDeviceManager;
using trellan_test::ConsoleCapture;

namespace {

// The manager is a singleton object; every test works on the same one, which TearDown releases.
OpenNIDeviceManager& manager() { return OpenNIDeviceManager::_singletonPointer; }

const int kWidth = 640, kHeight = 480;

// Per-frame copies in recording order: entry i holds the frame that the nodes report as frame i +
// 1.
struct Frames {
  std::vector<std::vector<XnDepthPixel>> depth;
  std::vector<std::vector<XnUInt8>> image;
};

class Playback : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test records into its own temporary folder; the file name contains a space.
    _path = _folder.file("take one.oni");
  }
  void TearDown() override {
    // Releasing here keeps the devices and player of one test from reaching the next.
    manager().Release();
  }

  // Records `count` camera frames of image and depth (flags 0x0a) and keeps copies of
  // what was recorded; leaves the manager released.
  Frames record(int count) {
    Frames frames;
    {
      ConsoleCapture quiet;
      manager().createDevices(1, 0x0a, 4, 4);
    }
    auto device = manager().getDevice(0);
    EXPECT_TRUE(device && device->_isDepthOn && device->_isImageOn);
    {
      Sensa::OpenNIRecorder recorder(device);
      recorder.addNodes(0x0a, _path);
      manager().start();
      for (int i = 0; i < count; i++) {
        // Advances every node by one frame before the maps are copied.
        EXPECT_EQ(XN_STATUS_OK, manager()._context.WaitAndUpdateAll());
        const XnDepthPixel* depth = device->_depthGenerator->GetDepthMap();
        const XnUInt8* image = device->_imageGenerator->GetImageMap();
        // Copies are 640 x 480 depth values and three bytes per colour pixel.
        frames.depth.emplace_back(depth, depth + kWidth * kHeight);
        frames.image.emplace_back(image, image + kWidth * kHeight * 3);
        // start on the first pass and update on the others give count recorded frames, which
        // getTotalNumFrames confirms in the round-trip test.
        if (i == 0) {
          recorder.start();
        } else {
          recorder.update();
        }
      }
      recorder.stop();
    }
    // The handle is dropped before Release, so the test no longer holds the device.
    device.reset();
    manager().Release();
    return frames;
  }

  trellan_test::TempFolder _folder{"trellan-playback"};
  std::string _path;
};

// Mean absolute byte difference. The count comes from b, so a must hold at least as many bytes.
double meanDifference(const XnUInt8* a, const std::vector<XnUInt8>& b) {
  double sum = 0;
  for (size_t i = 0; i < b.size(); i++) sum += std::abs(int(a[i]) - int(b[i]));
  return sum / double(b.size());
}

}  // namespace

TEST_F(Playback, RoundTripWithUserAndSceneGenerators) {
  trellan_test::TrackerSettings settings;
  settings.virtualCamera = true;
  settings.sceneFile = trellan_test::motionPath("standing.motion");
  trellan_test::TrackerRegistry registry(settings);
  const int count = 5;
  Frames recorded = record(count);

  ConsoleCapture console;
  // Flags 0x3a ask for user and scene nodes beyond the recorded 0x0a, so these are made alongside
  // the played nodes.
  bool opened = manager().createDevice(_path.c_str(), 0x3a, 0);
  std::string text = console.text();
  ASSERT_TRUE(opened) << text;
  // Recorded nodes are locked: their output modes stay as recorded.
  const std::string locked = std::string("setResolution: '") +
                             xnGetStatusString(XN_STATUS_NODE_IS_LOCKED) +
                             "'\n(setResolution)   Failed to set resolution: " +
                             xnGetStatusString(XN_STATUS_NODE_IS_LOCKED) + "\n";
  // One locked-node message pair for each of the two setResolution attempts that fail.
  EXPECT_EQ("+++ User nodes: \t0\n+++ User nodes: \t1\n+++ Scene nodes: \t1\n" + locked + locked,
            text);
  EXPECT_EQ(1u, manager()._numDevices);
  // Two depth generators and two image generators are listed, while only one device exists.
  EXPECT_EQ(2u, manager()._numDepthGenerators);
  EXPECT_EQ(2u, manager()._numImageGenerators);
  EXPECT_EQ(1u, manager()._numUserGenerators);
  EXPECT_EQ(1u, manager()._numSceneAnalyzers);
  EXPECT_EQ(2u, manager()._depthGenerators.size());
  ASSERT_TRUE(manager()._player.IsValid());
  EXPECT_FALSE(manager()._contextInitialized);

  // Device 0 plays the recorded nodes, the first entries of the lists.
  auto device = manager().getDevice(0);
  ASSERT_TRUE(device);
  EXPECT_EQ(&manager()._depthGenerators[0], device->_depthGenerator);
  EXPECT_EQ(&manager()._imageGenerators[0], device->_imageGenerator);
  EXPECT_TRUE(device->_isUserOn);
  EXPECT_TRUE(device->_isSceneOn);
  xn::NodeInfoList recordedNodes;
  manager()._player.EnumerateNodes(recordedNodes);
  std::vector<std::string> names;
  for (auto it = recordedNodes.Begin(); it != recordedNodes.End(); it++) {
    names.push_back((*it).GetInstanceName());
  }
  EXPECT_NE(names.end(), std::find(names.begin(), names.end(), device->_depthGenerator->GetName()));
  EXPECT_NE(names.end(), std::find(names.begin(), names.end(), device->_imageGenerator->GetName()));

  EXPECT_EQ(uint32_t(count), manager().getTotalNumFrames(0));

  // Every frame comes back: depth exactly (16zT is lossless), colour close (JPEG).
  manager()._player.SetPlaybackSpeed(XN_PLAYBACK_SPEED_FASTEST);
  manager().start();
  int comparedImages = 0;
  for (int i = 0; i < count; i++) {
    // Waits on the depth node only, so each pass moves playback on by one depth frame.
    ASSERT_EQ(XN_STATUS_OK, manager()._context.WaitOneUpdateAll(manager()._depthGenerators[0]));
    device->readFrame();  // not the manager's update: that would move playback on again
    xn::DepthMetaData depth;
    device->_depthGenerator->GetMetaData(depth);
    ASSERT_EQ(XnUInt32(i + 1), depth.FrameID());
    const std::vector<XnDepthPixel>& expected = recorded.depth[size_t(i)];
    // XnDepthPixel is two bytes, hence the size times 2.
    ASSERT_EQ(0, memcmp(depth.Data(), expected.data(), expected.size() * 2)) << "frame " << i;
    // The centre pixel, at row 240 and column 320, after the device's shift by 3.
    EXPECT_EQ(XnDepthPixel(expected[kWidth * 240 + 320] << 3),
              device->getDepthMap()[kWidth * 240 + 320]);
    // The image node plays its own frames: compare the one it holds now.
    XnUInt32 imageFrame = device->_imageGenerator->GetFrameID();
    // Image frames can lag behind depth: frame ID 0 means no frame yet, and ID n is
    // recorded.image[n - 1].
    if (imageFrame > 0) {
      EXPECT_LT(meanDifference(device->getColorMap(), recorded.image[imageFrame - 1]), 6.0)
          << "image frame " << imageFrame;
      comparedImages++;
    }
  }

  // At most one pass may find no image frame yet.
  EXPECT_GE(comparedImages, count - 1);

  // Played once: no frame after the last.
  EXPECT_EQ(XN_STATUS_EOF, manager()._context.WaitOneUpdateAll(manager()._depthGenerators[0]));
  EXPECT_TRUE(manager()._player.IsEOF());
}

TEST_F(Playback, SetFrameMovesPlayback) {
  trellan_test::TrackerSettings settings;
  settings.virtualCamera = true;
  settings.sceneFile = trellan_test::motionPath("standing.motion");
  trellan_test::TrackerRegistry registry(settings);
  Frames recorded = record(4);
  {
    ConsoleCapture quiet;
    manager().createDevice(_path.c_str(), 0x0a, 0);
  }
  ASSERT_EQ(1u, manager()._deviceList.size());
  xn::DepthGenerator& depth = manager()._depthGenerators[0];
  xn::ImageGenerator& image = manager()._imageGenerators[0];
  manager()._player.SetPlaybackSpeed(XN_PLAYBACK_SPEED_FASTEST);
  manager().start();
  for (XnUInt32 frame : {1u, 2u, 3u}) {
    ASSERT_EQ(XN_STATUS_OK, manager()._context.WaitOneUpdateAll(depth));
    ASSERT_EQ(frame, depth.GetFrameID());
  }
  // Back to frame 2, depth and image alike: the next update reads it again.
  manager().setFrame(2, 0);
  ASSERT_EQ(XN_STATUS_OK, manager()._context.WaitOneUpdateAll(depth));
  EXPECT_EQ(2u, depth.GetFrameID());
  EXPECT_EQ(2u, image.GetFrameID());
  // recorded.depth[1] is frame 2, because entry i holds frame i + 1.
  EXPECT_EQ(0, memcmp(depth.GetDepthMap(), recorded.depth[1].data(), recorded.depth[1].size() * 2));
}

TEST_F(Playback, FlagsZeroTakesOnlyTheRecordedNodes) {
  trellan_test::TrackerSettings settings;
  settings.virtualCamera = true;
  trellan_test::TrackerRegistry registry(settings);
  record(2);

  ConsoleCapture console;
  // Flags 0 switch no maps on, yet the recorded depth and image nodes are still listed and
  // counted.
  bool opened = manager().createDevice(_path.c_str(), 0, 0);
  std::string text = console.text();
  ASSERT_TRUE(opened) << text;
  EXPECT_EQ("+++ User nodes: \t0\n+++ User nodes: \t0\n+++ Scene nodes: \t0\n", text);
  EXPECT_EQ(1u, manager()._deviceList.size());
  EXPECT_EQ(1u, manager()._depthGenerators.size());
  EXPECT_EQ(1u, manager()._imageGenerators.size());
  EXPECT_TRUE(manager()._userGenerators.empty());
  auto device = manager().getDevice(0);
  EXPECT_FALSE(device->_isDepthOn);
  EXPECT_FALSE(device->_isImageOn);
  // No colour surface is made when the image flag is off.
  EXPECT_EQ(nullptr, device->_colorSurface);
  EXPECT_EQ(2u, manager().getTotalNumFrames(0));
}

// Without a player nothing is sought or counted; indices past the lists are ignored.
TEST_F(Playback, PlayerQueriesWithoutARecording) {
  trellan_test::usePlainRegistry();
  manager().setFrame(3, 0);
  EXPECT_EQ(0u, manager().getTotalNumFrames(0));
}

TEST_F(Playback, PlayerQueriesIgnoreIndicesPastTheLists) {
  trellan_test::TrackerSettings settings;
  settings.virtualCamera = true;
  trellan_test::TrackerRegistry registry(settings);
  record(2);
  {
    ConsoleCapture quiet;
    manager().createDevice(_path.c_str(), 0x0a, 0);
  }
  ASSERT_EQ(1u, manager()._deviceList.size());
  // Index 7 is past the one-entry lists; index 0 still reports both recorded frames.
  manager().setFrame(1, 7);
  EXPECT_EQ(0u, manager().getTotalNumFrames(7));
  EXPECT_EQ(2u, manager().getTotalNumFrames(0));
}

// The one-camera shorthand reports a missing camera by an empty handle.
TEST_F(Playback, OneCameraShorthandWithoutACamera) {
  trellan_test::usePlainRegistry();
  ConsoleCapture console;
  // This overload takes flags and opens the first camera; without a camera, it prints OpenNI's
  // status and returns an empty handle.
  auto device = manager().createDevice(0x3a, 4, 4);
  EXPECT_FALSE(device);
  EXPECT_EQ(std::string("Production Tree: '") + xnGetStatusString(XN_STATUS_NO_NODE_PRESENT) +
                "'\nNo device is present[OpenNIDeviceManager]  Device '0' is not available\n",
            console.text());
}

// A creation over devices that are still there is refused; after Release it works.
TEST_F(Playback, RefusedWhileDevicesExist) {
  trellan_test::TrackerSettings settings;
  settings.virtualCamera = true;
  trellan_test::TrackerRegistry registry(settings);
  record(2);
  bool live, refused, played;
  {
    ConsoleCapture quiet;
    // A live device from createDevices makes the file creation fail, and the list stays at one
    // entry.
    live = manager().createDevices(1, 0x0a, 4, 4);
    refused = manager().createDevice(_path.c_str(), 0x0a, 0);
    EXPECT_EQ(1u, manager()._deviceList.size());
    manager().Release();
    // After Release, the same file opens.
    played = manager().createDevice(_path.c_str(), 0x0a, 0);
  }
  EXPECT_TRUE(live);
  EXPECT_FALSE(refused);
  EXPECT_TRUE(played);
}

// A rendered person in a recording goes through the user tracker as on a camera: the
// user appears, calibrates and tracks.
TEST_F(Playback, RenderedPersonIsTrackedFromTheRecording) {
  // Renders the standing motion into the recording at _path.
  trellan::scene::recordMotion(trellan::scene::loadMotion(trellan_test::motionPath("standing.motion")),
                               _path, false, true);
  trellan_test::TrackerRegistry registry;
  // Records the listener calls as text, in arrival order, such as "new 1".
  struct Heard : Sensa::UserListener {
    std::vector<std::string> events;
    void onNewUser(Sensa::UserEvent e) override { events.push_back("new " + std::to_string(e.id)); }
    void onLostUser(Sensa::UserEvent e) override { events.push_back("lost " + std::to_string(e.id)); }
    void onCalibrationComplete(Sensa::UserEvent e) override {
      events.push_back("complete " + std::to_string(e.id));
    }
  } heard;
  ConsoleCapture console;
  bool opened = manager().createDevice(_path.c_str(), 0x3a, 0);
  ASSERT_TRUE(opened);
  auto device = manager().getDevice(0);
  // Registered straight on the device's listener list; heard lives on the stack until the test
  // ends, past every update below.
  device->_listeners.push_back(&heard);
  manager()._player.SetPlaybackSpeed(XN_PLAYBACK_SPEED_FASTEST);
  manager().start();
  bool tracked = false;
  // At most 90 frames; a non-OK wait, as at the end of the file, stops the loop.
  for (int i = 0; i < 90 && !tracked; i++) {
    if (manager()._context.WaitOneUpdateAll(manager()._depthGenerators[0]) != XN_STATUS_OK) break;
    manager().update();
    auto user = manager().getUser(1);
    // getUser can give an empty handle before user 1 exists.
    tracked = user && user->isTracking();
  }
  std::string text = console.text();
  EXPECT_TRUE(tracked) << text;
  ASSERT_GE(heard.events.size(), 2u) << text;
  EXPECT_EQ("new 1", heard.events[0]);
  // Calibration must complete right after the new-user event, before any loss.
  EXPECT_EQ("complete 1", heard.events[1]);
  Sensa::JointPositionMap positions;
  // updatePositions fills the map keyed by user id; the tracked user 1 must have an entry.
  manager().updatePositions(positions);
  EXPECT_EQ(1u, positions.count(1));
}

// The whole chain: a rendered person in front of the virtual camera (or in a recording
// made by the scene tool), the user tracker, the application object and a listener on
// the OSC port.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/Trellan.h"
#include "tests/fixtures/scene/SceneRecording.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/GLContext.h"
#include "tests/support/MockRecording.h"
#include "tests/support/OpenNIRegistry.h"
#include "tests/support/OscWire.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UdpReceiver.h"
#include "tracking/OpenNIDevice.h"
#include "tracking/OpenNIDeviceManager.h"

using trellan_test::ConsoleCapture;
using trellan_test::OscBundleData;
using trellan_test::UdpReceiver;
using trellan_test::receiverWhenFree;

namespace {

typedef std::chrono::steady_clock Clock;

// Runs update at 30 frames a second for `seconds`, or until `done` says so.
template <typename Done>
int runFrames(Trellan& app, double seconds, Done done) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  int frames = 0;
  while (Clock::now() < end && !done()) {
    const auto next = Clock::now() + std::chrono::milliseconds(33);
    app.update();
    ++frames;
    std::this_thread::sleep_until(next);
  }
  return frames;
}

int runFrames(Trellan& app, double seconds) {
  return runFrames(app, seconds, [] { return false; });
}

// Frames until the first skeleton arrives; its datagram in `first`.
bool waitForSkeleton(Trellan& app, UdpReceiver& rx, std::vector<uint8_t>* first, double seconds = 20) {
  bool got = false;
  runFrames(app, seconds, [&] { return got = rx.receive(first, 0); });
  return got;
}

TEST(TrellanEndToEnd, StreamsATrackedPersonToLocalhostAtTheFrameRate) {
  trellan_test::useVirtualCameraRegistry(1, trellan_test::motionPath("standing-psi.motion"));
  std::unique_ptr<UdpReceiver> rx = receiverWhenFree(10000, "127.0.0.1");
  trellan_test::GLContext gl(560, 240);
  Trellan app;
  std::vector<uint8_t> first;
  bool streamed = false;
  std::string text;
  {
    ConsoleCapture console;
    app.setup();
    if (app.isDevice) streamed = waitForSkeleton(app, *rx, &first);
    text = console.text();
  }
  ASSERT_EQ(app.status, "Kinect connected");
  ASSERT_TRUE(app.isDevice);
  ASSERT_TRUE(streamed) << text;
  EXPECT_NE(text.find("New User Added With ID: 1\n"), std::string::npos) << text;
  const OscBundleData b = trellan_test::decodeBundle(first);
  EXPECT_EQ(first.size(), 1156u);
  EXPECT_EQ(b.messages.at(0).address, "/ram/skeleton");
  EXPECT_EQ(b.messages.at(0).args.at(0).s, "Actor 1");

  // Counting goes on at a port of this test's own: other programs may send to 10000.
  UdpReceiver own;
  app.sender.setup("127.0.0.1", own.port());

  // One bundle per frame while the person is tracked.
  const int frames = runFrames(app, 1.0);
  const size_t received = own.receiveFor(100).size();
  EXPECT_EQ(received, size_t(frames));
  EXPECT_GT(frames, 0);

  // Sending off: no datagrams while tracking goes on.
  app.toggleSendOsc();
  ASSERT_EQ(app.userPositions.count(1), 1u);
  const std::vector<cinder::Vec3f> before = app.userPositions.at(1);
  runFrames(app, 0.7);
  EXPECT_TRUE(own.receiveFor(100).empty());
  EXPECT_TRUE(Sensa::OpenNIDeviceManager::_singletonPointer.hasUsers());
  EXPECT_NE(app.userPositions.at(1), before) << "joints still follow the person";

  app.draw();
  gl.savePng(std::string(TRELLAN_BUILD_DIR) + "/tests/trellan-virtual-camera.png");
  const std::vector<uint8_t> px = gl.readPixels();
  int colour = 0, depth = 0;
  for (int y = 34; y < 214; ++y) {
    for (int x = 2; x < 272; ++x) colour += px[(y * 560 + x) * 4 + 1] != 0;
    for (int x = 274; x < 542; ++x) depth += px[(y * 560 + x) * 4 + 1] != 0;
  }
  EXPECT_GT(colour, 270 * 180 / 2);
  EXPECT_GT(depth, 1000);
  // OpenNI closes in the exit handlers, with the person still tracked.
}

TEST(TrellanEndToEnd, DroppedRecordingIsTrackedAndStreamedAndResetReturnsToTheCamera) {
  trellan_test::usePlainRegistry();
  const trellan_test::TempFolder folder("trellan-drop");
  const std::string recording = folder.file("take.oni");
  const std::string record = std::string(TRELLAN_BUILD_DIR) + "/tools/scene-record " +
                             trellan_test::motionPath("standing-psi.motion") + " " + recording +
                             " > /dev/null 2>&1";
  ASSERT_EQ(std::system(record.c_str()), 0) << record;

  UdpReceiver rx;
  trellan_test::GLContext gl(560, 240);
  Trellan app;
  std::vector<uint8_t> first;
  bool streamed = false;
  std::string text;
  {
    ConsoleCapture console;
    app.setup();
    app.sender.setup("127.0.0.1", rx.port());
    // Only the first path is opened.
    std::vector<boost::filesystem::path> files{recording, "/nonexistent/second.oni"};
    app.fileDrop(cinder::app::FileDropEvent(0, 0, files));
    if (app.isDevice) streamed = waitForSkeleton(app, rx, &first);
    text = console.text();
  }
  EXPECT_EQ(app.status, "Playing file " + recording);
  ASSERT_TRUE(app.isDevice);
  ASSERT_TRUE(streamed) << text;
  EXPECT_NE(text.find("New User Added With ID: 1\n"), std::string::npos) << text;
  EXPECT_EQ(trellan_test::decodeBundle(first).messages.at(0).args.at(0).s, "Actor 1");
  EXPECT_TRUE(app.mColorTex);
  EXPECT_EQ(app.mDepthTex.getWidth(), 640);
  EXPECT_EQ(app.mDepthTex.getHeight(), 480);

  // Reset: no camera on this registry, so the prompt; the joint map survives.
  {
    ConsoleCapture quiet;
    app.reset();
  }
  EXPECT_EQ(app.status, "Plug in camera and Reset or drop *.oni file here.");
  EXPECT_FALSE(app.isDevice);
  EXPECT_EQ(app.userPositions.count(1), 1u);
  EXPECT_EQ(app.mUsersTexMap.count(1), 1u);
  rx.drain();
  runFrames(app, 0.2);
  EXPECT_TRUE(rx.receiveFor(100).empty());
}

// The end of a dropped recording: the person leaves, the console says so once and then
// stays quiet, nothing more is sent, and the window takes the next drop.
TEST(TrellanEndToEnd, AfterARecordingEndsNothingIsSentAndTheNextDropPlays) {
  trellan_test::usePlainRegistry();
  const trellan_test::TempFolder folder("trellan-drop");
  const std::string recording = folder.file("short take.oni");
  trellan::scene::recordMotion(trellan::scene::loadMotion(trellan_test::motionPath("standing.motion")),
                               recording, false, true);
  const std::vector<boost::filesystem::path> drop{recording};
  Sensa::OpenNIDeviceManager& manager = Sensa::OpenNIDeviceManager::_singletonPointer;

  UdpReceiver rx;
  trellan_test::GLContext gl(560, 240);
  Trellan app;
  std::string played, after;
  int skeletons = 0;
  {
    ConsoleCapture console;
    app.setup();
    app.sender.setup("127.0.0.1", rx.port());
    app.fileDrop(cinder::app::FileDropEvent(0, 0, drop));
    std::vector<uint8_t> datagram;
    runFrames(app, 5, [&] {
      while (rx.receive(&datagram, 0)) ++skeletons;
      return manager._player.IsEOF() && !manager.hasUsers();
    });
    played = console.text();
  }
  ASSERT_GT(skeletons, 0) << played;
  EXPECT_EQ(app.status, "Playing file " + recording);
  const std::string endLine = std::string("WaitAndUpdateAll: '") + xnGetStatusString(XN_STATUS_EOF) + "'\n";
  const size_t end = played.find(endLine);
  ASSERT_NE(end, std::string::npos) << played;
  EXPECT_EQ(played.find(endLine, end + 1), std::string::npos) << played;
  EXPECT_NE(played.find("User Lost With ID: 1\n", end), std::string::npos) << played;

  rx.drain();
  {
    ConsoleCapture console;
    runFrames(app, 1.0);
    after = console.text();
  }
  EXPECT_EQ(after, "");
  EXPECT_TRUE(rx.receiveFor(100).empty());

  std::vector<uint8_t> first;
  bool again = false;
  {
    ConsoleCapture console;
    app.fileDrop(cinder::app::FileDropEvent(0, 0, drop));
    again = waitForSkeleton(app, rx, &first, 5);
    played = console.text();
  }
  EXPECT_TRUE(again) << played;
  EXPECT_EQ(app.status, "Playing file " + recording);
}

// A recording whose depth grows from 320 x 240 to 640 x 480 part-way while its colour
// shrinks the other way plays to its end; the images follow the frames' size.
TEST(TrellanEndToEnd, DroppedRecordingWhoseSizesChangePlaysToItsEnd) {
  trellan_test::usePlainRegistry();
  const trellan_test::TempFolder folder("trellan-drop");
  const std::string recording = folder.file("sizes.oni");
  {
    trellan_test::MockRecording sizes(recording, Sensa::NODE_TYPE_DEPTH | Sensa::NODE_TYPE_IMAGE);
    sizes.resize(Sensa::NODE_TYPE_DEPTH, 320, 240);
    for (int i = 0; i < 10; ++i) sizes.recordFrame();
    sizes.resize(Sensa::NODE_TYPE_DEPTH, 640, 480);
    sizes.resize(Sensa::NODE_TYPE_IMAGE, 320, 240);
    for (int i = 0; i < 10; ++i) sizes.recordFrame();
  }
  trellan_test::GLContext gl(560, 240);
  Trellan app;
  ConsoleCapture console;
  app.setup();
  app.fileDrop(cinder::app::FileDropEvent(0, 0, {boost::filesystem::path(recording)}));
  ASSERT_TRUE(app.isDevice);
  runFrames(app, 3, [&] {
    app.draw();
    if (app._device0->_depthMetaData.FrameID() == 5) {
      EXPECT_EQ(app.mDepthTex.getWidth(), 320);
      EXPECT_EQ(app.mColorTex.getWidth(), 640);
    }
    return Sensa::OpenNIDeviceManager::_singletonPointer._player.IsEOF();
  });
  const std::string text = console.text();
  EXPECT_EQ(app._device0->_depthMetaData.FrameID(), 20u) << text;
  EXPECT_EQ(app.mDepthTex.getWidth(), 640);
  EXPECT_EQ(app.mDepthTex.getHeight(), 480);
  EXPECT_EQ(app.mColorTex.getWidth(), 320);
  EXPECT_EQ(app.mColorTex.getHeight(), 240);
  EXPECT_EQ(app.status, "Playing file " + recording);
}

// Dropping one recording again and again: each drop closes what the one before opened,
// its player's thread and its file among them.
TEST(TrellanEndToEnd, RepeatedDropsLeaveNoThreadOrFileBehind) {
  trellan_test::usePlainRegistry();
  const trellan_test::TempFolder folder("trellan-drop");
  const std::string recording = folder.file("take.oni");
  trellan::scene::Motion motion = trellan::scene::loadMotion(trellan_test::motionPath("standing.motion"));
  motion.frames.resize(20);
  trellan::scene::recordMotion(motion, recording, false, true);
  auto entries = [](const char* folder) {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) n += !entry.path().empty();
    return n;
  };

  trellan_test::GLContext gl(560, 240);
  UdpReceiver rx;
  Trellan app;
  ConsoleCapture quiet;
  app.setup();
  app.sender.setup("127.0.0.1", rx.port());
  auto dropAndPlay = [&] {
    app.fileDrop(cinder::app::FileDropEvent(0, 0, {boost::filesystem::path(recording)}));
    runFrames(app, 0.3);
    rx.drain();
  };
  dropAndPlay();  // the first drop loads what every later one shares
  const int threads = entries("/proc/self/task"), files = entries("/proc/self/fd");
  for (int drop = 0; drop < 15; ++drop) dropAndPlay();
  EXPECT_EQ(entries("/proc/self/task"), threads);
  EXPECT_EQ(entries("/proc/self/fd"), files);
  EXPECT_EQ(app.status, "Playing file " + recording);
}

}  // namespace

// The recorder on the virtual camera: what each state writes, read back by playback.
#include <XnCppWrapper.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "tests/support/CameraOnlyRegistry.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TempFolder.h"
#include "tracking/OpenNIDevice.h"
#include "tracking/OpenNIDeviceManager.h"
#include "tracking/OpenNIRecorder.h"

using Sensa::OpenNIDeviceManager;
using Sensa::OpenNIRecorder;
using trellan_test::ConsoleCapture;

namespace {

OpenNIDeviceManager& manager() { return OpenNIDeviceManager::_singletonPointer; }

class Recorder : public ::testing::Test {
 protected:
  void SetUp() override {
    ConsoleCapture quiet;
    manager().createDevices(1, 0x0e, 4, 4);
    quiet.text();
    _device = manager().getDevice(0);
    ASSERT_TRUE(_device && _device->_isDepthOn && _device->_isImageOn && _device->_isIROn);
    manager().start();
  }
  void TearDown() override {
    _device.reset();
    manager().Release();
  }

  // A new depth frame. Only the depth node is updated: OpenNI's context-wide updates
  // also make every recorder node write, whatever state the recorder is in.
  void nextFrame() { ASSERT_EQ(XN_STATUS_OK, _device->_depthGenerator->WaitAndUpdateData()); }

  // Depth frames that a finished recording plays back (the camera is released).
  int framesIn(const std::string& path) {
    _device.reset();
    manager().Release();
    ConsoleCapture quiet;
    bool opened = manager().createDevice(path.c_str(), 0, 0);
    quiet.text();
    EXPECT_TRUE(opened) << path;
    if (!opened) return -1;
    manager()._player.SetPlaybackSpeed(XN_PLAYBACK_SPEED_FASTEST);
    manager().start();
    int frames = 0;
    while (frames < 100 &&
           manager()._context.WaitOneUpdateAll(manager()._depthGenerators[0]) == XN_STATUS_OK) {
      frames++;
    }
    manager().Release();
    return frames;
  }

  std::string file(const char* name) { return _folder.file(name); }

  trellan_test::CameraOnlyRegistry _registry{1};
  trellan_test::TempFolder _folder{"trellan-recorder"};
  boost::shared_ptr<Sensa::OpenNIDevice> _device;
};

}  // namespace

TEST_F(Recorder, StartBeforeAddNodesDoesNothing) {
  OpenNIRecorder recorder(_device);
  recorder.start();
  recorder.update();
  EXPECT_FALSE(recorder._isRecording);
  EXPECT_FALSE(recorder._recorder.IsValid());
}

// Only start and update while recording write: update before start or after pause,
// and stop while paused, write nothing and keep the file open.
TEST_F(Recorder, StatesDecideWhatIsWritten) {
  const std::string path = file("states.oni");
  {
    OpenNIRecorder recorder(_device);
    recorder.addNodes(0x08, path);
    EXPECT_TRUE(recorder._recorder.IsValid());
    EXPECT_FALSE(recorder._isRecording);
    nextFrame();
    recorder.update();  // ready: nothing
    recorder.start();   // frame 1
    EXPECT_TRUE(recorder._isRecording);
    nextFrame();
    recorder.update();  // frame 2
    recorder.pause();
    nextFrame();
    recorder.update();  // paused: nothing
    recorder.stop();    // paused: keeps node and file
    EXPECT_TRUE(recorder._recorder.IsValid());
    nextFrame();
    recorder.start();  // frame 3
    recorder.stop();   // recording: the node goes
    EXPECT_FALSE(recorder._recorder.IsValid());
    EXPECT_FALSE(recorder._isRecording);
    nextFrame();
    recorder.update();  // no node: nothing
  }
  EXPECT_EQ(3, framesIn(path));
}

// A second addNodes releases the first node, which closes the first file; recording
// goes on into the second.
TEST_F(Recorder, SecondAddNodesReplacesNodeAndFile) {
  const std::string first = file("first.oni"), second = file("second.oni");
  {
    OpenNIRecorder recorder(_device);
    recorder.addNodes(0x08, first);
    nextFrame();
    recorder.start();
    nextFrame();
    recorder.update();
    recorder.addNodes(0x08, second);
    EXPECT_TRUE(recorder._isRecording);
    nextFrame();
    recorder.update();
    nextFrame();
    recorder.update();
    nextFrame();
    recorder.update();
  }  // destruction ends the second file
  EXPECT_EQ(2, framesIn(first));
  EXPECT_EQ(3, framesIn(second));
}

// Image is recorded as JPEG, depth as 16zT, IR with the codec OpenNI picks (JPEG makes
// IR recordings that OpenNI cannot play); a selection without those kinds still makes the
// node and the file, with no stream.
TEST_F(Recorder, CodecsPerKindAndEmptySelection) {
  const std::string all = file("all.oni"), none = file("none.oni");
  {
    OpenNIRecorder recorder(_device);
    recorder.addNodes(0x0e | 0x30, all);
    // Every stream gets frames (context updates record on their own as well).
    ASSERT_EQ(XN_STATUS_OK, manager()._context.WaitAndUpdateAll());
    recorder.start();
    ASSERT_EQ(XN_STATUS_OK, manager()._context.WaitAndUpdateAll());
    recorder.update();
  }
  {
    OpenNIRecorder recorder(_device);
    recorder.addNodes(0x30, none);
    EXPECT_TRUE(recorder._recorder.IsValid());
    recorder.start();
  }
  EXPECT_TRUE(std::filesystem::exists(none));
  _device.reset();
  manager().Release();

  xn::Context context;
  ASSERT_EQ(XN_STATUS_OK, context.Init());
  xn::Player player;
  ASSERT_EQ(XN_STATUS_OK, context.OpenFileRecording(all.c_str(), player));
  std::multiset<XnProductionNodeType> kinds;
  xn::NodeInfoList recorded;
  player.EnumerateNodes(recorded);
  for (auto it = recorded.Begin(); it != recorded.End(); it++) kinds.insert((*it).GetDescription().Type);
  EXPECT_EQ((std::multiset<XnProductionNodeType>{XN_NODE_TYPE_DEPTH, XN_NODE_TYPE_IMAGE,
                                                  XN_NODE_TYPE_IR}),
            kinds);
  std::multiset<XnCodecID> codecs;
  xn::NodeInfoList existing;
  context.EnumerateExistingNodes(existing, XN_NODE_TYPE_CODEC);
  for (auto it = existing.Begin(); it != existing.End(); it++) {
    xn::Codec codec;
    (*it).GetInstance(codec);
    codecs.insert(codec.GetCodecID());
  }
  EXPECT_EQ(1u, codecs.count(XN_CODEC_16Z_EMB_TABLES));
  EXPECT_EQ(1u, codecs.count(XN_CODEC_JPEG));
  player.Release();
  context.Release();
}

TEST_F(Recorder, DestinationThatCannotBeWritten) {
  OpenNIRecorder recorder(_device);
  ConsoleCapture console;
  recorder.addNodes(0x08, file("no such folder/take.oni"));
  std::string text = console.text();
  EXPECT_EQ(0u, text.find("[Recorder]  Set destination: '")) << text;
  EXPECT_EQ('\n', text.back());
}

// Without a context (the manager released) no recorder node can be made.
TEST_F(Recorder, NoContextNoNode) {
  manager().Release();
  OpenNIRecorder recorder(_device);
  ConsoleCapture console;
  recorder.addNodes(0x08, file("x.oni"));
  recorder.start();
  EXPECT_EQ(
      "[Recorder]  Create recorder: 'Input pointer is null!'\n"
      "[Recorder]  Set destination: 'Input pointer is null!'\n",
      console.text());
  EXPECT_FALSE(recorder._recorder.IsValid());
  EXPECT_FALSE(recorder._isRecording);
}

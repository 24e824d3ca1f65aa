// Frames of another size than the buffers were made for: the buffers take each frame's
// size, nothing is read or written past a buffer, and a frame that cannot be read whole
// is skipped with one line. Some cases run once more under valgrind (links.cmake).
#include <XnCppWrapper.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ConsoleCapture.h"
#include "tests/support/MockRecording.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TrackerRegistry.h"
#include "tests/support/TrackingRig.h"
#include "tracking/OpenNIDevice.h"
#include "tracking/OpenNIDeviceManager.h"

using Sensa::OpenNIDeviceManager;
using trellan_test::ConsoleCapture;
using trellan_test::TrackingRig;

namespace {

const unsigned kAllMaps =
    Sensa::NODE_TYPE_IMAGE | Sensa::NODE_TYPE_IR | Sensa::NODE_TYPE_DEPTH | Sensa::NODE_TYPE_SCENE;

template <typename T>
std::vector<T> ramp(size_t n, unsigned start, unsigned modulo) {
  std::vector<T> values(n);
  for (size_t k = 0; k < n; ++k) values[k] = T(start + k % modulo);
  return values;
}

bool sized(const Sensa::OpenNISurfaceT<unsigned char>* surface, XnUInt32 width, XnUInt32 height) {
  return surface && surface->width == width && surface->height == height;
}

}  // namespace

// Depth, colour, infrared and labels grow and shrink under one device: each frame is read
// whole at its own size, also by the label map, and nothing is said.
TEST(FrameSizes, EveryKindFollowsItsFramesUpAndDown) {
  TrackingRig rig(kAllMaps);
  Sensa::OpenNIDevice& device = rig.device();
  const XnUInt32 sizes[][2] = {{320, 240}, {640, 480}, {1280, 1024}, {160, 120}};
  for (const auto& size : sizes) {
    const XnUInt32 w = size[0], h = size[1];
    const size_t n = size_t(w) * h;
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    const std::vector<XnDepthPixel> depth = ramp<XnDepthPixel>(n, 500, 4000);
    const std::vector<XnIRPixel> ir = ramp<XnIRPixel>(n, 0, 1024);
    std::vector<XnLabel> labels(n, 0);
    labels[n - 1] = 1;
    rig.setDepth(depth, w, h);
    rig.setImage(std::vector<XnUInt8>(n * 3, 7), w, h);
    rig.setIR(ir, w, h);
    rig.setLabels(labels, w, h);
    ConsoleCapture console;
    rig.manager().update();
    EXPECT_EQ("", console.text());

    ASSERT_TRUE(sized(device._depthSurface, w, h));
    ASSERT_TRUE(sized(device._colorSurface, w, h));
    ASSERT_TRUE(sized(device._irSurface, w, h));
    EXPECT_EQ(XnDepthPixel(depth[n - 1] << 3), device.getDepthMap()[n - 1]);
    EXPECT_EQ(0, device.getRawDepthMap()[n - 1]);
    EXPECT_EQ(XnUInt8(ir[n - 1] >> 2), device._irMap8[n - 1]);
    EXPECT_EQ(XnUInt8(ir[n - 1] >> 2), device.getColorMap()[3 * n - 1]);  // the grey picture
    std::vector<unsigned short> userImage(n, 9);
    device.getLabelMap(1, userImage.data());
    EXPECT_EQ(device.getDepthMap()[n - 1], userImage[n - 1]);
    EXPECT_EQ(0, userImage[0]);
  }
}

// After setResolution on the image node the colour picture is 320 x 240 while infrared
// frames stay 640 x 480: the grey picture does not fit, and is left out with one line.
TEST(FrameSizes, InfraredLargerThanTheColourPictureAfterSetResolution) {
  TrackingRig rig(Sensa::NODE_TYPE_IMAGE | Sensa::NODE_TYPE_IR | Sensa::NODE_TYPE_DEPTH);
  Sensa::OpenNIDevice& device = rig.device();
  device.setResolution(Sensa::NODE_TYPE_IMAGE, XN_RES_QVGA, 30);
  ASSERT_TRUE(sized(device._colorSurface, 320, 240));
  ConsoleCapture console;
  for (int frame = 0; frame < 3; ++frame) {
    rig.setImage(std::vector<XnUInt8>(320 * 240 * 3, 77), 320, 240);
    rig.setIR(std::vector<XnIRPixel>(640 * 480, 1000), 640, 480);
    rig.manager().update();
  }
  EXPECT_EQ("(readFrame)  Infrared frames of 640 x 480 do not fit the colour picture of 320 x 240: "
            "no grey picture\n",
            console.text());
  ASSERT_TRUE(sized(device._colorSurface, 320, 240));
  EXPECT_EQ(77, device.getColorMap()[320 * 240 * 3 - 1]);
  EXPECT_EQ(250, device._irMap8[640 * 480 - 1]);
}

// setResolution after init remakes every buffer of the kind (the raw depth map and the
// depth surface, which gives the application the depth image's size, as well).
TEST(FrameSizes, SetResolutionAfterInitRemakesEveryBufferOfTheKind) {
  TrackingRig rig(Sensa::NODE_TYPE_IMAGE | Sensa::NODE_TYPE_DEPTH);
  Sensa::OpenNIDevice& device = rig.device();
  device.setResolution(Sensa::NODE_TYPE_DEPTH, Sensa::RESOLUTION_SXGA, 15);
  ASSERT_TRUE(sized(device._depthSurface, 1280, 1024));
  const std::vector<XnDepthPixel> depth = ramp<XnDepthPixel>(1280 * 1024, 300, 5000);
  rig.setDepth(depth, 1280, 1024);
  rig.manager().update();
  EXPECT_EQ(XnDepthPixel(depth.back() << 3), device.getDepthMap()[depth.size() - 1]);
  EXPECT_EQ(0, device.getRawDepthMap()[depth.size() - 1]);
}

// Nodes that have not produced a frame yet: the manager's depth and colour services give
// nothing to read, not a map of the announced size over no data.
TEST(FrameSizes, ManagerServicesOnNodesWithoutAFrame) {
  TrackingRig rig(Sensa::NODE_TYPE_IR | Sensa::NODE_TYPE_DEPTH);
  OpenNIDeviceManager& manager = rig.manager();
  rig.updateNodes();
  EXPECT_EQ(nullptr, manager.getDepthMap(0));
  EXPECT_EQ(nullptr, manager.getDepthMapShift(0, 3));
  EXPECT_EQ(nullptr, manager.getColorMap(0));
}

// The manager's own buffers, made by AllocateMem or by the first frame, grow with larger
// frames.
TEST(FrameSizes, ManagerBuffersGrowWithTheFrames) {
  TrackingRig rig(Sensa::NODE_TYPE_IR | Sensa::NODE_TYPE_DEPTH);
  OpenNIDeviceManager& manager = rig.manager();
  {
    ConsoleCapture quiet;
    manager.AllocateMem(4, 2);
  }
  const XnUInt32 sizes[][2] = {{2, 2}, {640, 480}, {1280, 1024}, {320, 240}};
  for (const auto& size : sizes) {
    const XnUInt32 w = size[0], h = size[1];
    const size_t n = size_t(w) * h;
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    const std::vector<XnDepthPixel> depth = ramp<XnDepthPixel>(n, 100, 3000);
    const std::vector<XnIRPixel> ir = ramp<XnIRPixel>(n, 0, 512);
    rig.setDepth(depth, w, h);
    rig.setIR(ir, w, h);
    rig.updateNodes();
    const uint16_t* shifted = manager.getDepthMapShift(0, 3);
    ASSERT_NE(nullptr, shifted);
    EXPECT_EQ(uint16_t(depth[n - 1] << 3), shifted[n - 1]);
    const uint8_t* grey = manager.getColorMap(0);
    ASSERT_NE(nullptr, grey);
    EXPECT_EQ(uint8_t(ir[n - 1] >> 1), grey[3 * n - 1]);
  }
}

// A recording made with OpenNI's recorder whose depth is 320 x 240 for ten frames and
// 640 x 480 after that, and its colour the other way round, plays to its end through the
// frame loop as the program plays it, with the user tracker and label maps.
TEST(FrameSizes, RecordingWhoseSizesChangePartWayPlaysToItsEnd) {
  trellan_test::TrackerRegistry registry;
  trellan_test::TempFolder folder("trellan-sizes");
  const std::string path = folder.file("sizes.oni");
  {
    trellan_test::MockRecording recording(path, Sensa::NODE_TYPE_DEPTH | Sensa::NODE_TYPE_IMAGE);
    recording.resize(Sensa::NODE_TYPE_DEPTH, 320, 240);
    for (int i = 0; i < 10; ++i) recording.recordFrame();
    recording.resize(Sensa::NODE_TYPE_DEPTH, 640, 480);
    recording.resize(Sensa::NODE_TYPE_IMAGE, 320, 240);
    for (int i = 0; i < 10; ++i) recording.recordFrame();
  }
  OpenNIDeviceManager& manager = OpenNIDeviceManager::_singletonPointer;
  ConsoleCapture console;
  ASSERT_TRUE(manager.createDevice(path.c_str(), 0x3a, 0));
  boost::shared_ptr<Sensa::OpenNIDevice> device = manager.getDevice(0);
  std::vector<unsigned short> userImage;
  int frames = 0;
  for (int update = 0; update < 60 && device->_depthMetaData.FrameID() < 20; ++update) {
    manager.update();
    std::this_thread::sleep_for(std::chrono::milliseconds(33));
    // What the application reads every frame: both pictures and a user's label image.
    ASSERT_TRUE(sized(device->_depthSurface, device->_depthMetaData.XRes(), device->_depthMetaData.YRes()));
    ASSERT_TRUE(sized(device->_colorSurface, device->_imageMetaData.XRes(), device->_imageMetaData.YRes()));
    xn::SceneMetaData labels;
    device->_sceneAnalyzer->GetMetaData(labels);
    userImage.assign(size_t(labels.XRes()) * labels.YRes(), 0);
    device->getLabelMap(1, userImage.data());
    frames = int(device->_depthMetaData.FrameID());
  }
  const std::string text = console.text();
  EXPECT_EQ(20, frames) << text;
  EXPECT_TRUE(sized(device->_depthSurface, 640, 480));
  EXPECT_TRUE(sized(device->_colorSurface, 320, 240));
  EXPECT_EQ(XnDepthPixel(1500 << 3), device->getDepthMap()[640 * 480 - 1]);
  device.reset();
  manager.Release();
}

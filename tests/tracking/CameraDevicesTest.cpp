// Live cameras (the virtual camera module): device creation, summary lines, release.
#include <XnCppWrapper.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/CameraOnlyRegistry.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TrackerRegistry.h"
#include "tracking/OpenNIDevice.h"
#include "tracking/OpenNIDeviceManager.h"

using Sensa::OpenNIDevice;
using Sensa::OpenNIDeviceManager;
using trellan_test::CameraOnlyRegistry;
using trellan_test::ConsoleCapture;

namespace {

OpenNIDeviceManager& manager() { return OpenNIDeviceManager::_singletonPointer; }

std::string status(const char* step, XnStatus code) {
  return std::string(step) + ": '" + xnGetStatusString(code) + "'\n";
}

const std::string kCamera = "Device Name: VirtualCamera  Vendor: Trellan\n";
// The user, scene and hands enumerations find nothing without the user tracker.
const std::string kNoUserModules = status("Enumeration Tree", XN_STATUS_NO_NODE_PRESENT) +
                                   status("Enumeration Tree", XN_STATUS_NO_NODE_PRESENT) +
                                   status("Enumeration Tree", XN_STATUS_NO_NODE_PRESENT);

std::string summary(int depth, int ir, int image, int user, int scene) {
  return "+++ Depth nodes: \t" + std::to_string(depth) + "\n+++ IR nodes: \t" +
         std::to_string(ir) + "\n+++ Image nodes: \t" + std::to_string(image) +
         "\n+++ User nodes: \t" + std::to_string(user) + "\n+++ Scene nodes: \t" +
         std::to_string(scene) + "\n";
}

void XN_CALLBACK_TYPE countDestroyed(XnContext*, const XnChar*, void* cookie) {
  ++*static_cast<int*>(cookie);
}

int existingNodes(xn::Context& context) {
  xn::NodeInfoList nodes;
  context.EnumerateExistingNodes(nodes);
  int count = 0;
  for (xn::NodeInfoList::Iterator it = nodes.Begin(); it != nodes.End(); it++) count++;
  return count;
}

}  // namespace

// Without a module for users and scenes the kinds enumerate nothing, so nothing is
// created for them and the device fails on the first of them it binds (the scene).
TEST(CameraDevices, OneCameraLimitThreeWithoutUserModules) {
  CameraOnlyRegistry registry(1);
  ConsoleCapture console;
  EXPECT_FALSE(manager().createDevices(3, 0x3a, 4, 4));
  EXPECT_EQ(kCamera + kNoUserModules + summary(1, 0, 1, 0, 0) +
                "*** (OpenNIDevice)  Scene generator is not valid"
                "(OpenNIDeviceManager)  Failed to initialize device\n",
            console.text());
  ASSERT_EQ(1u, manager()._deviceList.size());
  EXPECT_EQ(1u, manager()._numDevices);
  auto device = manager().getDevice(0);
  EXPECT_EQ(0, device->_id);
  EXPECT_TRUE(device->_isImageOn);
  EXPECT_TRUE(device->_isDepthOn);
  EXPECT_FALSE(device->_isSceneOn);
  EXPECT_EQ(nullptr, device->_sceneAnalyzer);
  // Devices exist: a second creation is refused until Release.
  ConsoleCapture again;
  EXPECT_FALSE(manager().createDevices(1, 0x0a, 4, 4));
  EXPECT_EQ("", again.text());
}

TEST(CameraDevices, TwoCamerasLimitOneMakeOneDevice) {
  CameraOnlyRegistry registry(2);
  ConsoleCapture console;
  EXPECT_TRUE(manager().createDevices(1, 0x0a, 4, 4));
  EXPECT_EQ(kCamera + kCamera + kNoUserModules + summary(1, 0, 1, 0, 0), console.text());
  EXPECT_EQ(1u, manager()._deviceList.size());
  EXPECT_EQ(1u, manager()._imageGenerators.size());
  EXPECT_EQ(1u, manager()._depthGenerators.size());
}

// Each device binds the list entries at its id; a mode the camera refuses (depth and IR
// have no SXGA or 15 fps mode) leaves the buffers to the frame description.
TEST(CameraDevices, TwoCamerasWithRefusedModes) {
  CameraOnlyRegistry registry(2);
  ConsoleCapture console;
  EXPECT_TRUE(manager().createDevices(3, 0x0e, 8, 4));
  const std::string refused = status("setResolution", XN_STATUS_BAD_PARAM) +
                              "(setResolution)   Failed to set resolution: " +
                              xnGetStatusString(XN_STATUS_BAD_PARAM) + "\n";
  EXPECT_EQ(kCamera + kCamera + kNoUserModules + summary(2, 2, 2, 0, 0) + refused + refused +
                refused + refused,
            console.text());
  ASSERT_EQ(2u, manager()._deviceList.size());
  for (int id = 0; id < 2; id++) {
    auto device = manager().getDevice(uint32_t(id));
    EXPECT_EQ(id, device->_id);
    EXPECT_EQ(&manager()._imageGenerators[size_t(id)], device->_imageGenerator);
    EXPECT_EQ(&manager()._irGenerators[size_t(id)], device->_irGenerator);
    EXPECT_EQ(&manager()._depthGenerators[size_t(id)], device->_depthGenerator);
    XnMapOutputMode mode;
    device->_imageGenerator->GetMapOutputMode(mode);
    EXPECT_EQ(1280u, mode.nXRes);
    EXPECT_EQ(15u, mode.nFPS);
    device->_depthGenerator->GetMapOutputMode(mode);
    EXPECT_EQ(640u, mode.nXRes);
    EXPECT_EQ(30u, mode.nFPS);
    EXPECT_EQ(1280u, device->_colorSurface->width);
    ASSERT_NE(nullptr, device->_depthSurface);
    EXPECT_EQ(640u, device->_depthSurface->width);
    EXPECT_EQ(480u, device->_depthSurface->height);
    ASSERT_NE(nullptr, device->_irSurface);
    EXPECT_EQ(640u, device->_irSurface->width);
    EXPECT_NE(nullptr, device->_depthMap);
    EXPECT_NE(nullptr, device->_irMap);
  }
  // The buffers hold whole frames: read a few (checked for overruns under valgrind).
  manager().start();
  for (int i = 0; i < 3; i++) manager().update();
}

// Release destroys every node of the context (none is left holding it), a device the
// caller still holds outlives it, and a new creation counts from 0 again.
TEST(CameraDevices, ReleaseAndCreateAgain) {
  CameraOnlyRegistry registry(1);
  boost::shared_ptr<OpenNIDevice> held;
  for (int cycle = 0; cycle < 2; cycle++) {
    ConsoleCapture console;
    ASSERT_TRUE(manager().createDevices(1, 0x0a, 4, 4));
    EXPECT_EQ(kCamera + kNoUserModules + summary(1, 0, 1, 0, 0), console.text());
    EXPECT_TRUE(manager()._contextInitialized);
    held = manager().getDevice(0);
    manager().SetPrimaryBuffer(0, 0x08);
    EXPECT_EQ(&manager()._depthGenerators[0], manager()._primaryGenerator);
    manager().start();
    manager().update();
    manager().update();

    int nodes = existingNodes(manager()._context);
    EXPECT_EQ(3, nodes);  // the camera, its depth and its image generator
    int destroyed = 0;
    XnCallbackHandle handle;
    ASSERT_EQ(XN_STATUS_OK, xnRegisterToNodeDestruction(manager()._context.GetUnderlyingObject(),
                                                        countDestroyed, &destroyed, &handle));
    manager().Release();
    EXPECT_EQ(nodes, destroyed);
    EXPECT_FALSE(manager()._contextInitialized);
    EXPECT_TRUE(manager()._deviceList.empty());
    EXPECT_EQ(0u, manager()._numDevices);
    EXPECT_EQ(0u, manager()._numDepthGenerators);
    EXPECT_EQ(0u, manager()._numImageGenerators);
    EXPECT_EQ(nullptr, manager()._primaryGenerator);  // it pointed into the emptied lists

    ASSERT_TRUE(held);
    EXPECT_EQ(0, held->_id);
    held->release();
    held.reset();
    manager().Release();
  }
}

// Devices still open when the program ends are released at exit, before the modules
// whose nodes they hold tear down their own state.
TEST(CameraDevices, ExitWithDevicesOpenIsClean) {
  trellan_test::TrackerSettings settings;
  settings.virtualCamera = true;
  trellan_test::TrackerRegistry registry(settings);
  EXPECT_EXIT(
      {
        ConsoleCapture quiet;
        bool created = manager().createDevices(1, 0x3a, 4, 4);
        manager().start();
        manager().update();
        quiet.text();
        std::exit(created ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

// A query that no node satisfies: depth is still counted with an empty generator, the
// image failure ends the creation with nothing printed after it and no device set up.
TEST(CameraDevices, ImageCreationFailureStopsEverything) {
  CameraOnlyRegistry registry(1);
  manager()._query->AddNeededNode("NoSuchNode");
  ConsoleCapture console;
  EXPECT_FALSE(manager().createDevices(1, 0x3a, 4, 4));
  const std::string text = console.text();
  EXPECT_EQ(kCamera + kNoUserModules +
                status("(createDevices)  DepthGenerator", XN_STATUS_NO_NODE_PRESENT) +
                "+++ Depth nodes: \t1\n+++ IR nodes: \t0\n" +
                status("(createDevices)  ImageGenerator", XN_STATUS_NO_NODE_PRESENT),
            text);
  ASSERT_EQ(1u, manager()._depthGenerators.size());
  EXPECT_FALSE(manager()._depthGenerators[0].IsValid());
  EXPECT_TRUE(manager()._imageGenerators.empty());
  auto device = manager().getDevice(0);
  ASSERT_TRUE(device);
  EXPECT_EQ(nullptr, device->_depthGenerator);  // never initialised
  EXPECT_EQ(nullptr, device->_colorSurface);
}

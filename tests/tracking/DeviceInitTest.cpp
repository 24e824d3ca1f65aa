// Device initialisation and buffers on nodes put into the manager's lists by hand
// (OpenNI's mock nodes), so each case picks exactly which elements exist.
#include <XnCppWrapper.h>
#include <gtest/gtest.h>

#include "tests/support/ConsoleCapture.h"
#include "tests/support/OpenNIRegistry.h"
#include "tracking/OpenNIDevice.h"
#include "tracking/OpenNIDeviceManager.h"

using Sensa::OpenNIDevice;
using Sensa::OpenNIDeviceManager;
using trellan_test::ConsoleCapture;

namespace {

// Fixture around the shared manager: SetUp initialises its OpenNI context with a plain registry
// and no nodes, and each test then pushes mock generators into the manager's lists itself, so a
// device with id n binds element n of each list.
class DeviceInit : public ::testing::Test {
 protected:
  void SetUp() override {
    trellan_test::usePlainRegistry();
    // Init's console output is swallowed here so that each test's own ConsoleCapture sees only
    // what its own calls print.
    ConsoleCapture quiet;
    manager.Init();
    // Every helper below creates nodes in this context, so a missing context stops the test here
    // rather than in a later Create call.
    ASSERT_NE(nullptr, manager._context.GetUnderlyingObject());
  }
  // The manager is one shared object, so each test ends with Release before the next SetUp calls
  // Init again.
  void TearDown() override { manager.Release(); }

  // Adds a mock depth node at 320x240 and 25 fps, a mode that no resolution code used in these
  // tests asks for, so a later check can tell whether init changed it.
  void addDepth() {
    xn::MockDepthGenerator depth;
    ASSERT_EQ(XN_STATUS_OK, depth.Create(manager._context));
    setMode(depth, 320, 240, 25);
    manager._depthGenerators.push_back(depth);
  }
  // Same as addDepth for the image list; the list holds its own copy of the handle, and the device
  // later binds to that element's address, not to this local.
  void addImage() {
    xn::MockImageGenerator image;
    ASSERT_EQ(XN_STATUS_OK, image.Create(manager._context));
    setMode(image, 320, 240, 25);
    manager._imageGenerators.push_back(image);
  }
  static void setMode(xn::MapGenerator& generator, XnUInt32 x, XnUInt32 y, XnUInt32 fps) {
    XnMapOutputMode mode = {x, y, fps};
    ASSERT_EQ(XN_STATUS_OK, generator.SetMapOutputMode(mode));
  }
  // Starts from zeros so that a generator whose mode cannot be read shows up as 0x0 at 0 fps
  // instead of stack garbage.
  static XnMapOutputMode modeOf(xn::MapGenerator& generator) {
    XnMapOutputMode mode = {0, 0, 0};
    generator.GetMapOutputMode(mode);
    return mode;
  }
  static void expectMode(xn::MapGenerator& generator, XnUInt32 x, XnUInt32 y, XnUInt32 fps) {
    XnMapOutputMode mode = modeOf(generator);
    EXPECT_EQ(x, mode.nXRes);
    EXPECT_EQ(y, mode.nYRes);
    EXPECT_EQ(fps, mode.nFPS);
  }
  // Twelve buffer pointers; after a failed init or a release each of them must be null.
  static void expectNoBuffers(const OpenNIDevice& d) {
    EXPECT_EQ(nullptr, d._colorSurface);
    EXPECT_EQ(nullptr, d._irSurface);
    EXPECT_EQ(nullptr, d._depthSurface);
    EXPECT_EQ(nullptr, d._depthMap);
    EXPECT_EQ(nullptr, d._rawDepthMap);
    EXPECT_EQ(nullptr, d._depthMap24);
    EXPECT_EQ(nullptr, d._histogram);
    EXPECT_EQ(nullptr, d._histogramMap);
    EXPECT_EQ(nullptr, d._depthMapRealWorld);
    EXPECT_EQ(nullptr, d._depthMapProjective);
    EXPECT_EQ(nullptr, d._irMap);
    EXPECT_EQ(nullptr, d._irMap8);
  }

  // Binds to the manager's singleton object, so every test in this file works on the same lists
  // and context.
  OpenNIDeviceManager& manager = OpenNIDeviceManager::_singletonPointer;
};

}  // namespace

// Flags 0x0a are image (0x02) plus depth (0x08), as MissingElementsOfEachKind shows; resolution
// code 4 for both turns the helpers' 320x240 at 25 fps into 640x480 at 30 fps, and the buffers are
// sized for VGA.
TEST_F(DeviceInit, ImageAndDepthAtVgaBindsSetsModesAndMakesBuffers) {
  addDepth();
  addImage();
  OpenNIDevice device(0, &manager);
  ConsoleCapture console;
  ASSERT_TRUE(device.init(0x0a, 4, 4));
  EXPECT_EQ("", console.text());

  // The device holds pointers to the manager's list elements, element 0 here because the device id
  // is 0.
  EXPECT_EQ(&manager._imageGenerators[0], device._imageGenerator);
  EXPECT_EQ(&manager._depthGenerators[0], device._depthGenerator);
  EXPECT_TRUE(device._isImageOn);
  EXPECT_TRUE(device._isDepthOn);
  EXPECT_FALSE(device._isIROn);
  EXPECT_EQ(nullptr, device._irGenerator);
  expectMode(manager._imageGenerators[0], 640, 480, 30);
  expectMode(manager._depthGenerators[0], 640, 480, 30);

  ASSERT_NE(nullptr, device._colorSurface);
  EXPECT_EQ(640u, device._colorSurface->width);
  EXPECT_EQ(480u, device._colorSurface->height);
  // Colour takes 3 bytes per pixel and starts zeroed, so 640*480*3 = 921600 bytes are checked; the
  // depth surface below takes 1 byte per pixel.
  EXPECT_EQ(3, device._colorSurface->bpp);
  EXPECT_EQ(Sensa::NODE_TYPE_IMAGE, device._colorSurface->type);
  for (size_t i = 0; i < 640 * 480 * 3; i++) ASSERT_EQ(0, device._colorSurface->data[i]);
  ASSERT_NE(nullptr, device._depthSurface);
  EXPECT_EQ(640u, device._depthSurface->width);
  EXPECT_EQ(1, device._depthSurface->bpp);
  EXPECT_EQ(Sensa::NODE_TYPE_DEPTH, device._depthSurface->type);
  EXPECT_NE(nullptr, device._depthMap);
  EXPECT_NE(nullptr, device._rawDepthMap);
  EXPECT_NE(nullptr, device._depthMap24);
  EXPECT_NE(nullptr, device._depthMapRealWorld);
  EXPECT_NE(nullptr, device._depthMapProjective);
  EXPECT_NE(nullptr, device._histogramMap);
  EXPECT_NE(nullptr, device._histogram);
  // 10000 float bins, the size the memset of the histogram below relies on.
  EXPECT_EQ(10000, device._histogramSize);
  // IR was not among the flags, so no IR buffers exist.
  EXPECT_EQ(nullptr, device._irSurface);
  EXPECT_EQ(nullptr, device._irMap);

  // Writing a whole VGA frame into each buffer stays inside it (checked under valgrind).
  memset(device._depthMap, 1, 640 * 480 * 2);
  memset(device._rawDepthMap, 1, 640 * 480 * 2);
  memset(device._depthMap24, 1, 640 * 480 * 3);
  // The histogram map takes 9 bytes per pixel, three times the 3 bytes of the 24-bit depth map.
  memset(device._histogramMap, 1, 640 * 480 * 9);
  memset(device._depthMapRealWorld, 1, 640 * 480 * sizeof(XnVector3D));
  memset(device._depthSurface->data, 1, 640 * 480);
  memset(device._histogram, 1, 10000 * sizeof(float));
}

// Code 8 for colour asks for 1280x1024, and with it every mode, depth included, drops to 15 fps
// while depth keeps 640x480 from code 4.
TEST_F(DeviceInit, SxgaColourAsksFifteenFramesForEveryMode) {
  addDepth();
  addImage();
  OpenNIDevice device(0, &manager);
  ASSERT_TRUE(device.init(0x0a, 8, 4));
  expectMode(manager._imageGenerators[0], 1280, 1024, 15);
  expectMode(manager._depthGenerators[0], 640, 480, 15);
  EXPECT_EQ(1280u, device._colorSurface->width);
  EXPECT_EQ(1024u, device._colorSurface->height);
}

// A default-constructed ImageGenerator is an element with no node: init binds its address, then
// fails before reaching depth, prints the image message and allocates nothing.
TEST_F(DeviceInit, ImageElementWithoutNode) {
  addDepth();
  manager._imageGenerators.push_back(xn::ImageGenerator());
  OpenNIDevice device(0, &manager);
  ConsoleCapture console;
  EXPECT_FALSE(device.init(0x0a, 4, 4));
  EXPECT_EQ("*** (OpenNIDevice)  Image generator is not valid\n", console.text());
  EXPECT_EQ(&manager._imageGenerators[0], device._imageGenerator);
  EXPECT_FALSE(device._isImageOn);
  EXPECT_EQ(nullptr, device._depthGenerator);  // never reached
  // Depth keeps the helper's 320x240 at 25 fps because init set no mode before failing.
  expectMode(manager._depthGenerators[0], 320, 240, 25);
  expectNoBuffers(device);
}

// Here image passes and is switched on before depth fails; no mode has been applied yet, so the
// image node keeps 320x240 at 25 fps.
TEST_F(DeviceInit, DepthElementWithoutNodeLeavesTheBoundImageUntouched) {
  manager._depthGenerators.push_back(xn::DepthGenerator());
  addImage();
  OpenNIDevice device(0, &manager);
  ConsoleCapture console;
  EXPECT_FALSE(device.init(0x0a, 4, 4));
  EXPECT_EQ("*** (OpenNIDevice)  Depth generator is not valid", console.text());
  EXPECT_TRUE(device._isImageOn);
  EXPECT_EQ(&manager._imageGenerators[0], device._imageGenerator);
  EXPECT_FALSE(device._isDepthOn);
  expectMode(manager._imageGenerators[0], 320, 240, 25);
  expectNoBuffers(device);
}

// A kind whose list has no element at the device's id counts as an element without a node.
TEST_F(DeviceInit, MissingElementsOfEachKind) {
  struct Case {
    unsigned long long flags;
    const char* message;
  };
  // Each case asks for one kind by its flag bit, giving the values used elsewhere: 0x02 image,
  // 0x04 IR, 0x08 depth, 0x10 scene, 0x20 user.
  const Case cases[] = {
      {0x02, "*** (OpenNIDevice)  Image generator is not valid\n"},
      {0x04, "*** (OpenNIDevice)  IR generator is not valid"},
      {0x08, "*** (OpenNIDevice)  Depth generator is not valid"},
      {0x10, "*** (OpenNIDevice)  Scene generator is not valid"},
      {0x20, "*** (OpenNIDevice)  User generator is not valid"},
  };
  addDepth();
  addImage();
  for (const Case& c : cases) {
    OpenNIDevice device(1, &manager);  // the lists hold only element 0
    ConsoleCapture console;
    EXPECT_FALSE(device.init(c.flags, 4, 4));
    EXPECT_EQ(c.message, console.text());
    // Even kinds whose lists do hold element 0 stay unbound, since every lookup uses the device id
    // 1.
    EXPECT_EQ(nullptr, device._imageGenerator);
    EXPECT_EQ(nullptr, device._irGenerator);
    EXPECT_EQ(nullptr, device._depthGenerator);
    EXPECT_EQ(nullptr, device._sceneAnalyzer);
    EXPECT_EQ(nullptr, device._userGenerator);
    expectNoBuffers(device);
  }
}

// Only depth (0x08) is initialised; each refused setResolution prints one line: scene is not a
// resizable kind at all, while IR and image are resizable kinds whose generators were never bound.
TEST_F(DeviceInit, SetResolutionRejectsOtherKindsAndMissingGenerators) {
  addDepth();
  OpenNIDevice device(0, &manager);
  ASSERT_TRUE(device.init(0x08, 4, 4));
  ConsoleCapture console;
  device.setResolution(Sensa::NODE_TYPE_SCENE, 4, 30);
  device.setResolution(Sensa::NODE_TYPE_IR, 4, 30);
  device.setResolution(Sensa::NODE_TYPE_IMAGE, 4, 30);
  EXPECT_EQ(
      "(setResolution)  Can't change resolution. Not a valid generator\n"
      "(setResolution)  Generator is not valid\n"
      "(setResolution)  Generator is not valid\n",
      console.text());
  // None of the refused calls touched the depth mode that init set.
  expectMode(manager._depthGenerators[0], 640, 480, 30);
  EXPECT_EQ(nullptr, device._colorSurface);
}

// Resizing remakes the colour buffer: the byte marked before the change reads 0 afterwards, and
// whole 1280x1024 frames fit in the colour, depth, histogram and projective buffers.
TEST_F(DeviceInit, ResolutionChangeRemakesColourAndDepthBuffers) {
  addDepth();
  addImage();
  OpenNIDevice device(0, &manager);
  ASSERT_TRUE(device.init(0x0a, 4, 4));
  device._colorSurface->data[5] = 7;
  device.setResolution(Sensa::NODE_TYPE_IMAGE, 8, 15);
  device.setResolution(Sensa::NODE_TYPE_DEPTH, 8, 15);
  EXPECT_EQ(1280u, device._colorSurface->width);
  EXPECT_EQ(1024u, device._colorSurface->height);
  EXPECT_EQ(0, device._colorSurface->data[5]);
  memset(device._colorSurface->data, 1, 1280 * 1024 * 3);
  memset(device._depthMap, 1, 1280 * 1024 * 2);
  memset(device._histogramMap, 1, 1280 * 1024 * 9);
  memset(device._depthMapProjective, 1, 1280 * 1024 * sizeof(XnVector3D));
}

// Release empties the listener list and frees every buffer but keeps the depth flag and the
// generator binding; a second release is harmless, and a device that never ran init also clears
// its listeners.
TEST_F(DeviceInit, ReleaseFreesBuffersForgetsListenersAndIsRepeatable) {
  struct Listener : Sensa::UserListener {
    void onNewUser(Sensa::UserEvent) override {}
    void onLostUser(Sensa::UserEvent) override {}
  } listener;
  addDepth();
  addImage();
  OpenNIDevice device(0, &manager);
  ASSERT_TRUE(device.init(0x0a, 4, 4));
  device._listeners.push_back(&listener);
  device.release();
  EXPECT_TRUE(device._listeners.empty());
  expectNoBuffers(device);
  EXPECT_TRUE(device._isDepthOn);
  EXPECT_EQ(&manager._depthGenerators[0], device._depthGenerator);
  device.release();
  expectNoBuffers(device);

  OpenNIDevice fresh(0, &manager);
  fresh._listeners.push_back(&listener);
  fresh.release();
  EXPECT_TRUE(fresh._listeners.empty());
}

// setPrimaryBuffer picks the first bound kind in flag order: 0x3a (image, depth, scene, user)
// gives image, 0x28 (depth, user) gives depth, and scene alone (0x10) gives no primary generator.
TEST_F(DeviceInit, PrimaryBufferChoice) {
  addDepth();
  addImage();
  OpenNIDevice device(0, &manager);
  ASSERT_TRUE(device.init(0x0a, 4, 4));
  device.setPrimaryBuffer(0x3a);
  EXPECT_EQ(device._imageGenerator, device._primaryGenerator);
  device.setPrimaryBuffer(0x28);
  EXPECT_EQ(device._depthGenerator, device._primaryGenerator);
  device.setPrimaryBuffer(0x10);
  EXPECT_EQ(nullptr, device._primaryGenerator);
}

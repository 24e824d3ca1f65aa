// The device manager without a camera: refusals, the no-camera path, teardown.
#include <gtest/gtest.h>

#include "tests/support/ConsoleCapture.h"
#include "tests/support/OpenNIRegistry.h"
#include "tracking/OpenNIDevice.h"
#include "tracking/OpenNIDeviceManager.h"

using Sensa::OpenNIDeviceManager;
using trellan_test::ConsoleCapture;

namespace {
// Every test reaches the one shared manager object through this accessor.
OpenNIDeviceManager& manager() { return OpenNIDeviceManager::_singletonPointer; }

// What a search for cameras prints when OpenNI finds none.
const std::string kNoCamera = std::string("Production Tree: '") +
                              xnGetStatusString(XN_STATUS_NO_NODE_PRESENT) + "'\n" +
                              "No device is present";
}  // namespace

// With no camera, createDevices prints the failed search, returns false and shuts the context down
// while _contextInitialized stays true; getDevice(0) then prints its own line and gives an empty
// pointer.
TEST(DeviceManagerNoCamera, ReportsNoDeviceAndShutsTheContextDown) {
  trellan_test::usePlainRegistry();
  ConsoleCapture console;
  bool created = manager().createDevices(1, 0x3a, 4, 4);
  auto device = manager().getDevice(0);
  EXPECT_EQ(kNoCamera + "[OpenNIDeviceManager]  Device '0' is not available\n", console.text());
  EXPECT_FALSE(created);
  EXPECT_FALSE(device);
  EXPECT_TRUE(manager()._deviceList.empty());
  EXPECT_EQ(0u, manager()._numDevices);
  EXPECT_EQ(nullptr, manager()._context.GetUnderlyingObject());
  EXPECT_TRUE(manager()._contextInitialized);
}

// A second call searches again rather than reusing the first failure, so the no-camera text
// appears twice.
TEST(DeviceManagerNoCamera, DirectRetryLooksForCamerasAgain) {
  trellan_test::usePlainRegistry();
  ConsoleCapture console;
  EXPECT_FALSE(manager().createDevices(1, 0x3a, 4, 4));
  EXPECT_FALSE(manager().createDevices(1, 0x3a, 4, 4));
  EXPECT_EQ(kNoCamera + kNoCamera, console.text());
}

// A device limit of 0 returns false before any search, printing nothing and leaving the context
// uninitialised.
TEST(DeviceManagerNoCamera, RefusesALimitOfZeroSilently) {
  trellan_test::usePlainRegistry();
  ConsoleCapture console;
  EXPECT_FALSE(manager().createDevices(0, 0x3a, 4, 4));
  EXPECT_EQ("", console.text());
  EXPECT_FALSE(manager()._contextInitialized);
}

// Release prints nothing whether or not anything was created, may be called repeatedly, and leaves
// _maxUsers at 20.
TEST(DeviceManagerNoCamera, ReleaseOfAnIdleManagerIsSilentAndRepeatable) {
  trellan_test::usePlainRegistry();
  ConsoleCapture console;
  manager().Release();
  manager().Release();
  EXPECT_FALSE(manager().createDevices(1, 0x3a, 4, 4));
  manager().Release();
  manager().Release();
  EXPECT_EQ(kNoCamera, console.text());
  EXPECT_FALSE(manager()._contextInitialized);
  EXPECT_EQ(20u, manager()._maxUsers);
}

// Each AllocateMem call prints its size as "WxH"; Release frees both buffers and sets them to
// null.
TEST(DeviceManagerNoCamera, AllocateMemPrintsTheSize) {
  ConsoleCapture console;
  manager().AllocateMem(640, 480);
  manager().AllocateMem(4, 4);
  EXPECT_EQ("640x480\n4x4\n", console.text());
  EXPECT_NE(nullptr, manager()._depthShiftBuffer);
  EXPECT_NE(nullptr, manager()._colorBuffer);
  manager().Release();
  EXPECT_EQ(nullptr, manager()._depthShiftBuffer);
  EXPECT_EQ(nullptr, manager()._colorBuffer);
}

// An OK status prints " - Everything is ok", a failing one " + " followed by OpenNI's status
// string.
TEST(DeviceManagerNoCamera, ErrorStateLines) {
  ConsoleCapture console;
  Sensa::onErrorStateChanged(XN_STATUS_OK, nullptr);
  Sensa::onErrorStateChanged(XN_STATUS_DEVICE_NOT_CONNECTED, nullptr);
  EXPECT_EQ(std::string(" - Everything is ok\n + ") +
                xnGetStatusString(XN_STATUS_DEVICE_NOT_CONNECTED) + "\n",
            console.text());
}

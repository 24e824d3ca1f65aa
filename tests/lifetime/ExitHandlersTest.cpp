// Exit handlers of the tracking layer: opening and closing devices over and over adds
// none, and whatever is still open at exit is released cleanly, whichever creation made
// the modules' first nodes.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "tests/fixtures/scene/SceneRecording.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/OpenNIRegistry.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TrackerRegistry.h"
#include "tracking/OpenNIDeviceManager.h"

namespace {
std::atomic<long> g_exitHandlers{0};
}  // namespace

// Every exit handler of the process (atexit and static destructors alike) is counted
// here on its way to the C library.
extern "C" int __cxa_atexit(void (*handler)(void*), void* argument, void* dso) {
  using Register = int (*)(void (*)(void*), void*, void*);
  static const Register next = reinterpret_cast<Register>(dlsym(RTLD_NEXT, "__cxa_atexit"));
  g_exitHandlers.fetch_add(1);
  return next(handler, argument, dso);
}

namespace {

using Sensa::OpenNIDeviceManager;
using trellan_test::ConsoleCapture;

OpenNIDeviceManager& manager() { return OpenNIDeviceManager::_singletonPointer; }

// A five-frame recording of one standing person.
std::string shortRecording(const trellan_test::TempFolder& folder) {
  trellan::scene::Motion motion =
      trellan::scene::loadMotion(trellan_test::motionPath("standing.motion"));
  motion.frames.resize(5);
  const std::string path = folder.file("short.oni");
  trellan::scene::recordMotion(motion, path, false, true);
  return path;
}

// Opens and closes the camera, then plays a few frames of the recording and closes it.
void openAndClose(const std::string& recording) {
  ConsoleCapture quiet;
  EXPECT_TRUE(manager().createDevices(1, 0x3a, 4, 4));
  manager().update();
  manager().Release();
  EXPECT_TRUE(manager().createDevice(recording.c_str(), 0x3a, 0));
  manager().update();
  manager().Release();
}

}  // namespace

TEST(ExitHandlers, RepeatedResetsAndDropsAddNone) {
  trellan_test::TrackerSettings settings;
  settings.virtualCamera = true;
  trellan_test::TrackerRegistry registry(settings);
  trellan_test::TempFolder folder("trellan-exit");
  const std::string recording = shortRecording(folder);
  openAndClose(recording);  // loads the modules and makes the first node of every kind
  const long before = g_exitHandlers.load();
  for (int i = 0; i < 10; ++i) openAndClose(recording);
  EXPECT_EQ(before, g_exitHandlers.load());
}

// The first creation finds no camera and makes no node; the user tracker makes its
// first nodes for a later recording, which is still playing at exit.
TEST(ExitHandlers, ExitWhileARecordingPlaysAfterACameraWasMissing) {
  trellan_test::usePlainRegistry();
  trellan_test::TempFolder folder("trellan-exit");
  const std::string recording = shortRecording(folder);
  EXPECT_EXIT(
      {
        ConsoleCapture quiet;
        manager().createDevices(1, 0x3a, 4, 4);
        manager().Release();
        const bool played = manager().createDevice(recording.c_str(), 0x3a, 0);
        for (int i = 0; i < 5; ++i) manager().update();
        quiet.text();
        std::exit(played ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

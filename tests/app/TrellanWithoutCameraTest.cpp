// The application object with no camera attached: the prompt, drops that cannot be
// played, and where the OSC stream goes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/Trellan.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/GLContext.h"
#include "tests/support/OpenNIRegistry.h"
#include "tests/support/OscWire.h"
#include "tests/support/UdpReceiver.h"
#include "tracking/OpenNIDeviceManager.h"

using trellan_test::ConsoleCapture;
using trellan_test::UdpReceiver;
using trellan_test::receiverWhenFree;

namespace {

const std::string kPrompt = "Plug in camera and Reset or drop *.oni file here.";

struct NoCamera {
  NoCamera() {
    trellan_test::usePlainRegistry();
    ConsoleCapture quiet;
    app.setup();
  }
  Trellan app;
};

cinder::app::FileDropEvent dropOf(const std::vector<std::string>& paths) {
  std::vector<boost::filesystem::path> files(paths.begin(), paths.end());
  return cinder::app::FileDropEvent(0, 0, files);
}

std::vector<cinder::Vec3f> someSkeleton() {
  std::vector<cinder::Vec3f> p(24);
  for (int k = 0; k < 24; ++k) p[k] = cinder::Vec3f(10.0f * k, 1000.0f - 80.0f * k, 2000.0f + k);
  return p;
}

TEST(TrellanWithoutCamera, ShowsThePromptAndStaysIdle) {
  NoCamera s;
  EXPECT_EQ(s.app.status, kPrompt);
  EXPECT_FALSE(s.app._device0);
  EXPECT_FALSE(s.app.isDevice);
  EXPECT_TRUE(s.app.isSendOsc);

  s.app.setNumUsers(4);  // no device: ignored
  EXPECT_EQ(s.app.numUsers, 1u);

  trellan_test::GLContext gl(560, 240);
  s.app.update();
  EXPECT_FALSE(s.app.mColorTex);
  EXPECT_FALSE(s.app.mDepthTex);
  s.app.draw();
  gl.savePng(std::string(TRELLAN_BUILD_DIR) + "/tests/trellan-no-camera.png");
  const std::vector<uint8_t> px = gl.readPixels();
  int litAbove = 0, litStatus = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 560; ++x) (y < 214 ? litAbove : litStatus) += px[(y * 560 + x) * 4] != 0;
  EXPECT_EQ(litAbove, 0);
  EXPECT_GT(litStatus, 100);

  {
    ConsoleCapture quiet;
    s.app.reset();
  }
  EXPECT_EQ(s.app.status, kPrompt);
  EXPECT_EQ(s.app._manager, &Sensa::OpenNIDeviceManager::_singletonPointer);
}

TEST(TrellanWithoutCamera, ResetOrDropBeforeSetupRunsTheSetupFirst) {
  trellan_test::usePlainRegistry();
  {
    Trellan app;
    {
      ConsoleCapture quiet;
      app.reset();
    }
    EXPECT_EQ(app.status, kPrompt);
    EXPECT_EQ(app.host, "localhost");
    EXPECT_NE(app.pixels, nullptr);
    EXPECT_TRUE(app.isSendOsc);
  }
  {
    Trellan app;
    {
      ConsoleCapture quiet;
      app.fileDrop(dropOf({"/nonexistent/take.oni"}));
    }
    EXPECT_EQ(app.status, kPrompt);
    EXPECT_NE(app._manager, nullptr);
    EXPECT_NE(app.pixels, nullptr);
  }
}

TEST(TrellanWithoutCamera, DropsThatCannotPlayLeaveThePrompt) {
  NoCamera s;
  const std::string text = ::testing::TempDir() + "not-a-recording-" + std::to_string(getpid()) + ".oni";
  std::ofstream(text) << "hello\n";

  struct Case {
    const char* what;
    std::vector<std::string> paths;
  } cases[] = {
      {"missing file", {"/nonexistent/take.oni"}},
      {"text file", {text}},
      {"folder", {::testing::TempDir()}},
  };
  for (const Case& c : cases) {
    s.app.status = "before";
    {
      ConsoleCapture quiet;
      s.app.fileDrop(dropOf(c.paths));
      s.app.update();
    }
    EXPECT_EQ(s.app.status, kPrompt) << c.what;
    EXPECT_FALSE(s.app.isDevice) << c.what;
    EXPECT_FALSE(s.app.mColorTex) << c.what;
  }

  // A drop without any path changes nothing at all.
  s.app.status = "unchanged";
  s.app.fileDrop(dropOf({}));
  EXPECT_EQ(s.app.status, "unchanged");
  std::remove(text.c_str());
}

TEST(TrellanWithoutCamera, StreamFollowsTheOscAddress) {
  NoCamera s;
  std::unique_ptr<UdpReceiver> second = receiverWhenFree(10000, "127.0.0.2");
  s.app.setOscAddress("127.0.0.2");
  EXPECT_EQ(s.app.host, "127.0.0.2");
  EXPECT_EQ(s.app.status, kPrompt);
  s.app.serializeSkeleton(5, someSkeleton());
  std::vector<uint8_t> got;
  ASSERT_TRUE(second->receive(&got));
  EXPECT_EQ(got.size(), 1156u);
  EXPECT_EQ(trellan_test::decodeBundle(got).messages.at(0).args.at(0).s, "Actor 5");
}

TEST(TrellanWithoutCamera, UnreachableOscHostPausesSendingUntilAGoodOne) {
  NoCamera s;
  std::unique_ptr<UdpReceiver> third = receiverWhenFree(10000, "127.0.0.3");
  s.app.setOscAddress("127.0.0.3");

  {
    ConsoleCapture console;
    s.app.setOscAddress("no-such-host.invalid");
    EXPECT_EQ(console.text(), "Cannot reach OSC host no-such-host.invalid; OSC sending paused\n");
  }
  EXPECT_EQ(s.app.host, "no-such-host.invalid");
  EXPECT_EQ(s.app.status, "Cannot reach OSC host no-such-host.invalid");
  EXPECT_NO_THROW(s.app.serializeSkeleton(1, someSkeleton()));
  std::vector<uint8_t> got;
  EXPECT_FALSE(third->receive(&got, 200)) << "nothing goes on to the previous host";

  // The device's own news does not hide the OSC problem...
  {
    ConsoleCapture quiet;
    s.app.reset();
  }
  EXPECT_EQ(s.app.status, "Cannot reach OSC host no-such-host.invalid");

  // A broadcast address needs broadcasting, which a host set here does not allow.
  {
    ConsoleCapture console;
    s.app.setOscAddress("127.255.255.255");
    EXPECT_EQ(console.text(), "Cannot reach OSC host 127.255.255.255; OSC sending paused\n");
  }

  // A reachable host brings the stream and the device's status back.
  s.app.setOscAddress("127.0.0.3");
  EXPECT_EQ(s.app.status, kPrompt);
  s.app.serializeSkeleton(1, someSkeleton());
  EXPECT_TRUE(third->receive(&got));
}

}  // namespace

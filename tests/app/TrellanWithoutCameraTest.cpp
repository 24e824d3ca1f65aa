// The application object with no camera attached: the prompt, drops that cannot be
// played, and where the OSC stream goes.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/Trellan.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/GLContext.h"
#include "tests/support/MockRecording.h"
#include "tests/support/OpenNIRegistry.h"
#include "tests/support/OscWire.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UdpReceiver.h"
#include "tracking/OpenNIDeviceManager.h"
#include "tracking/OpenNITypes.h"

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

// Runs frames until the OSC host's lookup has answered (or five seconds are up).
void settleOscHost(Trellan& app) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (app.isLookingUpOscHost() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    app.update();
  }
  app.update();
}

// Whether this machine routes `group` somewhere (else sending to it cannot connect).
bool multicastRouted(const std::string& group) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(10000);
  inet_pton(AF_INET, group.c_str(), &a.sin_addr);
  const bool routed = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return routed;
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
  trellan_test::TempFolder folder("trellan-drops");
  const std::string text = folder.file("not-a-recording.oni");
  std::ofstream(text) << "hello\n";
  // A recording whose depth announces 2147483647 x 2147483647 pixels.
  const std::string absurd = folder.file("absurd.oni");
  {
    trellan_test::MockRecording recording(absurd, Sensa::NODE_TYPE_DEPTH | Sensa::NODE_TYPE_IMAGE);
    recording.announce(Sensa::NODE_TYPE_DEPTH, 2147483647u, 2147483647u);
    for (int i = 0; i < 3; ++i) recording.recordFrame();
  }

  struct Case {
    const char* what;
    std::vector<std::string> paths;
  } cases[] = {
      {"missing file", {"/nonexistent/take.oni"}},
      {"text file", {text}},
      {"folder", {::testing::TempDir()}},
      {"frame size no tracker can hold", {absurd}},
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
    settleOscHost(s.app);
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

// Hosts that are no single destination of this program's own are refused with the
// status, never sent elsewhere: "any" addresses would reach this machine, a broadcast
// needs broadcasting (which a host set here does not allow) and the stream speaks IPv4
// only. A multicast group gets the stream for real where the machine routes it.
TEST(TrellanWithoutCamera, HostsAreSentToAsAskedOrRefused) {
  const std::string group = "239.255.42.99";
  const bool groupRouted = multicastRouted(group);
  NoCamera s;
  std::unique_ptr<UdpReceiver> here = receiverWhenFree(10000, "127.0.0.1");
  std::unique_ptr<UdpReceiver> members = groupRouted ? receiverWhenFree(10000, group) : nullptr;
  enum Outcome { Refused, ToThisMachine, ToTheGroup };
  struct Case {
    const char* typed;
    const char* host;
    Outcome outcome;
  } cases[] = {
      {"0.0.0.0", "0.0.0.0", Refused},
      {"0", "0", Refused},
      {"255.255.255.255", "255.255.255.255", Refused},
      {"127.255.255.255", "127.255.255.255", Refused},
      {"::1", "::1", Refused},
      {"::ffff:127.0.0.1", "::ffff:127.0.0.1", ToThisMachine},  // IPv4 written as IPv6
      {"[::1]", "[::1]", Refused},
      {group.c_str(), group.c_str(), groupRouted ? ToTheGroup : Refused},
      {"  localhost \t", "localhost", ToThisMachine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    here->drain();
    if (members) members->drain();
    {
      ConsoleCapture quiet;
      s.app.setOscAddress(c.typed);
      settleOscHost(s.app);
    }
    EXPECT_EQ(s.app.host, c.host);
    EXPECT_EQ(s.app.status, c.outcome == Refused ? "Cannot reach OSC host " + std::string(c.host) : kPrompt);
    EXPECT_EQ(s.app.sender.hasSocket(), c.outcome != Refused);
    s.app.serializeSkeleton(3, someSkeleton());
    std::vector<uint8_t> got;
    EXPECT_EQ(here->receive(&got, c.outcome == ToThisMachine ? 2000 : 200), c.outcome == ToThisMachine);
    if (members) EXPECT_EQ(members->receive(&got, c.outcome == ToTheGroup ? 2000 : 200), c.outcome == ToTheGroup);
  }
}

// A name is looked up off the frame thread: frames go on while the name server is slow,
// the stream starts once the name is found, and a host set meanwhile wins over the slow one.
TEST(TrellanWithoutCamera, HostNamesAreLookedUpWithoutHoldingUpTheFrames) {
  NoCamera s;
  std::unique_ptr<UdpReceiver> second = receiverWhenFree(10000, "127.0.0.2");
  std::unique_ptr<UdpReceiver> third = receiverWhenFree(10000, "127.0.0.3");
  // The slow name answers when the test says so, or after ten seconds at the latest.
  std::promise<void> slowAnswer;
  std::shared_future<void> answered = slowAnswer.get_future().share();
  auto slowAnswered = std::make_shared<std::atomic<bool>>(false);
  s.app.oscHostLookup.setResolver([answered, slowAnswered](const std::string& name, std::string* address) {
    if (name == "slow.example") {
      answered.wait_for(std::chrono::seconds(10));
      *slowAnswered = true;
      *address = "127.0.0.3";
      return true;
    }
    if (name != "camera-room") return false;
    *address = "127.0.0.2";
    return true;
  });

  s.app.setOscAddress("slow.example");
  trellan_test::GLContext gl(560, 240);
  for (int frame = 0; frame < 10; ++frame) {
    s.app.update();
    s.app.draw();
  }
  EXPECT_FALSE(*slowAnswered) << "setting the host and the frames waited for the name server";
  EXPECT_TRUE(s.app.isLookingUpOscHost());
  EXPECT_EQ(s.app.status, kPrompt);

  s.app.setOscAddress("camera-room");
  settleOscHost(s.app);
  s.app.serializeSkeleton(2, someSkeleton());
  std::vector<uint8_t> got;
  ASSERT_TRUE(second->receive(&got));
  EXPECT_EQ(trellan_test::decodeBundle(got).messages.at(0).args.at(0).s, "Actor 2");

  // The slow answer comes late and is dropped.
  slowAnswer.set_value();
  while (!*slowAnswered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  s.app.update();
  s.app.serializeSkeleton(4, someSkeleton());
  ASSERT_TRUE(second->receive(&got));
  EXPECT_EQ(trellan_test::decodeBundle(got).messages.at(0).args.at(0).s, "Actor 4");
  EXPECT_FALSE(third->receive(&got, 200)) << "nothing reached the slow host";
}

}  // namespace

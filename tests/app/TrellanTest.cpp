// The application object on exact frames and users: the scripted user module and mock
// nodes feed device 0, so every texture, datagram and console line can be predicted.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/Trellan.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/GLContext.h"
#include "tests/support/OscWire.h"
#include "tests/support/TrackingRig.h"
#include "tests/support/UdpReceiver.h"
#include "tracking/OpenNIDevice.h"
#include "tracking/OpenNIDeviceManager.h"

using trellan_scripted::ScriptedUser;
using trellan_test::ConsoleCapture;
using trellan_test::GLContext;
using trellan_test::OscBundleData;
using trellan_test::TrackingRig;
using trellan_test::UdpReceiver;

namespace {

const int W = 640, H = 480;

// A person standing 2 m away; joint k + 1 at entry k, real-world millimetres.
ScriptedUser standingUser(XnUInt32 id, float shiftX = 0) {
  const float joints[24][3] = {
      {0, 700, 2000},    {0, 500, 2000},    {0, 200, 2050},     {0, 100, 2050},   {150, 500, 2000},
      {200, 480, 2000},  {420, 350, 1950},  {500, 400, 1900},   {600, 450, 1800}, {620, 460, 1800},
      {-150, 500, 2000}, {-200, 490, 2000}, {-430, 380, 2040},  {-480, 250, 1950}, {-520, 150, 1900},
      {-530, 140, 1900}, {110, 0, 2060},    {130, -400, 1990},  {120, -790, 2030}, {125, -820, 1900},
      {-105, 5, 2040},   {-140, -410, 2080}, {-150, -800, 2050}, {-150, -830, 1920}};
  ScriptedUser user;
  user.id = id;
  user.tracking = 1;
  for (int k = 0; k < 24; ++k) {
    user.position[k].position = {joints[k][0] + shiftX, joints[k][1], joints[k][2]};
    user.position[k].fConfidence = 1;
    user.orientation[k].fConfidence = 1;
  }
  return user;
}

// Device 0 on mock image and depth nodes and the scripted users and labels, and an
// application object set up over it. The manager already holds nodes, so the set-up's
// own device creation reports failure while device 0 exists: the application then
// shows "Kinect connected" yet stays idle until told the device is good.
struct ScriptedApp {
  ScriptedApp()
      : rig(Sensa::NODE_TYPE_IMAGE | Sensa::NODE_TYPE_DEPTH | Sensa::NODE_TYPE_SCENE | Sensa::NODE_TYPE_USER) {
    {
      ConsoleCapture quiet;
      app.setup();
    }
    app.isDevice = true;
    app.sender.setup("127.0.0.1", rx.port(), false);
    depth.assign(W * H, 0);
    for (int i = 0; i < W * H; ++i) depth[i] = XnDepthPixel(500 + (i * 7) % 3000);
    rgb.resize(W * H * 3);
    for (int i = 0; i < W * H * 3; ++i) rgb[i] = XnUInt8(i * 5 + i / (W * 3));
    labels.assign(W * H, 0);
    for (int y = 100; y < 300; ++y)
      for (int x = 0; x < W; ++x) labels[y * W + x] = x < 320 ? 1 : 2;
    frame();
  }

  // Puts the next frame on the nodes.
  void frame() {
    rig.setDepth(depth, W, H);
    rig.setImage(rgb, W, H);
    rig.setLabels(labels, W, H);
  }

  std::string update() {
    ConsoleCapture console;
    app.update();
    return console.text();
  }

  std::vector<OscBundleData> datagrams() {
    std::vector<OscBundleData> all;
    for (const auto& d : rx.receiveFor(150)) all.push_back(trellan_test::decodeBundle(d));
    return all;
  }

  GLContext gl{560, 240};
  TrackingRig rig;
  UdpReceiver rx;
  Trellan app;
  std::vector<XnDepthPixel> depth;
  std::vector<XnUInt8> rgb;
  std::vector<XnLabel> labels;
};

std::vector<uint16_t> textureValues(const cinder::gl::Texture& t) {
  std::vector<uint8_t> bytes = trellan_test::readTexture(t.getId(), GL_LUMINANCE, GL_UNSIGNED_SHORT, t.getWidth(),
                                                         t.getHeight(), 2);
  std::vector<uint16_t> values(bytes.size() / 2);
  std::memcpy(values.data(), bytes.data(), bytes.size());
  return values;
}

std::string actorOf(const OscBundleData& b) { return b.messages.at(0).args.at(0).s; }

TEST(Trellan, ConstructionOpensNothing) {
  Trellan app;
  EXPECT_TRUE(app.userPositions.empty());
  EXPECT_GE(app.userPositions.bucket_count(), 10u);
  EXPECT_FALSE(app.isDisplayInput);
  EXPECT_FALSE(app.isSendOsc);
  EXPECT_FALSE(app.isDevice);
  EXPECT_EQ(app._manager, nullptr);
  EXPECT_FALSE(app._device0);
  EXPECT_FALSE(app.mColorTex);
  EXPECT_EQ(app.pixels, nullptr);
  EXPECT_EQ(app.numUsers, 0u);
  EXPECT_EQ(app.openniCenter, cinder::Vec3f(0, 0, 0));
  EXPECT_FALSE(app.sender.hasSocket());
  EXPECT_EQ(app.host, "");
  EXPECT_EQ(app.status, "");
  EXPECT_EQ(app.port, 0);
  ConsoleCapture console;
  app.update();  // no device: returns at once
  EXPECT_EQ(console.text(), "");
}

TEST(Trellan, SetupOverAnExistingDeviceConnectsAndStreamsToLocalhost) {
  TrackingRig rig(Sensa::NODE_TYPE_DEPTH | Sensa::NODE_TYPE_USER);
  Trellan app;
  {
    ConsoleCapture quiet;
    app.setup();
  }
  EXPECT_EQ(app.status, "Kinect connected");
  EXPECT_FALSE(app.isDevice);  // creation failed, yet device 0 is there
  EXPECT_EQ(app._manager, &Sensa::OpenNIDeviceManager::_singletonPointer);
  EXPECT_EQ(app._device0.get(), &rig.device());
  EXPECT_EQ(rig.device()._depthShift, 3);
  EXPECT_EQ(rig.device()._listeners.size(), 1u);
  EXPECT_EQ(app.numUsers, 1u);
  EXPECT_EQ(rig.manager()._maxUsers, 1u);
  EXPECT_TRUE(app.isDisplayInput);
  EXPECT_TRUE(app.isSendOsc);
  EXPECT_EQ(app.host, "localhost");
  EXPECT_EQ(app.port, 10000);
  EXPECT_EQ(app.openniCenter, cinder::Vec3f(0, 0, 2000));
  ASSERT_NE(app.pixels, nullptr);
  EXPECT_TRUE(app.mFont);
  EXPECT_TRUE(app.sender.hasSocket());

  // Idle while isDevice is false: the manager is not updated. A second set-up changes
  // nothing.
  unsigned short* pixels = app.pixels;
  std::string text;
  {
    ConsoleCapture console;
    app.update();
    app.setup();
    text = console.text();
  }
  EXPECT_FALSE(app.mColorTex);
  EXPECT_EQ(app.pixels, pixels);
  EXPECT_EQ(text, "");
}

TEST(Trellan, DestructionLeavesTheDeviceListenerList) {
  TrackingRig rig(Sensa::NODE_TYPE_DEPTH | Sensa::NODE_TYPE_USER);
  {
    Trellan app;
    {
      ConsoleCapture quiet;
      app.setup();
    }
    EXPECT_EQ(rig.device()._listeners.size(), 1u);
  }
  EXPECT_TRUE(rig.device()._listeners.empty());
  // Device 0 itself stays open in the manager.
  EXPECT_EQ(rig.manager().getDevice(0).get(), &rig.device());
}

TEST(Trellan, OperationsOnlyTheKitsOwnLaunchWouldCall) {
  Trellan app;
  cinder::app::AppBasic::Settings settings;
  app.prepareSettings(&settings);
  EXPECT_EQ(settings.getFrameRate(), 30.0f);
  EXPECT_EQ(settings.getWindowWidth(), 560);
  EXPECT_EQ(settings.getWindowHeight(), 240);
  app.keyDown(cinder::app::KeyEvent('q'));
  app.mouseDown(cinder::app::MouseEvent(3, 4));
  EXPECT_FALSE(app.isQuitRequested());
  app.keyDown(cinder::app::KeyEvent(cinder::app::KeyEvent::KEY_ESCAPE));
  EXPECT_TRUE(app.isQuitRequested());
}

TEST(Trellan, FrameBuildsTexturesFromTheDeviceBuffers) {
  ScriptedApp s;
  s.app.update();
  ASSERT_TRUE(s.app.mColorTex);
  ASSERT_TRUE(s.app.mDepthTex);
  EXPECT_EQ(trellan_test::readTexture(s.app.mColorTex.getId(), GL_RGB, GL_UNSIGNED_BYTE, W, H, 3), s.rgb);
  const std::vector<uint16_t> depth = textureValues(s.app.mDepthTex);
  for (int i = 0; i < W * H; i += 997) ASSERT_EQ(depth[i], uint16_t(s.depth[i] << 3)) << i;
  EXPECT_EQ(s.app.status, "Kinect connected");
}

// Frames of another size (a recording of 320 x 240, say): the colour, depth and user
// images take the frames' size, and so do their textures.
TEST(Trellan, TexturesTakeTheFramesSize) {
  ScriptedApp s;
  s.rig.setUser(standingUser(1));
  s.frame();
  s.update();
  ASSERT_EQ(s.app.mUsersTexMap.count(1), 1u);
  const int w = 320, h = 240;
  std::vector<XnDepthPixel> depth(w * h);
  for (int i = 0; i < w * h; ++i) depth[i] = XnDepthPixel(700 + i % 2000);
  std::vector<XnLabel> labels(w * h, 0);
  labels[w * h - 1] = 1;
  s.rig.setDepth(depth, w, h);
  s.rig.setImage(std::vector<XnUInt8>(w * h * 3, 40), w, h);
  s.rig.setLabels(labels, w, h);
  s.update();
  for (const cinder::gl::Texture* t : {&s.app.mColorTex, &s.app.mDepthTex, &s.app.mUsersTexMap.at(1)}) {
    EXPECT_EQ(t->getWidth(), w);
    EXPECT_EQ(t->getHeight(), h);
  }
  const std::vector<uint16_t> userImage = textureValues(s.app.mUsersTexMap.at(1));
  ASSERT_EQ(userImage.size(), size_t(w * h));
  EXPECT_EQ(userImage.back(), uint16_t(depth.back() << 3));
  EXPECT_EQ(userImage.front(), 0);
}

TEST(Trellan, NewUsersGetTexturesOfTheirOwnSilhouette) {
  ScriptedApp s;
  s.app.setNumUsers(2);
  EXPECT_EQ(s.rig.manager()._maxUsers, 2u);
  s.rig.setUser(standingUser(1));
  s.rig.setUser(standingUser(2, 300));
  s.frame();
  const std::string console = s.update();
  EXPECT_NE(console.find("New User Added With ID: 1\n"), std::string::npos) << console;
  EXPECT_NE(console.find("New User Added With ID: 2\n"), std::string::npos) << console;
  ASSERT_EQ(s.app.mUsersTexMap.size(), 2u);

  // Both users' images pass through the one label buffer in turn.
  s.frame();
  s.update();
  for (int id : {1, 2}) {
    const std::vector<uint16_t> t = textureValues(s.app.mUsersTexMap.at(id));
    ASSERT_EQ(t.size(), size_t(W * H));
    for (int i = 0; i < W * H; i += 331) {
      const bool mine = s.labels[i] == id;
      ASSERT_EQ(t[i], mine ? uint16_t(s.depth[i] << 3) : 0) << "user " << id << " pixel " << i;
    }
  }

  // An id the label map does not hold gives a black image.
  const std::vector<uint16_t> nobody =
      textureValues(cinder::gl::Texture(s.app.getUserImage(9), cinder::gl::Texture::Format()));
  EXPECT_EQ(std::count(nobody.begin(), nobody.end(), 0), W * H);

  // A repeated announcement prints its line and keeps the texture.
  const GLuint texture = s.app.mUsersTexMap.at(1).getId();
  ConsoleCapture again;
  Sensa::UserEvent event;
  event.id = 1;
  s.app.onNewUser(event);
  EXPECT_EQ(again.text(), "New User Added With ID: 1\n");
  EXPECT_EQ(s.app.mUsersTexMap.at(1).getId(), texture);
}

TEST(Trellan, TrackedUsersAreStreamedOncePerFrame) {
  ScriptedApp s;
  s.rig.setUser(standingUser(1));
  s.frame();
  s.update();
  s.rx.drain();
  for (int f = 0; f < 3; ++f) {
    s.frame();
    s.update();
  }
  std::vector<OscBundleData> got = s.datagrams();
  ASSERT_EQ(got.size(), 3u);
  for (const auto& b : got) {
    EXPECT_EQ(b.messages.at(0).address, "/ram/skeleton");
    EXPECT_EQ(actorOf(b), "Actor 1");
  }
  // ABDOMEN: the torso, mirrored, centred and above the lowest joint.
  const auto& args = got[0].messages[0].args;
  EXPECT_EQ(args[10].s, "ABDOMEN");
  EXPECT_NEAR(args[11].f, 0.0f, 1e-4);
  EXPECT_NEAR(args[12].f, (200 + 830) / 10.0f, 1e-3);
  EXPECT_NEAR(args[13].f, 5.0f, 1e-4);
  // The caller's map keeps real-world x.
  EXPECT_EQ(s.app.userPositions.at(1)[5].x, 200.0f);
  // Time runs from the object's construction and is read for each message.
  const float t0 = got[0].messages[0].args.back().f, t2 = got[2].messages[0].args.back().f;
  EXPECT_GT(t0, 0.0f);
  EXPECT_LT(t0, 30.0f);
  EXPECT_GT(t2, t0);

  // Switched off, nothing is sent while tracking goes on.
  s.app.toggleSendOsc();
  s.rig.setUser(standingUser(1, 100));
  s.frame();
  s.update();
  EXPECT_TRUE(s.datagrams().empty());
  EXPECT_FLOAT_EQ(s.app.userPositions.at(1)[0].x, 100.0f);
  s.app.toggleSendOsc();
  s.frame();
  s.update();
  EXPECT_EQ(s.datagrams().size(), 1u);
}

TEST(Trellan, LostUserKeepsItsSkeletonWhileAnyUserRemains) {
  ScriptedApp s;
  s.app.setNumUsers(2);
  s.rig.setUser(standingUser(1));
  s.rig.setUser(standingUser(2, 300));
  s.frame();
  s.update();
  s.rig.loseUser(1);
  s.frame();
  const std::string console = s.update();
  EXPECT_NE(console.find("User Lost With ID: 1\n"), std::string::npos) << "[" << console << "]";
  EXPECT_EQ(s.app.mUsersTexMap.count(1), 0u) << s.app.status;
  EXPECT_EQ(s.app.userPositions.count(1), 1u);

  s.rx.drain();
  s.frame();
  s.update();
  std::vector<std::string> actors;
  for (const auto& b : s.datagrams()) actors.push_back(actorOf(b));
  std::sort(actors.begin(), actors.end());
  EXPECT_EQ(actors, (std::vector<std::string>{"Actor 1", "Actor 2"}));

  // With no user left nothing is sent at all.
  s.rig.loseUser(2);
  s.frame();
  s.update();
  s.rx.drain();
  s.frame();
  s.update();
  EXPECT_TRUE(s.datagrams().empty());
}

TEST(Trellan, AFailingFrameShowsCannotUpdateDevice) {
  ScriptedApp s;
  // A label map larger than the usual 640 x 480 is taken at its own size.
  std::vector<XnLabel> wide(800 * 600, 1);
  s.rig.setLabels(wide, 800, 600);
  s.rig.setUser(standingUser(1));
  s.rig.setDepth(s.depth, W, H);
  s.update();
  s.update();
  ASSERT_EQ(s.app.mUsersTexMap.count(1), 1u);
  EXPECT_EQ(s.app.mUsersTexMap.at(1).getWidth(), 800);
  EXPECT_EQ(s.app.status, "Kinect connected");

  // A user whose joints are missing from the map entry makes serialisation throw.
  s.app.userPositions[7] = std::vector<cinder::Vec3f>(3);
  s.frame();
  s.update();
  EXPECT_EQ(s.app.status, "Cannot update device");
}

TEST(Trellan, DrawPutsImagesStatusAndJointsInPlace) {
  ScriptedApp s;
  // Plain colours make the rectangles easy to find.
  for (int i = 0; i < W * H; ++i) {
    s.rgb[3 * i] = 250;
    s.rgb[3 * i + 1] = 20;
    s.rgb[3 * i + 2] = 20;
    s.depth[i] = 1000;  // << 3 = 8000 of 65535: dark grey
  }
  s.rig.setUser(standingUser(1));
  s.frame();
  s.update();
  s.frame();
  s.update();
  s.app.draw();
  s.gl.savePng(std::string(TRELLAN_BUILD_DIR) + "/tests/trellan-draw.png");

  auto red = [&](int x, int y) { return s.gl.pixel(x, y).r > 200 && s.gl.pixel(x, y).b < 60; };
  auto black = [&](int x, int y) { return s.gl.pixel(x, y) == trellan_test::Pixel{0, 0, 0}; };
  EXPECT_TRUE(red(2, 34));
  EXPECT_TRUE(red(271, 213));
  EXPECT_TRUE(black(1, 100));
  EXPECT_TRUE(black(100, 33));
  EXPECT_TRUE(black(100, 214));
  EXPECT_TRUE(black(273, 100));
  EXPECT_TRUE(black(542, 100));
  for (auto at : {std::make_pair(274, 34), std::make_pair(541, 213)}) {
    const trellan_test::Pixel grey = s.gl.pixel(at.first, at.second);
    EXPECT_NEAR(grey.b, 31, 2);
    EXPECT_EQ(grey, (trellan_test::Pixel{grey.b, grey.b, grey.b}));
  }

  // Joints: white squares over the depth image only.
  const trellan_test::Pixel white = {255, 255, 255};
  EXPECT_GT(s.gl.count(274, 34, 542, 214, white), 24 * 9);
  EXPECT_EQ(s.gl.count(2, 34, 272, 214, white), 0);

  // Status text below the images, from x = 5.
  const std::vector<uint8_t> px = s.gl.readPixels();
  int lit = 0;
  for (int y = 216; y < 240; ++y)
    for (int x = 0; x < 120; ++x) lit += px[(y * 560 + x) * 4] > 128;
  EXPECT_GT(lit, 30);
}

TEST(Trellan, DrawWithoutDisplayInputShowsOnlyTheStatus) {
  ScriptedApp s;
  s.rig.setUser(standingUser(1));
  s.frame();
  s.update();
  s.app.toggleDisplayInput();
  s.app.draw();
  const std::vector<uint8_t> px = s.gl.readPixels();
  for (int y = 0; y < 214; ++y)
    for (int x = 0; x < 560; ++x) ASSERT_EQ(px[(y * 560 + x) * 4], 0) << x << "," << y;
}

}  // namespace

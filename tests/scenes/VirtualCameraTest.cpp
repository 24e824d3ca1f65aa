// The virtual camera module as OpenNI sees it: devices enumerated per camera, depth,
// image and IR generators bound to their own camera, frames due by the clock.
#include <XnCppWrapper.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/fixtures/scene/SceneRenderer.h"
#include "tests/support/OpenNIRegistry.h"

namespace {

// open() must run before the context is used: it first points OpenNI at a registry with the given
// number of virtual cameras and the scene file, then calls Init.
struct CameraContext : ::testing::Test {
  xn::Context context;
  void open(int cameras, const std::string& scene = "") {
    trellan_test::useVirtualCameraRegistry(cameras, scene);
    ASSERT_EQ(XN_STATUS_OK, context.Init());
  }
  void TearDown() override { context.Release(); }

  // The enumerated infos live as long as the list they came from: keep it here.
  xn::NodeInfoList list;
  // Each call clears the list, so NodeInfos returned by an earlier call must not be used after the
  // next call; this test uses infos[i] only before it calls devices() again.
  std::vector<xn::NodeInfo> devices() {
    list.Clear();
    xn::Query query;
    query.SetVendor("Trellan");
    EXPECT_EQ(XN_STATUS_OK, context.EnumerateProductionTrees(XN_NODE_TYPE_DEVICE, &query, list));
    std::vector<xn::NodeInfo> infos;
    for (xn::NodeInfoList::Iterator it = list.Begin(); it != list.End(); ++it) infos.push_back(*it);
    return infos;
  }
};

class CameraCount : public CameraContext, public ::testing::WithParamInterface<int> {};

// Runs with 1 and 2 cameras. Each camera must appear as one device with its own creation info, and
// after all of them are opened the device count must not double. Each device must then yield its
// own depth, image and IR generator, which gives 3 × cameras distinct generator names.
TEST_P(CameraCount, EachCameraIsOneDeviceWithItsOwnStreams) {
  const int cameras = GetParam();
  open(cameras);
  std::vector<xn::NodeInfo> infos = devices();
  ASSERT_EQ(static_cast<size_t>(cameras), infos.size());
  std::set<std::string> creationInfos;
  for (xn::NodeInfo& info : infos) {
    EXPECT_STREQ("VirtualCamera", info.GetDescription().strName);
    creationInfos.insert(info.GetCreationInfo());
  }
  EXPECT_EQ(static_cast<size_t>(cameras), creationInfos.size());

  // Open every camera, then ask for each kind of stream on each device by name.
  // Nodes live while a wrapper holds them.
  std::vector<xn::Device> opened(cameras);
  std::vector<std::string> deviceNames;
  for (int i = 0; i < cameras; ++i) {
    ASSERT_EQ(XN_STATUS_OK, context.CreateProductionTree(infos[i], opened[i]));
    deviceNames.push_back(opened[i].GetName());
  }
  // OpenNI lists the opened cameras itself; the module offers no second tree for them.
  std::vector<xn::NodeInfo> again = devices();
  ASSERT_EQ(static_cast<size_t>(cameras), again.size());
  for (xn::NodeInfo& info : again) EXPECT_STRNE("", info.GetInstanceName());

  std::set<std::string> streams;
  // Each generator is kept here so that its node stays alive until the test ends.
  std::vector<xn::Generator> generators;
  for (const std::string& deviceName : deviceNames) {
    for (XnProductionNodeType type : {XN_NODE_TYPE_DEPTH, XN_NODE_TYPE_IMAGE, XN_NODE_TYPE_IR}) {
      xn::Query query;
      query.AddNeededNode(deviceName.c_str());
      xn::NodeInfoList trees;
      const XnStatus found = context.EnumerateProductionTrees(type, &query, trees);
      ASSERT_EQ(XN_STATUS_OK, found) << xnGetStatusString(found);
      // Only the first tree offered is taken. The AddNeededNode query above limits the offers to
      // trees that need this device.
      xn::NodeInfo tree = *trees.Begin();
      xn::Generator generator;
      ASSERT_EQ(XN_STATUS_OK, context.CreateProductionTree(tree, generator));
      xn::NodeInfo created = generator.GetInfo();
      // The created generator's first needed node must be the device it was asked for, by instance
      // name.
      EXPECT_STREQ(deviceName.c_str(), (*created.GetNeededNodes().Begin()).GetInstanceName());
      streams.insert(generator.GetName());
      generators.push_back(generator);
    }
  }
  EXPECT_EQ(3u * cameras, streams.size());
}

INSTANTIATE_TEST_SUITE_P(OneAndTwo, CameraCount, ::testing::Values(1, 2));

// With zero cameras, enumerating devices fails outright; it does not return an empty list.
TEST_F(CameraContext, NoCameraMeansNoDevice) {
  open(0);
  xn::NodeInfoList list;
  EXPECT_NE(XN_STATUS_OK, context.EnumerateProductionTrees(XN_NODE_TYPE_DEVICE, nullptr, list));
}

TEST_F(CameraContext, FramesArriveByTheClockInTheirFormats) {
  open(1);
  xn::DepthGenerator depth;
  xn::ImageGenerator image;
  xn::IRGenerator ir;
  ASSERT_EQ(XN_STATUS_OK, depth.Create(context));
  ASSERT_EQ(XN_STATUS_OK, image.Create(context));
  ASSERT_EQ(XN_STATUS_OK, ir.Create(context));
  ASSERT_EQ(XN_STATUS_OK, context.StartGeneratingAll());

  XnUInt32 lastId = 0;
  XnUInt64 lastTime = 0;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(XN_STATUS_OK, context.WaitAndUpdateAll());
    xn::DepthMetaData d;
    depth.GetMetaData(d);
    EXPECT_GT(d.FrameID(), lastId);
    if (i > 0) {  // time stamps in microseconds, a whole number of 30 fps frames apart
      const XnUInt64 step = d.Timestamp() - lastTime;
      EXPECT_GT(step, 0u);
      const double frames = std::round(step * 30 / 1e6);
      EXPECT_NEAR(frames * 1e6 / 30, static_cast<double>(step), 1.0) << step;
    }
    lastId = d.FrameID();
    lastTime = d.Timestamp();
    ASSERT_EQ(640u, d.XRes());
    ASSERT_EQ(480u, d.YRes());
    // An empty room: the back wall straight ahead, the floor nearer at the bottom.
    EXPECT_EQ(4500, d(320, 240));
    EXPECT_GT(d(320, 479), 1500);
    EXPECT_LT(d(320, 479), 4500);

    xn::ImageMetaData m;
    image.GetMetaData(m);
    ASSERT_EQ(XN_PIXEL_FORMAT_RGB24, m.PixelFormat());
    ASSERT_EQ(640u * 480 * 3, m.DataSize());
    EXPECT_GT(m.RGB24Data()[0].nRed, 0);
    xn::IRMetaData r;
    ir.GetMetaData(r);
    ASSERT_EQ(640u * 480 * 2, r.DataSize());
    EXPECT_GT(r(320, 240), 0);
  }

  // No frame before its time: updating in a tight loop advances with the clock only.
  const XnUInt32 id = depth.GetFrameID();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(XN_STATUS_OK, context.WaitNoneUpdateAll());
  const auto spent = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  // Busy updating can add at most one frame plus one for each 33333 µs spent. If 50000 µs pass,
  // the depth frame ID may advance by no more than 2.
  EXPECT_LE(depth.GetFrameID() - id, 1 + spent.count() / 33333);
}

TEST_F(CameraContext, OffersKinectModesFieldOfViewAndMirroring) {
  open(1);
  xn::DepthGenerator depth;
  xn::ImageGenerator image;
  ASSERT_EQ(XN_STATUS_OK, depth.Create(context));
  ASSERT_EQ(XN_STATUS_OK, image.Create(context));

  XnFieldOfView fov;
  depth.GetFieldOfView(fov);
  // The depth field of view is checked as exact radians, horizontal first, then vertical.
  EXPECT_DOUBLE_EQ(1.0144686707507438, fov.fHFOV);
  EXPECT_DOUBLE_EQ(0.78980943449644714, fov.fVFOV);

  // Of the modes tried, depth accepts only 640 × 480 at 30 fps. Image accepts 1280 × 1024 at 15
  // fps but refuses 640 × 480 at 15.
  XnMapOutputMode vga30 = {640, 480, 30}, vga15 = {640, 480, 15}, sxga15 = {1280, 1024, 15};
  EXPECT_EQ(XN_STATUS_OK, depth.SetMapOutputMode(vga30));
  EXPECT_NE(XN_STATUS_OK, depth.SetMapOutputMode(vga15));
  EXPECT_NE(XN_STATUS_OK, depth.SetMapOutputMode(sxga15));
  EXPECT_EQ(XN_STATUS_OK, image.SetMapOutputMode(sxga15));
  EXPECT_NE(XN_STATUS_OK, image.SetMapOutputMode(vga15));

  ASSERT_TRUE(depth.IsCapabilitySupported(XN_CAPABILITY_MIRROR));
  ASSERT_EQ(XN_STATUS_OK, context.StartGeneratingAll());
  ASSERT_EQ(XN_STATUS_OK, context.WaitAndUpdateAll());
  xn::ImageMetaData big;
  image.GetMetaData(big);
  EXPECT_EQ(1280u * 1024 * 3, big.DataSize());

  // The floor's checker pattern is not symmetric, so mirroring shows in the colours.
  std::vector<XnRGB24Pixel> plain(image.GetRGB24ImageMap(), image.GetRGB24ImageMap() + 1280 * 1024);
  ASSERT_EQ(XN_STATUS_OK, image.GetMirrorCap().SetMirror(TRUE));
  EXPECT_TRUE(image.GetMirrorCap().IsMirrored());
  XnUInt32 id = image.GetFrameID();
  while (image.GetFrameID() == id) ASSERT_EQ(XN_STATUS_OK, context.WaitAndUpdateAll());
  const XnRGB24Pixel* mirrored = image.GetRGB24ImageMap();
  int differing = 0;
  // Every 8th row and column is sampled, giving 128 × 160 = 20480 pixel pairs. Each plain pixel at
  // x is compared with the mirrored pixel at 1279 − x in the same row.
  for (int y = 0; y < 1024; y += 8) {
    for (int x = 0; x < 1280; x += 8) {
      const XnRGB24Pixel a = plain[y * 1280 + x], b = mirrored[y * 1280 + 1279 - x];
      differing += a.nRed != b.nRed || a.nGreen != b.nGreen || a.nBlue != b.nBlue;
    }
  }
  EXPECT_EQ(0, differing);
}

// With a scene the camera shows the motion's frame of the moment, looping, its people
// looking as TRELLAN_VIRTUAL_SHAPE says (unset: the plain body).
class SceneCamera : public CameraContext, public ::testing::WithParamInterface<uint32_t> {};

// The shape seed is set in the environment after open() but before any generator is created. The
// shape is 0 (the variable left unset) or 5, from the parameter list.
TEST_P(SceneCamera, ShowsTheSceneAsRenderedForTheFramesTime) {
  const std::string clip = trellan_test::motionPath("standing.motion");
  open(1, clip);
  if (GetParam() != 0) setenv("TRELLAN_VIRTUAL_SHAPE", std::to_string(GetParam()).c_str(), 1);
  xn::DepthGenerator depth;
  xn::ImageGenerator image;
  ASSERT_EQ(XN_STATUS_OK, depth.Create(context));
  ASSERT_EQ(XN_STATUS_OK, image.Create(context));
  ASSERT_EQ(XN_STATUS_OK, context.StartGeneratingAll());
  ASSERT_EQ(XN_STATUS_OK, context.WaitAndUpdateAll());

  // The expected pictures come from a renderer built from the same motion file, with the same
  // shape.
  trellan::scene::SceneRenderer renderer(trellan::scene::loadMotion(clip));
  renderer.setShape(GetParam());
  const int pixels = 640 * 480;
  std::vector<uint16_t> expected(pixels);
  std::vector<uint8_t> rgb(pixels * 3);
  // Each stream shows the clip's frame of its own time stamp (a camera's streams need
  // not be updated at the same instant).
  auto frameOf = [](XnUInt64 timestamp) { return static_cast<int>(timestamp * 30 / 1000000 % 90); };
  const int frame = frameOf(depth.GetTimestamp());
  renderer.render(frame, expected.data(), rgb.data(), nullptr);
  // Depth is compared byte for byte, at 2 bytes per pixel.
  EXPECT_EQ(0, std::memcmp(expected.data(), depth.GetDepthMap(), pixels * 2));
  // The same depth buffer is overwritten here; only the colour output of this second render is
  // compared.
  renderer.render(frameOf(image.GetTimestamp()), expected.data(), rgb.data(), nullptr);
  EXPECT_EQ(0, std::memcmp(rgb.data(), image.GetImageMap(), pixels * 3));
  const trellan::scene::Vec3 torso =
      trellan::scene::Camera::toProjective(joint(renderer.people(frame).at(1), trellan::scene::TORSO));
  // The depth pixel at the torso's projected position must be nearer than 2800, so the person
  // covers it.
  EXPECT_LT(depth.GetDepthMap()[static_cast<int>(torso.y) * 640 + static_cast<int>(torso.x)], 2800);
}

INSTANTIATE_TEST_SUITE_P(PlainAndShaped, SceneCamera, ::testing::Values(0u, 5u));

TEST_F(CameraContext, BadSceneFileFailsTheCameraAndSaysWhy) {
  char path[] = "/tmp/bad-scene-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(path) << "# fps 30\n0 1 2 3\n";
  open(1, path);
  ::testing::internal::CaptureStderr();
  xn::DepthGenerator depth;
  EXPECT_NE(XN_STATUS_OK, depth.Create(context));
  const std::string errors = ::testing::internal::GetCapturedStderr();
  std::remove(path);
  EXPECT_NE(std::string::npos, errors.find(std::string(path) + ":2: missing '# joints ...' header")) << errors;
}

// A negative seed is refused, and the error message gives the allowed range.
TEST_F(CameraContext, BadShapeSeedFailsTheCameraAndSaysWhy) {
  open(1);
  setenv("TRELLAN_VIRTUAL_SHAPE", "-3", 1);
  ::testing::internal::CaptureStderr();
  xn::DepthGenerator depth;
  EXPECT_NE(XN_STATUS_OK, depth.Create(context));
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, errors.find("virtual camera: TRELLAN_VIRTUAL_SHAPE '-3' is not a whole number from 0 to 4294967295"))
      << errors;
}

}  // namespace

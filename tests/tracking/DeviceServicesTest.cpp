// The manager's per-device services over its generator lists, on exact frames.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/fixtures/scene/SceneRenderer.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TrackingRig.h"

using trellan_test::TrackingRig;

namespace {

// Every map kind but user, so the rig has no user generator.
const unsigned kAllMaps =
    Sensa::NODE_TYPE_IMAGE | Sensa::NODE_TYPE_IR | Sensa::NODE_TYPE_DEPTH | Sensa::NODE_TYPE_SCENE;

// Copies n elements so that a whole frame compares in one EXPECT_EQ.
template <typename T>
std::vector<T> values(const T* data, size_t n) {
  return std::vector<T>(data, data + n);
}

}  // namespace

// getDepthMap gives the raw frame; getDepthMapShift(0, s) multiplies each value by 2^s and keeps
// 16 bits, so with s=3 1000 becomes 8000 and 9000 becomes 72000-65536 = 6464.
TEST(DeviceServices, DepthMapsPlainAndShifted) {
  TrackingRig rig(Sensa::NODE_TYPE_DEPTH);
  Sensa::OpenNIDeviceManager& m = rig.manager();
  rig.setDepth({0, 1000, 9000}, 3, 1);
  rig.updateNodes();
  EXPECT_EQ((std::vector<uint16_t>{0, 1000, 9000}), values(m.getDepthMap(0), 3));
  EXPECT_EQ((std::vector<uint16_t>{0, 1000, 9000}), values(m.getDepthMapShift(0, 0), 3));
  EXPECT_EQ((std::vector<uint16_t>{0, 8000, 6464}), values(m.getDepthMapShift(0, 3), 3));
  // The shifted frame is written into the manager's _depthShiftBuffer and that pointer is
  // returned, so each call reuses the same storage.
  EXPECT_EQ(m._depthShiftBuffer, m.getDepthMapShift(0, 1));
  EXPECT_EQ(nullptr, m.getColorMap(0)) << "no image or infrared node";
}

// With both image and IR present, the colour map is the image's RGB bytes unchanged.
TEST(DeviceServices, ColourMapPrefersTheImage) {
  TrackingRig rig(kAllMaps);
  rig.setImage({1, 2, 3, 4, 5, 6}, 2, 1);
  rig.setIR({200, 600}, 2, 1);
  rig.updateNodes();
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 5, 6}), values(rig.manager().getColorMap(0), 6));
}

// With IR only, each IR value is halved, kept to its low byte and written as three equal bytes:
// 200 gives 100, and 600 gives 300, then 300-256 = 44.
TEST(DeviceServices, ColourMapFromInfraredIsGrey) {
  TrackingRig rig(Sensa::NODE_TYPE_IR | Sensa::NODE_TYPE_DEPTH);
  rig.setIR({200, 600}, 2, 1);
  rig.updateNodes();
  EXPECT_EQ((std::vector<uint8_t>{100, 100, 100, 44, 44, 44}), values(rig.manager().getColorMap(0), 6));
}

// Buffers start at 77 so every write shows: GetUserMap writes the depth where the label equals the
// id and 0 elsewhere, label 0 included, and an id with no pixels (5) gives all zeros.
TEST(DeviceServices, UserMapCopiesUnshiftedDepthOfOneLabel) {
  TrackingRig rig(kAllMaps);
  rig.setDepth({100, 200, 300, 400}, 4, 1);
  rig.setLabels({0, 1, 2, 1}, 4, 1);
  rig.updateNodes();
  struct Case {
    unsigned id;
    std::vector<uint16_t> expected;
  } cases[] = {{0, {100, 0, 0, 0}}, {1, {0, 200, 0, 400}}, {2, {0, 0, 300, 0}}, {5, {0, 0, 0, 0}}};
  for (const Case& c : cases) {
    std::vector<uint16_t> buffer(4, 77);
    rig.manager().GetUserMap(0, c.id, buffer.data());
    EXPECT_EQ(c.expected, buffer) << "user " << c.id;
  }
}

// Without a scene analyzer GetUserMap returns before writing anything.
TEST(DeviceServices, UserMapWithoutSceneAnalyzerLeavesTheBufferAlone) {
  TrackingRig rig(Sensa::NODE_TYPE_DEPTH);
  std::vector<uint16_t> buffer(4, 77);
  rig.manager().GetUserMap(0, 0, buffer.data());
  EXPECT_EQ(std::vector<uint16_t>(4, 77), buffer);
}

// Image, depth and user generators exist but IR does not; the first present kind in flag order
// wins: 0x3a image, 0x28 depth, 0x30 user, while scene alone, no flags or the absent IR give null.
TEST(DeviceServices, PrimaryBufferFollowsTheFirstKindInFlagOrder) {
  TrackingRig rig(Sensa::NODE_TYPE_IMAGE | Sensa::NODE_TYPE_DEPTH | Sensa::NODE_TYPE_SCENE | Sensa::NODE_TYPE_USER);
  Sensa::OpenNIDeviceManager& m = rig.manager();
  struct Case {
    unsigned flags;
    xn::Generator* expected;
  } cases[] = {{0x3a, &m._imageGenerators[0]}, {0x28, &m._depthGenerators[0]}, {0x30, &m._userGenerators[0]},
               {0x10, nullptr}, {0, nullptr}, {0x04, nullptr}};
  for (const Case& c : cases) {
    m.SetPrimaryBuffer(0, c.flags);
    EXPECT_EQ(c.expected, m._primaryGenerator) << std::hex << c.flags;
  }
}

// Before conversion, zero-depth pixels become the projective point (0, 0, -9999) whatever their
// position, so all three match the converted first expected point in X and Z; pixel 3 at column 1,
// row 1 converts as (1, 1, 1500).
TEST(DeviceServices, RealWorldConversionMarksPixelsWithoutDepth) {
  TrackingRig rig(Sensa::NODE_TYPE_DEPTH);
  rig.setDepth({0, 0, 0, 1500}, 2, 2);
  rig.updateNodes();
  std::vector<unsigned short> depths = {0, 0, 0, 1500};
  XnVector3D out[4];
  rig.manager().CalcDepthImageRealWorld(0, depths.data(), out);
  XnPoint3D expected[2] = {{0, 0, -9999}, {1, 1, 1500}};
  rig.depth.ConvertProjectiveToRealWorld(2, expected, expected);
  for (int k = 0; k < 3; ++k) {
    EXPECT_FLOAT_EQ(expected[0].X, out[k].X) << k;
    EXPECT_FLOAT_EQ(expected[0].Z, out[k].Z) << k;
  }
  EXPECT_FLOAT_EQ(expected[1].X, out[3].X);
  EXPECT_FLOAT_EQ(expected[1].Y, out[3].Y);
  EXPECT_FLOAT_EQ(expected[1].Z, out[3].Z);
}

// CalcFieldOfView stores the depth node's angles in _fovH and _fovV and their spans 2·tan(fov/2),
// the view's width per unit of distance.
TEST(DeviceServices, FieldOfViewAndItsSpans) {
  TrackingRig rig(Sensa::NODE_TYPE_DEPTH);
  Sensa::OpenNIDeviceManager& m = rig.manager();
  m.CalcFieldOfView(0);
  EXPECT_EQ(float(trellan::scene::Camera::kHorizontalFov), m.GetFieldOfViewH(0));
  EXPECT_EQ(float(trellan::scene::Camera::kVerticalFov), m.GetFieldOfViewV(0));
  EXPECT_EQ(m.GetFieldOfViewH(0), m._fovH);
  EXPECT_EQ(m.GetFieldOfViewV(0), m._fovV);
  EXPECT_FLOAT_EQ(float(2 * std::tan(m._fovH / 2)), m._fovSpanH);
  EXPECT_FLOAT_EQ(float(2 * std::tan(m._fovV / 2)), m._fovSpanV);
}

// Index 3 lies past the one-element lists, and each service acts as for an absent node: null maps,
// a field of view of 0, an unchanged _fovH, no primary generator.
TEST(DeviceServices, IndexPastTheListsActsLikeAMissingNode) {
  TrackingRig rig(Sensa::NODE_TYPE_DEPTH);
  Sensa::OpenNIDeviceManager& m = rig.manager();
  EXPECT_EQ(nullptr, m.getDepthMap(3));
  EXPECT_EQ(nullptr, m.getDepthMapShift(3, 3));
  EXPECT_EQ(nullptr, m.getColorMap(3));
  EXPECT_EQ(0.0f, m.GetFieldOfViewH(3));
  // Preset so the check below can see whether CalcFieldOfView wrote anything.
  m._fovH = 0.25f;
  m.CalcFieldOfView(3);
  EXPECT_EQ(0.25f, m._fovH) << "kept";
  m.SetPrimaryBuffer(3, 0x08);
  EXPECT_EQ(nullptr, m._primaryGenerator);
  {
    trellan_test::ConsoleCapture console;
    m.SetFrameSync(3, 0);
    m.AlignRGBAndDepth(0);
    EXPECT_EQ("", console.text()) << "no first node: nothing to synchronise";
  }
  // The first node can synchronise (OpenNI's mock depth node can); OpenNI refuses the
  // missing second one.
  ASSERT_TRUE(rig.depth.IsCapabilitySupported(XN_CAPABILITY_FRAME_SYNC));
  trellan_test::ConsoleCapture console;
  // Here the first node exists, so OpenNI is asked to sync it with the missing one and its
  // null-input status is printed.
  m.SetFrameSync(0, 3);
  EXPECT_EQ("FrameSync: 'Input pointer is null!'\n", console.text());
}

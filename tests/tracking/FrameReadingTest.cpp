// A device's frame reading on exact frames fed through OpenNI mock nodes and the
// scripted scene analyzer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ConsoleCapture.h"
#include "tests/support/TrackingRig.h"

using trellan_test::ConsoleCapture;
using trellan_test::TrackingRig;

namespace {

// Every kind of map that the label, infrared and colour-picture tests need: colour, infrared,
// depth and the scene analyzer's labels.
const unsigned kAllMaps =
    Sensa::NODE_TYPE_IMAGE | Sensa::NODE_TYPE_IR | Sensa::NODE_TYPE_DEPTH | Sensa::NODE_TYPE_SCENE;

std::vector<uint16_t> firstValues(const uint16_t* data, size_t n) { return std::vector<uint16_t>(data, data + n); }

// Reads one frame of depth values (one row) into the device.
std::vector<uint16_t> readDepthRow(TrackingRig& rig, const std::vector<XnDepthPixel>& depths) {
  rig.setDepth(depths, XnUInt32(depths.size()), 1);
  // The mock nodes are updated before readFrame so that the device reads this frame.
  rig.updateNodes();
  rig.device().readFrame();
  return firstValues(rig.device().getDepthMap(), depths.size());
}

}  // namespace

TEST(FrameReading, DepthIsShiftedAndCutToSixteenBits) {
  TrackingRig rig(Sensa::NODE_TYPE_DEPTH);
  // Depth is shifted left by 3 and kept to 16 bits: 1000 gives 8000, 8191 gives 65528, 8192 gives
  // 65536 which wraps to 0, and 9000 gives 72000 - 65536 = 6464.
  EXPECT_EQ((std::vector<uint16_t>{0, 8, 8000, 65528, 0, 6464}),
            readDepthRow(rig, {0, 1, 1000, 8191, 8192, 9000}));
  EXPECT_EQ(std::vector<uint16_t>(6, 0), firstValues(rig.device().getRawDepthMap(), 6));

  rig.device().setDepthInvert(true);
  // Inverted values are 65536 minus the shifted depth, with 0 kept at 0: 1 gives 65536 - 8 =
  // 65528, and 2000 gives 65536 - 16000 = 49536.
  EXPECT_EQ((std::vector<uint16_t>{0, 65528, 57536, 49536}), readDepthRow(rig, {0, 1, 1000, 2000}));

  rig.device().setDepthInvert(false);
  // With the shift field set straight to 0, values pass unchanged, so 9000 is no longer cut.
  rig.device()._depthShift = 0;
  EXPECT_EQ((std::vector<uint16_t>{0, 1, 9000}), readDepthRow(rig, {0, 1, 9000}));
}

TEST(FrameReading, ColourFrameIsCopiedWhole) {
  TrackingRig rig(Sensa::NODE_TYPE_IMAGE | Sensa::NODE_TYPE_DEPTH);
  std::vector<XnUInt8> rgb(640 * 480 * 3);
  for (size_t k = 0; k < rgb.size(); ++k) rgb[k] = XnUInt8(k * 7);
  rig.setImage(rgb, 640, 480);
  rig.updateNodes();
  rig.device().readFrame();
  EXPECT_EQ(rgb, std::vector<XnUInt8>(rig.device().getColorMap(), rig.device().getColorMap() + rgb.size()));
}

TEST(FrameReading, InfraredFillsBothMapsAndReplacesTheColourPicture) {
  TrackingRig rig(kAllMaps);
  Sensa::OpenNIDevice& device = rig.device();
  rig.setImage(std::vector<XnUInt8>(6, 9), 2, 1);
  rig.setIR({1023, 600}, 2, 1);
  rig.updateNodes();
  device.readFrame();
  // Infrared is shifted left by 5 for the 16-bit map (1023 gives 32736) and right by 2 for the
  // 8-bit map (1023 gives 255, 600 gives 150).
  EXPECT_EQ((std::vector<uint16_t>{32736, 19200}), firstValues(device._irMap, 2));
  EXPECT_EQ(255, device._irMap8[0]);
  EXPECT_EQ(150, device._irMap8[1]);
  // The colour map is overwritten by a grey picture: each 8-bit infrared value three times, in
  // place of the image node's 9s.
  EXPECT_EQ((std::vector<uint8_t>{255, 255, 255, 150, 150, 150}),
            std::vector<uint8_t>(device.getColorMap(), device.getColorMap() + 6));
}

// The mock image node has never been given a frame, so its frame holds no data.
TEST(FrameReading, ImageWithoutDataSkipsTheInfraredStepButNotTheDepth) {
  TrackingRig rig(kAllMaps);
  Sensa::OpenNIDevice& device = rig.device();
  rig.setDepth({100, 200}, 2, 1);
  rig.setIR({400, 800}, 2, 1);
  rig.updateNodes();
  // The first reading runs with the image flag off, so infrared and depth are read without the
  // image check; the flag is set back for the second reading.
  device._isImageOn = false;
  device.readFrame();
  device._isImageOn = true;

  rig.setDepth({300, 400}, 2, 1);
  rig.setIR({1, 2}, 2, 1);
  rig.updateNodes();
  ConsoleCapture console;
  device.readFrame();
  EXPECT_EQ("Image bitmap is not valid\n", console.text());
  // Depth comes from the second frame (300 and 400 shifted by 3), while infrared still holds the
  // first frame's 400 and 800 shifted by 5: only the infrared step was skipped.
  EXPECT_EQ((std::vector<uint16_t>{2400, 3200}), firstValues(device.getDepthMap(), 2));
  EXPECT_EQ((std::vector<uint16_t>{400 << 5, 800 << 5}), firstValues(device._irMap, 2));
}

TEST(FrameReading, LabelMapCopiesShiftedDepthOfTheChosenUsers) {
  TrackingRig rig(kAllMaps);
  readDepthRow(rig, {100, 200, 300, 400, 500});
  rig.setLabels({0, 1, 2, 1, 0}, 5, 1);
  rig.updateNodes();
  struct Case {
    unsigned id;
    std::vector<uint16_t> expected;
  } cases[] = {{0, {0, 1600, 2400, 3200, 0}}, {1, {0, 1600, 0, 3200, 0}}, {2, {0, 0, 2400, 0, 0}}, {9, {0, 0, 0, 0, 0}}};
  // Depth is 800, 1600, 2400, 3200, 4000. Id 0 keeps every pixel with a nonzero label, ids 1 and 2
  // keep only their own pixels, and the unknown id 9 keeps none. The labels were set after
  // readFrame, and the map still follows them.
  for (const Case& c : cases) {
    // Filled with 77 so that every pixel, chosen or not, must be written; unchosen pixels become
    // 0.
    std::vector<uint16_t> buffer(5, 77);
    rig.device().getLabelMap(c.id, buffer.data());
    EXPECT_EQ(c.expected, buffer) << "user " << c.id;
  }
}

TEST(FrameReading, LabelMapWithoutSceneAnalyzerLeavesTheBufferAlone) {
  TrackingRig rig(Sensa::NODE_TYPE_DEPTH);
  readDepthRow(rig, {100, 200});
  std::vector<uint16_t> buffer(2, 77);
  rig.device().getLabelMap(0, buffer.data());
  // Without a scene analyzer, getLabelMap writes nothing, and the 77s remain.
  EXPECT_EQ(std::vector<uint16_t>(2, 77), buffer);
}

TEST(FrameReading, HistogramHoldsTheShareOfFartherPixels) {
  TrackingRig rig(Sensa::NODE_TYPE_DEPTH);
  // Half at 1 m, half at 2 m, plus pixels without depth and beyond the last bin.
  std::vector<XnDepthPixel> depths = {1000, 2000, 0, 1000, 2000, 12000, 0, 1000, 2000, 1000, 2000};
  rig.setDepth(depths, XnUInt32(depths.size()), 1);
  rig.updateNodes();
  rig.device().calculateHistogram();
  const float* bins = rig.device()._histogram;
  for (int i = 0; i < 10000; ++i) {
    // 128 is half of 256, where half of the depth pixels lie farther, at 2000; every other bin of
    // the 10000 checked stays 0.
    const float expected = i >= 1000 && i < 2000 ? 128.0f : 0.0f;
    ASSERT_EQ(expected, bins[i]) << "bin " << i;
  }
}

TEST(FrameReading, RemapSpreadsDepthBetweenTheLimits) {
  TrackingRig rig(Sensa::NODE_TYPE_DEPTH);
  const std::vector<XnDepthPixel> depths = {0, 1500, 2999, 3000, 6000, 7000};
  readDepthRow(rig, depths);
  struct Case {
    int nearLimit, farLimit;
    unsigned short factor;
    bool invert;
    std::vector<uint16_t> expected;
  } cases[] = {
      {0, 6000, 1, false, {0, 4096, 16373, 16384, 65535, 65535}},
      {0, 6000, 1, true, {65535, 61440, 49162, 49152, 0, 0}},
      {0, 6000, 4, false, {0, 16384, 65492, 65535, 65535, 65535}},
      {1500, 3000, 1, false, {0, 0, 65448, 65535, 65535, 65535}},
      // No range between the limits: a threshold at the far limit.
      {3000, 3000, 1, false, {0, 0, 0, 65535, 65535, 65535}},
  };
  // Values follow the square of the depth's share of the range, times 65536 and the factor, and
  // are cut to 65535. For 0..6000, 1500 is a quarter, so 65536 / 16 = 4096, and 2999 gives 16373.
  // Inverted values are 65536 minus that, so 1500 gives 61440.
  for (const Case& c : cases) {
    rig.device().setLimits(c.nearLimit, c.farLimit);
    // Filled with 1 so that every entry must be written.
    std::vector<uint16_t> out(depths.size(), 1);
    rig.device().remapDepthMap(out.data(), c.factor, c.invert);
    EXPECT_EQ(c.expected, out) << c.nearLimit << ".." << c.farLimit << " x" << c.factor << (c.invert ? " inverted" : "");
  }
}

TEST(FrameReading, RealWorldConversionMatchesOpenNIs) {
  TrackingRig rig(Sensa::NODE_TYPE_DEPTH);
  const std::vector<XnDepthPixel> depths = {1000, 0, 2500, 4000};
  rig.setDepth(depths, 2, 2);
  rig.updateNodes();
  rig.device().readFrame();

  XnPoint3D expected[4];
  // Reference points: column k % 2 and row k / 2 of the 2 x 2 frame, with that pixel's depth,
  // converted by the depth node itself.
  for (int k = 0; k < 4; ++k) expected[k] = {float(k % 2), float(k / 2), float(depths[k])};
  rig.depth.ConvertProjectiveToRealWorld(4, expected, expected);

  rig.device().calcDepthImageRealWorld();
  XnVector3D own[4];
  rig.device().calcDepthImageRealWorld(own);
  std::vector<unsigned short> doubled = {2000, 0, 5000, 8000};
  XnVector3D fromCaller[4];
  // Doubled depths double X and Z, because the projective-to-real-world conversion scales X in
  // proportion to depth.
  rig.device().calcDepthImageRealWorld(doubled.data(), fromCaller);
  for (int k = 0; k < 4; ++k) {
    EXPECT_FLOAT_EQ(expected[k].X, rig.device().getDepthMapRealWorld()[k].X) << k;
    EXPECT_FLOAT_EQ(expected[k].Z, rig.device().getDepthMapRealWorld()[k].Z) << k;
    EXPECT_FLOAT_EQ(expected[k].Y, own[k].Y) << k;
    EXPECT_FLOAT_EQ(2 * expected[k].X, fromCaller[k].X) << k;
    EXPECT_FLOAT_EQ(2 * expected[k].Z, fromCaller[k].Z) << k;
  }
  EXPECT_EQ(XN_STATUS_OK, rig.device()._status);
}

TEST(FrameReading, RealWorldConversionWithoutBuffersDoesNothing) {
  TrackingRig rig(Sensa::NODE_TYPE_DEPTH, /*initDevice=*/false);
  // 1234 marks the status: without buffers, the calls must not touch it or the caller's array.
  rig.device()._status = 1234;
  rig.device().calcDepthImageRealWorld();
  XnVector3D out[1] = {{5, 6, 7}};
  rig.device().calcDepthImageRealWorld(out);
  EXPECT_EQ(1234u, rig.device()._status);
  EXPECT_EQ(5.0f, out[0].X);
}

TEST(FrameReading, ResetOfAnUnknownUserPrintsOpenNIsRefusal) {
  TrackingRig rig(Sensa::NODE_TYPE_DEPTH | Sensa::NODE_TYPE_USER);
  ConsoleCapture console;
  rig.device().resetUser(42);
  // The printed line carries OpenNI's own status string, and the same status is stored.
  EXPECT_EQ(std::string("Resetting user: '") + xnGetStatusString(XN_STATUS_NO_MATCH) + "'\n", console.text());
  EXPECT_EQ(XN_STATUS_NO_MATCH, rig.device()._status);
}

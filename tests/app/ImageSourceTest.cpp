// The camera image sources: rows straight out of the device's buffers.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstring>
#include <vector>

#include "app/ImageSourceKinectColor.h"
#include "app/ImageSourceKinectDepth.h"
#include "kit/gl/Texture.h"
#include "tests/support/GLContext.h"

using cinder::ImageIo;
using cinder::ImageTarget;

namespace {

// Remembers the order of the rows it was asked for and keeps their bytes.
class RowLog : public ImageTarget {
 public:
  // Bytes per row are width × channels × bytes per channel: 640 × 3 × 1 = 1920 for colour and 640
  // × 1 × 2 = 1280 for depth.
  RowLog(const ImageIo& like) : _rowBytes(size_t(like.getWidth()) * channelOrderNumChannels(like.getChannelOrder()) *
                                         dataTypeBytes(like.getDataType())) {
    setSize(like.getWidth(), like.getHeight());
    setDataType(like.getDataType());
    setChannelOrder(like.getChannelOrder());
    // One zeroed buffer holds the whole image, so after load it can be compared byte for byte with
    // the source frame.
    _data.assign(_rowBytes * like.getHeight(), 0);
  }
  void* getRowPointer(int32_t row) override {
    rows.push_back(row);
    // Each requested row is written at its own offset, row × _rowBytes. A source that starts a row
    // at the wrong place leaves the wrong bytes in that slot.
    return _data.data() + _rowBytes * row;
  }
  std::vector<int32_t> rows;
  std::vector<uint8_t> _data;

 private:
  size_t _rowBytes;
};

std::vector<uint8_t> colourFrame() {
  std::vector<uint8_t> rgb(640 * 480 * 3);
  // i / 1920 counts colour rows, so the same column differs between rows. Byte 0 is 0 in row 0 and
  // (1920 × 7 + 1) mod 256 = 129 in row 1.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7 + i / 1920);
  return rgb;
}

std::vector<uint16_t> depthFrame() {
  std::vector<uint16_t> depth(640 * 480);
  // i / 640 is the depth row. The shift leaves the low three bits zero, and the result is cut to
  // 16 bits.
  for (size_t i = 0; i < depth.size(); ++i) depth[i] = uint16_t((i * 13 + i / 640) << 3);
  return depth;
}

TEST(ImageSourceKinect, DescribesItsPixels) {
  // One-pixel buffers suffice because only the description is checked and no pixel is read.
  uint8_t c = 0;
  uint16_t d = 0;
  ImageSourceKinectColor colour(640, 480, &c);
  ImageSourceKinectDepth depth(640, 480, &d);
  EXPECT_EQ(colour.getColorModel(), ImageIo::CM_RGB);
  EXPECT_EQ(colour.getDataType(), ImageIo::UINT8);
  EXPECT_EQ(colour.getChannelOrder(), ImageIo::RGB);
  EXPECT_EQ(depth.getColorModel(), ImageIo::CM_GRAY);
  EXPECT_EQ(depth.getDataType(), ImageIo::UINT16);
  EXPECT_EQ(depth.getChannelOrder(), ImageIo::Y);
  EXPECT_FALSE(colour.hasAlpha());
  EXPECT_FALSE(depth.hasAlpha());
  EXPECT_EQ(colour.getPixelAspectRatio(), 1.0f);
  EXPECT_FALSE(depth.isPremultiplied());
}

TEST(ImageSourceKinect, DeliversEveryRowFromItsOwnOffset) {
  // Every row differs from its neighbours, so a wrong row start shows in the bytes.
  const std::vector<uint8_t> rgb = colourFrame();
  const std::vector<uint16_t> depth = depthFrame();
  ImageSourceKinectColor colour(640, 480, rgb.data());
  ImageSourceKinectDepth grey(640, 480, depth.data());

  auto colourRows = std::make_shared<RowLog>(colour);
  auto greyRows = std::make_shared<RowLog>(grey);
  colour.load(colourRows);
  grey.load(greyRows);

  // load must ask for every row exactly once, in order from 0 to 479.
  ASSERT_EQ(colourRows->rows.size(), 480u);
  ASSERT_EQ(greyRows->rows.size(), 480u);
  for (int r = 0; r < 480; ++r) {
    ASSERT_EQ(colourRows->rows[r], r);
    ASSERT_EQ(greyRows->rows[r], r);
  }
  EXPECT_EQ(colourRows->_data, rgb);
  // This compares depth.size() × 2 bytes, since each depth sample is two bytes and _data holds
  // bytes.
  EXPECT_EQ(std::memcmp(greyRows->_data.data(), depth.data(), depth.size() * 2), 0);
}

TEST(ImageSourceKinect, HeightZeroDeliversNoRows) {
  uint16_t d = 7;
  uint8_t c = 7;
  // With height 0 the RowLog buffer is empty, and any row request would show up in rows.
  ImageSourceKinectDepth grey(640, 0, &d);
  ImageSourceKinectColor colour(640, 0, &c);
  auto greyRows = std::make_shared<RowLog>(grey);
  auto colourRows = std::make_shared<RowLog>(colour);
  grey.load(greyRows);
  colour.load(colourRows);
  EXPECT_TRUE(greyRows->rows.empty());
  EXPECT_TRUE(colourRows->rows.empty());
}

TEST(ImageSourceKinect, TexturesHoldTheFrameAndLeaveTheBufferAlone) {
  // The GL context is set up before any texture is made or read back.
  trellan_test::GLContext gl;
  std::vector<uint8_t> rgb = colourFrame();
  std::vector<uint16_t> depth = depthFrame();
  const std::vector<uint8_t> rgbBefore = rgb;
  const std::vector<uint16_t> depthBefore = depth;

  cinder::gl::Texture colourTex(std::make_shared<ImageSourceKinectColor>(640, 480, rgb.data()),
                                cinder::gl::Texture::Format());
  cinder::gl::Texture depthTex(std::make_shared<ImageSourceKinectDepth>(640, 480, depth.data()),
                               cinder::gl::Texture::Format());

  // Colour is read back at 3 bytes per pixel and luminance depth at 2, both at 640 × 480.
  EXPECT_EQ(trellan_test::readTexture(colourTex.getId(), GL_RGB, GL_UNSIGNED_BYTE, 640, 480, 3), rgb);
  std::vector<uint8_t> back = trellan_test::readTexture(depthTex.getId(), GL_LUMINANCE, GL_UNSIGNED_SHORT, 640, 480, 2);
  EXPECT_EQ(std::memcmp(back.data(), depth.data(), back.size()), 0);
  // The buffers are non-const here, so these checks show that the uploads left the source bytes
  // unchanged.
  EXPECT_EQ(rgb, rgbBefore);
  EXPECT_EQ(depth, depthBefore);
}

}  // namespace

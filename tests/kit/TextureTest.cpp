// Textures built through the image pipeline, read back from OpenGL (runs under Xvfb).
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstring>
#include <vector>

#include "kit/ImageIo.h"
#include "kit/gl/Texture.h"
#include "tests/support/GLContext.h"

using cinder::ImageIo;
using cinder::ImageSource;
using cinder::ImageTarget;
using cinder::ImageTargetRef;
using cinder::gl::Texture;

namespace {

// A packed buffer of any layout the kit knows, delivered row by row.
class BufferSource : public ImageSource {
 public:
  // Grey colour model only for Y and YA, RGB for every other order. Rows are packed with no
  // padding: 3 x 2 RGB UINT8 gives 3 * 3 * 1 = 9 bytes per row.
  BufferSource(int w, int h, ChannelOrder order, DataType type, const void* data) : _data(data) {
    setSize(w, h);
    setColorModel(order == Y || order == YA ? CM_GRAY : CM_RGB);
    setDataType(type);
    setChannelOrder(order);
    _rowBytes = size_t(w) * channelOrderNumChannels(order) * dataTypeBytes(type);
  }
  // Picks one row converter for this target, then hands over each row in order from the top; the
  // converter is a member pointer, so it is called through this.
  void load(ImageTargetRef target) override {
    RowFunc f = setupRowFunc(target);
    for (int r = 0; r < getHeight(); ++r)
      (this->*f)(target, r, static_cast<const uint8_t*>(_data) + _rowBytes * r);
  }

 private:
  // Borrowed: the caller's pixels must stay alive until load has run.
  const void* _data;
  size_t _rowBytes;
};

// A target of a given width and height that keeps what it receives.
class KeepingTarget : public ImageTarget {
 public:
  // The buffer starts as 0xEE bytes so any byte the copy never reaches stands out from copied
  // data.
  KeepingTarget(int w, int h, ChannelOrder order, DataType type)
      : _rowBytes(size_t(w) * channelOrderNumChannels(order) * dataTypeBytes(type)), _data(_rowBytes * h, 0xEE) {
    setSize(w, h);
    setChannelOrder(order);
    setDataType(type);
  }
  // A null row makes the copy drop that source row; every row past the target height gets null.
  void* getRowPointer(int32_t row) override {
    return row < getHeight() ? _data.data() + _rowBytes * row : nullptr;
  }
  std::vector<uint8_t> data() const { return _data; }

 private:
  size_t _rowBytes;
  std::vector<uint8_t> _data;
};

// Queries level 0 of the texture, then binds 0, so afterwards no texture is bound rather than
// whatever was bound before.
GLint levelParameter(const Texture& t, GLenum name) {
  GLint value = 0;
  glBindTexture(GL_TEXTURE_2D, t.getId());
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, name, &value);
  glBindTexture(GL_TEXTURE_2D, 0);
  return value;
}

// Traced: row 0 keeps 1, 2 of 1..4, row 1 keeps 5, 6 of 5..8, and row 2 (9..12) gets a null
// pointer and is skipped.
TEST(ImageRows, CopyClampsToTheNarrowerWidthAndSkipsMissingRows) {
  // Source 4 x 3 grey bytes into a 2 x 2 target.
  const uint8_t pixels[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  BufferSource source(4, 3, ImageIo::Y, ImageIo::UINT8, pixels);
  auto target = std::make_shared<KeepingTarget>(2, 2, ImageIo::Y, ImageIo::UINT8);
  source.load(target);
  EXPECT_EQ(target->data(), (std::vector<uint8_t>{1, 2, 5, 6}));
}

// One target differs from the source only in data type, the other only in channel order; each must
// throw rather than copy.
TEST(ImageRows, RefusesAConversionItDoesNotKnow) {
  const uint16_t pixels[4] = {};
  BufferSource source(2, 2, ImageIo::Y, ImageIo::UINT16, pixels);
  EXPECT_THROW(source.load(std::make_shared<KeepingTarget>(2, 2, ImageIo::Y, ImageIo::UINT8)),
               cinder::ImageIoException);
  EXPECT_THROW(source.load(std::make_shared<KeepingTarget>(2, 2, ImageIo::RGB, ImageIo::UINT16)),
               cinder::ImageIoException);
}

TEST(Texture, HoldsEightBitRgbPixels) {
  trellan_test::GLContext gl;
  // 3 x 2: odd row length, so unpacking must not assume 4-byte rows.
  const uint8_t rgb[18] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 40, 50, 60, 70, 80, 90};
  Texture t(std::make_shared<BufferSource>(3, 2, ImageIo::RGB, ImageIo::UINT8, rgb), Texture::Format());
  ASSERT_TRUE(t);
  EXPECT_EQ(t.getWidth(), 3);
  EXPECT_EQ(t.getHeight(), 2);
  // Checks that the texture holds 8 bits of red per texel.
  EXPECT_EQ(levelParameter(t, GL_TEXTURE_RED_SIZE), 8);
  EXPECT_EQ(trellan_test::readTexture(t.getId(), GL_RGB, GL_UNSIGNED_BYTE, 3, 2, 3),
            std::vector<uint8_t>(rgb, rgb + 18));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(Texture, KeepsAllSixteenBitsOfGrey) {
  trellan_test::GLContext gl;
  // 256 and 40000 use both bytes, so storing only 8 bits of grey would change them.
  const uint16_t grey[6] = {0, 1, 255, 256, 40000, 65535};
  Texture t(std::make_shared<BufferSource>(3, 2, ImageIo::Y, ImageIo::UINT16, grey));
  EXPECT_EQ(t.getInternalFormat(), GL_LUMINANCE16);
  EXPECT_EQ(levelParameter(t, GL_TEXTURE_LUMINANCE_SIZE), 16);
  std::vector<uint8_t> back = trellan_test::readTexture(t.getId(), GL_LUMINANCE, GL_UNSIGNED_SHORT, 3, 2, 2);
  std::vector<uint16_t> values(6);
  // Six values of 2 bytes read back as 12 bytes, reinterpreted in the machine's byte order.
  std::memcpy(values.data(), back.data(), 12);
  EXPECT_EQ(values, std::vector<uint16_t>(grey, grey + 6));
}

TEST(Texture, EmptyOfAGivenSizeAndSharedBetweenCopies) {
  trellan_test::GLContext gl;
  Texture none;
  EXPECT_FALSE(none);
  EXPECT_EQ(none.getId(), 0u);

  Texture t(640, 480, Texture::Format());
  ASSERT_TRUE(t);
  EXPECT_EQ(levelParameter(t, GL_TEXTURE_WIDTH), 640);
  EXPECT_EQ(levelParameter(t, GL_TEXTURE_HEIGHT), 480);

  // Copies share one GL name; leaving the copy's scope keeps the texture, and reset on the last
  // handle deletes it.
  const GLuint id = t.getId();
  {
    Texture copy = t;
    EXPECT_EQ(copy.getId(), id);
  }
  EXPECT_TRUE(glIsTexture(id));
  t.reset();
  EXPECT_FALSE(glIsTexture(id));  // the last handle deleted it
}

TEST(Texture, RowsASourceDoesNotDeliverAreBlack) {
  trellan_test::GLContext gl;
  const uint16_t bright[4] = {9000, 9000, 9000, 9000};
  // Fills a 2 x 2 grey texture with 9000s first, so stale values would show if the next texture's
  // storage were left unset.
  Texture first(std::make_shared<BufferSource>(2, 2, ImageIo::Y, ImageIo::UINT16, bright));

  // Claims two rows but delivers none: nothing of the previous upload may show.
  class SilentSource : public ImageSource {
   public:
    SilentSource() {
      setSize(2, 2);
      setDataType(UINT16);
      setChannelOrder(Y);
    }
    // Loads nothing: the 8 bytes read back (2 x 2 texels of 2 bytes each) must all be 0.
    void load(ImageTargetRef) override {}
  };
  Texture t(std::make_shared<SilentSource>());
  EXPECT_EQ(trellan_test::readTexture(t.getId(), GL_LUMINANCE, GL_UNSIGNED_SHORT, 2, 2, 2),
            std::vector<uint8_t>(8, 0));
}

}  // namespace

// The kit's drawing helpers checked on real pixels of a Mesa framebuffer.
#include <gtest/gtest.h>

#include "kit/Camera.h"
#include "kit/gl/Texture.h"
#include "kit/gl/gl.h"
#include "tests/support/GLContext.h"

using namespace cinder;
using trellan_test::GLContext;
using trellan_test::Pixel;

namespace {

// Immediate-mode quad at depth z in the current colour, corners taken in the order (x1, y1), (x2,
// y1), (x2, y2), (x1, y2).
void fillRect(float x1, float y1, float x2, float y2, float z = 0) {
  glBegin(GL_QUADS);
  glVertex3f(x1, y1, z);
  glVertex3f(x2, y1, z);
  glVertex3f(x2, y2, z);
  glVertex3f(x1, y2, z);
  glEnd();
}

// The thresholds leave a few levels for rounding in the framebuffer.
bool isWhite(const Pixel& p) { return p.r > 250 && p.g > 250 && p.b > 250; }
bool isBlack(const Pixel& p) { return p.r < 5 && p.g < 5 && p.b < 5; }

}  // namespace

// The 560 x 240 viewport covers drawable rows 60 to 299 from the top. Upper-left origin: the
// quad's top at y = 20 lands on row 60 + 20 = 80. Lower-left origin: y counts up from the
// drawable's bottom row, so the edge at y = 40 puts the quad's top on row 300 - 40 = 260.
TEST(KitDrawing, WindowMatricesPutOnePixelPerUnitAtTheLowerLeftViewport) {
  // A 560 x 240 drawing inside a taller drawable sits at its lower-left corner.
  GLContext gl(600, 300);
  gl::clear(ColorA(0, 0, 0, 1));
  struct Case {
    bool upperLeft;
    int topRowOfQuad;  // rows counted from the drawable's top
  } cases[] = {{true, 60 + 20}, {false, 300 - 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.upperLeft ? "origin upper left" : "origin lower left");
    gl::clear(ColorA(0, 0, 0, 1));
    gl::setMatricesWindow(560, 240, c.upperLeft);
    glColor4f(1, 1, 1, 1);
    fillRect(10, 20, 30, 40);
    // The first and last covered pixels are lit; the four checks after these look one pixel past
    // each edge.
    EXPECT_TRUE(isWhite(gl.pixel(10, c.topRowOfQuad)));
    EXPECT_TRUE(isWhite(gl.pixel(29, c.topRowOfQuad + 19)));
    EXPECT_TRUE(isBlack(gl.pixel(9, c.topRowOfQuad)));
    EXPECT_TRUE(isBlack(gl.pixel(10, c.topRowOfQuad - 1)));
    EXPECT_TRUE(isBlack(gl.pixel(30, c.topRowOfQuad + 19)));
    EXPECT_TRUE(isBlack(gl.pixel(29, c.topRowOfQuad + 20)));
  }
  // Nothing can reach above the viewport.
  gl::setMatricesWindow(560, 240, true);
  // The colour is still white from the loop; the oversized quad is clipped to the viewport, so
  // exactly its 560 * 240 pixels light up while the 60 rows above and the 40 columns to the right
  // stay dark.
  fillRect(-100, -100, 1000, 1000);
  EXPECT_EQ(gl.countBright(0, 0, 600, 60), 0);
  EXPECT_EQ(gl.countBright(560, 60, 600, 300), 0);
  EXPECT_EQ(gl.countBright(0, 60, 560, 300), 560 * 240);
}

TEST(KitDrawing, ClearAndTranslate) {
  GLContext gl(100, 100);
  gl::clear(ColorA(0, 0, 1, 1));
  Pixel p = gl.pixel(50, 50);
  EXPECT_EQ(p.r, 0);
  EXPECT_EQ(p.b, 255);

  gl::setMatricesWindow(100, 100);
  // After translating by (40, 30), the 5 x 5 quad covers columns 40 to 44 and rows 30 to 34, so
  // (45, 35) lies just past it.
  gl::translate(Vec2f(40, 30));
  glColor4f(1, 1, 1, 1);
  fillRect(0, 0, 5, 5);
  EXPECT_TRUE(isWhite(gl.pixel(40, 30)));
  EXPECT_TRUE(isWhite(gl.pixel(44, 34)));
  EXPECT_FALSE(isWhite(gl.pixel(45, 35)));
  EXPECT_FALSE(isWhite(gl.pixel(39, 29)));
}

TEST(KitDrawing, DepthSwitchesDecideWhetherAFartherQuadIsHidden) {
  GLContext gl(20, 20);
  struct Case {
    const char* name;
    bool read, write;
    bool farQuadVisible;
  } cases[] = {
      {"test and writes on", true, true, false},
      {"test off", false, true, true},
      {"writes off", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gl::setMatricesWindow(20, 20);
    // Passing true clears depth too, so each case starts with no earlier quad in the depth buffer.
    gl::clear(ColorA(0, 0, 0, 1), true);
    gl::enableDepthRead(c.read);
    if (c.write)
      gl::enableDepthWrite();
    else
      gl::disableDepthWrite();
    glColor4f(1, 0, 0, 1);
    fillRect(0, 0, 20, 20, 0.5f);  // nearer: glOrtho maps z = 0.5 to depth 0.25
    glColor4f(0, 1, 0, 1);
    // Drawn second and farther, at depth 0.75 by the same mapping: only a depth test against a
    // written 0.25 can reject it, so with the test off or writes off it covers the red.
    fillRect(0, 0, 20, 20, -0.5f);
    Pixel p = gl.pixel(10, 10);
    EXPECT_EQ(p.g > 128, c.farQuadVisible);
    EXPECT_EQ(p.r > 128, !c.farQuadVisible);
  }
  // Puts depth back to test off and writes on, so later tests start from that state.
  gl::disableDepthRead();
  gl::enableDepthWrite(true);
}

// Over red (1, 0, 0): straight alpha gives red 1 * 0.5 = 0.5, about 128, and green 0.5 * 0.5 =
// 0.25, about 64; premultiplied adds the source whole, green 0.5 or 128, onto red 1 * (1 - 0.5),
// 128; off replaces the red outright.
TEST(KitDrawing, AlphaBlendingMixesBySourceAlpha) {
  GLContext gl(10, 10);
  gl::setMatricesWindow(10, 10);
  struct Case {
    const char* name;
    int blending;  // 0 off, 1 straight, 2 premultiplied
    int expectedRed, expectedGreen;
  } cases[] = {
      // Quad colour (0, 0.5, 0, 0.5) over red.
      {"off", 0, 0, 128},
      {"straight alpha", 1, 128, 64},
      {"premultiplied", 2, 128, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gl::disableAlphaBlending();
    gl::clear(ColorA(1, 0, 0, 1));
    if (c.blending) gl::enableAlphaBlending(c.blending == 2);
    glColor4f(0, 0.5f, 0, 0.5f);
    fillRect(0, 0, 10, 10);
    Pixel p = gl.pixel(5, 5);
    EXPECT_NEAR(p.r, c.expectedRed, 2);
    EXPECT_NEAR(p.g, c.expectedGreen, 2);
  }
}

// Nearest filtering keeps each texel a solid 10 x 10 block in the 20 x 20 rectangle, so the pixels
// sampled at y = 12 and y = 27 read pure texel colours.
TEST(KitDrawing, TextureFillsTheRectangleWithItsFirstRowAlongTheTopEdge) {
  GLContext gl(40, 40);
  gl::setMatricesWindow(40, 40);
  gl::Texture::Format format;
  format.setMinFilter(GL_NEAREST);
  format.setMagFilter(GL_NEAREST);
  gl::Texture texture(2, 2, format);
  const unsigned char rows[] = {255, 0, 0, 255, 255, 0, 0, 255,   // red on top
                                0, 255, 0, 255, 0, 255, 0, 255};  // green below
  glBindTexture(GL_TEXTURE_2D, texture.getId());
  // Row 0 in memory is red; it must appear at the top of the rectangle unless the texture is
  // flipped.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, rows);
  glBindTexture(GL_TEXTURE_2D, 0);

  for (bool flipped : {false, true}) {
    SCOPED_TRACE(flipped ? "flipped" : "upright");
    texture.setFlipped(flipped);
    gl::clear(ColorA(0, 0, 0, 1));
    glColor4f(1, 1, 1, 1);
    gl::draw(texture, Rectf(10, 10, 30, 30));
    Pixel top = gl.pixel(20, 12), bottom = gl.pixel(20, 27);
    EXPECT_EQ(top.r > 200, !flipped);
    EXPECT_EQ(top.g > 200, flipped);
    EXPECT_EQ(bottom.g > 200, !flipped);
    EXPECT_TRUE(isBlack(gl.pixel(9, 20)));
    // The rectangle spans [10, 30), so x = 9 and y = 30 lie just outside it.
    EXPECT_TRUE(isBlack(gl.pixel(20, 30)));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));  // texturing is switched off again
  }
  gl::clear(ColorA(0, 0, 0, 1));
  gl::draw(gl::Texture(), Rectf(0, 0, 40, 40));  // an empty handle draws nothing
  EXPECT_EQ(gl.countBright(0, 0, 40, 40, 20), 0);
}

TEST(KitDrawing, DrawStringPutsTheLineBoxCornerAtThePosition) {
  GLContext gl(560, 240);
  gl::clear(ColorA(0, 0, 0, 1));
  gl::setMatricesWindow(560, 240, true);
  Font font("Times New Roman", 12);
  gl::drawString("Kinect connected", Vec2f(5, 224), ColorA(1, 1, 1, 1), font);

  // All ink lies in the line box right of and below the position, within the drawable.
  const int boxBottom = 224 + static_cast<int>(font.getAscent() + font.getDescent()) + 1;
  EXPECT_EQ(gl.countBright(0, 0, 560, 224, 20), 0);
  EXPECT_EQ(gl.countBright(0, 0, 5, 240, 20), 0);
  EXPECT_EQ(gl.countBright(0, boxBottom, 560, 240, 20), 0);
  // Threshold 128 counts only strong ink; more than 60 such pixels must appear in the box.
  const int ink = gl.countBright(5, 224, 200, 240, 128);
  EXPECT_GT(ink, 60);
  // Two words of 12-pixel type fit in roughly 90 pixels: nothing far to the right.
  EXPECT_EQ(gl.countBright(130, 224, 560, 240, 20), 0);
  // Capital K starts near the top of the box: its stem is ink a few rows down.
  int firstInkRow = -1;
  // Scans rows downward from the box top within columns 5 to 14, stopping at the first lit one.
  for (int y = 224; y < 240 && firstInkRow < 0; ++y)
    if (gl.countBright(5, y, 15, y + 1, 128) > 0) firstInkRow = y;
  EXPECT_GE(firstInkRow, 224);
  EXPECT_LE(firstInkRow, 228);
}

TEST(KitDrawing, DrawStringUsesTheColourAndLeavesStateAsItWas) {
  GLContext gl(200, 40);
  gl::clear(ColorA(0, 0, 0, 1));
  gl::setMatricesWindow(200, 40, true);
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  glColor4f(0.25f, 0.5f, 0.75f, 1);
  // Blending, texturing and the current colour are all set beforehand; drawString must draw in red
  // and leave all three unchanged.
  gl::drawString("HHHH", Vec2f(10, 10), ColorA(1, 0, 0, 1), Font("Times New Roman", 24));

  int red = 0, other = 0;
  for (int y = 10; y < 40; ++y)
    for (int x = 10; x < 80; ++x) {
      Pixel p = gl.pixel(x, y);
      if (p.r > 200 && p.g < 10 && p.b < 10) ++red;
      // Any green or blue above 10 would mean the preset colour (0.25, 0.5, 0.75), or a mix with
      // it, reached the ink.
      if (p.g > 10 || p.b > 10) ++other;
    }
  EXPECT_GT(red, 100);
  EXPECT_EQ(other, 0);

  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  GLfloat current[4];
  glGetFloatv(GL_CURRENT_COLOR, current);
  EXPECT_FLOAT_EQ(current[0], 0.25f);
  EXPECT_FLOAT_EQ(current[2], 0.75f);
}

TEST(KitDrawing, DrawStringOfNothingOrWithoutAFontIsSafe) {
  GLContext gl(100, 30);
  gl::clear(ColorA(0, 0, 0, 1));
  gl::setMatricesWindow(100, 30, true);
  // An empty string must draw nothing; without a font argument a default face still gives visible
  // ink.
  gl::drawString("", Vec2f(5, 5));
  EXPECT_EQ(gl.countBright(0, 0, 100, 30, 20), 0);
  gl::drawString("Hi", Vec2f(5, 5));  // default face
  EXPECT_GT(gl.countBright(0, 0, 100, 30, 128), 5);
}

TEST(KitFont, FamiliesResolveThroughFontconfigWithSerifFallback) {
  // fonts-liberation serves the metric-compatible face for this family.
  Font times("Times New Roman", 12);
  EXPECT_EQ(times.getFamily(), "Liberation Serif");
  EXPECT_EQ(times.getName(), "Times New Roman");
  EXPECT_FLOAT_EQ(times.getSize(), 12);
  EXPECT_GT(times.getAscent(), 8);
  EXPECT_GT(times.getDescent(), 1);

  Font missing("No Such Family Anywhere", 12);
  // An unknown family must fall back to the face that serif resolves to, not to the sans-serif
  // one.
  EXPECT_EQ(missing.getFamily(), Font("serif", 12).getFamily());
  EXPECT_NE(missing.getFamily(), Font("sans-serif", 12).getFamily());

  Font empty;
  EXPECT_FALSE(empty);
  EXPECT_EQ(empty.rasterize("text").width, 0);
}

TEST(KitFont, RasterizedLineGrowsWithTextAndKeepsItsHeight) {
  Font font("Times New Roman", 12);
  Font::Bitmap one = font.rasterize("a");
  Font::Bitmap many = font.rasterize("aaaa");
  Font::Bitmap accented = font.rasterize("\xc3\xa9t\xc3\xa9");  // UTF-8 "été"
  EXPECT_GT(one.width, 0);
  // Four letters must be wider than three single ones, and the height stays the same whatever the
  // text.
  EXPECT_GT(many.width, 3 * one.width);
  EXPECT_EQ(one.height, many.height);
  EXPECT_EQ(one.baseline, static_cast<int>(std::ceil(font.getAscent())));
  EXPECT_GT(accented.width, 0);
  EXPECT_LT(accented.width, many.width);  // three glyphs, not six bytes
  EXPECT_EQ(font.rasterize("").width, 0);
}

TEST(KitCamera, PerspectiveCameraMapsThePlaneZeroOntoTheViewOnePixelPerUnit) {
  CameraPersp cam(560, 240, 60);
  // With a 60-degree field of view the eye sits where half the height, 120, spans 30 degrees: 120
  // / tan 30 is about 207.8; near is a tenth of that and far ten times it.
  const float distance = 120 / std::tan(30 * 3.14159265f / 180);
  EXPECT_NEAR(cam.getEyePoint().x, 280, 1e-3);
  EXPECT_NEAR(cam.getEyePoint().y, 120, 1e-3);
  EXPECT_NEAR(cam.getEyePoint().z, distance, 1e-3);
  EXPECT_NEAR(cam.getNearClip(), distance * 0.1f, 1e-3);
  EXPECT_NEAR(cam.getFarClip(), distance * 10, 1e-2);
  EXPECT_NEAR(cam.getAspectRatio(), 560.0f / 240, 1e-6);

  Matrix44f both = cam.getProjectionMatrix() * cam.getModelViewMatrix();
  struct Case {
    Vec3f point;
    float ndcX, ndcY;
  } cases[] = {{{0, 0, 0}, -1, -1}, {{560, 240, 0}, 1, 1}, {{280, 120, 0}, 0, 0}, {{140, 180, 0}, -0.5f, 0.5f}};
  for (const Case& c : cases) {
    Vec3f ndc = both.transformPoint(c.point);
    EXPECT_NEAR(ndc.x, c.ndcX, 1e-4);
    EXPECT_NEAR(ndc.y, c.ndcY, 1e-4);
    EXPECT_GT(ndc.z, -1);
    EXPECT_LT(ndc.z, 1);
  }
}

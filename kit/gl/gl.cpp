/*
 * Immediate-mode helpers for clearing, window-space matrices, translation, textured quads,
 * one-line text, and depth and blending switches. draw and drawString push the attribute groups
 * they change and pop them at the end. The depth and blending switches change the current
 * context's state and leave it changed.
 */
#include "kit/gl/gl.h"

#include "kit/gl/Texture.h"

namespace cinder {
namespace gl {

void clear(const ColorA& color, bool clearDepthBuffer) {
  glClearColor(color.r, color.g, color.b, color.a);
  // The depth buffer is cleared only when asked; the colour buffer always is.
  glClear(clearDepthBuffer ? GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT);
}

void setMatricesWindow(int width, int height, bool originUpperLeft) {
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Swapping the bottom and top arguments of glOrtho makes y grow downwards: for a height of 600,
  // y=0 is the top edge and y=600 the bottom one.
  if (originUpperLeft)
    glOrtho(0, width, height, 0, -1, 1);
  else
    glOrtho(0, width, 0, height, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

void translate(const Vec2f& offset) { glTranslatef(offset.x, offset.y, 0); }
void translate(const Vec3f& offset) { glTranslatef(offset.x, offset.y, offset.z); }

void draw(const Texture& texture, const Rectf& rect) {
  if (!texture) return;
  // Saves the enables and texture state that enableAndBind changes, so the pop after the quad
  // restores them.
  glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT);
  texture.enableAndBind();
  // Rectangle textures address texels, 2D textures the unit square.
  float maxU = 1, maxV = 1;
#ifdef GL_TEXTURE_RECTANGLE
  // For a 640x480 rectangle texture the far corner is (640, 480); a 2D texture uses (1, 1).
  if (texture.getTarget() == GL_TEXTURE_RECTANGLE) {
    maxU = static_cast<float>(texture.getWidth());
    maxV = static_cast<float>(texture.getHeight());
  }
#endif
  // A flipped texture samples v=maxV along the y1 edge, so its last row appears there.
  const float top = texture.isFlipped() ? maxV : 0;
  const float bottom = texture.isFlipped() ? 0 : maxV;
  glBegin(GL_QUADS);
  glTexCoord2f(0, top);
  glVertex2f(rect.x1, rect.y1);
  glTexCoord2f(maxU, top);
  glVertex2f(rect.x2, rect.y1);
  glTexCoord2f(maxU, bottom);
  glVertex2f(rect.x2, rect.y2);
  glTexCoord2f(0, bottom);
  glVertex2f(rect.x1, rect.y2);
  glEnd();
  glPopAttrib();
}

void drawString(const std::string& text, const Vec2f& pos, const ColorA& color, const Font& font) {
  const Font* face = &font;
  if (!font) {
    // Built on first use and shared by every later call that passes an empty font.
    static const Font fallback("sans-serif", 12);
    face = &fallback;
  }
  const Font::Bitmap bitmap = face->rasterize(text);
  // Nothing is drawn for an empty bitmap, and no GL state has been touched yet.
  if (bitmap.width == 0 || bitmap.height == 0) return;

  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT);
  // The unpack settings are pushed and reset so the coverage rows, one byte per pixel with no
  // padding, are read correctly whatever the caller had set.
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);

  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  // Texels land exactly on pixels at integer positions; nearest keeps the glyphs sharp.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // An alpha-only texture: GL_MODULATE below takes RGB from the current colour and multiplies its
  // alpha by the glyph coverage.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, bitmap.width, bitmap.height, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
               bitmap.coverage.data());
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4f(color.r, color.g, color.b, color.a);

  // The bitmap's left offset shifts it horizontally from pos, and its top row sits at pos.y.
  const float x1 = pos.x + bitmap.left, y1 = pos.y;
  const float x2 = x1 + bitmap.width, y2 = y1 + bitmap.height;
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex2f(x1, y1);
  glTexCoord2f(1, 0);
  glVertex2f(x2, y1);
  glTexCoord2f(1, 1);
  glVertex2f(x2, y2);
  glTexCoord2f(0, 1);
  glVertex2f(x1, y2);
  glEnd();

  // The texture exists for this one call only.
  glDeleteTextures(1, &id);
  glPopClientAttrib();
  glPopAttrib();
}

void enableDepthRead(bool enable) {
  if (enable)
    glEnable(GL_DEPTH_TEST);
  else
    glDisable(GL_DEPTH_TEST);
}
void disableDepthRead() { glDisable(GL_DEPTH_TEST); }
void enableDepthWrite(bool enable) { glDepthMask(enable ? GL_TRUE : GL_FALSE); }
void disableDepthWrite() { glDepthMask(GL_FALSE); }

void enableAlphaBlending(bool premultiplied) {
  glEnable(GL_BLEND);
  if (premultiplied)
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  else
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}
void disableAlphaBlending() { glDisable(GL_BLEND); }

}  // namespace gl
}  // namespace cinder

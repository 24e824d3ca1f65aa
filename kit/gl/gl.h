#pragma once
// Legacy immediate-mode OpenGL drawing helpers of the kit. They draw with whatever
// context is current.
#include <string>

#include <GL/gl.h>

#include "kit/Color.h"
#include "kit/Font.h"
#include "kit/Rect.h"
#include "kit/Vector.h"

namespace cinder {
namespace gl {

class Texture;

// Clears the colour buffer to `color`, and the depth buffer too when asked.
void clear(const ColorA& color = ColorA(0, 0, 0, 1), bool clearDepthBuffer = true);

// One unit per pixel over a width x height viewport at the lower-left corner of the
// drawable; y grows downwards from the top edge when originUpperLeft, upwards from the
// bottom edge otherwise. The model-view matrix becomes the identity.
void setMatricesWindow(int width, int height, bool originUpperLeft = true);

void translate(const Vec2f& offset);
void translate(const Vec3f& offset);

// The texture stretched over the rectangle, its first row along the rectangle's y1 edge
// (its last one there when the texture is flipped), tinted by the current colour.
void draw(const Texture& texture, const Rectf& rect);

// One line of text whose line box (ascent above the baseline, descent below) has its
// upper-left corner at `pos`, in matrices whose y grows downwards. An empty font draws
// in a default face. OpenGL state is left as it was.
void drawString(const std::string& text, const Vec2f& pos, const ColorA& color = ColorA(1, 1, 1, 1),
                const Font& font = Font());

void enableDepthRead(bool enable = true);
void disableDepthRead();
void enableDepthWrite(bool enable = true);
void disableDepthWrite();
// Blending on: source alpha against one minus source alpha, or one against one minus
// source alpha for premultiplied colours.
void enableAlphaBlending(bool premultiplied = false);
void disableAlphaBlending();

}  // namespace gl
}  // namespace cinder

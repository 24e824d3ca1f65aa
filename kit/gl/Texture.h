#pragma once
// A 2D OpenGL texture shared by every copy of the handle; the last copy deletes it (in
// whatever context is current then). The default handle holds no texture.
#include <memory>

#include <GL/gl.h>

#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif

#include "kit/ImageIo.h"

namespace cinder {
namespace gl {

class Texture {
 public:
  class Format {
   public:
    Format()
        : _target(GL_TEXTURE_2D),
          _internalFormat(-1),
          _minFilter(GL_LINEAR),
          _magFilter(GL_LINEAR),
          _wrapS(GL_CLAMP_TO_EDGE),
          _wrapT(GL_CLAMP_TO_EDGE),
          _mipmapping(false) {}

    void setTarget(GLenum target) { _target = target; }
    // -1 (the default) picks the internal format from the image (GL_RGB8 for 8-bit
    // RGB, GL_LUMINANCE16 for 16-bit grey, ...) or GL_RGBA for an empty texture.
    void setInternalFormat(GLint internalFormat) { _internalFormat = internalFormat; }
    void setMinFilter(GLenum filter) { _minFilter = filter; }
    void setMagFilter(GLenum filter) { _magFilter = filter; }
    void setWrap(GLenum s, GLenum t) {
      _wrapS = s;
      _wrapT = t;
    }
    void enableMipmapping(bool enable = true) { _mipmapping = enable; }

    GLenum getTarget() const { return _target; }
    GLint getInternalFormat() const { return _internalFormat; }
    GLenum getMinFilter() const { return _minFilter; }
    GLenum getMagFilter() const { return _magFilter; }
    GLenum getWrapS() const { return _wrapS; }
    GLenum getWrapT() const { return _wrapT; }
    bool hasMipmapping() const { return _mipmapping; }

   private:
    GLenum _target;
    GLint _internalFormat;
    GLenum _minFilter;
    GLenum _magFilter;
    GLenum _wrapS;
    GLenum _wrapT;
    bool _mipmapping;
  };

  Texture() = default;
  // An uninitialised texture of width x height.
  Texture(int width, int height, Format format = Format());
  // A texture of the source's size holding its pixels: 8-bit or 16-bit, grey, grey
  // with alpha, RGB or RGBA. The source is loaded exactly once, before this returns.
  Texture(ImageSourceRef source, Format format = Format());

  explicit operator bool() const { return static_cast<bool>(_obj); }
  void reset() { _obj.reset(); }

  GLuint getId() const { return _obj ? _obj->id : 0; }
  GLenum getTarget() const { return _obj ? _obj->target : GL_TEXTURE_2D; }
  GLint getInternalFormat() const { return _obj ? _obj->internalFormat : 0; }
  int getWidth() const { return _obj ? _obj->width : 0; }
  int getHeight() const { return _obj ? _obj->height : 0; }
  // Flipped textures hold their bottom row first.
  bool isFlipped() const { return _obj && _obj->flipped; }
  void setFlipped(bool flipped = true) {
    if (_obj) _obj->flipped = flipped;
  }

  void bind(GLuint textureUnit = 0) const;
  void unbind(GLuint textureUnit = 0) const;
  // Enables the texture's target and binds it on the active unit.
  void enableAndBind() const;
  void disable() const;

 private:
  struct Obj {
    ~Obj();
    GLuint id = 0;
    GLenum target = GL_TEXTURE_2D;
    GLint internalFormat = 0;
    int width = 0, height = 0;
    bool flipped = false;
  };
  void create(int width, int height, const Format& format, GLint internalFormat, GLenum dataFormat,
              GLenum dataType, const void* data);

  std::shared_ptr<Obj> _obj;
};

}  // namespace gl
}  // namespace cinder

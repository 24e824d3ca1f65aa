/*
 * Builds OpenGL textures either as empty storage or from an image source, and binds, enables and
 * disables them. The image constructor picks the upload format from the source's data type and
 * channel order. The source writes its rows into a packed per-thread buffer through PackedTarget,
 * rows it skipped are blanked, and the buffer goes to create. create makes the shared Obj, sets
 * the sampling parameters, uploads level 0 and puts back the caller's 2D binding and unpack
 * alignment. Obj owns the GL name and deletes it when the last handle lets go.
 */
#include "kit/gl/Texture.h"

#include <cstring>
#include <vector>

#ifndef GL_GENERATE_MIPMAP
#define GL_GENERATE_MIPMAP 0x8191
#endif
#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif
#ifndef GL_TEXTURE0
#define GL_TEXTURE0 0x84C0
#endif

namespace cinder {
namespace gl {

namespace {

// Receives the source's rows into one tightly packed buffer of its own layout.
class PackedTarget : public ImageTarget {
 public:
  PackedTarget(const ImageSource& source, std::vector<unsigned char>* buffer) : _buffer(buffer) {
    setSize(source.getWidth(), source.getHeight());
    setColorModel(source.getColorModel());
    setDataType(source.getDataType());
    setChannelOrder(source.getChannelOrder());
    // Bytes per row with no padding: width times channels times bytes per channel; 5 pixels of
    // 16-bit RGBA give 5*4*2 = 40.
    _rowBytes = static_cast<size_t>(source.getWidth()) * channelOrderNumChannels(source.getChannelOrder()) *
                dataTypeBytes(source.getDataType());
    _buffer->resize(_rowBytes * source.getHeight());
    // One cleared flag per row, so finalize can tell which rows the source actually wrote.
    _delivered.assign(source.getHeight(), 0);
  }
  void* getRowPointer(int32_t row) override {
    // Rows outside the image get no storage; a row counts as delivered as soon as its pointer is
    // handed out.
    if (row < 0 || row >= getHeight()) return nullptr;
    _delivered[row] = 1;
    return _buffer->data() + _rowBytes * row;
  }
  // Rows the source never delivered are black rather than a previous image's.
  void finalize() override {
    for (int32_t row = 0; row < getHeight(); ++row)
      if (!_delivered[row]) std::memset(_buffer->data() + _rowBytes * row, 0, _rowBytes);
  }

 private:
  std::vector<unsigned char>* _buffer;
  std::vector<char> _delivered;
  size_t _rowBytes = 0;
};

struct UploadFormat {
  GLint internalFormat;
  GLenum dataFormat;
  GLenum dataType;
};

// Only 8- and 16-bit channels in the four listed orders are accepted; anything else throws. For
// 16-bit RGBA the result is GL_RGBA16 storage, read as GL_RGBA of GL_UNSIGNED_SHORT.
UploadFormat uploadFormatFor(const ImageSource& source) {
  const bool wide = source.getDataType() == ImageIo::UINT16;
  if (source.getDataType() != ImageIo::UINT8 && !wide) throw ImageIoException("unsupported texture data type");
  const GLenum type = wide ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE;
  switch (source.getChannelOrder()) {
    case ImageIo::RGB: return {wide ? GL_RGB16 : GL_RGB8, GL_RGB, type};
    case ImageIo::RGBA: return {wide ? GL_RGBA16 : GL_RGBA8, GL_RGBA, type};
    case ImageIo::Y: return {wide ? GL_LUMINANCE16 : GL_LUMINANCE8, GL_LUMINANCE, type};
    case ImageIo::YA: return {wide ? GL_LUMINANCE16_ALPHA16 : GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA, type};
    default: throw ImageIoException("unsupported texture channel order");
  }
}

}  // namespace

Texture::Obj::~Obj() {
  // A zero id means no GL name was generated for this object, so nothing is deleted.
  if (id) glDeleteTextures(1, &id);
}

Texture::Texture(int width, int height, Format format) {
  // No pixels are passed, so GL_RGBA and GL_UNSIGNED_BYTE only describe the absent data.
  GLint internalFormat = format.getInternalFormat() == -1 ? GL_RGBA : format.getInternalFormat();
  create(width, height, format, internalFormat, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
}

Texture::Texture(ImageSourceRef source, Format format) {
  if (!source) throw ImageIoException("no image source");
  UploadFormat upload = uploadFormatFor(*source);
  // An internal format set in the Format wins over the one derived from the image; the data format
  // and type still follow the source.
  if (format.getInternalFormat() != -1) upload.internalFormat = format.getInternalFormat();

  // One scratch buffer per thread: textures are rebuilt every frame at the same size.
  thread_local std::vector<unsigned char> pixels;
  auto target = std::make_shared<PackedTarget>(*source, &pixels);
  source->load(target);
  target->finalize();
  // A zero-sized source leaves the buffer empty, and the upload then gets a null pointer instead
  // of the data of an empty vector.
  create(source->getWidth(), source->getHeight(), format, upload.internalFormat, upload.dataFormat,
         upload.dataType, pixels.empty() ? nullptr : pixels.data());
}

void Texture::create(int width, int height, const Format& format, GLint internalFormat, GLenum dataFormat,
                     GLenum dataType, const void* data) {
  auto obj = std::make_shared<Obj>();
  obj->target = format.getTarget();
  obj->internalFormat = internalFormat;
  obj->width = width;
  obj->height = height;

  GLint previous = 0;
  // The current 2D binding and unpack alignment are saved so that creating a texture leaves the
  // caller's state as it was.
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  GLint alignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);

  glGenTextures(1, &obj->id);
  glBindTexture(obj->target, obj->id);
  glTexParameteri(obj->target, GL_TEXTURE_WRAP_S, format.getWrapS());
  glTexParameteri(obj->target, GL_TEXTURE_WRAP_T, format.getWrapT());
  glTexParameteri(obj->target, GL_TEXTURE_MIN_FILTER, format.getMinFilter());
  glTexParameteri(obj->target, GL_TEXTURE_MAG_FILTER, format.getMagFilter());
  // Set before the upload so the mip levels are built from the level-0 data as it arrives.
  if (format.hasMipmapping()) glTexParameteri(obj->target, GL_GENERATE_MIPMAP, GL_TRUE);
  // The buffer's rows are packed with no padding. With the usual 4-byte alignment, an 8-bit RGB
  // row 5 pixels wide (15 bytes) would be read as 16 bytes.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(obj->target, 0, internalFormat, width, height, 0, dataFormat, dataType, data);
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  glBindTexture(obj->target, static_cast<GLuint>(previous));
  // The handle changes only after the upload; copies of an earlier handle keep their own texture.
  _obj = obj;
}

void Texture::bind(GLuint textureUnit) const {
  if (!_obj) return;
  // A unit other than 0 is made active only for the bind, and unit 0 is made active again
  // afterwards.
  if (textureUnit != 0) glActiveTexture(GL_TEXTURE0 + textureUnit);
  glBindTexture(_obj->target, _obj->id);
  if (textureUnit != 0) glActiveTexture(GL_TEXTURE0);
}

void Texture::unbind(GLuint textureUnit) const {
  if (!_obj) return;
  if (textureUnit != 0) glActiveTexture(GL_TEXTURE0 + textureUnit);
  glBindTexture(_obj->target, 0);
  if (textureUnit != 0) glActiveTexture(GL_TEXTURE0);
}

void Texture::enableAndBind() const {
  if (!_obj) return;
  glEnable(_obj->target);
  // Binds on whichever unit is active, unlike bind, which takes the unit as an argument.
  glBindTexture(_obj->target, _obj->id);
}

void Texture::disable() const {
  if (_obj) glDisable(_obj->target);
}

}  // namespace gl
}  // namespace cinder

#pragma once
// The kit's image pipeline: a source describes its pixels and delivers them row by row
// into a target through a row function that the base picks for the pair.
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace cinder {

class ImageSource;
class ImageTarget;
typedef std::shared_ptr<ImageSource> ImageSourceRef;
typedef std::shared_ptr<ImageTarget> ImageTargetRef;

class ImageIoException : public std::runtime_error {
 public:
  explicit ImageIoException(const std::string& what) : std::runtime_error(what) {}
};

class ImageIo {
 public:
  enum ColorModel { CM_RGB, CM_GRAY, CM_UNKNOWN };
  enum DataType { UINT8, UINT16, FLOAT32, DATA_UNKNOWN };
  enum ChannelOrder { RGBA, RGBX, RGB, Y, YA, CUSTOM };

  virtual ~ImageIo() = default;

  int32_t getWidth() const { return _width; }
  int32_t getHeight() const { return _height; }
  ColorModel getColorModel() const { return _colorModel; }
  DataType getDataType() const { return _dataType; }
  ChannelOrder getChannelOrder() const { return _channelOrder; }
  virtual bool hasAlpha() const { return channelOrderHasAlpha(_channelOrder); }

  static bool channelOrderHasAlpha(ChannelOrder order) { return order == RGBA || order == YA; }
  // Values per pixel (0 for CUSTOM).
  static int channelOrderNumChannels(ChannelOrder order);
  // Bytes per channel value (0 for DATA_UNKNOWN).
  static int dataTypeBytes(DataType type);

 protected:
  void setSize(int32_t width, int32_t height) {
    _width = width;
    _height = height;
  }
  void setColorModel(ColorModel model) { _colorModel = model; }
  void setDataType(DataType type) { _dataType = type; }
  void setChannelOrder(ChannelOrder order) { _channelOrder = order; }

 private:
  int32_t _width = 0, _height = 0;
  ColorModel _colorModel = CM_UNKNOWN;
  DataType _dataType = DATA_UNKNOWN;
  ChannelOrder _channelOrder = CUSTOM;
};

class ImageSource : public ImageIo {
 public:
  // Converts one row of this source, starting at `data`, into row `row` of the target.
  typedef void (ImageSource::*RowFunc)(ImageTargetRef target, int32_t row, const void* data);

  ~ImageSource() override = default;

  float getPixelAspectRatio() const { return _pixelAspectRatio; }
  bool isPremultiplied() const { return _premultiplied; }

  // Delivers every row into the target.
  virtual void load(ImageTargetRef target) = 0;

 protected:
  void setPixelAspectRatio(float ratio) { _pixelAspectRatio = ratio; }
  void setPremultiplied(bool premultiplied) { _premultiplied = premultiplied; }

  // The row function for this source and `target`. Rows are copied when both share the
  // data type and channel order (the only pairing the kit needs); anything else throws
  // ImageIoException. A row never writes past the narrower of the two widths, and rows
  // the target does not have are skipped.
  RowFunc setupRowFunc(ImageTargetRef target);

 private:
  void rowFuncCopy(ImageTargetRef target, int32_t row, const void* data);

  float _pixelAspectRatio = 1.0f;
  bool _premultiplied = false;
  size_t _rowCopyBytes = 0;
};

class ImageTarget : public ImageIo {
 public:
  ~ImageTarget() override = default;
  // Where row `row` is to be written, or null when the target has no such row.
  virtual void* getRowPointer(int32_t row) = 0;
  // Called by whoever loads the target once all rows are in.
  virtual void finalize() {}
};

}  // namespace cinder

/*
 * Wraps a borrowed RGB buffer as a cinder image source. The constructor declares the size and the
 * 8-bit RGB layout, and load passes the target one row pointer per row.
 */
#include "app/ImageSourceKinectColor.h"

ImageSourceKinectColor::ImageSourceKinectColor(uint32_t width, uint32_t height, const uint8_t* data)
    : _width(width), _height(height), _data(data) {
  setSize(static_cast<int32_t>(width), static_cast<int32_t>(height));
  setColorModel(cinder::ImageIo::CM_RGB);
  setDataType(cinder::ImageIo::UINT8);
  setChannelOrder(cinder::ImageIo::RGB);
}

void ImageSourceKinectColor::load(cinder::ImageTargetRef target) {
  RowFunc func = setupRowFunc(target);
  if (_height == 0) return;
  for (uint32_t row = 0; row < _height; ++row)
    (this->*func)(target, static_cast<int32_t>(row), _data + static_cast<size_t>(3) * row * _width);
}

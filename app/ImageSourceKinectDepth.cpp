/*
 * Wraps a borrowed 16-bit buffer as a one-channel grey cinder image source. The constructor
 * declares the size and layout, and load passes the target one row pointer per row.
 */
#include "app/ImageSourceKinectDepth.h"

ImageSourceKinectDepth::ImageSourceKinectDepth(uint32_t width, uint32_t height, const uint16_t* data)
    : _width(width), _height(height), _data(data) {
  setSize(static_cast<int32_t>(width), static_cast<int32_t>(height));
  setColorModel(cinder::ImageIo::CM_GRAY);
  setDataType(cinder::ImageIo::UINT16);
  setChannelOrder(cinder::ImageIo::Y);
}

void ImageSourceKinectDepth::load(cinder::ImageTargetRef target) {
  RowFunc func = setupRowFunc(target);
  if (_height == 0) return;
  for (uint32_t row = 0; row < _height; ++row)
    (this->*func)(target, static_cast<int32_t>(row), _data + static_cast<size_t>(row) * _width);
}

/*
 * Maps channel orders and data types to their sizes, and picks the row function through which an
 * ImageSource hands rows to a target.
 */
#include "kit/ImageIo.h"

#include <algorithm>
#include <cstring>

namespace cinder {

int ImageIo::channelOrderNumChannels(ChannelOrder order) {
  switch (order) {
    case RGBA:
    case RGBX: return 4;
    case RGB: return 3;
    case Y: return 1;
    case YA: return 2;
    default: return 0;
  }
}

int ImageIo::dataTypeBytes(DataType type) {
  switch (type) {
    case UINT8: return 1;
    case UINT16: return 2;
    case FLOAT32: return 4;
    default: return 0;
  }
}

ImageSource::RowFunc ImageSource::setupRowFunc(ImageTargetRef target) {
  if (!target) throw ImageIoException("no image target");
  const int channels = channelOrderNumChannels(getChannelOrder());
  const int bytes = dataTypeBytes(getDataType());
  if (channels == 0 || bytes == 0 || target->getChannelOrder() != getChannelOrder() ||
      target->getDataType() != getDataType())
    throw ImageIoException("unsupported image conversion");
  // Example: a 640-wide RGBA UINT8 source into a 600-wide target copies 600 × 4 × 1 = 2400 bytes a
  // row.
  const int32_t width = std::max<int32_t>(0, std::min(getWidth(), target->getWidth()));
  _rowCopyBytes = static_cast<size_t>(width) * channels * bytes;
  return &ImageSource::rowFuncCopy;
}

void ImageSource::rowFuncCopy(ImageTargetRef target, int32_t row, const void* data) {
  void* out = target->getRowPointer(row);
  // _rowCopyBytes comes from setupRowFunc, so this runs only after that call for the same target.
  // Rows without a pointer are skipped.
  if (out && data) std::memcpy(out, data, _rowCopyBytes);
}

}  // namespace cinder

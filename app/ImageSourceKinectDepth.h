#pragma once
// A 16-bit grey image over a depth or label buffer, without copying it. The buffer is
// not owned and must outlive every load.
#include <cstdint>

#include "kit/ImageIo.h"

class ImageSourceKinectDepth : public cinder::ImageSource {
 public:
  // `data` holds height rows of width values, top row first, no row padding.
  ImageSourceKinectDepth(uint32_t width, uint32_t height, const uint16_t* data);
  ~ImageSourceKinectDepth() override = default;

  void load(cinder::ImageTargetRef target) override;

 private:
  uint32_t _width;
  uint32_t _height;
  const uint16_t* _data;
};

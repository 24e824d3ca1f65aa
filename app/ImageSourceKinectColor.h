#pragma once
// An 8-bit RGB image over a camera's colour buffer, without copying it. The buffer is
// not owned and must outlive every load.
#include <cstdint>

#include "kit/ImageIo.h"

class ImageSourceKinectColor : public cinder::ImageSource {
 public:
  // `data` holds height rows of width RGB pixels, top row first, no row padding.
  ImageSourceKinectColor(uint32_t width, uint32_t height, const uint8_t* data);
  ~ImageSourceKinectColor() override = default;

  void load(cinder::ImageTargetRef target) override;

 private:
  uint32_t _width;
  uint32_t _height;
  const uint8_t* _data;
};

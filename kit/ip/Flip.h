#pragma once
// In-place image operations.
#include <algorithm>

#include "kit/Surface.h"

namespace cinder {
namespace ip {

// Reverses the order of the surface's rows.
template <typename T>
void flipVertical(SurfaceT<T>* surface) {
  if (!surface || !*surface) return;
  const size_t rowValues = static_cast<size_t>(surface->getWidth()) * surface->getChannels();
  T* data = surface->getData();
  for (int32_t top = 0, bottom = surface->getHeight() - 1; top < bottom; ++top, --bottom)
    std::swap_ranges(data + top * rowValues, data + (top + 1) * rowValues, data + bottom * rowValues);
}

}  // namespace ip
}  // namespace cinder

#pragma once
// One depth frame as the tracker sees it, with the camera's projection. Depth in
// millimetres, 0 where the camera has no reading.
#include <cstdint>

#include "usertracker/core/Geometry.h"

namespace usertracker {

struct DepthView {
  const std::uint16_t* depth = nullptr;
  int width = 0;
  int height = 0;
  // Real-world size of the image plane at 1 mm distance: 2 tan(fov / 2).
  double xzFactor = 1.1085;
  double yzFactor = 0.8318;

  std::uint16_t at(int x, int y) const { return depth[y * width + x]; }

  // The projection OpenNI itself uses for depth maps.
  Vec3 toWorld(float px, float py, float z) const {
    return {static_cast<float>((px / width - 0.5) * z * xzFactor),
            static_cast<float>((0.5 - py / height) * z * yzFactor), z};
  }
  void toProjective(const Vec3& p, float& px, float& py) const {
    if (p.z <= 0) {
      px = py = 0;
      return;
    }
    px = static_cast<float>((p.x / (p.z * xzFactor) + 0.5) * width);
    py = static_cast<float>((0.5 - p.y / (p.z * yzFactor)) * height);
  }
};

}  // namespace usertracker

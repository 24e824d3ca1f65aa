/*
 * Builds an OpenNI context with one mock depth node at the given size, 30 fps and the scene
 * camera's field of view; push feeds it numbered, timestamped frames.
 */
#include "tests/support/MockDepthRig.h"

#include <XnPropNames.h>

#include "tests/fixtures/scene/SceneRenderer.h"

namespace trellan_test {

MockDepthRig::MockDepthRig(int width, int height) {
  _status = _context.Init();
  // Only the Init and Create results reach initStatus(); setup stops at the first that fails.
  if (_status != XN_STATUS_OK) return;
  _status = _depth.Create(_context, "TestDepth");
  if (_status != XN_STATUS_OK) return;
  XnMapOutputMode mode{static_cast<XnUInt32>(width), static_cast<XnUInt32>(height), 30};
  _depth.SetMapOutputMode(mode);
  XnFieldOfView fov{trellan::scene::Camera::kHorizontalFov, trellan::scene::Camera::kVerticalFov};
  _depth.SetGeneralProperty(XN_PROP_FIELD_OF_VIEW, sizeof(fov), &fov);
  _depth.SetIntProperty(XN_PROP_DEVICE_MAX_DEPTH, 10000);
}

MockDepthRig::~MockDepthRig() {
  _depth.Release();
  _context.Release();
}

XnStatus MockDepthRig::push(const std::vector<std::uint16_t>& frame) {
  ++_frame;
  // Timestamps step by 33333 microseconds, about 30 fps: frame 3 gets 99999.
  XnStatus status = _depth.SetData(_frame, static_cast<XnUInt64>(_frame) * 33333,
                                   static_cast<XnUInt32>(frame.size() * sizeof(std::uint16_t)), frame.data());
  if (status != XN_STATUS_OK) return status;
  return _context.WaitNoneUpdateAll();
}

}  // namespace trellan_test

#include "usertracker/SceneAnalyzerNode.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "usertracker/UserGeneratorNode.h"

namespace usertracker {

SceneAnalyzerNode::SceneAnalyzerNode(std::shared_ptr<TrackerHost> host) : _host(std::move(host)) {
  fitLabels();
  xnRegisterToNewDataAvailable(_host->depth().GetHandle(), onDepthNewData, this, &_depthHandle);
  xnRegisterToMapOutputModeChange(_host->depth().GetHandle(), onDepthModeChange, this, &_modeHandle);
}

SceneAnalyzerNode::~SceneAnalyzerNode() {
  if (_depthHandle) xnUnregisterFromNewDataAvailable(_host->depth().GetHandle(), _depthHandle);
  if (_modeHandle) xnUnregisterFromMapOutputModeChange(_host->depth().GetHandle(), _modeHandle);
}

void XN_CALLBACK_TYPE SceneAnalyzerNode::onDepthNewData(XnNodeHandle, void* cookie) {
  static_cast<SceneAnalyzerNode*>(cookie)->announceNewData();
}

void XN_CALLBACK_TYPE SceneAnalyzerNode::onDepthModeChange(XnNodeHandle, void* cookie) {
  auto* self = static_cast<SceneAnalyzerNode*>(cookie);
  self->fitLabels();
  self->_modeChanged.raise([](auto& e) { e.first(e.cookie); });
}

// The label map has the depth map's size and stays a valid buffer from creation on. A
// depth map the tracker cannot hold gets a label map of one pixel, and that is the size
// the node reports (see GetMapOutputMode).
void SceneAnalyzerNode::fitLabels() {
  XnMapOutputMode mode{0, 0, 0};
  GetMapOutputMode(mode);
  const size_t size = static_cast<size_t>(mode.nXRes) * mode.nYRes;
  if (_labels.size() != size || _labels.empty()) _labels.assign(std::max<size_t>(size, 1), 0);
}

XnBool SceneAnalyzerNode::IsNewDataAvailable(XnUInt64& timestamp) {
  timestamp = _host->depth().IsValid() ? _host->depth().GetTimestamp() : 0;
  return _host->hasNewData() || _host->frameId() != _frameId;
}

XnStatus SceneAnalyzerNode::UpdateData() try {
  _host->update();
  _frameId = _host->frameId();
  _timestamp = _host->timestamp();
  // The map keeps the size the node reports; the tracker's labels of a frame of another
  // size (one it could not read whole) are no labels for this one.
  const std::vector<std::uint16_t>& labels = _host->tracker().labelMap();
  if (labels.size() == _labels.size()) {
    std::copy(labels.begin(), labels.end(), _labels.begin());
  } else {
    std::fill(_labels.begin(), _labels.end(), 0);
  }
  return XN_STATUS_OK;
} catch (const std::bad_alloc&) {
  return XN_STATUS_ALLOC_FAILED;
}

XnUInt32 SceneAnalyzerNode::GetDataSize() { return static_cast<XnUInt32>(_labels.size() * sizeof(XnLabel)); }

XnStatus SceneAnalyzerNode::GetSupportedMapOutputModes(XnMapOutputMode modes[], XnUInt32& count) {
  if (count < 1 || !modes) return XN_STATUS_OUTPUT_BUFFER_OVERFLOW;
  count = 1;
  return _host->depth().GetMapOutputMode(modes[0]);
}

XnStatus SceneAnalyzerNode::SetMapOutputMode(const XnMapOutputMode& mode) {
  XnMapOutputMode depthMode;
  XnStatus status = _host->depth().GetMapOutputMode(depthMode);
  if (status != XN_STATUS_OK) return status;
  // The label map always follows the depth map.
  if (mode.nXRes != depthMode.nXRes || mode.nYRes != depthMode.nYRes) return XN_STATUS_BAD_PARAM;
  return XN_STATUS_OK;
}

XnStatus SceneAnalyzerNode::GetMapOutputMode(XnMapOutputMode& mode) {
  const XnStatus status = _host->depth().GetMapOutputMode(mode);
  if (status == XN_STATUS_OK && !TrackerHost::holds(mode)) mode.nXRes = mode.nYRes = 1;
  return status;
}

XnStatus SceneAnalyzerNode::RegisterToMapOutputModeChange(XnModuleStateChangedHandler handler, void* cookie,
                                                          XnCallbackHandle& handle) {
  handle = _modeChanged.add(handler, nullptr, cookie);
  return XN_STATUS_OK;
}

void SceneAnalyzerNode::UnregisterFromMapOutputModeChange(XnCallbackHandle handle) { _modeChanged.remove(handle); }

XnStatus SceneAnalyzerNode::GetFloor(XnPlane3D& plane) {
  Plane floor;
  if (!_host->tracker().floor(floor)) return XN_STATUS_NO_MATCH;
  // A point on the plane: the foot of the perpendicular from the camera.
  const Vec3 point = floor.normal * -floor.d;
  plane.vNormal = XnVector3D{floor.normal.x, floor.normal.y, floor.normal.z};
  plane.ptPoint = XnPoint3D{point.x, point.y, point.z};
  return XN_STATUS_OK;
}

}  // namespace usertracker

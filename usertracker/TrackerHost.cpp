#include "usertracker/TrackerHost.h"

#include <cmath>
#include <map>

namespace usertracker {

namespace {
// By node handle: unique while the node lives, and a host keeps its node alive. Never
// destroyed: nodes may still be released by exit handlers that run after this module's
// static destructors would have.
std::map<XnNodeHandle, std::weak_ptr<TrackerHost>>& hosts() {
  static auto* all = new std::map<XnNodeHandle, std::weak_ptr<TrackerHost>>;
  return *all;
}
}  // namespace

bool TrackerHost::holds(const XnMapOutputMode& mode) {
  return mode.nXRes <= kMaxMapSide && mode.nYRes <= kMaxMapSide;
}

std::shared_ptr<TrackerHost> TrackerHost::forDepth(xn::DepthGenerator& depth, const Settings& settings) {
  std::shared_ptr<TrackerHost> host = hosts()[depth.GetHandle()].lock();
  if (!host) {
    host.reset(new TrackerHost(depth, settings));
    hosts()[depth.GetHandle()] = host;
  }
  return host;
}

TrackerHost::TrackerHost(xn::DepthGenerator& depth, const Settings& settings)
    : _depth(depth), _handle(depth.GetHandle()), _settings(settings), _tracker(settings) {
  _events.reserve(64);
  _lastFrame = std::chrono::steady_clock::now();
}

TrackerHost::~TrackerHost() {
  auto it = hosts().find(_handle);
  if (it != hosts().end() && it->second.expired()) hosts().erase(it);
}

bool TrackerHost::stalled() const {
  if (_tracker.users().empty()) return false;
  // As long as the module would take to lose a user at 30 frames a second.
  const auto limit = std::chrono::milliseconds(33LL * _settings.lostAfterFrames);
  return std::chrono::steady_clock::now() - _lastFrame > limit;
}

bool TrackerHost::depthStopped() {
  if (_tracker.users().empty()) return false;
  if (!_depth.IsGenerating()) return true;
  // A recorded depth node keeps generating after its recording's last frame.
  xn::Context context;
  _depth.GetContext(context);
  xn::Player player;
  XnUInt32 frame = 0;
  return context.FindExistingNode(XN_NODE_TYPE_PLAYER, player) == XN_STATUS_OK && player.IsEOF() &&
         player.TellFrame(_depth.GetName(), frame) == XN_STATUS_OK;
}

bool TrackerHost::hasNewData() {
  if (!_depth.IsValid()) return false;
  if (_depth.IsNewDataAvailable()) return true;
  if (!_seenFrame || _depth.GetFrameID() != _frameId) return _depth.GetData() != nullptr;
  return depthStopped() || stalled();
}

bool TrackerHost::update() {
  if (!_depth.IsValid()) return false;
  const XnDepthPixel* map = _depth.GetDepthMap();
  const XnUInt32 frameId = _depth.GetFrameID();
  XnMapOutputMode mode{0, 0, 0};
  _depth.GetMapOutputMode(mode);
  // Only a whole map of the size the node announces is read (a cropped map is not), and
  // only of a size the tracker holds.
  const bool whole = map && mode.nXRes > 0 && mode.nYRes > 0 && holds(mode) &&
                     _depth.GetDataSize() == size_t(mode.nXRes) * mode.nYRes * sizeof(XnDepthPixel);
  const bool fresh = map && (!_seenFrame || frameId != _frameId);
  if (fresh) {
    if (whole) {
      XnFieldOfView fov{0, 0};
      DepthView view;
      view.depth = map;
      view.width = static_cast<int>(mode.nXRes);
      view.height = static_cast<int>(mode.nYRes);
      if (_depth.GetFieldOfView(fov) == XN_STATUS_OK && fov.fHFOV > 0 && fov.fVFOV > 0) {
        view.xzFactor = 2 * std::tan(fov.fHFOV / 2);
        view.yzFactor = 2 * std::tan(fov.fVFOV / 2);
      }
      _tracker.processFrame(view);
    } else {
      _tracker.processFrame(DepthView());  // nothing usable: nobody in view
    }
    _frameId = frameId;
    _timestamp = _depth.GetTimestamp();
    _seenFrame = true;
    _lastFrame = std::chrono::steady_clock::now();
  } else if (depthStopped() || stalled()) {
    _tracker.dropUsers();
  } else {
    return false;
  }
  _tracker.takeEvents(_events);
  if (_sink) {
    for (const Event& e : _events) _sink(e);
  }
  return true;
}

}  // namespace usertracker

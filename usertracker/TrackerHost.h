#pragma once
// One tracker per depth generator, shared by the user generator and the scene analyzer
// made on it: the first of them to update with a new depth frame runs the tracker.
#include <XnCppWrapper.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "usertracker/core/Settings.h"
#include "usertracker/core/Tracker.h"

namespace usertracker {

class TrackerHost {
 public:
  // The largest depth map the tracker takes, each way: far beyond any depth camera, and
  // small enough that the maps made for it fit in memory.
  static constexpr XnUInt32 kMaxMapSide = 4096;
  // Whether the tracker can hold depth maps of this output mode.
  static bool holds(const XnMapOutputMode& mode);

  // The host of this depth node, made with `settings` when there is none yet.
  static std::shared_ptr<TrackerHost> forDepth(xn::DepthGenerator& depth, const Settings& settings);
  ~TrackerHost();

  // True when a depth frame waits that the tracker has not seen, or when the depth
  // stream has stopped generating or stalled while users are present.
  bool hasNewData();
  // Runs the tracker on the current depth frame (or drops the users of a stopped or
  // stalled stream), then passes its events on. Returns whether anything was processed.
  bool update();

  Tracker& tracker() { return _tracker; }
  const Settings& settings() const { return _settings; }
  xn::DepthGenerator& depth() { return _depth; }
  XnUInt32 frameId() const { return _frameId; }
  XnUInt64 timestamp() const { return _timestamp; }

  // Where the tracker's events go (the user generator); null drops them.
  void setEventSink(std::function<void(const Event&)> sink) { _sink = std::move(sink); }

 private:
  TrackerHost(xn::DepthGenerator& depth, const Settings& settings);
  bool stalled() const;
  // The depth generator stopped (or the recording it plays ended) while users are
  // present: they leave, as they do from a stream that stalls, but at once.
  bool depthStopped();

  xn::DepthGenerator _depth;
  XnNodeHandle _handle;
  Settings _settings;
  Tracker _tracker;
  XnUInt32 _frameId = 0;
  XnUInt64 _timestamp = 0;
  bool _seenFrame = false;
  std::chrono::steady_clock::time_point _lastFrame;
  std::function<void(const Event&)> _sink;
  std::vector<Event> _events;
};

}  // namespace usertracker

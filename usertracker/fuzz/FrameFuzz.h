#pragma once
// The per-frame entry under arbitrary bytes: frame sizes, depth values and client calls
// (calibration, tracking, pose detection, smoothing) all come from the input. Shared by
// the libFuzzer target and the test that replays the inputs that once failed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/fixtures/scene/StillScene.h"
#include "usertracker/core/Tracker.h"

namespace usertracker {

inline const std::vector<std::uint16_t>& fuzzPersonFrame() {
  static const std::vector<std::uint16_t> frame = trellan::scene::StillScene().person(0, 2500).depth();
  return frame;
}

inline void fuzzTracker(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return;
  std::size_t at = 0;
  auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
  const int sizes[][2] = {{640, 480}, {320, 240}, {160, 120}, {80, 60}, {2, 2}, {1, 1}, {33, 17}, {0, 0}};
  Settings settings;
  settings.lostAfterFrames = 1 + next() % 12;
  settings.calibrationFrames = 1 + next() % 6;
  settings.calibrationTimeoutFrames = 1 + next() % 10;
  Tracker tracker(settings);
  std::vector<std::uint16_t> depth;
  std::vector<Event> events;
  const int frames = 1 + next() % 24;
  for (int f = 0; f < frames && at < size; ++f) {
    const std::uint8_t mode = next();
    const auto* wh = sizes[mode % 8];
    int w = wh[0], h = wh[1];
    if (mode & 0x80) {
      w = 1 + next() % 97;
      h = 1 + next() % 61;
    }
    depth.assign(static_cast<std::size_t>(w) * h, 0);
    if ((mode & 0x40) && w == 640 && h == 480) {
      depth = fuzzPersonFrame();
      // Patches of the input over the person.
      const int patches = next() % 8;
      for (int p = 0; p < patches; ++p) {
        const std::size_t start = (static_cast<std::size_t>(next()) << 10 | next() << 2) % depth.size();
        const std::size_t length = 1 + next() * 64;
        const std::uint16_t value = static_cast<std::uint16_t>(next() << 6 | next());
        for (std::size_t i = start; i < std::min(depth.size(), start + length); ++i) depth[i] = value;
      }
    } else if (!depth.empty()) {
      // The rest of the input, tiled over the frame.
      const std::size_t avail = size - at;
      for (std::size_t i = 0; i < depth.size() && avail >= 2; ++i) {
        const std::size_t k = at + (2 * i) % (avail - avail % 2 ? avail - avail % 2 : 2);
        depth[i] = static_cast<std::uint16_t>(data[k % size] | data[(k + 1) % size] << 8);
      }
    }
    DepthView view;
    view.depth = depth.empty() ? nullptr : depth.data();
    view.width = w;
    view.height = h;
    tracker.processFrame(view);
    tracker.takeEvents(events);
    // Client calls, with ids that may or may not exist.
    const int calls = next() % 6;
    for (int c = 0; c < calls; ++c) {
      const std::uint8_t op = next();
      const std::uint16_t id = next() % 18;
      switch (op % 11) {
        case 0: tracker.requestCalibration(id, op & 0x10); break;
        case 1: tracker.abortCalibration(id); break;
        case 2: tracker.startTracking(id); break;
        case 3: tracker.stopTracking(id); break;
        case 4: tracker.reset(id); break;
        case 5: tracker.startPoseDetection(id); break;
        case 6: tracker.stopPoseDetection(id); break;
        case 7: tracker.setSmoothing(static_cast<float>(next()) / 200.0f); break;
        case 8: {
          BodyProportions body;
          if (tracker.calibration(id, body)) tracker.setCalibration(static_cast<std::uint16_t>(id + 1), body);
          break;
        }
        case 9: {
          Vec3 com;
          tracker.centreOfMass(id, com);
          if (const Skeleton* s = tracker.skeleton(id)) (void)(*s)[kHead];
          break;
        }
        default: tracker.dropUsers(); break;
      }
    }
    for (const Event& e : events) {
      if (e.type == EventType::NewUser) tracker.requestCalibration(e.user, true);
      if (e.type == EventType::CalibrationComplete && e.status == 0) tracker.startTracking(e.user);
    }
  }
  // Whatever happened, the users left are consistent with the events.
  tracker.dropUsers();
  tracker.takeEvents(events);
}

}  // namespace usertracker

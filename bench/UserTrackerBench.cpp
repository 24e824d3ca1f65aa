// The user tracker's per-frame cost on 640 x 480 depth with Kinect-like noise: an empty
// room, one person tracked standing and waving, one walking, two people. Also counts the
// heap allocations per frame in the steady state (should be 0).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "tests/fixtures/scene/SceneRenderer.h"
#include "tests/support/MockDepthRig.h"
#include "tests/support/TrackerRegistry.h"
#include "usertracker/core/Tracker.h"

namespace {
std::atomic<long> g_allocations{0};
}

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using usertracker::DepthView;
using usertracker::Event;
using usertracker::EventType;
using usertracker::Settings;
using usertracker::Tracker;

std::vector<std::vector<std::uint16_t>> renderFrames(const std::string& motion, int first, int count) {
  trellan::scene::SceneRenderer renderer = motion.empty()
                                               ? trellan::scene::SceneRenderer()
                                               : trellan::scene::SceneRenderer(trellan::scene::loadMotion(
                                                     std::string(TRELLAN_SOURCE_DIR "/tests/fixtures/motions/") + motion));
  renderer.setNoise(true);
  std::vector<std::vector<std::uint16_t>> frames(count, std::vector<std::uint16_t>(640 * 480));
  for (int i = 0; i < count; ++i) renderer.render(first + i, frames[i].data(), nullptr, nullptr);
  return frames;
}

// Calibrates and tracks everyone, as a client would.
void serve(Tracker& tracker, std::vector<Event>& events) {
  tracker.takeEvents(events);
  for (const Event& e : events) {
    if (e.type == EventType::NewUser) tracker.requestCalibration(e.user, true);
    if (e.type == EventType::CalibrationComplete) {
      if (e.status == 0) {
        tracker.startTracking(e.user);
      } else {
        tracker.requestCalibration(e.user, true);
      }
    }
  }
}

void runFrames(benchmark::State& state, const std::string& motion, int first, int count) {
  const auto frames = renderFrames(motion, first, count);
  Tracker tracker{Settings()};
  std::vector<Event> events;
  events.reserve(256);
  auto view = [&](size_t i) {
    DepthView v;
    v.depth = frames[i % frames.size()].data();
    v.width = 640;
    v.height = 480;
    return v;
  };
  // Warm up: people found, calibrated and tracked; buffers at their working size.
  for (size_t i = 0; i < 2 * frames.size(); ++i) {
    tracker.processFrame(view(i));
    serve(tracker, events);
  }
  size_t i = 0;
  const long before = g_allocations.load();
  for (auto _ : state) {
    tracker.processFrame(view(i++));
    serve(tracker, events);
  }
  const long allocations = g_allocations.load() - before;
  int tracked = 0;
  for (const auto& u : tracker.users()) tracked += tracker.isTracking(u.id);
  state.counters["allocs_per_frame"] = static_cast<double>(allocations) / std::max<size_t>(i, 1);
  state.counters["tracked"] = tracked;
  state.counters["fps"] = benchmark::Counter(static_cast<double>(i), benchmark::Counter::kIsRate);
}

void EmptyRoom(benchmark::State& state) { runFrames(state, "", 0, 30); }
void OnePersonStandingAndWaving(benchmark::State& state) {
  runFrames(state, "walk-psi-wave-turn-squat.motion", 150, 240);
}
void OnePersonWalking(benchmark::State& state) { runFrames(state, "walk-psi-wave-turn-squat.motion", 40, 60); }
void TwoPeople(benchmark::State& state) { runFrames(state, "two-people-crossing.motion", 60, 60); }

// The same through OpenNI: a mock depth node fed each frame, the module's user generator
// updated by the context, the client calibrating and reading all 24 joints.
void XN_CALLBACK_TYPE onNewUser(xn::UserGenerator& g, XnUserID id, void*) {
  g.GetSkeletonCap().RequestCalibration(id, TRUE);
}
void XN_CALLBACK_TYPE onLostUser(xn::UserGenerator&, XnUserID, void*) {}
void XN_CALLBACK_TYPE onCalibrated(xn::SkeletonCapability& s, XnUserID id, XnCalibrationStatus status, void*) {
  if (status == XN_CALIBRATION_STATUS_OK) {
    s.StartTracking(id);
  } else {
    s.RequestCalibration(id, TRUE);
  }
}

void OnePersonThroughOpenNI(benchmark::State& state) {
  const auto frames = renderFrames("walk-psi-wave-turn-squat.motion", 150, 240);
  trellan_test::TrackerRegistry registry;
  trellan_test::MockDepthRig rig;
  xn::UserGenerator users;
  if (rig.initStatus() != XN_STATUS_OK || users.Create(rig.context()) != XN_STATUS_OK) {
    state.SkipWithError("no OpenNI user generator");
    return;
  }
  XnCallbackHandle h;
  users.RegisterUserCallbacks(onNewUser, onLostUser, nullptr, h);
  users.GetSkeletonCap().RegisterToCalibrationComplete(onCalibrated, nullptr, h);
  rig.context().StartGeneratingAll();
  xn::SkeletonCapability skeleton = users.GetSkeletonCap();  // a wrapper made once
  size_t i = 0;
  auto step = [&] {
    rig.push(frames[i++ % frames.size()]);
    XnUserID ids[4];
    XnUInt16 n = 4;
    users.GetUsers(ids, n);
    for (XnUInt16 k = 0; k < n; ++k) {
      for (int j = 1; j <= 24; ++j) {
        XnSkeletonJointPosition p;
        skeleton.GetSkeletonJointPosition(ids[k], static_cast<XnSkeletonJoint>(j), p);
        benchmark::DoNotOptimize(p);
      }
    }
  };
  for (int k = 0; k < 60; ++k) step();
  const size_t start = i;
  const long before = g_allocations.load();
  for (auto _ : state) step();
  state.counters["allocs_per_frame"] =
      static_cast<double>(g_allocations.load() - before) / std::max<size_t>(i - start, 1);
  users.Release();
}

BENCHMARK(EmptyRoom)->Unit(benchmark::kMillisecond);
BENCHMARK(OnePersonStandingAndWaving)->Unit(benchmark::kMillisecond);
BENCHMARK(OnePersonWalking)->Unit(benchmark::kMillisecond);
BENCHMARK(TwoPeople)->Unit(benchmark::kMillisecond);
BENCHMARK(OnePersonThroughOpenNI)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

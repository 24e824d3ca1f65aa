// The user tracker's per-frame cost on 640 x 480 depth with Kinect-like noise: an empty
// room, one person tracked standing and waving, one walking, two people, each clip played
// forth and back through the evaluation harness, with the tracker's work all on the calling
// thread (workers:0) and with two workers beside it (workers:2; pin the run to three cores,
// e.g. taskset -c 5-7). Wall time per frame is the figure that counts at the camera's rate.
// Also counts the heap allocations per frame in the steady state (should be 0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "tests/fixtures/evaluation/TrackingHarness.h"
#include "tests/fixtures/scene/SceneRenderer.h"
#include "tests/support/MockDepthRig.h"
#include "tests/support/TrackerRegistry.h"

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

trellan::scene::SceneRenderer sceneOf(const std::string& motion) {
  return motion.empty() ? trellan::scene::SceneRenderer()
                        : trellan::scene::SceneRenderer(trellan::scene::loadMotion(
                              std::string(TRELLAN_SOURCE_DIR "/tests/fixtures/motions/") + motion));
}

std::vector<std::vector<std::uint16_t>> renderFrames(const trellan::scene::SceneRenderer& scene, int first, int count) {
  trellan::scene::SceneRenderer noisy = scene;
  noisy.setNoise(true);
  std::vector<std::vector<std::uint16_t>> frames(count, std::vector<std::uint16_t>(640 * 480));
  for (int i = 0; i < count; ++i) noisy.render(first + i, frames[i].data(), nullptr, nullptr);
  return frames;
}

// The i-th frame of a clip played forth and back, so that looping it never makes anyone
// jump (which would start their tracking over).
size_t pingPong(size_t i, size_t count) {
  if (count < 2) return 0;
  const size_t k = i % (2 * count - 2);
  return k < count ? k : 2 * count - 2 - k;
}

// The tracker fed by the evaluation harness, which calibrates and tracks everyone as a
// client would.
void runFrames(benchmark::State& state, const std::string& motion, int first, int count) {
  const trellan::scene::SceneRenderer scene = sceneOf(motion);
  const auto frames = renderFrames(scene, first, count);
  usertracker::Settings settings = trellan::evaluation::shippedSettings();
  settings.workers = static_cast<int>(state.range(0));
  trellan::evaluation::TrackingHarness harness(scene, settings);
  // Warm up: people found, calibrated and tracked; buffers at their working size.
  size_t i = 0;
  for (; i < 2 * frames.size(); ++i) harness.feedDepth(frames[pingPong(i, frames.size())].data());
  const size_t start = i;
  const long before = g_allocations.load();
  for (auto _ : state) harness.feedDepth(frames[pingPong(i++, frames.size())].data());
  const long allocations = g_allocations.load() - before;
  int tracked = 0;
  for (const auto& u : harness.tracker().users()) tracked += harness.tracker().isTracking(u.id);
  state.counters["allocs_per_frame"] = static_cast<double>(allocations) / std::max<size_t>(i - start, 1);
  state.counters["tracked"] = tracked;
  state.counters["fps"] = benchmark::Counter(static_cast<double>(i - start), benchmark::Counter::kIsRate);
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
  const auto frames = renderFrames(sceneOf("walk-psi-wave-turn-squat.motion"), 150, 240);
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
    rig.push(frames[pingPong(i++, frames.size())]);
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

BENCHMARK(EmptyRoom)->ArgName("workers")->Arg(0)->Arg(2)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OnePersonStandingAndWaving)->ArgName("workers")->Arg(0)->Arg(2)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OnePersonWalking)->ArgName("workers")->Arg(0)->Arg(2)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(TwoPeople)->ArgName("workers")->Arg(0)->Arg(2)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OnePersonThroughOpenNI)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Rendering speed of the synthetic scenes: one 640 x 480 frame (depth, colour and user
// labels) per iteration, on one core.
#include <benchmark/benchmark.h>

#include <vector>

#include "tests/fixtures/scene/SceneRenderer.h"
#include "tests/support/OpenNIRegistry.h"

namespace {

using trellan::scene::Camera;

void renderClip(benchmark::State& state, const char* clip, bool noise) {
  trellan::scene::SceneRenderer renderer(trellan::scene::loadMotion(trellan_test::motionPath(clip)));
  renderer.setNoise(noise);
  std::vector<uint16_t> depth(Camera::kWidth * Camera::kHeight), labels(Camera::kWidth * Camera::kHeight);
  std::vector<uint8_t> rgb(Camera::kWidth * Camera::kHeight * 3);
  int frame = 0;
  for (auto _ : state) {
    renderer.render(frame++, depth.data(), rgb.data(), labels.data());
    benchmark::DoNotOptimize(depth.data());
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The Psi clip: one person standing in view the whole time.
void BM_RenderOnePerson(benchmark::State& state) { renderClip(state, "standing-psi.motion", false); }
void BM_RenderOnePersonWithNoise(benchmark::State& state) { renderClip(state, "standing-psi.motion", true); }
void BM_RenderTwoPeopleCrossing(benchmark::State& state) { renderClip(state, "two-people-crossing.motion", false); }

BENCHMARK(BM_RenderOnePerson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderOnePersonWithNoise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderTwoPeopleCrossing)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

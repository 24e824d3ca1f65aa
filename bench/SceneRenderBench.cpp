// Rendering speed of the synthetic scenes: one 640 x 480 frame (depth, colour and user
// labels) per iteration, on one core.
#include <benchmark/benchmark.h>

#include <vector>

#include "tests/fixtures/scene/SceneRenderer.h"
#include "tests/support/OpenNIRegistry.h"

namespace {

using trellan::scene::Camera;

void renderClip(benchmark::State& state, const char* clip, bool noise, uint32_t shape = 0) {
  trellan::scene::SceneRenderer renderer(trellan::scene::loadMotion(trellan_test::motionPath(clip)));
  renderer.setNoise(noise);
  renderer.setShape(shape);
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
// The office: one person with a look of their own (seed 2: a coat and hair), a
// chair and a desk, the camera pitched; with noise the quirks come too.
void BM_RenderOnePersonShapedInARoom(benchmark::State& state) { renderClip(state, "office-stand-walk-towards.motion", false, 2); }
void BM_RenderOnePersonShapedInARoomWithNoise(benchmark::State& state) {
  renderClip(state, "office-stand-walk-towards.motion", true, 2);
}

BENCHMARK(BM_RenderOnePerson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderOnePersonWithNoise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderTwoPeopleCrossing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderOnePersonShapedInARoom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderOnePersonShapedInARoomWithNoise)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

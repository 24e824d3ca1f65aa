// One tracked user's per-frame joint read (updateBody) and joint map fill (updatePositions).
#include <benchmark/benchmark.h>

#include "tests/support/TrackingRig.h"
#include "tracking/OpenNIUser.h"

namespace {

void BM_UserUpdateBodyAndPositions(benchmark::State& state) {
  trellan_test::TrackingRig rig(Sensa::NODE_TYPE_DEPTH | Sensa::NODE_TYPE_USER);
  rig.device()._autoCalibrate = false;
  XnPoint3D joints[24];
  for (int k = 0; k < 24; ++k) joints[k] = {200.0f + 10 * k, 100.0f + 12 * k, 2000.0f + k};
  rig.setUser(rig.userAtProjective(1, joints));
  rig.updateNodes();
  Sensa::OpenNIUser user(1, &rig.device());
  Sensa::JointPositionMap positions;
  for (auto _ : state) {
    user.updateBody();
    user.updatePositions(positions);
    benchmark::DoNotOptimize(positions);
  }
  if (!user.isTracking()) state.SkipWithError("user is not tracking");
}
BENCHMARK(BM_UserUpdateBodyAndPositions)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

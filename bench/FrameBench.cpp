// One frame of the application with one tracked person: the tracking update on a
// 640 x 480 recording (played as fast as it goes, looping, through the user tracker),
// the colour, depth and user textures, one OSC message, and one draw. Prints the time per
// frame, its share of the 33 ms frame budget, and how resident memory moves over
// 10 000 frames.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "BenchRatios.h"
#include "app/Trellan.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/GLContext.h"
#include "tests/support/OpenNIRegistry.h"
#include "tests/support/UdpReceiver.h"
#include "tracking/OpenNIDeviceManager.h"

namespace {

long residentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct Rig {
  Rig() {
    trellan_test::usePlainRegistry();
    recording = "/tmp/trellan-frame-bench-" + std::to_string(getpid()) + ".oni";
    const std::string record = std::string(TRELLAN_BUILD_DIR) + "/tools/scene-record " +
                               trellan_test::motionPath("standing-psi.motion") + " " + recording +
                               " > /dev/null 2>&1";
    if (std::system(record.c_str()) != 0) {
      std::fprintf(stderr, "cannot make %s\n", recording.c_str());
      std::exit(1);
    }
    trellan_test::ConsoleCapture quiet;
    app.setup();
    app.sender.setup("127.0.0.1", rx.port(), false);
    app.fileDrop(cinder::app::FileDropEvent(0, 0, {boost::filesystem::path(recording)}));
    xn::Player& player = Sensa::OpenNIDeviceManager::_singletonPointer._player;
    player.SetRepeat(true);
    player.SetPlaybackSpeed(XN_PLAYBACK_SPEED_FASTEST);
    // Until the person is tracked.
    for (int i = 0; i < 600 && app.userPositions.empty(); ++i) app.update();
    tracked = !app.userPositions.empty();
  }
  // The player keeps its open file: the recording can go while it still plays.
  void removeRecording() {
    std::remove(recording.c_str());
    std::remove((recording + ".truth").c_str());
  }

  trellan_test::GLContext gl{560, 240};
  trellan_test::UdpReceiver rx;
  Trellan app;
  std::string recording;
  bool tracked = false;
};

// Never destroyed: OpenNI is closed by the exit handlers.
Rig* theRig = nullptr;

Rig& rig() {
  if (!theRig) theRig = new Rig;
  return *theRig;
}

void frame(Rig& r) {
  r.app.update();
  r.app.draw();
  glFinish();
}

void BM_Frame(benchmark::State& state) {
  Rig& r = rig();
  if (!r.tracked) {
    state.SkipWithError("the person was never tracked");
    return;
  }
  int n = 0;
  for (auto _ : state) {
    frame(r);
    if (++n % 32 == 0) {
      state.PauseTiming();
      r.rx.drain();
      state.ResumeTiming();
    }
  }
  state.counters["users"] = double(r.app.userPositions.size());
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMillisecond);

void BM_FrameMemoryOver10000(benchmark::State& state) {
  Rig& r = rig();
  if (!r.tracked) {
    state.SkipWithError("the person was never tracked");
    return;
  }
  for (int i = 0; i < 200; ++i) frame(r);  // warm
  r.rx.drain();
  const long before = residentKiB();
  int n = 0;
  for (auto _ : state) {
    frame(r);
    if (++n % 32 == 0) r.rx.drain();
  }
  state.counters["rss_start_KiB"] = double(before);
  state.counters["rss_growth_KiB"] = double(residentKiB() - before);
}
BENCHMARK(BM_FrameMemoryOver10000)->Iterations(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  trellan_bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (theRig) theRig->removeRecording();
  auto it = reporter.times.find("BM_Frame");
  if (it != reporter.times.end())  // milliseconds, as the benchmark reports them
    std::printf("frame %.3f ms = %.1f%% of the 33.3 ms frame budget\n", it->second, it->second / (1000.0 / 30) * 100);
  benchmark::Shutdown();
  return 0;
}

// Recordings dropped on the application, as a user meets them. BM_DemoPlaysAtItsRate
// plays the 630-frame demo (21 s at 30 frames a second) through the application's update
// and draw, driven at the window's 33 ms frame period, and prints how long it took
// against the recording's own length. BM_FifteenDrops drops a recording fifteen times
// (each played for a second) and prints what the process kept: resident memory, threads
// and open files.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "app/Trellan.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/GLContext.h"
#include "tests/support/OpenNIRegistry.h"
#include "tests/support/UdpReceiver.h"
#include "tracking/OpenNIDevice.h"
#include "tracking/OpenNIDeviceManager.h"

namespace {

typedef std::chrono::steady_clock Clock;

const std::string kDemo = std::string(TRELLAN_BUILD_DIR) + "/demo/demo.oni";

long residentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int entries(const char* folder) {
  int n = 0;
  if (DIR* d = opendir(folder)) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

struct App {
  App() {
    trellan_test::usePlainRegistry();
    trellan_test::ConsoleCapture quiet;
    app.setup();
    app.sender.setup("127.0.0.1", rx.port(), false);
  }
  void drop(const std::string& path) {
    trellan_test::ConsoleCapture quiet;
    app.fileDrop(cinder::app::FileDropEvent(0, 0, {boost::filesystem::path(path)}));
  }
  // One frame of the window, every 33 ms.
  void frame(Clock::time_point& next) {
    next += std::chrono::milliseconds(33);
    app.update();
    app.draw();
    glFinish();
    rx.drain();
    std::this_thread::sleep_until(next);
  }

  trellan_test::GLContext gl{560, 240};
  trellan_test::UdpReceiver rx;
  Trellan app;
};

App& theApp() {
  static App* app = new App;  // never destroyed: OpenNI is closed by the exit handlers
  return *app;
}

void BM_DemoPlaysAtItsRate(benchmark::State& state) {
  App& a = theApp();
  Sensa::OpenNIDeviceManager& manager = Sensa::OpenNIDeviceManager::_singletonPointer;
  for (auto _ : state) {
    a.drop(kDemo);
    const uint32_t frames = manager.getTotalNumFrames(0);
    trellan_test::ConsoleCapture quiet;
    auto next = Clock::now();
    const auto limit = next + std::chrono::seconds(90);
    Clock::time_point first, last;
    XnUInt64 firstStamp = 0, lastStamp = 0;
    XnUInt32 shown = 0;
    while (a.app._device0 && shown < frames && Clock::now() < limit) {
      a.frame(next);
      const xn::DepthMetaData& depth = a.app._device0->_depthMetaData;
      if (depth.FrameID() == shown) continue;
      shown = depth.FrameID();
      last = Clock::now();
      lastStamp = depth.Timestamp();
      if (shown == 1) {
        first = last;
        firstStamp = lastStamp;
      }
    }
    // From the first frame shown to the last, against the same span of time stamps.
    const double recorded = double(lastStamp - firstStamp) / 1e6;
    const double played = std::chrono::duration<double>(last - first).count();
    state.counters["frames"] = shown;
    state.counters["recorded_s"] = recorded;
    state.counters["played_s"] = played;
    quiet.text();
    std::printf("demo: %u of %u frames shown, %.2f s of recording played in %.2f s\n", shown, frames,
                recorded, played);
  }
}
BENCHMARK(BM_DemoPlaysAtItsRate)->Iterations(1)->Unit(benchmark::kSecond);

void BM_FifteenDrops(benchmark::State& state) {
  App& a = theApp();
  for (auto _ : state) {
    auto playASecond = [&] {
      a.drop(kDemo);
      trellan_test::ConsoleCapture quiet;
      auto next = Clock::now();
      for (int i = 0; i < 30; ++i) a.frame(next);
    };
    playASecond();  // the first drop loads what every later one shares
    const long rss = residentKiB();
    const int threads = entries("/proc/self/task"), files = entries("/proc/self/fd");
    for (int drop = 0; drop < 15; ++drop) playASecond();
    state.counters["rss_growth_MiB"] = double(residentKiB() - rss) / 1024;
    state.counters["threads_added"] = entries("/proc/self/task") - threads;
    state.counters["files_added"] = entries("/proc/self/fd") - files;
    std::printf("15 drops: resident memory %+.1f MiB, threads %+d, open files %+d\n",
                double(residentKiB() - rss) / 1024, entries("/proc/self/task") - threads,
                entries("/proc/self/fd") - files);
  }
}
BENCHMARK(BM_FifteenDrops)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

// Start-up of the window as the program does it, inside one process: the application
// object, the main interface file (view, application object, controller, controls),
// showing it and waiting for the first drawn frame, with no camera plugged in. The first
// run pays for loading the OpenGL driver, as the program does; later runs show the
// shell's own share. Needs an X server (run under xvfb-run). The program must have its
// window up in under 2 s.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include <QApplication>
#include <QSurfaceFormat>
#include <QElapsedTimer>
#include <QThread>

#include "shell/CCGLView.h"
#include "shell/MainWindowLoader.h"
#include "shell/MyCinderGLDrawing.h"
#include "tests/support/OpenNIRegistry.h"

namespace {

typedef std::chrono::steady_clock Clock;
double gApplicationSeconds = 0;

// Runs the event loop until `done` holds or `timeoutMs` pass.
template <typename Done>
bool runEventsUntil(Done done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Loads and shows the main window, and returns once the view has drawn a frame.
double showMainWindow() {
  const auto start = Clock::now();
  MainWindowLoader loader;
  std::unique_ptr<QWidget> window = loader.loadFile(TRELLAN_SOURCE_DIR "/shell/resources/MainWindow.ui");
  if (!window) return -1;
  auto* view = window->findChild<MyCinderGLDrawing*>();
  window->show();
  // The timer's ticks redraw: the first redraw sets up, the next ones draw.
  const int ticks = view->getFrameCount();
  if (!runEventsUntil([&] { return view->isSetUp() && view->getFrameCount() > ticks + 1; }, 10000)) return -1;
  const double seconds = secondsSince(start);
  window.reset();
  return seconds;
}

void BM_FirstWindow(benchmark::State& state) {
  for (auto _ : state) {
    const double seconds = showMainWindow();
    if (seconds < 0) state.SkipWithError("the window did not draw");
    state.SetIterationTime(seconds);
  }
  state.counters["application_ms"] = gApplicationSeconds * 1000;
}
BENCHMARK(BM_FirstWindow)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LaterWindow(benchmark::State& state) {
  for (auto _ : state) {
    const double seconds = showMainWindow();
    if (seconds < 0) state.SkipWithError("the window did not draw");
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_LaterWindow)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  trellan_test::usePlainRegistry();
  const auto start = Clock::now();
  QSurfaceFormat::setDefaultFormat(CCGLView::contextFormat());
  QApplication application(argc, argv);
  gApplicationSeconds = secondsSince(start);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("Window up and drawing (first run, plus %.0f ms for the application object): "
              "target under 2000 ms\n", gApplicationSeconds * 1000);
  return 0;
}

// The frame timer's average period at the view's 30 frames per second (1/30 s narrowed to
// float, as the view asks for it), measured over ten seconds of ticks on an idle event
// loop: the average should be 33.333 ms, where a plain millisecond timer gives 33.0.
// Also how late the ticks came and how many deadlines passed without a tick.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>

#include "shell/FrameTimer.h"

namespace {

typedef std::chrono::steady_clock Clock;

void BM_FrameTimerPeriod(benchmark::State& state) {
  const double period = static_cast<double>(1.0f / 30.0f);
  for (auto _ : state) {
    FrameTimer timer;
    std::vector<double> ticks;  // seconds since the start
    const auto start = Clock::now();
    QObject::connect(&timer, &FrameTimer::tick,
                     [&] { ticks.push_back(std::chrono::duration<double>(Clock::now() - start).count()); });
    timer.start(period);
    QEventLoop loop;
    while (ticks.size() < 301) loop.processEvents(QEventLoop::WaitForMoreEvents);
    timer.stop();

    double latest = 0;
    for (size_t n = 0; n < ticks.size(); ++n) latest = std::max(latest, ticks[n] - (n + 1) * period);
    const double missed = std::round(ticks.back() / period) - static_cast<double>(ticks.size());
    state.SetIterationTime(ticks.back());
    // Tick n is due n periods after the start: the last tick's time over its number.
    state.counters["period_ms"] = ticks.back() / (ticks.size() + missed) * 1000;
    state.counters["latest_tick_ms"] = latest * 1000;
    state.counters["missed_deadlines"] = missed;
  }
}
BENCHMARK(BM_FrameTimerPeriod)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

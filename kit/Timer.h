#pragma once
// A stopwatch on the monotonic clock.
#include <chrono>

namespace cinder {

class Timer {
 public:
  // Stopped, reading 0.
  Timer();
  // Started now when `startOnConstruction`.
  explicit Timer(bool startOnConstruction);

  void start();
  void stop();
  bool isStopped() const { return _stopped; }
  // Seconds since start(); while stopped, the span between the last start and stop.
  double getSeconds() const;

 private:
  typedef std::chrono::steady_clock Clock;
  Clock::time_point _start;
  Clock::time_point _end;
  bool _stopped;
};

}  // namespace cinder

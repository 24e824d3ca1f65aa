/*
 * start stamps the start time, stop stamps the end once, and getSeconds reads the live clock while
 * running.
 */
#include "kit/Timer.h"

namespace cinder {

Timer::Timer() : _start(), _end(), _stopped(true) {}

Timer::Timer(bool startOnConstruction) : Timer() {
  if (startOnConstruction) start();
}

void Timer::start() {
  _start = Clock::now();
  _stopped = false;
}

void Timer::stop() {
  // A second stop keeps the first end time.
  if (_stopped) return;
  _end = Clock::now();
  _stopped = true;
}

double Timer::getSeconds() const {
  Clock::time_point end = _stopped ? _end : Clock::now();
  return std::chrono::duration<double>(end - _start).count();
}

}  // namespace cinder

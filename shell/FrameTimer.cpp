/*
 * Drives a single-shot precise QTimer that is re-armed after each firing for the absolute deadline
 * of the next tick, counted from the start time. start resets the count; fire advances it, re-arms
 * the timer and then emits tick.
 */
#include "shell/FrameTimer.h"

#include <algorithm>
#include <cmath>

namespace {
typedef std::chrono::steady_clock Clock;
}

FrameTimer::FrameTimer(QObject* parent) : QObject(parent) {
  _timer.setSingleShot(true);
  _timer.setTimerType(Qt::PreciseTimer);
  connect(&_timer, &QTimer::timeout, this, &FrameTimer::fire);
}

void FrameTimer::start(double seconds) {
  _timer.stop();
  if (!(seconds > 0) || !std::isfinite(seconds)) return;
  _period = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
  if (_period.count() <= 0) return;
  _start = Clock::now();
  _next = 1;
  armForNextDeadline();
}

void FrameTimer::fire() {
  ++_next;
  const Clock::duration behind = Clock::now() - (_start + _next * _period);
  // At 1/30 s, a 2 s hold-up makes behind about 1.97 s, so _next jumps by 59 + 1 to the first
  // deadline still ahead of now.
  if (behind > std::chrono::seconds(1)) _next += behind / _period + 1;  // drop what a long hold-up missed
  armForNextDeadline();
  emit tick();
}

void FrameTimer::armForNextDeadline() {
  const Clock::duration left = _start + _next * _period - Clock::now();
  // Never early: the wait is rounded up to the next whole millisecond.
  _timer.start(std::chrono::ceil<std::chrono::milliseconds>(std::max(left, Clock::duration::zero())));
}

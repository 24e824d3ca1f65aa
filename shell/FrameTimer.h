#pragma once
// A repeating timer that keeps its average period exact. Qt's timers count whole
// milliseconds, so a plain repeating timer at 1/30 s ticks every 33 ms, 30.3 times a
// second, and against a 30 fps camera reads a frame twice every few seconds. Here tick n
// is due at start + n periods on the steady clock and each wait is armed for its own
// deadline, so the rounding never adds up. Ticks held up by a busy thread follow at once,
// so that the count stays that of the deadlines passed; after a hold-up of more than a
// second the missed ticks are dropped instead of coming in a burst.
#include <chrono>

#include <QObject>
#include <QTimer>

class FrameTimer : public QObject {
  Q_OBJECT

 public:
  explicit FrameTimer(QObject* parent = nullptr);

  // Ticks every `seconds` from now on; restarts a running timer. A period that is not
  // positive and finite leaves the timer stopped.
  void start(double seconds);
  void stop() { _timer.stop(); }
  bool isActive() const { return _timer.isActive(); }

 signals:
  void tick();

 private:
  void fire();
  void armForNextDeadline();

  QTimer _timer;
  std::chrono::steady_clock::time_point _start;
  std::chrono::nanoseconds _period{0};
  long long _next = 0;  // number of the next deadline
};

#pragma once
// A few threads, started once, that run a frame's independent pieces of work beside the
// thread that asks for them. Nothing is allocated per batch: a batch lives on the asking
// thread's stack and the pool keeps a fixed number of slots for batches under way.
// A frame's batches come a fraction of a millisecond apart, and waking a sleeping thread
// takes tens of microseconds: an idle worker, and a caller whose tasks others still run,
// watch for a short while before they sleep.
#include <array>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace usertracker {

class WorkerPool {
 public:
  // `workers` threads besides the callers of run(); 0 runs everything on the caller.
  explicit WorkerPool(int workers);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int workers() const { return static_cast<int>(_threads.size()); }
  // Workers for a machine: one core left to the rest of the program, and no more than a
  // frame's work splits into.
  static int defaultWorkers();

  // Runs task(0) .. task(count - 1), each once, on the workers and the calling thread, and
  // returns when all have run. A task may call run() itself: while it waits for its own
  // batch it runs that batch's tasks, so nested batches cannot starve. An exception thrown
  // by a task is rethrown here once the batch is done.
  template <class Task>
  void run(int count, Task& task) {
    if (count <= 0) return;
    Batch batch;
    batch.call = [](void* t, int i) { (*static_cast<Task*>(t))(i); };
    batch.task = &task;
    batch.count = count;
    runBatch(batch);
  }

 private:
  static constexpr int kMaxBatches = 32;  // batches under way at once, nested ones included
  struct Batch {
    void (*call)(void*, int) = nullptr;
    void* task = nullptr;
    int count = 0;
    int next = 0;      // the next task to hand out
    std::atomic<int> finished{0};  // tasks done (counted under the lock; watched without it)
    bool listed = false;  // in _batches, for the workers to take from
    std::exception_ptr error;
  };
  void runBatch(Batch& batch);
  // The next task of `batch` (which has one left); a batch handed out whole leaves the list.
  int takeTask(Batch& batch);
  // Runs task `index` of `batch` with the lock released, and counts it done.
  void runTask(Batch& batch, int index, std::unique_lock<std::mutex>& lock);
  void work();

  std::mutex _mutex;
  std::condition_variable _taskWaiting;  // for idle workers: a batch has a task to hand out
  std::condition_variable _taskDone;     // for waiting callers
  std::array<Batch*, kMaxBatches> _batches{};  // under way, the newest last
  int _batchCount = 0;
  std::atomic<int> _batchesListed{0};  // _batchCount, for idle workers to watch without the lock
  bool _stopping = false;
  std::vector<std::thread> _threads;
};

}  // namespace usertracker

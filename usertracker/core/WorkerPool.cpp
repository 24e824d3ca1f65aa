#include "usertracker/core/WorkerPool.h"

#include <algorithm>
#include <chrono>

namespace usertracker {

namespace {

// How long a thread watches for work, or for its batch to finish, before it sleeps.
constexpr std::chrono::microseconds kWatch{150};

// Whether `ready` turned true within kWatch; other threads get the core meanwhile.
template <class Ready>
bool watch(Ready ready) {
  const auto until = std::chrono::steady_clock::now() + kWatch;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace

WorkerPool::WorkerPool(int workers) {
  _threads.reserve(std::max(0, workers));
  for (int i = 0; i < workers; ++i) _threads.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _stopping = true;
  }
  _taskWaiting.notify_all();
  for (std::thread& t : _threads) t.join();
}

int WorkerPool::defaultWorkers() {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores - 1, 0, 3);
}

void WorkerPool::runBatch(Batch& batch) {
  std::unique_lock<std::mutex> lock(_mutex);
  if (!_threads.empty() && batch.count > 1 && _batchCount < kMaxBatches) {
    _batches[_batchCount++] = &batch;
    _batchesListed.store(_batchCount, std::memory_order_release);
    batch.listed = true;
    _taskWaiting.notify_all();
  }
  // The caller takes its own batch's tasks too, and waits only for those others took.
  while (batch.next < batch.count) runTask(batch, takeTask(batch), lock);
  if (batch.finished != batch.count) {
    lock.unlock();
    watch([&] { return batch.finished.load(std::memory_order_acquire) == batch.count; });
    lock.lock();
  }
  _taskDone.wait(lock, [&] { return batch.finished == batch.count; });
  if (batch.error) std::rethrow_exception(batch.error);
}

int WorkerPool::takeTask(Batch& batch) {
  const int index = batch.next++;
  if (batch.next == batch.count && batch.listed) {
    Batch** end = _batches.data() + _batchCount;
    Batch** at = std::find(_batches.data(), end, &batch);
    std::move(at + 1, end, at);
    _batches[--_batchCount] = nullptr;
    _batchesListed.store(_batchCount, std::memory_order_release);
    batch.listed = false;
  }
  return index;
}

void WorkerPool::runTask(Batch& batch, int index, std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  std::exception_ptr error;
  try {
    batch.call(batch.task, index);
  } catch (...) {
    error = std::current_exception();
  }
  lock.lock();
  if (error && !batch.error) batch.error = error;
  if (++batch.finished == batch.count) _taskDone.notify_all();
}

void WorkerPool::work() {
  std::unique_lock<std::mutex> lock(_mutex);
  for (;;) {
    if (!_stopping && _batchCount == 0) {
      lock.unlock();
      watch([&] { return _batchesListed.load(std::memory_order_acquire) > 0; });
      lock.lock();
    }
    _taskWaiting.wait(lock, [&] { return _stopping || _batchCount > 0; });
    if (_stopping) return;
    // The newest batch first: it is the innermost, and the batches around it wait for it.
    Batch& batch = *_batches[_batchCount - 1];
    runTask(batch, takeTask(batch), lock);
  }
}

}  // namespace usertracker

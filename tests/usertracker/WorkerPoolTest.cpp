// The worker pool: every task of a batch runs once, side by side when there are workers,
// nested batches finish, and a task's exception reaches the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "usertracker/core/WorkerPool.h"

using usertracker::WorkerPool;

TEST(WorkerPool, RunsEveryTaskOnceWithAnyNumberOfWorkers) {
  for (int workers : {0, 1, 3}) {
    WorkerPool pool(workers);
    EXPECT_EQ(workers, pool.workers());
    for (int count : {0, 1, 2, 7, 64}) {
      std::vector<std::atomic<int>> runs(count);
      auto task = [&](int i) { runs[i]++; };
      pool.run(count, task);
      for (int i = 0; i < count; ++i) EXPECT_EQ(1, runs[i].load()) << workers << " workers, task " << i << " of " << count;
    }
  }
}

TEST(WorkerPool, TasksRunSideBySide) {
  // Each task waits for the other to start: only two threads at once get both through.
  WorkerPool pool(1);
  std::atomic<int> started{0};
  std::atomic<bool> together{true};
  auto task = [&](int) {
    ++started;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (started.load() < 2) {
      if (std::chrono::steady_clock::now() > deadline) {
        together = false;
        return;
      }
      std::this_thread::yield();
    }
  };
  pool.run(2, task);
  EXPECT_TRUE(together.load());
}

TEST(WorkerPool, NestedBatchesFinish) {
  // More nested batches than threads, each waiting for its own: none may starve.
  WorkerPool pool(2);
  std::atomic<int> leaves{0};
  auto inner = [&](int) { ++leaves; };
  auto outer = [&](int) { pool.run(4, inner); };
  for (int round = 0; round < 200; ++round) pool.run(5, outer);
  EXPECT_EQ(200 * 5 * 4, leaves.load());
}

TEST(WorkerPool, ATasksExceptionReachesTheCallerOnceAllHaveRun) {
  WorkerPool pool(2);
  std::atomic<int> ran{0};
  auto task = [&](int i) {
    ++ran;
    if (i == 1) throw std::runtime_error("task 1 failed");
  };
  EXPECT_THROW(pool.run(6, task), std::runtime_error);
  EXPECT_EQ(6, ran.load());
  auto fine = [&](int) { ++ran; };
  pool.run(3, fine);
  EXPECT_EQ(9, ran.load());
}

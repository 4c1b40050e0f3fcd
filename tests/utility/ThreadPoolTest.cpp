// Thread pool: concurrency bound, draining on destruction, errors, worker names.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "utility/ThreadPool.h"

namespace {

TEST(ThreadPool, TwoWorkersRunFiveTasksAtMostTwoAtATime)
{
  // active counts the tasks running at this moment, and peak the largest value active ever
  // reached.
  std::atomic<int> active{0}, peak{0};
  std::vector<std::future<int>> results;
  {
    ThreadPool pool(2);
    EXPECT_EQ(pool.size(), 2u);
    for (int i = 0; i < 5; ++i)
      results.push_back(pool.enqueue(
          [&](int k) {
            int now = ++active;
            int seen = peak.load();
            // Raises peak to now unless another worker already stored a larger value. On failure
            // compare_exchange_weak reloads seen, so the loop ends once peak is at least now.
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            // The pause makes tasks overlap, so a pool running more than two at once would show a
            // peak of three or more.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            --active;
            return k * k;
          },
          i));
    int sum = 0;
    // get waits for each task in turn. The squares of 0 to 4 sum to 30.
    for (auto& r : results) sum += r.get();
    EXPECT_EQ(sum, 0 + 1 + 4 + 9 + 16);
  }
  EXPECT_LE(peak.load(), 2);
  EXPECT_GE(peak.load(), 1);
}

TEST(ThreadPool, DestructionRunsEveryQueuedTask)
{
  std::atomic<int> done{0};
  {
    ThreadPool pool(1);
    // Fifty slow tasks on one worker are still queued when the scope ends, and every one must run
    // before the destructor returns.
    for (int i = 0; i < 50; ++i)
      pool.enqueue([&done] {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        ++done;
      });
  }
  EXPECT_EQ(done.load(), 50);
}

TEST(ThreadPool, EnqueueAfterShutdownThrows)
{
  ThreadPool pool(1);
  pool.shutdown();
  try {
    pool.enqueue([] {});
    FAIL() << "no exception";
  } catch (std::runtime_error const& e) {
    EXPECT_STREQ(e.what(), "enqueue on stopped ThreadPool");
  }
}

TEST(ThreadPool, TaskExceptionReachesTheCaller)
{
  ThreadPool pool(1);
  auto f = pool.enqueue([]() -> int { throw std::logic_error("broken part"); });
  // The task's exception is carried by the future and rethrown by get.
  EXPECT_THROW(f.get(), std::logic_error);
  // The worker survives and takes the next task.
  EXPECT_EQ(pool.enqueue([] { return 7; }).get(), 7);
}

TEST(ThreadPool, WorkersAreNamed)
{
  ThreadPool pool(1);
  std::string name = pool.enqueue([] {
                           char buffer[32] = "";
                           pthread_getname_np(pthread_self(), buffer, sizeof buffer);
                           return std::string(buffer);
                         })
                         .get();
  EXPECT_EQ(name, "TPworker");
}

TEST(ThreadPool, SizeZeroStartsAtLeastOneWorker)
{
  // A requested size of zero still starts a worker; otherwise the enqueued task would never
  // finish.
  ThreadPool pool(0);
  EXPECT_GE(pool.size(), 1u);
  EXPECT_EQ(pool.enqueue([] { return 1; }).get(), 1);
}

TEST(ThreadPool, QueuedCountsWaitingTasks)
{
  ThreadPool pool(1);
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  auto first = pool.enqueue([open] { open.wait(); });
  // Wait until the worker holds the first task.
  while (pool.queued() != 0) std::this_thread::yield();
  pool.enqueue([] {});
  pool.enqueue([] {});
  EXPECT_EQ(pool.queued(), 2u);
  // The gate must open before first.get(), which would otherwise block forever.
  gate.set_value();
  first.get();
}

}  // namespace

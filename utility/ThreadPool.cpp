// Thread pool workers.
#include "utility/ThreadPool.h"

#include <sys/prctl.h>

ThreadPool::ThreadPool(unsigned long n)
{
  if (n == 0) n = std::thread::hardware_concurrency();
  if (n == 0) n = 1;  // an unknown hardware count must not leave the tasks without a worker
  workers.reserve(n);
  for (unsigned long i = 0; i < n; ++i) workers.emplace_back(Worker{*this});
}

// The stop flag is read under the lock so that a pool already shut down is not shut down twice;
// otherwise shutdown() drains the queue before the members are destroyed.
ThreadPool::~ThreadPool()
{
  bool stopped;
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopped = stop;
  }
  if (!stopped) shutdown();
}

unsigned long ThreadPool::queued()
{
  std::lock_guard<std::mutex> lock(mutex);
  return static_cast<unsigned long>(tasks.size());
}

void ThreadPool::shutdown()
{
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
  }
  condition.notify_all();
  for (std::thread& worker : workers)
    if (worker.joinable()) worker.join();
}

void ThreadPool::Worker::operator()()
{
  prctl(PR_SET_NAME, "TPworker", 0, 0, 0);
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(pool.mutex);
      pool.condition.wait(lock, [this] { return pool.stop || !pool.tasks.empty(); });
      // A worker leaves only when stop is set and the queue is empty, so tasks queued before
      // shutdown() still run.
      if (pool.stop && pool.tasks.empty()) return;
      task = std::move(pool.tasks.front());
      pool.tasks.pop_front();
    }
    // The task runs outside the lock so other workers can take tasks meanwhile; the packaged_task
    // keeps the task's exception in its future, so the loop goes on.
    task();
  }
}

// A fixed set of worker threads that run queued tasks first in, first out and hand their
// results back through futures. A task's exception reaches the caller at future::get().
// Destroying the pool runs every task still queued before it returns.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

class ThreadPool {
 public:
  // Starts n workers; n = 0 means one per hardware thread (at least one, also when the
  // hardware count is unknown).
  explicit ThreadPool(unsigned long n);
  virtual ~ThreadPool();

  ThreadPool(ThreadPool const&) = delete;
  ThreadPool& operator=(ThreadPool const&) = delete;

  // Queues f(args...) and returns the future of its result. Throws std::runtime_error
  // "enqueue on stopped ThreadPool" after shutdown().
  template <class F, class... Args>
  auto enqueue(F&& f, Args&&... args) -> std::future<std::invoke_result_t<F, Args...>>;

  // Number of tasks waiting for a worker.
  unsigned long queued();
  // Stops taking tasks, runs the queued ones and joins the workers.
  void shutdown();
  // Number of worker threads.
  unsigned long size() const { return static_cast<unsigned long>(workers.size()); }

 private:
  // The loop each worker thread runs; names the thread "TPworker".
  struct Worker {
    ThreadPool& pool;
    void operator()();
  };

  std::vector<std::thread> workers;
  std::deque<std::function<void()>> tasks;
  std::mutex mutex;
  std::condition_variable condition;
  bool stop = false;
};

template <class F, class... Args>
auto ThreadPool::enqueue(F&& f, Args&&... args) -> std::future<std::invoke_result_t<F, Args...>>
{
  using Result = std::invoke_result_t<F, Args...>;
  auto task = std::make_shared<std::packaged_task<Result()>>(
      [fn = std::forward<F>(f), tuple = std::make_tuple(std::forward<Args>(args)...)]() mutable -> Result {
        return std::apply(std::move(fn), std::move(tuple));
      });
  std::future<Result> result = task->get_future();
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (stop) throw std::runtime_error("enqueue on stopped ThreadPool");
    tasks.emplace_back([task]() { (*task)(); });
  }
  condition.notify_one();
  return result;
}

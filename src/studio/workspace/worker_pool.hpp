#pragma once
// A bounded pool of background threads fed by a queue. Threads are started as
// jobs arrive, up to the pool's size, and then wait for the next job.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orv::studio {

class WorkerPool {
 public:
  explicit WorkerPool(size_t max_threads);
  // Lets the running jobs end, drops the queued ones, and joins the threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues the job. False, with the job dropped, when the pool has no thread
  // and none can be started. A job that throws ends quietly.
  bool submit(std::function<void()> job);

  // Until the queue is empty and no job runs.
  void wait_idle();

  size_t max_threads() const { return max_threads_; }
  size_t started_threads() const;

 private:
  void work();

  const size_t max_threads_;
  mutable std::mutex lock_;
  std::condition_variable job_ready_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  size_t waiting_ = 0;  // threads waiting for a job
  size_t running_ = 0;  // jobs being run
  bool stopping_ = false;
};

// Half the cores, at least one.
size_t background_worker_count();

// The pool of the slow readers' background jobs, made on first use and kept
// for the life of the process.
WorkerPool& background_pool();

}  // namespace orv::studio

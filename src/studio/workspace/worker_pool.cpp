/*
 * Runs queued jobs on threads that are started on demand and stay until the pool is destroyed. One
 * mutex guards the queue, the thread list and the counters, and is released while a job runs.
 */
#include "studio/workspace/worker_pool.hpp"

#include <algorithm>
#include <system_error>

namespace orv::studio {

WorkerPool::WorkerPool(size_t max_threads) : max_threads_(std::max<size_t>(max_threads, 1)) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
    queue_.clear();
  }
  // Sent after the lock is released: each worker must retake it to see stopping_ and return, or
  // the joins would hang.
  job_ready_.notify_all();
  for (auto& thread : threads_) thread.join();
}

bool WorkerPool::submit(std::function<void()> job) {
  std::unique_lock guard(lock_);
  // A notified thread counts as waiting until it wakes, so the whole queue is compared: one waiter
  // and two queued jobs start another thread.
  queue_.push_back(std::move(job));
  // A waiting thread takes the job; otherwise grow while there is room.
  if (waiting_ < queue_.size() && threads_.size() < max_threads_) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // With a thread already present the job stays queued for it.
      if (threads_.empty()) {
        queue_.pop_back();
        return false;
      }
    }
  }
  guard.unlock();
  job_ready_.notify_one();
  return true;
}

void WorkerPool::wait_idle() {
  std::unique_lock guard(lock_);
  idle_.wait(guard, [this] { return queue_.empty() && running_ == 0; });
}

size_t WorkerPool::started_threads() const {
  std::lock_guard guard(lock_);
  return threads_.size();
}

void WorkerPool::work() {
  std::unique_lock guard(lock_);
  for (;;) {
    ++waiting_;
    job_ready_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
    --waiting_;
    if (stopping_) return;
    std::function<void()> job = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    guard.unlock();
    try {
      job();
    } catch (...) {
      // The job owns its own clean-up; nothing is left to report to.
    }
    // Frees what the job captured outside the lock, and before wait_idle can see the pool as idle.
    job = nullptr;
    guard.lock();
    --running_;
    if (queue_.empty() && running_ == 0) idle_.notify_all();
  }
}

size_t background_worker_count() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::max<size_t>(cores / 2, 1);
}

WorkerPool& background_pool() {
  // Never destroyed: jobs may still run while the process ends.
  static WorkerPool* pool = new WorkerPool(background_worker_count());
  return *pool;
}

}  // namespace orv::studio

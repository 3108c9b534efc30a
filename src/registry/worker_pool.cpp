/*
 * Runs jobs on threads that share one queue; mu_ guards the queue, the lanes and the idle count,
 * and is released while a job runs. A lane is a queue of its own, emptied by a single drain job
 * that holds one worker until nothing is left in it.
 */
#include "registry/worker_pool.h"

#include <cstdio>

namespace qv {

WorkerPool::WorkerPool(size_t min_threads, size_t max_threads) : max_threads_(std::max(min_threads, max_threads)) {
  std::lock_guard lock(mu_);
  for (size_t i = 0; i < min_threads; ++i) threads_.emplace_back([this] { worker_loop(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(job));
    // The new job is already counted: one idle thread and two queued jobs start another thread. A
    // woken worker counts as idle until it retakes the lock, so testing for zero idle threads
    // would be too weak.
    if (idle_ < queue_.size() && threads_.size() < max_threads_) threads_.emplace_back([this] { worker_loop(); });
  }
  cv_.notify_one();
}

void WorkerPool::submit_serial(const std::string& lane, std::function<void()> job) {
  bool start = false;
  {
    std::lock_guard lock(mu_);
    Lane& l = lanes_[lane];
    l.jobs.push_back(std::move(job));
    // Only the submission that finds the lane at rest starts a drain; a second drain would let two
    // jobs of the lane overlap.
    if (!l.running) start = l.running = true;
  }
  if (start) submit([this, lane] { drain_lane(lane); });
}

void WorkerPool::drain_lane(const std::string& lane) {
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(mu_);
      Lane& l = lanes_[lane];
      if (l.jobs.empty()) {
        // Cleared under the same lock that saw the lane empty, so a job pushed afterwards starts a
        // new drain and is not stranded.
        l.running = false;
        return;
      }
      job = std::move(l.jobs.front());
      l.jobs.pop_front();
    }
    job();
  }
}

void WorkerPool::worker_loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mu_);
      ++idle_;
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (queue_.empty()) return;  // stopping and nothing left
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      job();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[warn] task failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "[warn] task failed\n");
    }
  }
}

}  // namespace qv

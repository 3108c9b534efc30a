#pragma once
// Threads for task commands. Jobs run concurrently; jobs submitted on the same lane run one at
// a time in submission order (e.g. every statement of the local database).
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qv {

class WorkerPool {
 public:
  // Starts `min_threads`; grows up to `max_threads` while every thread is busy, so a job that
  // waits long never holds up the others.
  WorkerPool(size_t min_threads, size_t max_threads);
  ~WorkerPool();  // runs what is queued, then joins
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> job);
  void submit_serial(const std::string& lane, std::function<void()> job);

 private:
  void worker_loop();
  void drain_lane(const std::string& lane);

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  size_t max_threads_;
  bool stopping_ = false;

  struct Lane {
    std::deque<std::function<void()>> jobs;
    bool running = false;
  };
  std::map<std::string, Lane> lanes_;
};

}  // namespace qv

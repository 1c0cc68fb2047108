// Worker threads for the engine's packing and expanding jobs. A task runs on
// whichever worker is free; the engine's thread hands them out in member
// order and takes their results in that order, so that it stays the only
// writer of the archive and of every file.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace stub16 {

// Set once by the task that finishes a piece of work, waited for by the
// engine's thread.
class JobSignal {
 public:
  void Set();
  void Wait();
  bool IsSet();
  void Reset();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

class JobPool {
 public:
  // Starts up to `workers` threads; Workers() says how many the system gave
  // (0: do the work on the caller's thread).
  explicit JobPool(unsigned workers);
  // Runs what is still queued, then ends the workers.
  ~JobPool();
  JobPool(const JobPool&) = delete;
  JobPool& operator=(const JobPool&) = delete;

  unsigned Workers() const { return static_cast<unsigned>(threads_.size()); }
  // Queues a task for the next free worker. A task must not throw.
  void Submit(std::function<void()> task);

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::function<void()>> tasks_;
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

// The number of jobs to use by default: the processors the system reports,
// within 1..limit.
unsigned DefaultJobs(unsigned limit);

}  // namespace stub16

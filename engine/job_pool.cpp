#include "engine/job_pool.h"

#include <system_error>

#include "codec/codec_state.h"
#include "platform/host.h"

namespace stub16 {

void JobSignal::Set() {
  // Notified under the lock: a waiter that sees the signal set may end the
  // signal's life at once, which must not be while this call still uses it.
  std::lock_guard<std::mutex> lock(mutex_);
  set_ = true;
  changed_.notify_all();
}

void JobSignal::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return set_; });
}

bool JobSignal::IsSet() {
  std::lock_guard<std::mutex> lock(mutex_);
  return set_;
}

void JobSignal::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  set_ = false;
}

JobPool::JobPool(unsigned workers) {
  threads_.reserve(workers);
  // The workers start with every signal blocked: a signal is the engine's
  // thread's to take.
  const host::WorkerSignalGuard noSignals;
  for (unsigned i = 0; i < workers; ++i) {
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // Fewer workers than asked for: the work still gets done.
      break;
    }
  }
}

JobPool::~JobPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  queued_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void JobPool::Submit(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  queued_.notify_one();
}

void JobPool::Work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      queued_.wait(lock, [this] { return ending_ || !tasks_.empty(); });
      if (tasks_.empty()) break;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
  // The codec's tables of this thread go with it.
  CodecReleaseTables();
}

unsigned DefaultJobs(unsigned limit) {
  const unsigned cores = std::thread::hardware_concurrency();
  if (cores == 0) return 1;
  return cores < limit ? cores : limit;
}

}  // namespace stub16

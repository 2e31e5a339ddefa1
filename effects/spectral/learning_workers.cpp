/*
 * Runs queued jobs on a set of threads, counts unfinished ones and recycles sample buffers. Jobs
 * are taken in the order posted, by the threads or by a caller of RunQueued, and run with the
 * queue unlocked, so a job may post another.
 */
#include "effects/spectral/learning_workers.h"

#include <algorithm>

LearningWorkers::LearningWorkers(unsigned threads) {
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
}

LearningWorkers::~LearningWorkers() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    // Set under the lock so that no thread can miss it between its check and its sleep.
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

unsigned LearningWorkers::DefaultThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  // One core is left for the caller: 8 cores give 7 threads, 32 give 16, and 1 or an unknown count
  // (0) gives none.
  return std::min(cores > 1 ? cores - 1 : 0u, 16u);
}

void LearningWorkers::Post(std::function<void()> job) {
  // Without threads the job is finished when Post returns.
  if (threads_.empty()) {
    job();
    return;
  }
  {
    const std::lock_guard<std::mutex> hold(lock_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

bool LearningWorkers::RunQueued() {
  std::function<void()> job;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    if (jobs_.empty()) return false;
    job = std::move(jobs_.front());
    jobs_.pop_front();
  }
  job();
  return true;
}

void LearningWorkers::Run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> hold(lock_);
      wake_.wait(hold, [this] { return stopping_ || !jobs_.empty(); });
      // Reached empty only when stopping, so jobs still queued are run before the threads end.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

void PendingJobs::Add() {
  const std::lock_guard<std::mutex> hold(lock_);
  ++count_;
}

void PendingJobs::Finish() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    --count_;
  }
  // Wakes all waiters, since each may wait for a different limit.
  done_.notify_all();
}

bool PendingJobs::AtMost(int most) {
  const std::lock_guard<std::mutex> hold(lock_);
  return count_ <= most;
}

void PendingJobs::Wait(int most) {
  std::unique_lock<std::mutex> hold(lock_);
  done_.wait(hold, [&] { return count_ <= most; });
}

std::vector<float> SpareBuffers::Take(const float* values, size_t count) {
  std::vector<float> buffer;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    if (!spare_.empty()) {
      buffer = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  // The copy is made outside the lock and reuses the spare buffer's memory when it is large
  // enough.
  buffer.assign(values, values + count);
  return buffer;
}

void SpareBuffers::Give(std::vector<float> buffer) {
  const std::lock_guard<std::mutex> hold(lock_);
  spare_.push_back(std::move(buffer));
}

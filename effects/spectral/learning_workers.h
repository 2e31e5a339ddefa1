// Threads that analyse the entries of noise tables being learnt, so that learning a profile takes
// the cores the machine has rather than one.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class LearningWorkers {
 public:
  // `threads` of them; none runs every job on the caller.
  explicit LearningWorkers(unsigned threads);
  // Runs what is queued, then joins.
  ~LearningWorkers();
  LearningWorkers(const LearningWorkers&) = delete;
  LearningWorkers& operator=(const LearningWorkers&) = delete;

  // As many as the machine has cores, less the caller's, at most 16.
  static unsigned DefaultThreads();
  unsigned Threads() const { return static_cast<unsigned>(threads_.size()); }
  void Post(std::function<void()> job);
  // Runs the oldest job queued, if any, on the caller; false when none was waiting.
  bool RunQueued();

 private:
  void Run();

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The jobs of one owner still running: Wait returns once every job counted has finished.
class PendingJobs {
 public:
  void Add();
  void Finish();
  // Until no more than `most` remain.
  void Wait(int most = 0);
  bool AtMost(int most);

 private:
  std::mutex lock_;
  std::condition_variable done_;
  int count_ = 0;
};

// Sample buffers handed back by finished jobs for the next ones, so that each entry's frames are
// copied into memory already touched.
class SpareBuffers {
 public:
  // A buffer holding `count` values from `values`.
  std::vector<float> Take(const float* values, size_t count);
  void Give(std::vector<float> buffer);

 private:
  std::mutex lock_;
  std::vector<std::vector<float>> spare_;
};

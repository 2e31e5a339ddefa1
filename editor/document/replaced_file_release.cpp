/*
 * Keeps a descriptor open on a file about to be replaced, so that the final close can happen on
 * another thread. The constructor opens it, and Defer passes it to a shared worker; otherwise the
 * destructor closes it. The worker's queue and flags are guarded by one mutex.
 */
#include "editor/document/replaced_file_release.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ReplacedFileRelease::ReplacedFileRelease(const std::string& path) {
  // Not a link's target, and no wait on a special file: only a regular file is held.
  descriptor_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  struct stat facts {};
  if (descriptor_ >= 0 && (fstat(descriptor_, &facts) != 0 || !S_ISREG(facts.st_mode))) {
    close(descriptor_);
    descriptor_ = -1;
  }
}

ReplacedFileRelease::~ReplacedFileRelease() {
  if (descriptor_ >= 0) close(descriptor_);
}

void ReplacedFileRelease::Defer() {
  if (descriptor_ < 0) return;
  TheWorker().Close(descriptor_);
  // Ownership has moved to the worker; without this the destructor would close the same descriptor
  // again.
  descriptor_ = -1;
}

void ReplacedFileRelease::WaitIdle() { TheWorker().WaitIdle(); }

ReplacedFileRelease::Worker& ReplacedFileRelease::TheWorker() {
  static Worker worker;
  return worker;
}

ReplacedFileRelease::Worker::~Worker() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  for (int descriptor : pending_) close(descriptor);
}

void ReplacedFileRelease::Worker::Close(int descriptor) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    pending_.push_back(descriptor);
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  }
  wake_.notify_one();
}

void ReplacedFileRelease::Worker::WaitIdle() {
  std::unique_lock<std::mutex> hold(lock_);
  idle_.wait(hold, [this] { return pending_.empty() && !busy_; });
}

void ReplacedFileRelease::Worker::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    wake_.wait(hold, [this] { return stopping_ || !pending_.empty(); });
    // An empty queue here means stopping_ is set, so queued descriptors are closed before the
    // thread ends.
    if (pending_.empty()) return;
    std::vector<int> batch;
    // The batch is taken out and closed unlocked, so a slow close does not hold up Defer; busy_
    // keeps WaitIdle waiting meanwhile.
    batch.swap(pending_);
    busy_ = true;
    hold.unlock();
    for (int descriptor : batch) close(descriptor);
    hold.lock();
    busy_ = false;
    if (pending_.empty()) idle_.notify_all();
  }
}

/*
 * A mutex-guarded queue joins the caller's thread to one worker, and a single condition variable
 * signals both ways: Hand and Finish wake the worker, and each popped block wakes
 * WaitUntilPending. The first failure sticks; blocks still queued after it are popped without
 * being written, so waiters are released all the same.
 */
#include "fileio/block_writer.h"

#include <new>
#include <utility>

#include "common/stream/stream_exception.h"

namespace fileio {

// thread_ is declared last, so the lock, queue and flags exist before Run touches them.
BlockWriter::BlockWriter(Write write) : write_(std::move(write)), thread_([this] { Run(); }) {}

BlockWriter::~BlockWriter() { Finish(); }

HRESULT BlockWriter::Hand(const BYTE* data, DWORD length) {
  std::lock_guard<std::mutex> hold(lock_);
  if (FAILED(failure_)) return failure_;
  queue_.push_back(Block{data, length});
  changed_.notify_all();
  return S_OK;
}

void BlockWriter::WaitUntilPending(size_t count) {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [&] { return queue_.size() <= count; });
}

HRESULT BlockWriter::Finish() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    ending_ = true;
    changed_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> hold(lock_);
  return failure_;
}

void BlockWriter::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    changed_.wait(hold, [&] { return !queue_.empty() || ending_; });
    // Ending counts only once the queue is empty, so blocks handed over before Finish are still
    // processed.
    if (queue_.empty()) return;
    const Block block = queue_.front();
    HRESULT result = failure_;
    if (SUCCEEDED(result)) {
      hold.unlock();
      try {
        result = write_(block.data, block.length);
      } catch (const CVsSSException& failure) {
        result = failure.Code();
      } catch (const std::bad_alloc&) {
        result = E_OUTOFMEMORY;
      }
      hold.lock();
      if (SUCCEEDED(failure_) && FAILED(result)) failure_ = result;
    }
    queue_.pop_front();
    changed_.notify_all();
  }
}

}  // namespace fileio

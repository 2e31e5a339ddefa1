/*
 * Passes one result from the worker to the sender: a value and a finished flag under one mutex,
 * with a condition variable that wakes the waiter once the flag is set.
 */
#include "common/worker/command_reply.h"

#include <chrono>

void CommandReply::Answer(LONG result) {
  std::lock_guard<std::mutex> guard(lock_);
  if (finished_) return;
  result_ = result;
  finished_ = true;
  done_.notify_all();
}

void CommandReply::Abandon() {
  std::lock_guard<std::mutex> guard(lock_);
  finished_ = true;
  done_.notify_all();
}

LONG CommandReply::Wait(DWORD milliseconds) {
  std::unique_lock<std::mutex> guard(lock_);
  if (milliseconds == INFINITE) {
    // The predicate covers an answer given before the wait began, and spurious wakes.
    done_.wait(guard, [this] { return finished_; });
  } else {
    done_.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return finished_; });
  }
  return result_;
}

bool CommandReply::Done() const {
  std::lock_guard<std::mutex> guard(lock_);
  return finished_;
}

/*
 * Passes commands to a worker through a locked list and carries answers back through a reply
 * shared with the caller. Push appends, TakeNext removes one command and merges repeats, and Close
 * gives its result to the replies still queued. A list starts closed, so Reopen must run before
 * Push accepts anything.
 */
#include "streams/worker_queue.h"

#include <chrono>

void WorkerReply::Answer(LONG result) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    result_ = result;
    done_ = true;
  }
  answered_.notify_all();
}

LONG WorkerReply::Wait(LONG timeout) {
  std::unique_lock<std::mutex> hold(lock_);
  if (timeout < 0) {
    // The predicate catches an answer given before the wait began and ignores spurious wakeups.
    answered_.wait(hold, [this] { return done_; });
  } else {
    answered_.wait_for(hold, std::chrono::milliseconds(timeout), [this] { return done_; });
  }
  return result_;
}

bool LockedRecordList::Push(WorkerCommand command) {
  std::lock_guard<std::mutex> hold(lock_);
  if (closed_) {
    return false;
  }
  records_.push_back(std::move(command));
  return true;
}

std::optional<WorkerCommand> LockedRecordList::TakeNext() {
  std::lock_guard<std::mutex> hold(lock_);
  if (records_.empty()) {
    return std::nullopt;
  }
  size_t chosen = 0;
  if (!records_.front().reply) {
    const WORD code = records_.front().code;
    // Scans from the newest back and stops short of index 0, the fallback. With codes 5, 7, 5 and
    // no replies, chosen becomes 2; the first 5 is dropped below and 7 stays.
    for (size_t i = records_.size(); i-- > 1;) {
      if (records_[i].code == code && !records_[i].reply) {
        chosen = i;
        break;
      }
    }
  }
  WorkerCommand command = std::move(records_[chosen]);
  if (chosen == 0) {
    records_.erase(records_.begin());
    return command;
  }
  // Drop the older asynchronous repeats; keep everything else in its order.
  std::vector<WorkerCommand> kept;
  kept.reserve(records_.size());
  for (size_t i = 0; i < records_.size(); ++i) {
    if (i == chosen || (i < chosen && records_[i].code == command.code && !records_[i].reply)) {
      continue;
    }
    kept.push_back(std::move(records_[i]));
  }
  records_ = std::move(kept);
  return command;
}

void LockedRecordList::Close(LONG result) {
  std::vector<WorkerCommand> pending;
  {
    std::lock_guard<std::mutex> hold(lock_);
    closed_ = true;
    // Swapping the records out under the lock lets the replies be answered after it is released.
    pending.swap(records_);
  }
  for (WorkerCommand& command : pending) {
    if (command.reply) {
      command.reply->Answer(result);
    }
  }
}

void LockedRecordList::Reopen() {
  std::lock_guard<std::mutex> hold(lock_);
  closed_ = false;
}

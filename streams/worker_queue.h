// The worker's command queue: records in arrival order under one lock, with the reply state that a
// waiting caller and the worker's thread share.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "kernel/types.h"

// The answer to one synchronous command. Caller and record hold it jointly, so a caller that gave up
// waiting leaves nothing behind that the late answer could write into.
class WorkerReply {
 public:
  explicit WorkerReply(LONG initial) : result_(initial) {}

  void Answer(LONG result);
  // The answer, or the initial value when `timeout` ms (-1 none) passed first.
  LONG Wait(LONG timeout);

 private:
  std::mutex lock_;
  std::condition_variable answered_;
  bool done_ = false;
  LONG result_;
};

struct WorkerCommand {
  WORD code = 0;
  LONG value = 0;
  LONG parameter = 0;
  std::shared_ptr<WorkerReply> reply;  // null for asynchronous commands
};

class LockedRecordList {
 public:
  // False when the list is closed: its thread has ended and nobody would take the record.
  bool Push(WorkerCommand command);
  // The next command to handle. Asynchronous commands of one code merge: of those queued, only the
  // newest is handled and the others are dropped. Commands with a reply are never merged away.
  std::optional<WorkerCommand> TakeNext();
  // Refuses further records and answers every waiting caller with `result`.
  void Close(LONG result);
  void Reopen();

 private:
  std::mutex lock_;
  std::vector<WorkerCommand> records_;
  bool closed_ = true;
};

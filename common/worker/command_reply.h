// The answer to one command that its sender waits for. The sender and the queued command share it,
// so an answer that comes after the sender stopped waiting lands here instead of in a caller that
// has gone, and two senders never share one answer.
#pragma once

#include <condition_variable>
#include <mutex>

#include "kernel/types.h"

class CommandReply {
 public:
  // `value` is what the sender sees when no answer comes.
  explicit CommandReply(LONG value) : result_(value) {}
  CommandReply(const CommandReply&) = delete;
  CommandReply& operator=(const CommandReply&) = delete;

  // The worker's result; only the first answer or abandonment counts.
  void Answer(LONG result);
  // The command will never run (its worker ended): the sender gets its value back now.
  void Abandon();
  // Up to `milliseconds` (INFINITE: no limit): the result, or the value when no answer came.
  LONG Wait(DWORD milliseconds);
  bool Done() const;

 private:
  mutable std::mutex lock_;
  std::condition_variable done_;
  LONG result_;
  bool finished_ = false;
};

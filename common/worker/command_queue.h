// The command queue of a worker thread: any thread queues numbered commands, posted or waited for;
// the worker takes them in order and answers the waited ones.
//
// Repeats of a posted command that pile up are merged into one run with the newest arguments, as
// far as the next waited command of that code. Waited commands are never merged or dropped: each
// carries its own reply, answered once it has run, or abandoned (the sender gets its value back)
// when the queue is cleared.
#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include "common/worker/command_reply.h"
#include "kernel/errors.h"

struct WorkerCommand {
  WORD code = 0;  // 0: no command
  LONG value = 0;
  LONG parameter = 0;
  std::shared_ptr<CommandReply> reply;  // null for posted commands
};

class CommandQueue {
 public:
  CommandQueue();
  // Abandons what is still queued.
  ~CommandQueue();
  CommandQueue(const CommandQueue&) = delete;
  CommandQueue& operator=(const CommandQueue&) = delete;

  // False when the command event could not be created; the queue is then unusable.
  bool IsValid() const { return event_ != nullptr; }
  // Auto-reset, signalled after every queued command: the worker waits on it.
  HANDLE CommandEvent() const { return event_; }

  // Time-out 0 posts and returns 0 at once. Otherwise waits up to the time-out (INFINITE: no
  // limit) and returns the worker's result, or `value` when no answer came in time.
  LONG Queue(WORD code, LONG value, LONG parameter, DWORD milliseconds);
  void Post(WORD code, LONG value, LONG parameter) { Queue(code, value, parameter, 0); }
  LONG Send(WORD code, LONG value, LONG parameter) { return Queue(code, value, parameter, INFINITE); }

  // The worker's next command, with posted repeats merged in; false when the queue is empty. The
  // worker answers `out.reply` when it is set.
  bool TakeNext(WorkerCommand& out);
  // Empties the queue, abandoning the replies of waited commands.
  void Clear();
  size_t Count() const;

 private:
  void Push(WorkerCommand command);

  HANDLE event_ = nullptr;
  mutable std::mutex lock_;
  std::deque<WorkerCommand> commands_;
};

#include "common/worker/command_queue.h"

#include "kernel/handles.h"
#include "kernel/sync.h"

CommandQueue::CommandQueue() : event_(CreateEvent(nullptr, FALSE, FALSE, nullptr)) {}

CommandQueue::~CommandQueue() {
  Clear();
  if (event_ != nullptr) CloseHandle(event_);
}

void CommandQueue::Push(WorkerCommand command) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    commands_.push_back(std::move(command));
  }
  SetEvent(event_);
}

LONG CommandQueue::Queue(WORD code, LONG value, LONG parameter, DWORD milliseconds) {
  WorkerCommand command{code, value, parameter, nullptr};
  if (milliseconds == 0) {
    Push(std::move(command));
    return 0;
  }
  auto reply = std::make_shared<CommandReply>(value);
  command.reply = reply;
  Push(std::move(command));
  return reply->Wait(milliseconds);
}

bool CommandQueue::TakeNext(WorkerCommand& out) {
  std::lock_guard<std::mutex> guard(lock_);
  if (commands_.empty()) return false;
  out = std::move(commands_.front());
  commands_.pop_front();
  if (out.reply) return true;
  // Only the newest of a run of posted repeats matters (a burst of ticks or position updates);
  // a waited command of the same code ends the run, so order against it is kept.
  for (auto it = commands_.begin(); it != commands_.end();) {
    if (it->code != out.code) {
      ++it;
    } else if (it->reply) {
      break;
    } else {
      out = std::move(*it);
      it = commands_.erase(it);
    }
  }
  return true;
}

void CommandQueue::Clear() {
  std::deque<WorkerCommand> dropped;
  {
    std::lock_guard<std::mutex> guard(lock_);
    dropped.swap(commands_);
  }
  for (WorkerCommand& command : dropped) {
    if (command.reply) command.reply->Abandon();
  }
}

size_t CommandQueue::Count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return commands_.size();
}

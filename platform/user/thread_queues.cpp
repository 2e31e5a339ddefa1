/*
 * Gives each thread a message queue and lets other threads find it by thread id. The first use on
 * a thread builds its thread_local owner, which enters the queue in a registry under a mutex; the
 * thread's end takes it out, shuts it down and then forgets the thread's windows.
 */
#include "user/thread_queues.h"

#include <unordered_map>

#include "user/window_object.h"

namespace vs::user {

namespace {

class QueueRegistry {
 public:
  static QueueRegistry& Instance() {
    // Never destroyed: threads may end during static destruction.
    static QueueRegistry* registry = new QueueRegistry();
    return *registry;
  }

  void Add(const std::shared_ptr<MessageQueue>& queue) {
    std::lock_guard guard(mutex_);
    queues_[queue->ThreadId()] = queue;
  }

  void Remove(const MessageQueue* queue) {
    std::lock_guard guard(mutex_);
    auto it = queues_.find(queue->ThreadId());
    // Thread ids can be reused, so the pointer is compared too: a newer queue under the same id
    // must stay.
    if (it != queues_.end() && it->second.get() == queue) queues_.erase(it);
  }

  // The shared pointer keeps the queue alive for the caller even if its thread ends meanwhile.
  std::shared_ptr<MessageQueue> Find(DWORD threadId) {
    std::lock_guard guard(mutex_);
    auto it = queues_.find(threadId);
    return it == queues_.end() ? nullptr : it->second;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<DWORD, std::shared_ptr<MessageQueue>> queues_;
};

// Owns the thread's queue; its destructor runs when the thread ends.
class ThreadQueueOwner {
 public:
  ThreadQueueOwner()
      : queue_(std::make_shared<MessageQueue>(kernel::CurrentThreadId(), &DeliverSentMessage)) {
    QueueRegistry::Instance().Add(queue_);
  }
  ~ThreadQueueOwner() {
    // Removed first, so that no new lookup finds a queue that is shutting down.
    QueueRegistry::Instance().Remove(queue_.get());
    queue_->Shutdown();
    ForgetWindowsOfThread(queue_->ThreadId());
  }
  const std::shared_ptr<MessageQueue>& Queue() const { return queue_; }

 private:
  std::shared_ptr<MessageQueue> queue_;
};

const std::shared_ptr<MessageQueue>& Owner() {
  thread_local ThreadQueueOwner owner;
  return owner.Queue();
}

}  // namespace

MessageQueue& CurrentQueue() { return *Owner(); }

std::shared_ptr<MessageQueue> CurrentQueueShared() { return Owner(); }

std::shared_ptr<MessageQueue> QueueOfThread(DWORD threadId) { return QueueRegistry::Instance().Find(threadId); }

}  // namespace vs::user

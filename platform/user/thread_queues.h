// The queues of the process's threads, by thread id. A thread's queue is created on its first use
// and shut down when the thread ends.
#pragma once

#include "user/message_queue.h"

namespace vs::user {

// The calling thread's queue, created if needed.
MessageQueue& CurrentQueue();
std::shared_ptr<MessageQueue> CurrentQueueShared();
// The queue of a thread, or null when the thread has none (or has ended).
std::shared_ptr<MessageQueue> QueueOfThread(DWORD threadId);

}  // namespace vs::user

/*
 * Queues the events that filters report through Notify and hands them out through Get in order of
 * arrival, with one mutex over all changing state. The first event that ends a run is also latched
 * apart from the queue, so WaitForCompletion neither consumes events nor depends on Get being
 * called. StartRun has to precede each run, or the previous run's latch would answer at once.
 */
#include "dshow/graph_events.h"

#include <chrono>

#include "kernel/handles.h"
#include "kernel/sync.h"
#include "user/messages.h"

namespace vs::dshow {

GraphEvents::GraphEvents() : handle_(CreateEvent(nullptr, TRUE, FALSE, nullptr)) {}

GraphEvents::~GraphEvents() {
  if (handle_) CloseHandle(handle_);
}

// Events still queued from before stay available to Get; only the completion state is reset.
void GraphEvents::StartRun(size_t renderers) {
  std::lock_guard guard(lock_);
  renderers_ = renderers;
  completed_.clear();
  ended_ = false;
  endCode_ = 0;
}

// The caller holds lock_.
void GraphEvents::QueueLocked(const Event& event) {
  queue_.push_back(event);
  SetEvent(handle_);
  if (event.code == EC_COMPLETE || event.code == EC_ERRORABORT || event.code == EC_USERABORT) {
    if (!ended_) {
      ended_ = true;
      endCode_ = event.code;
    }
  }
  if (window_ && !(flags_ & AM_MEDIAEVENT_NONOTIFY)) PostMessage(window_, message_, 0, instanceData_);
  // Get and WaitForCompletion wait here on different conditions, so waking a single thread could
  // pick the wrong one.
  changed_.notify_all();
}

void GraphEvents::Notify(LONG code, LONG_PTR param1, LONG_PTR param2) {
  std::lock_guard guard(lock_);
  if (code == EC_COMPLETE && completeHandled_) {
    // The graph completes once, when the last renderer has ended.
    completed_.insert(param2);
    // The set counts a repeated param2 once: with two renderers, A, A leaves size 1 and returns,
    // then B makes it 2 and queues the event. Once the run has ended, further completions are
    // dropped.
    if (completed_.size() < renderers_ || ended_) return;
    QueueLocked({EC_COMPLETE, S_OK, 0});
    return;
  }
  QueueLocked({code, param1, param2});
}

HRESULT GraphEvents::Get(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) {
  if (!code || !param1 || !param2) return E_POINTER;
  std::unique_lock guard(lock_);
  auto ready = [this] { return !queue_.empty(); };
  if (timeoutMs < 0) {
    // A negative time-out waits without limit; zero only polls.
    changed_.wait(guard, ready);
  } else if (!changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), ready)) {
    *code = 0;
    *param1 = *param2 = 0;
    return E_ABORT;
  }
  const Event event = queue_.front();
  queue_.pop_front();
  // The event is manual-reset, so it is cleared only when the last entry is taken.
  if (queue_.empty()) ResetEvent(handle_);
  *code = event.code;
  *param1 = event.param1;
  *param2 = event.param2;
  return S_OK;
}

HRESULT GraphEvents::WaitForCompletion(LONG timeoutMs, LONG* code) {
  if (!code) return E_POINTER;
  std::unique_lock guard(lock_);
  auto ready = [this] { return ended_; };
  if (timeoutMs < 0) {
    changed_.wait(guard, ready);
  } else if (!changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), ready)) {
    *code = 0;
    return E_ABORT;
  }
  *code = endCode_;
  return S_OK;
}

HRESULT GraphEvents::SetDefaultHandling(LONG code, bool on) {
  std::lock_guard guard(lock_);
  if (code != EC_COMPLETE) return S_FALSE;
  completeHandled_ = on;
  return S_OK;
}

void GraphEvents::SetNotifyWindow(HWND window, UINT message, LONG_PTR instanceData) {
  std::lock_guard guard(lock_);
  window_ = window;
  message_ = message;
  instanceData_ = instanceData;
  // Events already waiting are announced too, so that none waits unseen.
  if (window_ && !(flags_ & AM_MEDIAEVENT_NONOTIFY)) {
    for (size_t i = 0; i < queue_.size(); ++i) PostMessage(window_, message_, 0, instanceData_);
  }
}

HRESULT GraphEvents::SetNotifyFlags(LONG flags) {
  if (flags & ~AM_MEDIAEVENT_NONOTIFY) return E_INVALIDARG;
  std::lock_guard guard(lock_);
  flags_ = flags;
  return S_OK;
}

LONG GraphEvents::NotifyFlags() {
  std::lock_guard guard(lock_);
  return flags_;
}

}  // namespace vs::dshow

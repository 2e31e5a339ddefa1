// The completion of a sink filter's streams. The graph counts completions from the start of a run,
// so one that comes while the filter is paused is sent when it runs.
#pragma once

#include <atomic>
#include <mutex>

#include "dshow/base_filter.h"

class DeferredCompletion {
 public:
  // The streams have ended: EC_COMPLETE now when `filter` runs (its `state`), else at its Run.
  void Complete(CBaseFilter* filter, const std::atomic<FILTER_STATE>& state) {
    std::lock_guard guard(lock_);
    if (state == State_Running) {
      Send(filter);
    } else {
      pending_ = true;
    }
  }
  // After the filter's Run has set its state.
  void Running(CBaseFilter* filter) {
    std::lock_guard guard(lock_);
    if (pending_) Send(filter);
  }
  void Reset() {
    std::lock_guard guard(lock_);
    pending_ = false;
  }

 private:
  void Send(CBaseFilter* filter) {
    pending_ = false;
    filter->NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(filter)));
  }
  std::mutex lock_;
  bool pending_ = false;
};
